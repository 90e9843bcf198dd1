#!/usr/bin/env bash
# Median whole-process times (hyperfine) of a build of matice beside the program of 1.0.0, built as
# it was released (its own defaults: linked statically) and built from the same source linked
# dynamically: the difference of those two is what dynamic linking adds to a run. The runs: one
# that ends at once (input ends before the first answer), the 3x4 dialogue into a file, the
# largest matrix into a file and into /dev/null (a write per statement there), and 200,000
# rejected lines before a valid dialogue, into a file.
# Each command runs the program REPEAT times in a row (default 10), so that the shell's own time,
# which hyperfine subtracts, is small beside it; the times shown are per run of the program.
# Usage: bash bench/run.sh [path/to/matice]   (RUNS sets the runs of each command, default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
matice=$(realpath "${1:-build/matice}")
[ -x "$matice" ] || { echo "build matice first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }
old_commit=527850f # 1.0.0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git archive "$old_commit" | tar -x -C "$work" --one-top-level=old-src
for static in ON OFF; do
  { cmake -S "$work/old-src" -B "$work/old-$static" -DMATICE_TESTS=OFF -DMATICE_STATIC=$static &&
    cmake --build "$work/old-$static" --target matice -j2; } > "$work/old-build.log" 2>&1 ||
    { cat "$work/old-build.log" >&2; exit 1; }
done
programs=("$work/old-ON/matice" "$work/old-OFF/matice" "$matice")

printf '3\n4\n\n' > "$work/small.in"
printf '99\n99\n\n' > "$work/largest.in"
{ awk 'BEGIN { for (i = 0; i < 200000; i++) print "0" }'; printf '99\n99\n\n'; } > "$work/rejected.in"

runs=(
  'input ends at once (start-up)|< /dev/null > /dev/null 2>&1'
  '3x4 dialogue, into a file|< small.in > out'
  'largest matrix into a file|< largest.in > out'
  'largest matrix into /dev/null|< largest.in > /dev/null'
  '200,000 rejected lines, into a file|< rejected.in > out'
)
repeat=${REPEAT:-10}
commands=()
for run in "${runs[@]}"; do
  for program in "${programs[@]}"; do
    commands+=(-n "${run%%|*} :: $program"
               "cd '$work'; i=0; while [ \$i -lt $repeat ]; do '$program' ${run#*|}; i=\$((i + 1)); done")
  done
done
# hyperfine subtracts the time of the shell that does the redirections.
hyperfine --warmup 3 --runs "${RUNS:-30}" --export-json "$work/times.json" "${commands[@]}" \
  > "$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }

python3 - "$work/times.json" "$matice" "$repeat" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
repeat = int(sys.argv[3])
print("median ms: 1.0.0 as released (static), 1.0.0 linked dynamically, and %s" % sys.argv[2])
print("%-38s %8s %8s %8s %9s %9s %9s" % ("run", "1.0.0", "1.0.0dyn", "this", "this/old",
                                         "this/dyn", "dyn-old"))
for old, dyn, new in zip(results[0::3], results[1::3], results[2::3]):
    name = old["command"].split(" :: ")[0]
    a, d, b = (r["median"] * 1000 / repeat for r in (old, dyn, new))
    print("%-38s %8.3f %8.3f %8.3f %9.3f %9.3f %+9.3f" % (name, a, d, b, b / a, b / d, d - a))
PY
printf '%-38s %9s KB\n' 'peak memory, largest matrix into a file' \
  "$(for i in 1 2 3 4 5; do /usr/bin/time -f %M "$matice" < "$work/largest.in" 2>&1 >"$work/out"; done | sort -n | sed -n 3p)"
