#!/usr/bin/env bash
# CI step harden: the checks of the code itself, failing on any finding. Each fuzz target for 60 s
# (FUZZ_SECONDS sets another time; a finding is printed in base64 with the name of its target), the
# sanitize preset's tests (AddressSanitizer and UndefinedBehaviorSanitizer), five runs of the
# valgrind build under memcheck (a typical run, the largest matrix, a full device, a closed
# standard output, an empty input), clang-tidy over the logic and the POSIX layer with the checks
# of .clang-tidy, and cppcheck. Installs what it needs when missing (clang and its runtimes for
# the fuzz and sanitizer presets, clang-tidy, cppcheck, valgrind).
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/install_missing.sh
missing=()
command -v clang++ >/dev/null || missing+=(clang)
resource=$(clang++ -print-resource-dir 2>/dev/null || true)
compgen -G "${resource:-/nonexistent}/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  missing+=(libclang-rt-14-dev)
command -v clang-tidy >/dev/null || missing+=(clang-tidy)
command -v valgrind >/dev/null || missing+=(valgrind)
command -v cppcheck >/dev/null || missing+=(cppcheck)
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
install_missing "${missing[@]}"

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { echo; echo "=== $*"; }

step "fuzzing, ${FUZZ_SECONDS:-60} s a target"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null
for target in number_grammar whole_run; do
  # New inputs go to a scratch corpus; the seeds kept in the repo are only read.
  mkdir -p "$work/$target"
  log="$work/$target.log"
  if ! "build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$work/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    for found in "$work/$target"-*; do
      [ -f "$found" ] && echo "finding $found, base64: $(base64 -w0 "$found")"
    done
    echo "FAILED: fuzz target $target found a fault; add the input to tests/fuzz/corpus/$target" >&2
    exit 1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  echo "$target: $runs executions, no finding"
done

step "unit and end-to-end tests under ASan and UBSan"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs" >/dev/null
ctest --preset sanitize -j "$jobs" | tail -n 3

step "valgrind memcheck on the program"
cmake --preset valgrind >/dev/null
cmake --build --preset valgrind -j "$jobs" >/dev/null
matice=build-valgrind/matice
memcheck() { # expected status, then how the run is made
  local want=$1 status=0
  shift
  valgrind --error-exitcode=99 --track-origins=yes -q "$@" 2>"$work/valgrind.err" || status=$?
  if [ "$status" -ne "$want" ]; then
    cat "$work/valgrind.err"
    echo "FAILED: valgrind run ended with $status, expected $want: $*" >&2
    exit 1
  fi
}
printf '3\n4\n\n' >"$work/typical.in"
printf 'no\n0\n99\n99\n\n' >"$work/largest.in"
memcheck 0 "$matice" <"$work/typical.in" >"$work/out"
memcheck 0 "$matice" <"$work/largest.in" >/dev/null
memcheck 1 "$matice" <"$work/typical.in" >/dev/full        # a failed write: I/O error 112
memcheck 1 "$matice" <"$work/typical.in" >&-               # output cannot be bound: 105
memcheck 1 "$matice" </dev/null >"$work/out"               # end of input: 100
echo "no errors in 5 runs"

step "clang-tidy"
sources=(src/console/*.cpp src/dialogue/*.cpp src/matrix/*.cpp src/platform/platform_posix.cpp
         src/platform/utf8.cpp)
if ! clang-tidy -p build-sanitize --quiet "${sources[@]}" >"$work/tidy.log" 2>&1; then
  grep -v 'warnings generated' "$work/tidy.log"
  echo "FAILED: clang-tidy" >&2
  exit 1
fi
echo "clean"

step "cppcheck"
# useStlAlgorithm only prefers <algorithm> calls to plain loops: a matter of style.
cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr --quiet \
  --suppress=useStlAlgorithm --error-exitcode=1 -I src "${sources[@]}"
echo "clean"
