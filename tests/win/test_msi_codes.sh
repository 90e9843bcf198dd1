#!/usr/bin/env bash
# The MSI's package code follows the package: made by cmake/msi.cmake from one Windows build, the
# MSI made twice from the same input is the same byte for byte; with any one of the settings a
# re-packager gives (vendor, summary, contact, home page) changed, it has another package code; a
# table changed after wixl (the PATH row) and the summary written again gives another code too,
# and the finished MSI's summary written again changes nothing.
# Usage: bash tests/win/test_msi_codes.sh [build folder, default build-win64] (needs wixl, msitools)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-win64}")
[ -f "$build/matice.exe" ] ||
  { echo "build $build first: cmake --build --preset windows-x86_64" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
fail() { echo "FAILED: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The time all the MSIs take, so that they differ in nothing else.
export SOURCE_DATE_EPOCH=1765843200

# make_msi NAME [SETTING=VALUE...]: the build's exe in a 64-bit MSI, with the settings given in
# place of these, as $work/NAME.msi.
make_msi() {
  local -A setting=([VENDOR]="matice developers" [SUMMARY]="print a matrix"
    [CONTACT]="matice developers <matice@example.org>" [HOMEPAGE]="https://example.org/matice")
  local name=$1 pair arguments=()
  shift
  for pair in "$@"; do setting[${pair%%=*}]=${pair#*=}; done
  for pair in "${!setting[@]}"; do arguments+=(-D "$pair=${setting[$pair]}"); done
  cmake -D SOURCE_DIR="$(pwd)" -D WORK="$work/$name" -D EXE="$build/matice.exe" \
    -D NOTICES="$build/notices" \
    -D OUTPUT="$work/$name.msi" -D VERSION="$version" -D ARCH=x64 "${arguments[@]}" \
    -D WIXL="$(command -v wixl)" -D MSIBUILD="$(command -v msibuild)" \
    -D PYTHON="$(command -v python3)" -P cmake/msi.cmake
}
code() { msiinfo suminfo "$work/$1.msi" | sed -n 's/^Revision number (UUID): //p'; }

make_msi base
make_msi again
cmp "$work/base.msi" "$work/again.msi" || fail "two MSIs of the same input differ"
echo "the same input twice: the same MSI, package code $(code base)"

# One setting changed at a time.
changed=(VENDOR="other developers" SUMMARY="print another matrix"
  CONTACT="other <other@example.org>" HOMEPAGE="https://example.org/other")
for pair in "${changed[@]}"; do
  name=${pair%%=*}
  make_msi "$name" "$pair"
  ! cmp -s "$work/base.msi" "$work/$name.msi" || fail "$pair made no other MSI"
  [ "$(code "$name")" != "$(code base)" ] || fail "$pair: the same package code $(code base)"
  echo "$pair: package code $(code "$name")"
done

# A table changed after wixl, as msi.cmake adds the PATH row, and the summary written again.
cp "$work/base.msi" "$work/path.msi"
msiexport() { (cd "$work" && msiinfo export "$1.msi" Environment >"$1.idt"); }
msiexport path
sed -i 's/\[~\];\[INSTALLDIR\]/[INSTALLDIR];[~]/' "$work/path.idt"
(cd "$work" && msibuild path.msi -i path.idt)
python3 cmake/msi_summary.py "$work/path.msi" "$SOURCE_DATE_EPOCH"
[ "$(code path)" != "$(code base)" ] || fail "another PATH row: the same package code"
echo "another PATH row: package code $(code path)"
cp "$work/base.msi" "$work/restamped.msi"
python3 cmake/msi_summary.py "$work/restamped.msi" "$SOURCE_DATE_EPOCH"
cmp "$work/base.msi" "$work/restamped.msi" || fail "the summary written again changed the MSI"
echo "the finished MSI's summary written again: the same MSI"
