#!/usr/bin/env bash
# CI step keys: the project's keys over time (doc/release/KEYS.md), with keys made for this run,
# each check run as README shows it where README shows one:
# - a new OpenSSH key announced by an allowed_signers that the old key signs (namespace
#   matice-keys): it verifies with the old file, and a forged one does not;
# - the old key retired (valid-before): a release it signed verifies with README's older-release
#   command (-Overify-time= at the release's date) and fails without it; one the new key signed
#   verifies with README's command;
# - a key revoked in a KRL: README's command (-r) fails on a release it signed, while it passes on
#   one signed with the new key; the tree's own KRL revokes neither;
# - the apt key's expiry: keys.sh refuses an expired key, and takes it once extended
#   (gpg --quick-set-expire); a Release it signed before it lapsed is refused while the keyring
#   holds the lapsed key (EXPKEYSIG, which apt refuses), and verifies with the extended one.
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
cd "$source"
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
work=$(mktemp -d)
cleanup() {
  [ ! -d "$work/gnupg" ] || gpgconf --homedir "$work/gnupg" --kill gpg-agent
  rm -rf "$work"
}
trap cleanup EXIT

# MARK: README's command of the block after MARK.
readme_block() { awk -v mark="$1" '$0 == mark {on = 1; next}
  on && /^```/ {if (inside) exit; inside = 1; next} on && inside {print}' README.md; }
# FOLDER BLOCK: README's command run in FOLDER as a user pastes it (bash -c, its status its own).
readme_run() { env -C "$1" bash -c "$2"; }
# COMMAND...: must fail; prints what it said.
must_fail() {
  if "$@" >"$work/refused" 2>&1; then cat "$work/refused"; fail "passed: $*"; fi
  echo "  refused, as it must be: $(grep -v '^$' "$work/refused" | tail -n 1)"
}
# README's check of the signature, the first line of its Linux command.
check=$(readme_block "<!-- verify: linux -->" | head -n 1 | sed 's/ &&$//')
older=$(readme_block "<!-- verify: older release -->")
[[ "$check" == *" -r matice-revoked.krl "* ]] || fail "README's check passes no KRL: $check"
[[ "$older" == *"-Overify-time="* ]] || fail "README shows no check of an older release: $older"
# The date README's older-release command checks at; the old key is retired the day after.
at=$(echo "$older" | sed -n 's/.*-Overify-time=\([0-9]\{8\}\).*/\1/p')
retired=$(date -u -d "$at + 1 day" +%Y%m%d)
[ "$retired" -lt "$(date -u +%Y%m%d)" ] || fail "README's date $at is not in the past"

ssh-keygen -q -t ed25519 -N '' -C 'matice old key' -f "$work/old"
ssh-keygen -q -t ed25519 -N '' -C 'matice new key' -f "$work/new"
ssh-keygen -q -t ed25519 -N '' -C 'a key that is not the project'"'"'s' -f "$work/other"
line() { # KEY [OPTIONS]: its allowed_signers line, as anchor.sh writes it
  printf 'release@matice namespaces="matice-release,matice-keys"%s %s\n' "${2:+,$2}" \
    "$(cut -d' ' -f1,2 "$1.pub")"
}
# FOLDER KEY: a release in FOLDER (a SHA256SUMS over one file) signed with KEY, with the tree's KRL
# and ALLOWED_SIGNERS beside it as a user saves them.
release() {
  mkdir -p "$1"
  echo "a package" >"$1/matice_1.0.0_amd64.deb"
  (cd "$1" && sha256sum matice_1.0.0_amd64.deb >SHA256SUMS)
  ssh-keygen -Y sign -q -f "$2" -n matice-release "$1/SHA256SUMS"
  cp "$work/allowed_signers" "$1/matice.allowed_signers"
  cp "$krl" "$1/matice-revoked.krl"
}
krl=doc/release/revoked.krl

step "a new key, announced by an allowed_signers that the old key signs"
line "$work/old" >"$work/old_signers"
{ line "$work/new"; line "$work/old" "valid-before=\"$retired\""; } >"$work/allowed_signers"
cat "$work/allowed_signers"
ssh-keygen -Y sign -q -f "$work/old" -n matice-keys "$work/allowed_signers"
announced() { # SIGNERS: the announcement verifies with the old file
  ssh-keygen -Y verify -f "$work/old_signers" -I release@matice -n matice-keys \
    -s "$1.sig" <"$1"
}
announced "$work/allowed_signers"
cp "$work/allowed_signers" "$work/forged" && line "$work/other" >>"$work/forged"
cp "$work/allowed_signers.sig" "$work/forged.sig"
must_fail announced "$work/forged"
rm "$work/forged.sig"
ssh-keygen -Y sign -q -f "$work/other" -n matice-keys "$work/forged"
must_fail announced "$work/forged"
# The announcement's signature is no release's: matice-release does not take it.
must_fail ssh-keygen -Y verify -f "$work/old_signers" -I release@matice -n matice-release \
  -s "$work/allowed_signers.sig" <"$work/allowed_signers"

step "the old key retired: a release it signed, checked at its date and after"
release "$work/by-old" "$work/old"
release "$work/by-new" "$work/new"
echo "$check"
readme_run "$work/by-new" "$check"
echo "$older"
readme_run "$work/by-old" "$older"
must_fail readme_run "$work/by-old" "$check"
grep -q 'key has expired' "$work/refused" ||
  fail "the retired key fails otherwise: $(cat "$work/refused")"

step "a key revoked in the KRL"
ssh-keygen -q -k -f "$work/revoked.krl" "$work/old.pub"
krl=$work/revoked.krl
release "$work/by-old-revoked" "$work/old"
release "$work/by-new-revoked" "$work/new"
must_fail readme_run "$work/by-old-revoked" "$older"
readme_run "$work/by-new-revoked" "$check"
ssh-keygen -Q -f "$work/revoked.krl" "$work/old.pub" "$work/new.pub" || true
ssh-keygen -Q -f doc/release/revoked.krl "$work/old.pub" "$work/new.pub" ||
  fail "doc/release/revoked.krl is no KRL, or revokes a key made now"

step "the apt key's expiry, and its extension before it lapses"
mkdir -m 700 "$work/gnupg"
g=(gpg --batch --quiet --homedir "$work/gnupg")
then=$(($(date +%s) - 10 * 86400))
# Made ten days ago for a week: lapsed three days ago.
"${g[@]}" --faked-system-time "$then!" --passphrase '' --quick-gen-key 'matice apt key' \
  ed25519 sign 7d 2>/dev/null
apt_key=$("${g[@]}" --with-colons --list-keys | awk -F: '$1 == "fpr" {print $10; exit}')
echo "Release" >"$work/Release"
"${g[@]}" --faked-system-time "$((then + 86400))!" --local-user "$apt_key!" \
  --detach-sign -o "$work/Release.gpg" "$work/Release" 2>/dev/null
"${g[@]}" --export "$apt_key" >"$work/lapsed.gpg"
# What keys.sh says of a key, and how gpgv, as apt runs it, takes the old Release.
# shellcheck source=tools/release/keys.sh
source tools/release/keys.sh
gpg=("${g[@]}")
apt_fingerprint=$apt_key
apt_said() { gpgv --status-fd 1 --keyring "$1" "$work/Release.gpg" "$work/Release" 2>/dev/null |
  grep -o -e 'GOODSIG' -e 'EXPKEYSIG' || true; }
said=$(apt_key_unusable)
echo "keys.sh: $said"
[[ "$said" == *"has expired (on "* ]] || fail "keys.sh takes an expired key: $said"
[ "$(apt_said "$work/lapsed.gpg")" = EXPKEYSIG ] || fail "gpgv takes the lapsed key's signature"
"${g[@]}" --quick-set-expire "$apt_key" 2y
"${g[@]}" --export "$apt_key" >"$work/extended.gpg"
said=$(apt_key_unusable)
[ -z "$said" ] || fail "keys.sh refuses the extended key: $said"
echo "keys.sh takes the extended key"
[ "$(apt_said "$work/extended.gpg")" = GOODSIG ] ||
  fail "gpgv does not take the old Release with the extended key"
"${g[@]}" --yes --local-user "$apt_key!" --detach-sign -o "$work/Release.gpg" "$work/Release"
[ "$(apt_said "$work/extended.gpg")" = GOODSIG ] ||
  fail "gpgv does not take a Release signed after the extension"
echo "gpgv: the Release signed before the key lapsed, EXPKEYSIG with the lapsed key and" \
  "GOODSIG with the extended one; one signed after, GOODSIG"
