#!/usr/bin/env bash
# CI step coverage: builds the coverage preset (clang's source-based coverage), runs the unit and
# end-to-end tests under it and prints the line and branch coverage of each file in src/.
# Sets no threshold. Installs what it needs when missing.
# Usage: bash .ci/coverage.sh [FILE...]   also lists the lines of each FILE that no test ran
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/install_missing.sh
missing=()
command -v clang++ >/dev/null || missing+=(clang)
resource=$(clang++ -print-resource-dir 2>/dev/null || true)
compgen -G "${resource:-/nonexistent}/lib/linux/libclang_rt.profile-x86_64.a" >/dev/null ||
  missing+=(libclang-rt-14-dev)
command -v llvm-profdata-14 >/dev/null && command -v llvm-cov-14 >/dev/null || missing+=(llvm-14)
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
command -v strace >/dev/null || missing+=(strace)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
install_missing "${missing[@]}"

build=build-coverage
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "${JOBS:-$(nproc)}" >/dev/null
# Only the profiles of this run count, not those of the build's test discovery or of older runs.
rm -rf "$build/profiles"
ctest --preset coverage | tail -n 3
llvm-profdata-14 merge -sparse -o "$build/tests.profdata" "$build"/profiles/*.profraw

objects=("$build/matice" -object "$build/tests/unit_tests" -object
         "$build/tests/platform_posix_tests")
echo
echo "Coverage of src/ by the unit and end-to-end tests:"
llvm-cov-14 report "${objects[@]}" -instr-profile="$build/tests.profdata" \
  -show-region-summary=false -show-branch-summary=true src/
for file in "$@"; do
  echo
  echo "Lines of $file that no test ran:"
  llvm-cov-14 show "${objects[@]}" -instr-profile="$build/tests.profdata" \
    -show-line-counts "$file" | awk -F'|' '$2 ~ /^ *0$/'
done
