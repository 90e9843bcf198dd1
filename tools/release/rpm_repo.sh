# Sourced by tools/release.sh and tools/rebuild.sh: the release's RPM repository, the folder rpm/
# of a release. It holds the two RPMs signed with the apt key (rpmsign), their indexes repodata/
# made in the sealed root (tools/release/rpm_indexes.sh) with repomd.xml signed beside them
# (repomd.xml.asc), and matice.repo, the one file with which dnf takes the repository in. The RPMs
# beside SHA256SUMS stay as they were built, as the SBOMs and the provenance name them; a signed
# one differs from its built one in its signature header alone. Every signature of rpm/ carries
# one time (rpm_signing_time), so that two signings with one key give the same bytes.
# The sourcing script defines fail, and for a release keys.sh's gpg, apt_fingerprint, real, keys
# and detached.
# shellcheck shell=bash
# shellcheck disable=SC2154 # gpg, apt_fingerprint, real, keys and anchor_keyring are keys.sh's

rpm_folder=rpm
# The release folder's place under the project's address, as README's apt line gives it too.
rpm_published=release
# Where a dnf user keeps the apt key, doc/release/matice-archive-keyring.gpg, taken from the
# source repository rather than from the download.
rpm_key_path=/etc/pki/rpm-gpg/matice-archive-keyring.gpg

# HOMEPAGE: the repository's matice.repo.
rpm_repo_file() {
  printf '%s\n' "[matice]" "name=matice" "baseurl=$1/$rpm_published/$rpm_folder" "enabled=1" \
    "gpgcheck=1" "repo_gpgcheck=1" "gpgkey=file://$rpm_key_path"
}

# The signatures' time: the release's SOURCE_DATE_EPOCH, or the signing key's creation when that
# is later, as no verifier takes a signature older than its key.
rpm_signing_time() {
  local created
  created=$("${gpg[@]}" --with-colons --list-keys "$apt_fingerprint" |
    awk -F: -v key="$apt_fingerprint" '$1 == "pub" || $1 == "sub" {created = $6}
      $1 == "fpr" && $10 == key {print created; exit}')
  [[ "$created" =~ ^[0-9]+$ ]] ||
    fail "MATICE_APT_KEY: gpg gives no creation time of $apt_fingerprint"
  echo $((created > SOURCE_DATE_EPOCH ? created : SOURCE_DATE_EPOCH))
}

# TIME RPM...: each RPM signed in place with the apt key, at TIME, through gpg-agent as keys.sh
# signs; a key that cannot sign at once is refused.
rpm_sign() {
  local time=$1 home=()
  shift
  [ "$real" = 1 ] || home=(--define "_gpg_path $keys/gnupg")
  detached rpmsign --addsign --define "__gpg $(command -v gpg)" \
    --define "_gpg_name $apt_fingerprint!" "${home[@]}" \
    --define "_gpg_sign_cmd_extra_args --batch --faked-system-time $time!" "$@"
}

# KEYRING RPM...: each RPM carries a signature that verifies with KEYRING's key, and its digests
# hold; checked in an rpm database of its own, made and removed here. Prints rpmkeys' report.
rpm_verify() {
  local keyring=$1 db status=0 file
  shift
  db=$(mktemp -d)
  mkdir -m 700 "$db/gnupg"
  gpg --batch --quiet --homedir "$db/gnupg" --import "$keyring" 2>/dev/null &&
    gpg --batch --quiet --homedir "$db/gnupg" --armor --export >"$db/key.asc" &&
    rpmkeys --dbpath "$db/rpmdb" --import "$db/key.asc" || status=1
  gpgconf --homedir "$db/gnupg" --kill gpg-agent 2>/dev/null || true
  for file in "$@"; do
    [ "$status" = 0 ] || break
    # rpmkeys passes an unsigned package whose digests hold: the signature must be there too.
    rpmkeys --dbpath "$db/rpmdb" --checksig -v "$file" >"$db/checked" 2>&1 || status=1
    cat "$db/checked"
    grep -q '^ *Header V4 .* Signature, key ID [0-9a-f]*: OK$' "$db/checked" || status=1
    ! grep -q -e 'NOT OK' -e NOKEY -e NOTTRUSTED "$db/checked" || status=1
  done
  rm -rf "$db"
  return "$status"
}

# RPM: its bytes after its signature header (the lead, then the signature header, padded to 8
# bytes, then the header and the payload): what signing leaves as it was built.
rpm_body() {
  local magic count size
  magic=$(od -An -tx1 -j 96 -N 4 "$1" | tr -d ' \n')
  [ "$magic" = 8eade801 ] || return 1
  read -r count size < <(od -An -tu1 -j 104 -N 8 "$1" |
    awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4,
      $5 * 16777216 + $6 * 65536 + $7 * 256 + $8}')
  size=$((16 + 16 * count + size))
  tail -c +$((96 + (size + 7) / 8 * 8 + 1)) "$1"
}

# SIGNED BUILT: SIGNED is BUILT with a signature header of its own: the same lead, header and
# payload.
rpm_same_but_signature() {
  cmp -s <(head -c 96 "$1") <(head -c 96 "$2") &&
    cmp -s <(rpm_body "$1" || echo "no RPM") <(rpm_body "$2" || echo "no RPM either")
}

# RPMS REVISION TOOLS INTO: the repository's indexes of the RPMs in the folder RPMS, made in the
# sealed root by TOOLS' rpm_indexes.sh at REVISION (the release's SOURCE_DATE_EPOCH), and taken
# into INTO: repomd.xml, and each file that it names.
sealed_rpm_indexes() {
  local rpms=$1 revision=$2 trusted=$3 into=$4 run names=()
  sealed_new_run
  run=$sealed_run_dir
  "${sealed_builder[@]}" mkdir -m 755 "$run/in/rpm" "$run/in/tools"
  cp "$rpms"/*.rpm "$run/in/rpm/"
  cp "$trusted/rpm_indexes.sh" "$run/in/tools/"
  chmod -R a+rX "$run/in"
  sealed_run "$run" none bash /in/tools/rpm_indexes.sh /in/rpm "$revision" /out \
    >"$run/rpm.log" 2>&1 ||
    { LC_ALL=C tr -cd '\n -~' <"$run/rpm.log" >&2; fail "the RPM repository's indexes"; }
  (cd "$into" && sealed_take "$run" repomd.xml)
  mapfile -t names < <(sed -n 's|.*<location href="repodata/\([^"]*\)".*|\1|p' "$into/repomd.xml")
  [ ${#names[@]} -gt 0 ] || fail "the RPM repository's repomd.xml names no index"
  (cd "$into" && sealed_take "$run" "${names[@]}")
}

# FOLDER HOMEPAGE: the RPM repository of FOLDER's RPMs, made in $keys/signed/rpm, which the
# release moves into the folder with its other signatures; each RPM and repomd.xml verified with
# the tree's apt key.
rpm_repo() {
  local folder=$1 homepage=$2 into=$keys/signed/$rpm_folder time
  time=$(rpm_signing_time)
  mkdir -p "$into/repodata"
  cp "$folder"/*.rpm "$into/"
  rpm_sign "$time" "$into"/*.rpm >"$keys/rpm.err" 2>&1 ||
    { cat "$keys/rpm.err" >&2; fail "signing the RPMs"; }
  rpm_verify "$anchor_keyring" "$into"/*.rpm >"$keys/rpm.err" 2>&1 ||
    { cat "$keys/rpm.err" >&2; fail "the signed RPMs do not verify with the apt key"; }
  sealed_rpm_indexes "$into" "$SOURCE_DATE_EPOCH" "$tools" "$into/repodata"
  gpg_sign --faked-system-time "$time!" --detach-sign --armor -o "$into/repodata/repomd.xml.asc" \
    "$into/repodata/repomd.xml" 2>"$keys/gpg.err" ||
    { cat "$keys/gpg.err" >&2; fail "signing the RPM repository"; }
  gpgv --keyring "$anchor_keyring" "$into/repodata/repomd.xml.asc" "$into/repodata/repomd.xml" \
    >/dev/null 2>&1 || fail "the RPM repository's signature does not verify"
  rpm_repo_file "$homepage" >"$into/matice.repo"
}
