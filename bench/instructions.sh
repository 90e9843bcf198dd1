#!/usr/bin/env bash
# Instructions of whole runs under callgrind, which counts the same on a busy machine as on an
# idle one: the 3x4 dialogue, the cost of one printed cell and of one rejected line, for a build
# and, side by side, for the program of 1.0.0. That one is 1.0.0's logic (src/console,
# src/dialogue, src/matrix) in this tree, built the way the given build was configured (toolchain,
# compiler, flags, static or not), so the two differ only in the logic.
# Usage: bash bench/instructions.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
[ -x "$build/matice" ] || { echo "build matice first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed: apt-get install valgrind" >&2; exit 1; }
old_commit=527850f # 1.0.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
git ls-files -z | tar --null -T - -c | tar -x -C "$work" --one-top-level=old
rm -rf "$work/old/src/console" "$work/old/src/dialogue" "$work/old/src/matrix"
git archive "$old_commit" src/console src/dialogue src/matrix | tar -x -C "$work/old"
configuration=(-DMATICE_TESTS=OFF -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)"
               -DMATICE_STATIC="$(cache MATICE_STATIC)")
toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
if [ -n "$toolchain" ]; then # the toolchain file sets the compiler and its flags
  configuration+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
else
  configuration+=(-DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)"
                  -DCMAKE_CXX_FLAGS="$(cache CMAKE_CXX_FLAGS)"
                  -DCMAKE_EXE_LINKER_FLAGS="$(cache CMAKE_EXE_LINKER_FLAGS)")
fi
{ cmake -S "$work/old" -B "$work/old-build" "${configuration[@]}" &&
  cmake --build "$work/old-build" --target matice -j2; } > "$work/old-build.log" 2>&1 ||
  { cat "$work/old-build.log" >&2; exit 1; }

lines=20000
printf '3\n4\n\n' > "$work/small.in"
printf '99\n99\n\n' > "$work/largest.in"
{ awk -v n=$lines 'BEGIN { for (i = 0; i < n; i++) print "abc" }'; cat "$work/small.in"; } > "$work/rejected.in"

# The instructions of one whole run, every instruction of the process counted, output to a file.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$1" < "$2" > "$work/out" \
    2> "$work/cg.log" || { cat "$work/cg.log" >&2; exit 1; }
  sed -n 's/^summary: //p' "$work/cg.out"
}

figures() { # program -> "3x4 per-cell per-line"
  local small largest rejected
  small=$(instructions "$1" "$work/small.in")
  largest=$(instructions "$1" "$work/largest.in")
  rejected=$(instructions "$1" "$work/rejected.in")
  echo "$small $(( (largest - small) / (99 * 99 - 3 * 4) )) $(( (rejected - small) / lines ))"
}

read -r new_small new_cell new_line <<< "$(figures "$build/matice")"
read -r old_small old_cell old_line <<< "$(figures "$work/old-build/matice")"
echo "instructions (callgrind): $build/matice beside 1.0.0 built the same way"
printf '%-36s %12s %12s\n' run 1.0.0 this
printf '%-36s %12s %12s\n' '3x4 dialogue' "$old_small" "$new_small" \
  'per printed cell (99x99 into a file)' "$old_cell" "$new_cell" \
  'per rejected line ("abc")' "$old_line" "$new_line"
