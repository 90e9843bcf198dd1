#!/usr/bin/env bash
# CI step windows_release: the Windows files of the release that packages.sh made (out/ci-release,
# signed with the Authenticode key of that step, under a CA of its own, kept beside it), as a
# Windows user and a package manager meet them:
# - each exe (inside its zip) and each MSI verified by osslsigncode against the CA, and its
#   detached signature (.sig) the one the file holds;
# - must fail: one byte of a signed exe and of a signed MSI changed, and a file signed with
#   another certificate, under another CA;
# - the rebuild's attach-and-compare failing on a changed .sig (the rebuild step shows it
#   passing): the Windows files differ;
# - winget's and Scoop's manifests valid against their schemas and agreeing with the folder
#   (tests/win/check_manifests.py), and each planted fault found: a hash of another type, an
#   unknown installer type, another file's hash, a DisplayVersion that is not the
#   PackageVersion, another MSI's ProductCode, a Scoop hash that is no hash and one of another
#   file;
# - the next version's MSI, made from the same exe, with the same UpgradeCode and another
#   ProductCode (tests/win/test_msi.sh installs such an MSI over this one under Wine);
# - the release refusing, before it builds, each Authenticode key it cannot sign with; and made
#   without any key, saying that a test certificate signed it.
# Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
source .ci/install_missing.sh
missing=()
command -v osslsigncode >/dev/null || missing+=(osslsigncode)
command -v openssl >/dev/null || missing+=(openssl)
command -v msiinfo >/dev/null || missing+=(msitools)
command -v wixl >/dev/null || missing+=(wixl)
command -v cmake >/dev/null || missing+=(cmake)
command -v faketime >/dev/null || missing+=(faketime)
command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
command -v newuidmap >/dev/null || missing+=(uidmap)
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null || missing+=(python3-jsonschema)
/usr/bin/python3 -c 'import yaml' 2>/dev/null || missing+=(python3-yaml)
install_missing "${missing[@]}"
export MATICE_BUILD_USER=${MATICE_BUILD_USER:-matice-build}

release=$source/out/ci-release
ca=$source/out/ci-release.authenticode-ca.pem
[ -f "$release/SHA256SUMS" ] && [ -f "$ca" ] ||
  { echo "FAILED: no $release or $ca: .ci/packages.sh keeps them" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
# COMMAND...: must fail; prints the last lines it said.
must_fail() {
  if "$@" >"$work/refused" 2>&1; then cat "$work/refused"; fail "passed: $*"; fi
  echo "  failed as it must, saying:"
  grep -v '^$' "$work/refused" | tail -n 3 | sed 's/^/    /'
}
# FILE OFFSET: the byte at OFFSET of FILE changed.
change_byte() {
  /usr/bin/python3 -c 'import sys
path, offset = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
data[offset] ^= 0x01
open(path, "wb").write(data)' "$1" "$2"
}
version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
verify() { osslsigncode verify -CAfile "$ca" -in "$1"; }

step "each exe and MSI verified against the CA, each detached signature the file's own"
for machine in win32 win64; do
  mkdir "$work/$machine"
  /usr/bin/python3 -m zipfile -e "$release/matice-$version-$machine.zip" "$work/$machine"
  cp "$work/$machine/matice-$version-$machine/matice.exe" "$work/matice-$version-$machine.exe"
  for file in "$work/matice-$version-$machine.exe" "$release/matice-$version-$machine.msi"; do
    echo "+ osslsigncode verify -CAfile ci-release.authenticode-ca.pem -in ${file##*/}"
    verify "$file" >"$work/verified" 2>&1 || { cat "$work/verified"; fail "${file##*/}"; }
    grep -E 'Subject:|Issuer :|Signing time|Signature verification|^Succeeded' "$work/verified" |
      awk '!seen[$0]++' | sed 's/^[[:space:]]*/  /'
    osslsigncode extract-signature -pem -in "$file" -out "$work/extracted.sig" >/dev/null
    cmp "$work/extracted.sig" "$release/${file##*/}.sig" ||
      fail "${file##*/}.sig is not the signature that ${file##*/} holds"
    rm "$work/extracted.sig"
  done
done

step "must fail: one byte of a signed exe, of a signed MSI, changed"
cp "$work/matice-$version-win64.exe" "$work/changed.exe"
change_byte "$work/changed.exe" 1040 # in the code, past the headers
must_fail verify "$work/changed.exe"
cp "$release/matice-$version-win64.msi" "$work/changed.msi"
offset=$(/usr/bin/python3 -c 'import sys
print(open(sys.argv[1], "rb").read().index(b"matice (64-bit)"))' "$work/changed.msi")
change_byte "$work/changed.msi" "$offset" # the product's name, in the string pool
must_fail verify "$work/changed.msi"

step "must fail: a file signed with another certificate, under another CA"
mkdir -m 700 "$work/other"
(source tools/release/authenticode.sh &&
  authenticode_certificate "$work/other" "another code-signing CA" "another code signer")
for file in "$work/matice-$version-win64.exe" "$release/matice-$version-win64.msi"; do
  osslsigncode remove-signature -in "$file" -out "$work/unsigned" >/dev/null
  osslsigncode sign -certs "$work/other/certs.pem" -key "$work/other/key.pem" -h sha256 \
    -in "$work/unsigned" -out "$work/other-signed" >/dev/null
  osslsigncode verify -CAfile "$work/other/ca.pem" -in "$work/other-signed" >/dev/null ||
    fail "${file##*/}, signed with the other certificate, does not verify against its own CA"
  must_fail verify "$work/other-signed"
  rm "$work/unsigned" "$work/other-signed"
done

step "must fail: the rebuild, with one byte of the 64-bit exe's detached signature changed"
git clone -q "$source/out/ci-release.git" "$work/tree"
cp -a "$release" "$work/changed-sig"
# One character of its base64 (PEM) changed for another, in its last full line: a byte of the
# signature's value, at the end of the PKCS#7.
/usr/bin/python3 -c 'import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
at = data.index(b"-----END") - 70
data[at] = ord("A") if data[at] != ord("A") else ord("B")
open(path, "wb").write(data)' "$work/changed-sig/matice-$version-win64.exe.sig"
(cd "$work/changed-sig" && awk '{print $2}' SHA256SUMS | xargs sha256sum >SHA256SUMS.new &&
  mv SHA256SUMS.new SHA256SUMS)
rm "$work/changed-sig/SHA256SUMS.sig"
ssh-keygen -q -t ed25519 -N '' -C 'CI test key' -f "$work/test_key"
ssh-keygen -Y sign -q -f "$work/test_key" -n matice-test-signature-not-a-release \
  "$work/changed-sig/SHA256SUMS"
status=0
TMPDIR=$work bash "$work/tree/tools/rebuild.sh" --untrusted "$work/changed-sig" \
  >"$work/rebuilt.log" 2>&1 || status=$?
grep -E '^(same|DIFFERS|NOT MADE) .*win64|^rebuild: (NOT|every)' "$work/rebuilt.log"
[ "$status" = 1 ] || { cat "$work/rebuilt.log"; fail "the rebuild ended with $status, not 1"; }
grep -Eq "^(DIFFERS|NOT MADE) +matice-$version-win64\.(zip|msi)$" "$work/rebuilt.log" ||
  fail "the rebuild did not find the Windows files changed"

step "winget's and Scoop's manifests: valid, and as the folder is"
head -n 30 "$release/matice.matice.installer.yaml"
/usr/bin/python3 tests/win/check_manifests.py "$release"
# A case a line: what check_manifests.py must say | the manifest | a change of it, Python on d,
# the manifest read. $H32 stands for the 32-bit MSI's hash, $P32 for its product code.
h32=$(grep "  matice-$version-win32.msi$" "$release/SHA256SUMS" | cut -c1-64)
p32=$(msiinfo export "$release/matice-$version-win32.msi" Property |
  sed -n 's/^ProductCode\t//p' | tr -d '\r')
while IFS='|' read -r said manifest change; do
  echo "planted in $manifest: $change"
  rm -rf "$work/planted" && cp -a "$release" "$work/planted"
  /usr/bin/python3 - "$work/planted/$manifest" "${change//\$H32/$h32}" "$p32" <<'EOF'
import json, sys, yaml
path, change, p32 = sys.argv[1], sys.argv[2], sys.argv[3]
is_json = path.endswith(".json")
d = json.load(open(path)) if is_json else yaml.safe_load(open(path))
exec(change.replace("$P32", p32))
open(path, "w").write(json.dumps(d) if is_json else yaml.safe_dump(d, sort_keys=False))
EOF
  must_fail /usr/bin/python3 tests/win/check_manifests.py "$work/planted"
  grep -qF -- "$said" "$work/refused" || fail "expected \"$said\": $(cat "$work/refused")"
done <<'CASES'
does not match '^[A-Fa-f0-9]{64}$'|matice.matice.installer.yaml|d["Installers"][0]["InstallerSha256"] = "A" * 40
is not one of ['msix', 'msi'|matice.matice.installer.yaml|d["Installers"][0]["InstallerType"] = "setup"
InstallerSha256 is not the hash of|matice.matice.installer.yaml|d["Installers"][0]["InstallerSha256"] = "$H32".upper()
is not PackageVersion|matice.matice.installer.yaml|d["Installers"][0]["AppsAndFeaturesEntries"][0]["DisplayVersion"] = "1.0"
ProductCode is|matice.matice.installer.yaml|d["Installers"][0]["ProductCode"] = "$P32"
is not valid under any of the given schemas|matice.json|d["architecture"]["64bit"]["hash"] = "sha256:zz"
hash is not the hash of|matice.json|d["architecture"]["64bit"]["hash"] = "$H32"
CASES

step "the next version's MSI: the same UpgradeCode, another ProductCode"
msi_property() { msiinfo export "$1" Property | sed -n "s/^$2\t//p" | tr -d '\r'; }
next=$(awk -F. '{print $1 "." $2 "." $3 + 1}' <<<"$version")
mkdir "$work/notices"
cp "$work/win64/matice-$version-win64/LICENSE.mingw-w64" \
  "$work/win64/matice-$version-win64/LICENSE.libgcc" "$work/notices/"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cmake -D SOURCE_DIR="$source" -D WORK="$work/msi" \
  -D EXE="$work/matice-$version-win64.exe" -D NOTICES="$work/notices" \
  -D OUTPUT="$work/matice-$next-win64.msi" -D VERSION="$next" -D ARCH=x64 \
  -D VENDOR="matice developers" -D SUMMARY=matice -D CONTACT=matice \
  -D HOMEPAGE=https://example.org/ \
  -D WIXL="$(command -v wixl)" -D MSIBUILD="$(command -v msibuild)" -D PYTHON=/usr/bin/python3 \
  -P cmake/msi.cmake
upgrade=$(sed -n 's/^ *UpgradeCode: "\(.*\)"$/\1/p' "$release/matice.matice.installer.yaml" |
  head -n 1)
for msi in "$release/matice-$version-win64.msi" "$work/matice-$next-win64.msi"; do
  echo "${msi##*/}: ProductVersion $(msi_property "$msi" ProductVersion)," \
    "ProductCode $(msi_property "$msi" ProductCode), UpgradeCode $(msi_property "$msi" UpgradeCode)"
done
[ "$(msi_property "$work/matice-$next-win64.msi" UpgradeCode)" = "$upgrade" ] ||
  fail "the next version's MSI has another UpgradeCode than the manifest's $upgrade"
[ "$(msi_property "$work/matice-$next-win64.msi" ProductCode)" != \
  "$(msi_property "$release/matice-$version-win64.msi" ProductCode)" ] ||
  fail "the next version's MSI has the same ProductCode"

step "the release refuses an Authenticode key it cannot sign with, before it builds"
git clone -q "$source" "$work/clone"
k=$work/keys
mkdir -m 700 "$k" "$k/old"
(source tools/release/authenticode.sh &&
  authenticode_certificate "$k" "matice CI code-signing CA" "matice CI code signing")
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$k/ec.pem" 2>/dev/null
openssl pkey -in "$k/key.pem" -aes256 -passout pass:secret -out "$k/locked.pem"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$k/plain.key" -out "$k/plain.pem" -days 30 \
  -subj "/CN=no code signing" 2>/dev/null
# A certificate that expired ten days ago: made with the clock 40 days back, for 30 days.
faketime -f -40d bash -c 'source tools/release/authenticode.sh &&
  authenticode_certificate "$1" "matice CI old CA" "matice CI old code signing"' old "$k/old"
# A case a line: what the command must say | the Authenticode settings: K= CERTS= CA= TSA= stand
# for MATICE_AUTHENTICODE_KEY= and so on.
while IFS='|' read -r said settings; do
  settings=$(sed -E 's/\b(K|CERTS|CA|TSA)=/MATICE_AUTHENTICODE_&/g; s/_K=/_KEY=/' <<<"$settings")
  echo "$settings"
  # shellcheck disable=SC2086 # the settings are words without blanks
  must_fail env -u MATICE_AUTHENTICODE_KEY -u MATICE_AUTHENTICODE_CERTS -u MATICE_AUTHENTICODE_CA \
    $settings bash "$work/clone/tools/release.sh" "$work/bad-out"
  grep -qF -- "$said" "$work/refused" || fail "expected \"$said\": $(cat "$work/refused")"
  ! grep -q 'release: building' "$work/refused" || fail "it built before it refused"
done <<CASES
are given together|K=$k/key.pem CERTS=$k/certs.pem
which is no file it can read|K=$k CERTS=$k/certs.pem CA=$k/ca.pem
opens without a passphrase|K=$k/locked.pem CERTS=$k/certs.pem CA=$k/ca.pem
which is no RSA key|K=$k/ec.pem CERTS=$k/certs.pem CA=$k/ca.pem
is not the certificate of MATICE_AUTHENTICODE_KEY|K=$k/old/key.pem CERTS=$k/certs.pem CA=$k/ca.pem
is not for code signing|K=$k/plain.key CERTS=$k/plain.pem CA=$k/plain.pem
expired on|K=$k/old/key.pem CERTS=$k/old/certs.pem CA=$k/old/ca.pem
does not lead to the root of MATICE_AUTHENTICODE_CA|K=$k/key.pem CERTS=$k/certs.pem CA=$k/old/ca.pem
is a PKCS#11 token|K=pkcs11:token=matice CERTS=$k/certs.pem CA=$k/ca.pem
no time-stamping authority can be asked|TSA=http://timestamp.invalid/
CASES
[ -z "$(find "$work" -maxdepth 1 -name 'bad-out*' -print -quit)" ] ||
  fail "a refused run made its folder"

step "the release without any key: a test certificate signs, and the release says so"
started=$SECONDS
env -u MATICE_AUTHENTICODE_KEY -u MATICE_AUTHENTICODE_CERTS -u MATICE_AUTHENTICODE_CA \
  -u MATICE_SIGNING_KEY -u MATICE_APT_KEY bash "$work/clone/tools/release.sh" "$work/test" \
  >"$work/test.log" 2>&1 || { cat "$work/test.log"; fail "the release without keys"; }
echo "the release took $((SECONDS - started)) s"
grep 'TEST CERTIFICATE, NOT A RELEASE' "$work/test.log" ||
  fail "signed with a certificate made for the run, the release does not say it is a test"
osslsigncode verify -in "$work/test/matice-$version-win64.msi" >"$work/verified" 2>&1 || true
grep -q 'Subject: /CN=matice TEST code signing (not a release)$' "$work/verified" ||
  fail "the test certificate is not named a test: $(cat "$work/verified")"
must_fail verify "$work/test/matice-$version-win64.msi"
/usr/bin/python3 tests/win/check_manifests.py "$work/test"
