#!/usr/bin/env bash
# CI for the packages, as a user meets them: the manual page linted; the program configured and
# built as on a machine without GoogleTest; the .deb installed with dpkg,
# matice run from PATH outside the source tree, its manual page found, the package removed with
# nothing left; the tarball unpacked and run; the Windows zips listed; and the 64-bit exe and its
# zip made a second time in another folder and compared byte for byte. Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

source .ci/install_missing.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v python3 >/dev/null || missing+=(python3)
command -v mandoc >/dev/null || missing+=(mandoc)
command -v man >/dev/null || missing+=(man-db)
command -v i686-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64)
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

# A whole dialogue of 3 rows and 4 columns from the given program, run in the current folder:
# the prompts, the heading, 3 lines of 4 numbers from 0 to 19, CR LF line ends, exit status 0.
check_dialogue() {
  printf '3\n4\n\n' | "$@" >dialogue.out 2>dialogue.err || fail "$* ended with status $?"
  [ ! -s dialogue.err ] || fail "$* wrote to standard error: $(cat dialogue.err)"
  python3 - dialogue.out <<'EOF' || fail "$* printed something else than the dialogue"
import re, sys
cell = r"(?: [ 1][0-9]|  [0-9])"
row = r"%s{4}\r\n" % cell
text = open(sys.argv[1], "rb").read().decode("ascii")
sys.exit(0 if re.fullmatch(r"Zadej pocet radek: Zadej pocet sloupcu: Tisk matice\r\n(%s){3}" % row,
                          text) else 1)
EOF
  # End of input before an answer: the report names the program, exit status 1.
  local status=0
  "$@" </dev/null >/dev/null 2>report.err || status=$?
  [ "$status" = 1 ] || fail "$* on empty input ended with status $status, not 1"
  grep -q "^Exception EInOutError in module $(basename "$1") at [0-9A-F]\{8\}\.$(printf '\r')\$" \
    report.err || fail "$* on empty input reported: $(cat report.err)"
}

step "the manual page under mandoc -Tlint"
mandoc -Tlint -W style doc/matice.1 || fail "mandoc -Tlint finds the manual page wanting"
echo "clean"

step "the Linux packages"
build=build-packages
# Configured as on a machine without GoogleTest: the program alone, and a message that says so.
cmake -S . -B "$build" -DMATICE_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure without GoogleTest"; }
grep -q 'GoogleTest was not found' "$work/configure.log" ||
  fail "configuring without GoogleTest says nothing of the tests left out"
cmake --build "$build" -j "$jobs" --target matice >/dev/null
package "$build"
deb=$(made .deb)
tarball=$(made .tar.gz)
dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Installed-Size
for field in Package Version Architecture Maintainer Section Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has no $field"
done
[ "$(dpkg-deb --field "$deb" Package)" = matice ] || fail "$deb is not the package matice"
[ "$(dpkg-deb --field "$deb" Section)" = utils ] || fail "$deb is not in the section utils"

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

step "the tarball unpacked and run"
mkdir "$work/tar"
tar -xzf "$tarball" -C "$work/tar"
(cd "$work/tar" && find . -type f | sort)
unpacked=$(ls -d "$work"/tar/matice-*)
for file in bin/matice share/man/man1/matice.1 share/doc/matice/README.md; do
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
sys.exit(0 if names == ["README.md", "matice.exe"] and same else 1)
EOF
done

step "reproducible: the 64-bit exe and its zip built again in another folder"
# Another folder, with a path of another length, and a later time than the build above.
again="$work/a/second/build/folder"
cmake -S . -B "$again" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchains/mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$again" -j "$jobs" --target matice >/dev/null
package "$again"
cmp build-win64/matice.exe "$again/matice.exe" || fail "two builds of matice.exe differ"
echo "matice.exe: identical, $(stat -c %s "$again/matice.exe") bytes"
zip=$(basename "$(made .zip)")
cmp "build-win64/$zip" "$again/$zip" || fail "two builds of $zip differ"
echo "$zip: identical"
