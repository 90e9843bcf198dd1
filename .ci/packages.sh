#!/usr/bin/env bash
# CI for the release and its packages, as a maintainer makes them and a user meets them. The
# release is made by its one command (tools/release.sh) in a clean clone of HEAD, with keys made
# for this run, and made again without keys in a clone at another path, later: the two folders
# must hold the same bytes but for the signatures and keys. Then, from the release folder:
# - the command's refusals (dirty tree, missing tool, version mismatch, a folder holding files),
#   each before anything is built;
# - the SBOMs against the CycloneDX 1.6 schema (the pinned validator) and tools/release/check.py
#   (an SBOM for each artifact with its hash, the page's files, the provenance's subjects, no path
#   of the build machine); README's verify commands, as they stand, for Linux and macOS;
# - each of these failing once: an artifact changed in one byte, a wrong public key, an SBOM
#   without a required field, a file missing, an InRelease signed with another key (apt refuses);
# - the manual page linted; the build configured as CMake 3.20 and 3.19 and without GoogleTest;
# - the .deb's fields and program (hardened, the C library alone); matice installed with apt from
#   the release's repository (a private sources list, signed-by), run from PATH, its manual page
#   found, purged with nothing left; the RPM's files, Requires, Provides, rpmlint, its program
#   run; the static program checked, its end-to-end tests run, the tarball unpacked and run; the
#   Windows zips and MSIs listed, and the MSI's package code changing with its content.
# The arm64 packages' own checks are arches.sh's. Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

source .ci/install_missing.sh
source .ci/package_checks.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v python3 >/dev/null || missing+=(python3)
command -v mandoc >/dev/null || missing+=(mandoc)
command -v man >/dev/null || missing+=(man-db)
command -v gzip >/dev/null || missing+=(gzip)
command -v readelf >/dev/null || missing+=(binutils)
command -v dpkg-shlibdeps >/dev/null || missing+=(dpkg-dev)
command -v lintian >/dev/null || missing+=(lintian)
command -v hardening-check >/dev/null || missing+=(devscripts)
[ -f /usr/lib/x86_64-linux-musl/rcrt1.o ] || missing+=(musl-tools)
command -v i686-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64)
missing_rpm_tools
command -v wixl >/dev/null || missing+=(wixl)
command -v msibuild >/dev/null || missing+=(msitools)
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
missing_wasi_toolchain
command -v wasm-opt >/dev/null || missing+=(binaryen)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
command -v apt-ftparchive >/dev/null || missing+=(apt-utils)
command -v gpg >/dev/null || missing+=(gnupg)
command -v ssh-keygen >/dev/null || missing+=(openssh-client)
command -v shasum >/dev/null || missing+=(perl)
command -v git >/dev/null || missing+=(git)
# The arm64 packages: musl for the static build, and the C library that dpkg-shlibdeps reads.
if [ ! -f /usr/lib/aarch64-linux-musl/rcrt1.o ] || [ ! -f /lib/aarch64-linux-gnu/libc.so.6 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  missing+=(musl-dev:arm64 libc6:arm64)
fi
install_missing "${missing[@]}"

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work" # apt reads the repository as its own user
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
size() { echo "$1: $(stat -c %s "$1") bytes${2:+, $2}"; }
# COMMAND...: must fail; prints what it said.
must_fail() {
  if "$@" >"$work/refused" 2>&1; then cat "$work/refused"; fail "passed: $*"; fi
  echo "  failed as it must, saying:"
  grep -v -e '^$' -e ': OK$' "$work/refused" | tail -n 4 | sed 's/^/    /'
}
version=$(sed -n 's/^project(matice VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)

step "the release command refuses bad input, before it builds anything"
git clone -q "$source" "$work/bad"
# A file of the tree changed.
echo >>"$work/bad/README.md"
must_fail bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'the tree is not clean' "$work/refused" || fail "a dirty tree: $(cat "$work/refused")"
git -C "$work/bad" checkout -q README.md
# A version in project() that the changelog does not have.
sed -i "s/^project(matice VERSION $version /project(matice VERSION 9.9.9 /" "$work/bad/CMakeLists.txt"
git -C "$work/bad" -c user.name=ci -c user.email=ci@example.org commit -qam "another version"
must_fail bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q "project() says version 9.9.9, doc/debian/changelog's last entry $version" \
  "$work/refused" || fail "a version mismatch: $(cat "$work/refused")"
git -C "$work/bad" reset -q --hard HEAD~1
# A tool missing: wixl, hidden from a PATH that has every other program.
mkdir "$work/path"
for program in /usr/local/bin/* /usr/bin/* /bin/*; do
  [ "$(basename "$program")" = wixl ] || ln -sf "$program" "$work/path/"
done 2>/dev/null
must_fail env PATH="$work/path" bash "$work/bad/tools/release.sh" "$work/bad-out"
grep -q 'missing tool: wixl (package wixl)' "$work/refused" ||
  fail "a missing tool: $(cat "$work/refused")"
# A folder that holds a file: refused, the file kept.
mkdir "$work/full" && echo keep >"$work/full/a-file"
must_fail bash "$work/bad/tools/release.sh" "$work/full"
grep -q 'already holds files; give --overwrite' "$work/refused" && [ -f "$work/full/a-file" ] ||
  fail "a folder holding files: $(cat "$work/refused")"
# --overwrite empties a folder of files only, never one that holds folders (a tree, a home).
mkdir "$work/full/sub"
must_fail bash "$work/bad/tools/release.sh" --overwrite "$work/full"
grep -q 'holds folders, so it is no release folder' "$work/refused" && [ -f "$work/full/a-file" ] ||
  fail "--overwrite on a folder holding folders: $(cat "$work/refused")"
! grep -q 'release: building' "$work/refused" || fail "the command built before it refused"
[ ! -e "$work/bad-out" ] || fail "a refused run made its folder"

step "the release, made by its command from a clean clone, with keys made for this run"
# The keys a maintainer keeps outside the tree: an OpenSSH key and an OpenPGP key.
ssh-keygen -q -t ed25519 -N '' -C 'matice CI key' -f "$work/signing_key"
export GNUPGHOME=$work/gnupg-ci
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'matice CI archive key' ed25519 sign never
gpg --batch --quiet --armor --export-secret-keys >"$work/apt_key.asc"
unset GNUPGHOME
git clone -q "$source" "$work/clone"
started=$SECONDS
MATICE_SIGNING_KEY=$work/signing_key MATICE_APT_KEY=$work/apt_key.asc \
  bash "$work/clone/tools/release.sh" "$work/release" | tee "$work/release.log"
echo "the release command took $((SECONDS - started)) s"
! grep -q 'TEST SIGNATURE' "$work/release.log" || fail "signed with keys given, it says TEST"
release=$work/release
# Kept for the rebuild step (.ci/rebuild.sh), which rebuilds it from its folder alone, with the
# allowed_signers line of this run's key, which its rebuilder's checkout takes as the tree's.
rm -rf "$source/out/ci-release" && mkdir -p "$source/out"
cp -a "$release" "$source/out/ci-release"
grep 'namespaces="matice-release"' "$release/allowed_signers" \
  >"$source/out/ci-release.allowed_signers"

step "reproducible: the release made again, without keys, from a clone at another path, later"
git clone -q "$source" "$work/a/second/clone/at/a/longer/path"
bash "$work/a/second/clone/at/a/longer/path/tools/release.sh" "$work/again" >"$work/again.log"
grep 'TEST SIGNATURE, NOT A RELEASE' "$work/again.log" ||
  fail "signed with a key of its own, the run does not say it is a test"
grep -q 'namespaces="matice-test-signature-not-a-release"' "$work/again/allowed_signers" ||
  fail "the test signature's namespace does not say it is a test"
# The signatures and the keys differ; every other file is the same.
signed='SHA256SUMS.sig|InRelease|Release.gpg|allowed_signers|matice-archive-keyring.gpg'
diff <(ls "$release") <(ls "$work/again") || fail "the two release folders hold other files"
compared=0
for file in "$release"/*; do
  file=$(basename "$file")
  [[ "$file" =~ ^($signed)$ ]] && continue
  cmp "$release/$file" "$work/again/$file" || fail "two runs of the release give two $file"
  compared=$((compared + 1))
done
echo "the two folders: the same bytes in all $compared files but the signatures and keys" \
  "($signed)"

step "the SBOMs against the CycloneDX 1.6 schema, with the pinned validator"
cp tools/release/package.json tools/release/package-lock.json tools/release/validate.mjs "$work/"
npm ci --prefix "$work" --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null
(cd "$release" && node "$work/validate.mjs" ./*.cdx.json) || fail "an SBOM is not valid"

step "each artifact's SBOM, the page's files, the provenance, no path of the build machine"
python3 tools/release/check.py "$release" --path "$work" --path "$source" ||
  fail "tools/release/check.py finds the release wanting"

step "README's verify commands, as they stand, on the folder (Linux, then macOS's)"
# The lines of README's block that follows "<!-- verify: SYSTEM -->".
verify_commands() { awk -v mark="<!-- verify: $1 -->" '$0 == mark {on = 1; next}
  on && /^```/ {if (inside) exit; inside = 1; next} on && inside {print}' README.md; }
for system in linux macos; do
  verify_commands "$system" >"$work/verify-$system.sh"
  [ -s "$work/verify-$system.sh" ] || fail "README has no verify commands for $system"
  cat "$work/verify-$system.sh"
  (cd "$release" && bash -e "$work/verify-$system.sh") || fail "README's $system commands fail"
done

step "each check failing once: a changed byte, a wrong key, a missing field or file, another key"
copy() { rm -rf "$work/broken" && cp -r "$release" "$work/broken"; }
copy
printf 'x' | dd of="$work/broken/matice-$version-win64.msi" bs=1 seek=1000 conv=notrunc status=none
echo "an artifact changed in one byte:"
must_fail bash -ec "cd '$work/broken' && . '$work/verify-linux.sh'"
must_fail python3 tools/release/check.py "$work/broken"
copy
ssh-keygen -q -t ed25519 -N '' -f "$work/other_key"
printf 'release@matice namespaces="matice-release" %s\n' "$(cut -d' ' -f1,2 "$work/other_key.pub")" \
  >"$work/broken/allowed_signers"
echo "a wrong public key:"
must_fail bash -ec "cd '$work/broken' && . '$work/verify-linux.sh'"
copy
python3 - "$work/broken/matice_${version}_amd64.deb.cdx.json" <<'EOF'
import json, sys
bom = json.load(open(sys.argv[1]))
del bom["specVersion"]
json.dump(bom, open(sys.argv[1], "w"))
EOF
echo "an SBOM without its specVersion:"
must_fail node "$work/validate.mjs" "$work/broken/matice_${version}_amd64.deb.cdx.json"
copy
rm "$work/broken/matice-$version-web.zip.cdx.json"
echo "a file missing from the folder:"
must_fail bash -ec "cd '$work/broken' && sha256sum -c --quiet SHA256SUMS"
must_fail python3 tools/release/check.py "$work/broken"

# apt with a sources list, lists and cache of its own: the machine's are neither read nor changed.
apt_from() { # FOLDER: apt-get update from the repository in the folder; then the arguments
  local folder=$1
  shift
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial"
  echo "deb [signed-by=$folder/matice-archive-keyring.gpg] file:$folder ./" >"$work/apt/sources.list"
  apt_options=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
    -o DPkg::Lock::Timeout=900 -o APT::Get::List-Cleanup=false)
  apt-get "${apt_options[@]}" update
}
copy
export GNUPGHOME=$work/gnupg-other
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key 'another key' ed25519 sign never
gpg --batch --quiet --yes --clearsign -o "$work/broken/InRelease" "$work/broken/Release"
unset GNUPGHOME
rm "$work/broken/Release.gpg"
echo "an InRelease signed with another key:"
must_fail apt_from "$work/broken"
grep -q 'NO_PUBKEY\|not signed\|signatures were invalid\|could not be verified' "$work/refused" ||
  fail "apt refused the other key's InRelease for another reason"
rm -rf "$work/apt"

step "the manual page under mandoc -Tlint"
mandoc -Tlint -W style doc/matice.1 || fail "mandoc -Tlint finds the manual page wanting"
echo "clean"

step "the tests with the oldest CMake they take; the build without GoogleTest"
# CMake 3.20 has no PROJECT_IS_TOP_LEVEL, and 3.16 to 3.19 cannot run the tests: configured as
# each would be, the tests must be there with the first and left out with a message with the other.
build=$work/configured
printf 'unset(PROJECT_IS_TOP_LEVEL)\n' >"$work/cmake-3.20.cmake"
printf 'unset(PROJECT_IS_TOP_LEVEL)\nset(CMAKE_VERSION 3.19.8)\n' >"$work/cmake-3.19.cmake"
for version_as in 3.20 3.19; do
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_PROJECT_INCLUDE="$work/cmake-$version_as.cmake" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure as CMake $version_as"; }
  if [ "$version_as" = 3.20 ]; then
    [ -f "$build/tests/CTestTestfile.cmake" ] || fail "configured as CMake 3.20, the tests are left out"
  else
    [ ! -e "$build/tests" ] || fail "configured as CMake 3.19, the tests are configured"
    grep -q 'The tests need CMake 3.20' "$work/configure.log" ||
      fail "configured as CMake 3.19, nothing says that the tests are left out"
  fi
done
echo "the tests are configured as CMake 3.20, and left out with a message as 3.19"
rm -rf "$build"
# Configured as on a machine without GoogleTest: the program alone, and a message that says so.
cmake -S . -B "$build" -DMATICE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure without GoogleTest"; }
grep -q 'GoogleTest was not found' "$work/configure.log" ||
  fail "configuring without GoogleTest says nothing of the tests left out"
echo "without GoogleTest: the program alone, and a message that says so"

step "the .deb: its fields, lintian's report"
deb=$release/matice_${version}_amd64.deb
size "$deb"
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Installed-Size
for field in Package Version Architecture Maintainer Section Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has no $field"
done
[ "$(dpkg-deb --field "$deb" Package)" = matice ] || fail "$deb is not the package matice"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "$deb is not in the section utils"
check_depends "$deb"
cat "$release/lintian.txt"
! grep -q '^[EWO]: ' "$release/lintian.txt" || fail "lintian's report has errors, warnings or overrides"

step "the .deb's program: hardened, needing the C library alone"
mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
check_hardening "$work/deb/usr/bin/matice"
needed=$(readelf -dW "$work/deb/usr/bin/matice" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[ "$needed" = libc.so.6 ] || fail "the .deb's matice needs $needed, not libc.so.6 alone"
echo "needs: $needed"
size "$work/deb/usr/bin/matice" "stripped"

step "matice installed with apt from the release's repository (file:, signed-by)"
! dpkg -s matice >/dev/null 2>&1 || fail "matice is installed before the test"
cat "$release/Release"
apt_from "$release"
cat "$work/apt/sources.list"
DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y -q matice
dpkg -L matice >"$work/files"
cat "$work/files"
[ "$(dpkg-query -W -f '${Version}' matice)" = "$version" ] || fail "apt installed another matice"
[ "$(command -v matice)" = /usr/bin/matice ] || fail "matice on PATH is $(command -v matice)"
mkdir "$work/home" && cd "$work/home"
check_dialogue matice
echo "matice from PATH: the dialogue and the end-of-input report"
page=$(man -w matice) || fail "man -w matice finds no page"
echo "man -w matice: $page"
MANWIDTH=200 man -P cat matice 2>/dev/null | grep 'Zadej pocet radek' >/dev/null ||
  fail "man matice shows no dialogue"
cd "$source"

step "matice purged with apt"
DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" purge -y -q matice
! dpkg -s matice >/dev/null 2>&1 || fail "matice is still installed"
left=0
while read -r path; do
  # Folders that other packages share (/usr, /usr/bin, ...) stay; the package's own go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ "$path" = /usr/share/doc/matice ]; }; then
    echo "left behind: $path"
    left=1
  fi
done <"$work/files"
[ "$left" = 0 ] || fail "apt purge left files of matice behind"
rm -rf "$work/apt"
echo "nothing of matice is left"

step "the RPM: its files, Requires and Provides"
rpm=$release/matice-${version}-1.x86_64.rpm
check_rpm "$rpm" x86_64 libc.so.6

step "the RPM under rpmlint"
lint_rpm "$rpm"

step "the RPM's changelog: a \"%\" in Debian's is text in the RPM's"
check_rpm_changelog "$source"

step "the RPM's program unpacked and run"
mkdir "$work/rpm" && (cd "$work/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
cmp "$work/rpm/usr/bin/matice" "$work/deb/usr/bin/matice" ||
  fail "the RPM's matice is not the .deb's"
(cd "$work" && check_dialogue "$work/rpm/usr/bin/matice")
echo "its matice (the .deb's program): the dialogue and the end-of-input report"

step "the portable build's tarball: its program static, position independent, on musl"
tarball=$release/matice-${version}-Linux-x86_64.tar.gz
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
(cd "$work/tar" && find . -type f | sort)
unpacked=$(ls -d "$work"/tar/matice-*)
for file in bin/matice share/man/man1/matice.1.gz share/doc/matice/README.md \
    share/doc/matice/LICENSE share/doc/matice/copyright share/doc/matice/changelog.gz; do
  [ -f "$unpacked/$file" ] || fail "$tarball holds no $file"
done
static=$unpacked/bin/matice
# The tarball's program is stripped: its symbols are read from the same build made here, whose
# stripped copy must be the tarball's program byte for byte.
cmake --preset linux-static -B "$work/build-static" -DMATICE_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$work/build-static" -j "$jobs" >/dev/null
strip -o "$work/static-stripped" "$work/build-static/matice"
cmp "$work/static-stripped" "$static" || fail "the static build here, stripped, is not the tarball's"
check_static_pie "$work/build-static/matice" readelf nm
readelf -hlW "$static" >"$work/segments"
# At run time, after relocation, the RELRO part of its image is read-only: a program waiting for
# its first answer, blocked in a read of standard input (system call 0 on x86-64, descriptor 0),
# has no writable mapping of it.
python3 - "$static" "$work/segments" <<'EOF' || fail "$static leaves its RELRO part writable"
import re, subprocess, sys, time
relro = int(re.search(r"GNU_RELRO +\S+ +(0x[0-9a-f]+)", open(sys.argv[2]).read()).group(1), 16)
program = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
deadline = time.monotonic() + 60
while open("/proc/%d/syscall" % program.pid).read().split()[:2] != ["0", "0x0"]:
    if program.poll() is not None or time.monotonic() > deadline:
        sys.exit("%s did not wait for its first answer" % sys.argv[1])
    time.sleep(0.01)
maps = open("/proc/%d/maps" % program.pid).read().splitlines()
program.kill()
image = [m.split() for m in maps if m.endswith(sys.argv[1].rsplit("/", 1)[-1])]
base = int(image[0][0].split("-")[0], 16)
page = (base + relro) & ~4095
mode = [perms for span, perms, *_ in image if int(span.split("-")[0], 16) <= page < int(span.split("-")[1], 16)]
print("RELRO at %#x: mapped %s" % (relro, mode[0]))
sys.exit(0 if mode and "w" not in mode[0] else 1)
EOF
echo "$static: static PIE, no interpreter, no shared library, RELRO, BIND_NOW, stack protector"
echo "hardening-check on it (made for dynamic programs: it takes a static PIE for a library and"
echo "looks for the stack protector among the symbols it imports, so it judges it wrongly):"
hardening-check "$static" || true
size "$static" "as the tarball ships it"
[ "$(stat -c %s "$static")" -le 102400 ] || fail "$static is over 100 KB"
(cd "$work" && check_dialogue "$static")
echo "its matice: the dialogue and the end-of-input report"

step "the end-to-end tests on the tarball's program"
g++ -O2 -o "$work/seed_search" tests/e2e/seed_search.cpp
(cd tests/e2e && MATICE="$static" MATICE_SEED_SEARCH="$work/seed_search" \
  python3 -m unittest test_end_to_end test_system_call_faults 2>&1 | tail -n 3) ||
  fail "the end-to-end tests on $static"

step "the Windows zips and MSIs"
# msiextract writes the files under the name of their folder, which it knows in 32-bit MSIs only.
for machine in win32 win64; do
  zip=$release/matice-$version-$machine.zip
  msi=$release/matice-$version-$machine.msi
  python3 -m zipfile -l "$zip"
  mkdir "$work/$machine"
  python3 -m zipfile -e "$zip" "$work/$machine/zip"
  [ "$(cd "$work/$machine/zip" && find . -type f -printf '%P\n' | sed 's|^[^/]*/||' | sort | xargs)" = \
    "LICENSE README.md matice.exe" ] || fail "$zip: not matice.exe, README and LICENSE"
  size "$msi"
  msiinfo suminfo "$msi" | grep -E '^(Subject|Template|Revision|Created)'
  msiinfo export "$msi" Environment | tail -n 1
  under="Program Files/"
  [ "$machine" = win32 ] || under=
  msiextract -C "$work/$machine/msi" "$msi" >/dev/null
  [ "$(find "$work/$machine/msi" -type f -printf '%P\n' | sort | xargs)" = \
    "$(printf "${under}matice/%s\n" LICENSE README.md matice.exe | xargs)" ] ||
    fail "$msi holds $(find "$work/$machine/msi" -type f -printf '%P ')"
  cmp "$work/$machine/msi/${under}matice/matice.exe" "$work/$machine"/zip/*/matice.exe ||
    fail "$msi and $zip hold two matice.exe"
  size "$work/$machine/msi/${under}matice/matice.exe"
done

step "the MSI's package code: another for any other package, the same MSI for the same input"
cmake --preset windows-x86_64 -B "$work/build-win64" >/dev/null
cmake --build "$work/build-win64" -j "$jobs" --target matice >/dev/null
cmp "$work/build-win64/matice.exe" "$work/win64/msi/matice/matice.exe" ||
  fail "the exe built here is not the release's"
bash tests/win/test_msi_codes.sh "$work/build-win64"

step "the release folder"
(cd "$release" && find . -maxdepth 1 -type f -printf '%f %s\n' | LC_ALL=C sort |
  awk '{printf "%-48s %9d bytes\n", $1, $2}')
