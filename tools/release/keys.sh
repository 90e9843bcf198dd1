# Sourced by tools/release.sh: the release's two keys, checked before anything is built and used
# at the end. The OpenSSH key signs SHA256SUMS, the OpenPGP key the apt repository's Release.
# Given both, the release is real: each key signs a probe first, and the probe must verify with
# the public half that doc/release/ holds at this commit. Given neither, keys are made for the run
# alone, in a folder removed on exit, and the signatures say that they are a test. A private half
# is never copied: ssh-keygen signs from the file given or through ssh-agent, gpg through
# gpg-agent. The sourcing script defines fail, say and source (the tree), and calls keys_remove
# on exit.
# shellcheck shell=bash
# shellcheck disable=SC2154 # source is the sourcing script's

identity=release@matice
anchor_signers=$source/doc/release/allowed_signers
anchor_keyring=$source/doc/release/matice-archive-keyring.gpg
keys=          # the run's own folder: probes, and the test keys of a test run
signing_file=  # what ssh-keygen -Y sign -f takes: a private key file, or a public one in ssh-agent
apt_fingerprint=
gpg=(gpg --batch --quiet)
# Release's Valid-Until, after its Date: a client refuses the repository after that, so a copy
# of it that someone keeps serving goes stale within this time; re-sign sooner (--resign).
apt_valid_days=14

keys_remove() {
  [ -z "$detached_pid" ] || kill "$detached_pid" 2>/dev/null || true
  [ -n "$keys" ] || return 0
  [ ! -d "$keys/gnupg" ] || gpgconf --homedir "$keys/gnupg" --kill gpg-agent 2>/dev/null || true
  rm -rf "$keys"
}

# COMMAND...: run in a session of its own, with no terminal to ask on, so that a key that cannot
# sign at once is refused; waited for in the background, so that a signal that stops the release
# is taken at once, and keys_remove stops the command too.
detached_pid=
release_lock_fd=${release_lock_fd:-9} # the release folder's lock, which no signer inherits
detached() {
  setsid -w "$@" </dev/null {release_lock_fd}>&- &
  detached_pid=$!
  wait "$detached_pid"
}
ssh_sign() { detached env SSH_ASKPASS_REQUIRE=never ssh-keygen -Y sign -q "$@"; }
gpg_sign() {
  detached "${gpg[@]}" --yes --local-user "$apt_fingerprint!" --digest-algo SHA512 "$@"
}

# FILE: one line on why MATICE_SIGNING_KEY's file does not sign, from what is in it and the agent.
signing_key_fault() {
  local file=$1
  if grep -q 'PRIVATE KEY' "$file"; then
    if ! ssh-keygen -y -P '' -f "$file" >/dev/null 2>&1; then
      echo "it is protected by a passphrase and no ssh-agent holds it: ssh-add it first"
    else
      echo "ssh-keygen cannot sign with it: $(tail -n 1 "$keys/ssh.err")"
    fi
  elif [ -z "${SSH_AUTH_SOCK:-}" ] || { ssh-add -l >/dev/null 2>&1; [ $? = 2 ]; }; then
    echo "it is a public key, and no ssh-agent is running (SSH_AUTH_SOCK) to sign with its" \
      "private half"
  else
    echo "it is a public key whose private half the ssh-agent does not hold (ssh-add -L)"
  fi
}

# CAPABILITIES: a key's own, as gpg lists them (c, s, e, a), in words: "certify and encrypt".
capabilities_said() {
  local words=() said
  [[ $1 != *c* ]] || words+=(certify)
  [[ $1 != *s* ]] || words+=(sign)
  [[ $1 != *e* ]] || words+=(encrypt)
  [[ $1 != *a* ]] || words+=(authenticate)
  said=${words[*]:-nothing}
  echo "${said// / and }"
}

# VALIDITY EXPIRY: what has become of a key that gpg lists as expired (e) or revoked (r), or
# nothing.
key_lapsed() {
  case $1 in
    r) echo "has been revoked" ;;
    e) echo "has expired${2:+ (on $(date -u -d "@$2" +%Y-%m-%d))}" ;;
  esac
}

# One line on why MATICE_APT_KEY's key cannot sign at all, or nothing: read from gpg's listing of
# it before it is asked to sign, as gpg says "Unusable secret key" of an expired key just as of
# one whose secret half is locked. Each key of the listing (pub, then each sub) has its validity
# in field 2, its expiry in field 7 and its own capabilities in field 12, lower-case (a primary
# key's upper-case letters are the whole key's); the fpr line after it gives its fingerprint.
apt_key_unusable() {
  local -a f key=() given=() primary=()
  local primary_fingerprint='' signer='' spent='' spent_how='' lapsed own
  local whose="key $apt_fingerprint"
  while IFS=: read -r -a f; do
    case ${f[0]} in
      pub | sub) key=("${f[@]}") ;;
      fpr)
        if [ "${key[0]}" = pub ]; then primary=("${key[@]}") primary_fingerprint=${f[9]}; fi
        [ "${f[9]}" != "$apt_fingerprint" ] || given=("${key[@]}")
        if [ "${key[0]}" = sub ] && [[ ${key[11]} == *s* ]]; then
          if [[ ${key[1]} != [er] ]]; then
            signer=${signer:-${f[9]}}
          elif [ -z "$spent" ]; then
            spent=${f[9]} spent_how=$(key_lapsed "${key[1]}" "${key[6]}")
          fi
        fi ;;
    esac
  done < <("${gpg[@]}" --with-colons --list-keys "$apt_fingerprint" 2>/dev/null)
  [ "${#given[@]}" != 0 ] || return 0
  lapsed=$(key_lapsed "${primary[1]}" "${primary[6]}")
  if [ -n "$lapsed" ] && [ "${given[0]}" = sub ]; then
    echo "$whose is a subkey of $primary_fingerprint, which $lapsed"
    return
  fi
  [ -n "$lapsed" ] || lapsed=$(key_lapsed "${given[1]}" "${given[6]}")
  if [ -n "$lapsed" ]; then
    echo "$whose $lapsed"
    return
  fi
  own=${given[11]//[A-Z]/}
  if [[ $own == *s* ]]; then
    return 0
  elif [ "${given[0]}" = sub ] || [ "$own" != c ]; then
    echo "$whose cannot sign: it can only $(capabilities_said "$own")"
  elif [ -n "$signer" ]; then
    echo "$whose can only certify: give its signing subkey instead, $signer"
  elif [ -n "$spent" ]; then
    echo "$whose can only certify, and its signing subkey $spent $spent_how"
  else
    echo "$whose can only certify, it has no signing subkey"
  fi
}

# Decides the run's keys and proves them: each signs a probe that must verify.
keys_check() {
  local signing_key=${MATICE_SIGNING_KEY:-} apt_key=${MATICE_APT_KEY:-} unusable
  if [ -n "$signing_key" ] && [ -z "$apt_key" ]; then
    fail "MATICE_SIGNING_KEY is set and MATICE_APT_KEY is not: a release is signed with both" \
      "of the project's keys, or (a test) with neither"
  elif [ -z "$signing_key" ] && [ -n "$apt_key" ]; then
    fail "MATICE_APT_KEY is set and MATICE_SIGNING_KEY is not: a release is signed with both" \
      "of the project's keys, or (a test) with neither"
  fi
  keys=$(mktemp -d)
  echo "matice release probe" >"$keys/probe"
  if [ -z "$signing_key" ]; then
    real=0
    namespace=matice-test-signature-not-a-release
    signing_file=$keys/signing_key
    ssh-keygen -q -t ed25519 -N '' -C "matice TEST signature, not a release" -f "$signing_file"
    printf '%s namespaces="%s" %s\n' "$identity" "$namespace" \
      "$(cut -d' ' -f1,2 "$signing_file.pub")" >"$keys/allowed_signers"
    anchor_signers=$keys/allowed_signers
    gpg+=(--homedir "$keys/gnupg")
    mkdir -m 700 "$keys/gnupg"
    "${gpg[@]}" --passphrase '' --quick-gen-key \
      "matice TEST archive key, not a release <test@matice.invalid>" ed25519 sign never
    apt_fingerprint=$("${gpg[@]}" --with-colons --list-secret-keys |
      awk -F: '$1 == "fpr" {print $10; exit}')
    "${gpg[@]}" --export "$apt_fingerprint" >"$keys/keyring.gpg"
    anchor_keyring=$keys/keyring.gpg
  else
    real=1
    namespace=matice-release
    for file in "$anchor_signers" "$anchor_keyring"; do
      git -C "$source" ls-files --error-unmatch "$file" >/dev/null 2>&1 ||
        fail "${file#"$source"/} is not in the tree at this commit, so there is no project key" \
          "to check the keys given against: commit the keys' public halves first" \
          "(CONTRIBUTING.md, \"Make a release\")"
    done
    [ -e "$signing_key" ] || fail "MATICE_SIGNING_KEY names $signing_key, which does not exist"
    [ -f "$signing_key" ] || fail "MATICE_SIGNING_KEY names $signing_key, which is not a file"
    [ -r "$signing_key" ] || fail "MATICE_SIGNING_KEY names $signing_key, which cannot be read"
    ssh-keygen -l -f "$signing_key" >/dev/null 2>&1 ||
      fail "MATICE_SIGNING_KEY names $signing_key, which holds no OpenSSH key"
    signing_file=$signing_key
    [ ! -e "$apt_key" ] ||
      fail "MATICE_APT_KEY names the file $apt_key: give the fingerprint of a key in GnuPG's" \
        "keyring instead, whose secret half gpg-agent keeps (gpg --import the file there once)"
    apt_fingerprint=$(echo "$apt_key" | tr -d ' ' | tr a-f A-F)
    [[ "$apt_fingerprint" =~ ^[0-9A-F]{40}$ ]] ||
      fail "MATICE_APT_KEY is $apt_key, not a key's fingerprint (40 hexadecimal digits)"
    "${gpg[@]}" --list-secret-keys "$apt_fingerprint" >/dev/null 2>&1 ||
      fail "MATICE_APT_KEY: GnuPG's keyring (${GNUPGHOME:-~/.gnupg}) has no secret key" \
        "$apt_fingerprint"
    unusable=$(apt_key_unusable)
    [ -z "$unusable" ] || fail "MATICE_APT_KEY: $unusable"
  fi
  ssh_sign -f "$signing_file" -n "$namespace" "$keys/probe" 2>"$keys/ssh.err" ||
    fail "MATICE_SIGNING_KEY names $signing_file, which does not sign:" \
      "$(signing_key_fault "$signing_file")"
  ssh-keygen -Y verify -f "$anchor_signers" -I "$identity" -n "$namespace" -s "$keys/probe.sig" \
    <"$keys/probe" >/dev/null 2>&1 ||
    fail "MATICE_SIGNING_KEY: its key is not the project's key, doc/release/allowed_signers at" \
      "this commit ($(ssh-keygen -Y check-novalidate -n "$namespace" -s "$keys/probe.sig" \
        <"$keys/probe" 2>&1 | sed -n 's/.* with \(.*\)$/\1/p'))"
  gpg_sign --detach-sign -o "$keys/probe.gpg" "$keys/probe" 2>"$keys/gpg.err" ||
    fail "MATICE_APT_KEY: key $apt_fingerprint does not sign" \
      "($(grep -m 1 'signing failed' "$keys/gpg.err" || tail -n 1 "$keys/gpg.err")):" \
      "is its secret half in gpg-agent, unlocked (or its token plugged in)?"
  gpgv --keyring "$anchor_keyring" "$keys/probe.gpg" "$keys/probe" >/dev/null 2>&1 ||
    fail "MATICE_APT_KEY: key $apt_fingerprint is not the project's apt key," \
      "doc/release/matice-archive-keyring.gpg at this commit"
  [ "$real" = 0 ] || readme_shows_keys
}

# README shows the project's keys, as the tree holds them: the allowed_signers line and both
# fingerprints, which tools/release/anchor.sh writes.
readme_shows_keys() {
  local line fingerprint
  line=$(cat "$anchor_signers")
  fingerprint=$(awk '{print $3, $4}' "$anchor_signers" | ssh-keygen -l -f - | cut -d' ' -f2)
  grep -qxF "$line" "$source/README.md" && grep -qF "$fingerprint" "$source/README.md" &&
    grep -qF "$apt_fingerprint" "$source/README.md" ||
    fail "README.md does not show the keys of doc/release/ (its allowed_signers line and both" \
      "fingerprints): run bash tools/release/anchor.sh and commit"
}

# The run's signatures are made in $keys/signed, apart from the folder that they sign, which
# holds none under its own name until it is moved into place.

# FOLDER: signs its SHA256SUMS into $keys/signed/SHA256SUMS.sig, which must verify with the
# anchor.
sign_sums() {
  mkdir -p "$keys/signed"
  cp "$1/SHA256SUMS" "$keys/signed/SHA256SUMS"
  ssh_sign -f "$signing_file" -n "$namespace" "$keys/signed/SHA256SUMS" 2>"$keys/ssh.err" ||
    { cat "$keys/ssh.err" >&2; fail "signing SHA256SUMS"; }
  sums_verify "$1" "$keys/signed/SHA256SUMS.sig" || fail "the signature of SHA256SUMS does not verify"
}

# FOLDER SIGNATURE: SIGNATURE of FOLDER's SHA256SUMS verifies with the anchor.
sums_verify() {
  ssh-keygen -Y verify -f "$anchor_signers" -I "$identity" -n "$namespace" -s "$2" \
    <"$1/SHA256SUMS" >/dev/null 2>&1
}

# FOLDER: the apt repository of the .debs in it, whose Packages, Packages.gz and Release the
# build wrote, dated now in Release and signed: InRelease and Release.gpg in $keys/signed. The
# suite and codename are the project's own (tools/release/build.sh).
apt_sign() {
  local folder=$1 now
  mkdir -p "$keys/signed"
  [ "$(grep -c '^Package: matice$' "$folder/Packages")" = 2 ] ||
    fail "the apt repository lacks a .deb"
  # The time of signing, not the commit's: the one part of the release that a second run of the
  # same commit does not give again, as a client must tell a fresh repository from a stale one.
  now=$(date +%s)
  sed -e '/^Valid-Until: /d' -e "s/^Date: .*/Date: $(LC_ALL=C date -u -R -d "@$now")\\
Valid-Until: $(LC_ALL=C date -u -R -d "@$((now + apt_valid_days * 86400))")/" \
    "$folder/Release" >"$keys/Release"
  mv "$keys/Release" "$folder/Release"
  gpg_sign --clearsign -o "$keys/signed/InRelease" "$folder/Release" 2>"$keys/gpg.err" &&
    gpg_sign --detach-sign --armor -o "$keys/signed/Release.gpg" "$folder/Release" \
      2>>"$keys/gpg.err" || { cat "$keys/gpg.err" >&2; fail "signing the apt repository"; }
  gpgv --keyring "$anchor_keyring" "$keys/signed/InRelease" >/dev/null 2>&1 &&
    gpgv --keyring "$anchor_keyring" "$keys/signed/Release.gpg" "$folder/Release" \
      >/dev/null 2>&1 || fail "the apt repository's signatures do not verify"
}
