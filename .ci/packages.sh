#!/usr/bin/env bash
# CI for the packages, as a user meets them: the manual page linted; the program configured and
# built as on a machine without GoogleTest; the .deb under lintian, its program under
# hardening-check and needing the C library alone, installed with dpkg, matice run from PATH
# outside the source tree, its manual page found, the package removed with nothing left; the RPM's
# files, Requires and Provides, rpmlint on it, its program unpacked and run; the portable static
# build (linux-static) checked, its end-to-end tests run, its tarball unpacked and run; the Windows
# zips and MSIs listed, and the MSI's package code changing with its content; the .deb, the RPM,
# the tarball, the 64-bit exe, its zip and its MSI made a second time in other folders and compared
# byte for byte; and SHA256SUMS written over the packages and checked. Prints every size. Installs
# what it lacks.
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
install_missing "${missing[@]}"

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
package() { # makes the packages of one build folder; made FILE-ENDING names one
  (cd "$1" && cpack) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack in $1"; }
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log" >"$work/made"
  while read -r file; do echo "made $file, $(stat -c %s "$file") bytes"; done <"$work/made"
}
made() { grep -- "$1\$" "$work/made" || fail "cpack made no $1"; }
size() { echo "$1: $(stat -c %s "$1") bytes${2:+, $2}"; }

step "the manual page under mandoc -Tlint"
mandoc -Tlint -W style doc/matice.1 || fail "mandoc -Tlint finds the manual page wanting"
echo "clean"

step "the tests with the oldest CMake they take"
# CMake 3.20 has no PROJECT_IS_TOP_LEVEL, and 3.16 to 3.19 cannot run the tests: configured as
# each would be, the tests must be there with the first and left out with a message with the other.
build=build-packages
printf 'unset(PROJECT_IS_TOP_LEVEL)\n' >"$work/cmake-3.20.cmake"
printf 'unset(PROJECT_IS_TOP_LEVEL)\nset(CMAKE_VERSION 3.19.8)\n' >"$work/cmake-3.19.cmake"
for version in 3.20 3.19; do
  rm -rf "$build"
  cmake -S . -B "$build" -DCMAKE_PROJECT_INCLUDE="$work/cmake-$version.cmake" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure as CMake $version"; }
  if [ "$version" = 3.20 ]; then
    [ -f "$build/tests/CTestTestfile.cmake" ] || fail "configured as CMake 3.20, the tests are left out"
  else
    [ ! -e "$build/tests" ] || fail "configured as CMake 3.19, the tests are configured"
    grep -q 'The tests need CMake 3.20' "$work/configure.log" ||
      fail "configured as CMake 3.19, nothing says that the tests are left out"
  fi
done
echo "the tests are configured as CMake 3.20, and left out with a message as 3.19"
rm -rf "$build"

step "the Linux packages"
# Configured as on a machine without GoogleTest: the program alone, and a message that says so.
cmake -S . -B "$build" -DMATICE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure without GoogleTest"; }
grep -q 'GoogleTest was not found' "$work/configure.log" ||
  fail "configuring without GoogleTest says nothing of the tests left out"
cmake --build "$build" -j "$jobs" --target matice >/dev/null
package "$build"
deb=$(made .deb)
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Installed-Size
for field in Package Version Architecture Maintainer Section Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has no $field"
done
[ "$(dpkg-deb --field "$deb" Package)" = matice ] || fail "$deb is not the package matice"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "$deb is not in the section utils"
check_depends "$deb"

step "the .deb under lintian"
lint_deb "$deb"

step "the .deb's program: hardened, needing the C library alone"
mkdir "$work/deb" && dpkg-deb -x "$deb" "$work/deb"
check_hardening "$work/deb/usr/bin/matice"
needed=$(readelf -dW "$work/deb/usr/bin/matice" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[ "$needed" = libc.so.6 ] || fail "the .deb's matice needs $needed, not libc.so.6 alone"
echo "needs: $needed"
size "$work/deb/usr/bin/matice" "stripped"

step "the .deb installed with dpkg"
dpkg -i "$deb" >/dev/null
dpkg -L matice >"$work/files"
cat "$work/files"
[ "$(command -v matice)" = /usr/bin/matice ] || fail "matice on PATH is $(command -v matice)"
mkdir "$work/home" && cd "$work/home"
check_dialogue matice
echo "matice from PATH: the dialogue and the end-of-input report"
page=$(man -w matice) || fail "man -w matice finds no page"
echo "man -w matice: $page"
MANWIDTH=200 man -P cat matice 2>/dev/null | grep 'Zadej pocet radek' >/dev/null ||
  fail "man matice shows no dialogue"
cd "$source"

step "the .deb removed with dpkg -r"
dpkg -r matice >/dev/null
! dpkg -s matice >/dev/null 2>&1 || fail "matice is still installed"
left=0
while read -r path; do
  # Folders that other packages share (/usr, /usr/bin, ...) stay; the package's own go.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ "$path" = /usr/share/doc/matice ]; }; then
    echo "left behind: $path"
    left=1
  fi
done <"$work/files"
[ "$left" = 0 ] || fail "dpkg -r left files of matice behind"
echo "nothing of matice is left"

step "the RPM: its files, Requires and Provides"
rpm=$(made .rpm)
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

step "the portable build: static, position independent, on musl"
cmake --preset linux-static >/dev/null
cmake --build --preset linux-static -j "$jobs" >/dev/null
static=build-static/matice
check_static_pie "$static" readelf nm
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
strip -o "$work/matice-static" "$static"
size "$work/matice-static" "stripped"
[ "$(stat -c %s "$work/matice-static")" -le 102400 ] || fail "$static is over 100 KB stripped"

step "the end-to-end tests on the portable build"
g++ -O2 -o "$work/seed_search" tests/e2e/seed_search.cpp
(cd tests/e2e && MATICE="$source/$static" MATICE_SEED_SEARCH="$work/seed_search" \
  python3 -m unittest test_end_to_end test_system_call_faults 2>&1 | tail -n 3) ||
  fail "the end-to-end tests on $static"

step "the tarball unpacked and run"
package build-static
tarball=$(made .tar.gz)
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
(cd "$work/tar" && find . -type f | sort)
unpacked=$(ls -d "$work"/tar/matice-*)
for file in bin/matice share/man/man1/matice.1.gz share/doc/matice/README.md \
    share/doc/matice/LICENSE share/doc/matice/copyright share/doc/matice/changelog.gz; do
  [ -f "$unpacked/$file" ] || fail "$tarball holds no $file"
done
(cd "$work" && check_dialogue "$unpacked/bin/matice")
echo "its matice: the dialogue and the end-of-input report"

step "the Windows zips"
for preset in windows-i686 windows-x86_64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target matice >/dev/null
done
for folder in build-win32 build-win64; do
  package "$folder"
  zip=$(made .zip)
  python3 -m zipfile -l "$zip"
  python3 - "$zip" "$folder/matice.exe" <<'EOF' || fail "$zip: not matice.exe and README"
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = sorted(n.split("/", 1)[1] for n in z.namelist())
    exe = [n for n in z.namelist() if n.endswith("/matice.exe")]
    same = len(exe) == 1 and z.read(exe[0]) == open(sys.argv[2], "rb").read()
sys.exit(0 if names == ["LICENSE", "README.md", "matice.exe"] and same else 1)
EOF
done
for exe in build-win32/matice.exe build-win64/matice.exe; do size "$exe"; done

step "the MSIs"
# msiextract writes the files under the name of their folder, which it knows in 32-bit MSIs only.
for folder in build-win32 build-win64; do
  under="Program Files/"
  [ "$folder" = build-win32 ] || under=
  cmake --build "$folder" --target msi >/dev/null
  msi=$(ls "$folder"/matice-*.msi)
  size "$msi"
  msiinfo suminfo "$msi" | grep -E '^(Subject|Template|Revision|Created)'
  msiinfo export "$msi" Environment | tail -n 1
  rm -rf "$work/msi" && mkdir "$work/msi"
  msiextract -C "$work/msi" "$msi" >/dev/null
  [ "$(find "$work/msi" -type f -printf '%P\n' | sort | xargs)" = \
    "$(printf "${under}matice/%s\n" LICENSE README.md matice.exe | xargs)" ] ||
    fail "$msi holds $(find "$work/msi" -type f -printf '%P ')"
  cmp "$work/msi/${under}matice/matice.exe" "$folder/matice.exe" ||
    fail "$msi does not hold $folder/matice.exe"
done

step "the MSI's package code: another for any other package, the same MSI for the same input"
bash tests/win/test_msi_codes.sh build-win64

step "reproducible: the .deb, the RPM, the tarball, the 64-bit exe, its zip and MSI made again"
# Builds matice again in a folder, configured with the further arguments, and makes its packages.
build_again() {
  cmake -S . -B "$1" "${@:2}" >/dev/null
  cmake --build "$1" -j "$jobs" --target matice >/dev/null
  package "$1"
}
same() {
  cmp "$1" "$2" || fail "two builds of $(basename "$1") differ"
  echo "$(basename "$1"): identical"
}
# Other folders, with paths of other lengths, and a later time than the builds above.
build_again "$work/a/second/linux/build" -DMATICE_TESTS=OFF
same "$deb" "$(made .deb)"
same "$rpm" "$(made .rpm)"
build_again "$work/the/second/static/build" -DCMAKE_BUILD_TYPE=Release -DMATICE_STATIC=ON \
  -DMATICE_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/musl-x86_64.cmake"
same "$tarball" "$(made .tar.gz)"
again="$work/a/second/build/folder"
build_again "$again" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/mingw-x86_64.cmake"
same build-win64/matice.exe "$again/matice.exe"
size "$again/matice.exe"
zip=$(made .zip)
same "build-win64/$(basename "$zip")" "$zip"
cmake --build "$again" --target msi >/dev/null
same build-win64/matice-*-win64.msi "$again"/matice-*-win64.msi

step "SHA256SUMS over the packages"
mkdir "$work/release"
cp "$deb" "$rpm" "$tarball" build-win32/matice-*.zip build-win64/matice-*.zip \
  build-win32/matice-*.msi build-win64/matice-*.msi "$work/release"
bash .ci/checksums.sh "$work/release"
cat "$work/release/SHA256SUMS"
[ "$(wc -l <"$work/release/SHA256SUMS")" = 7 ] || fail "SHA256SUMS does not list the 7 packages"
(cd "$work/release" && sha256sum -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS"
# A package changed by one byte fails the check.
printf 'x' | dd of="$work/release/$(basename "$rpm")" bs=1 seek=100 conv=notrunc status=none
! (cd "$work/release" && sha256sum -c --quiet SHA256SUMS >/dev/null 2>&1) ||
  fail "sha256sum -c passes a changed package"
echo "sha256sum -c SHA256SUMS: every package OK; a changed one fails"
