#!/usr/bin/env bash
# Median whole-process times of matice (hyperfine): the largest matrix into a file and into
# /dev/null (a write per statement there), and 200,000 rejected lines before a valid dialogue.
# Usage: bash bench/run.sh [path/to/matice]
set -euo pipefail
cd "$(dirname "$0")/.."
matice=$(realpath "${1:-build/matice}")
[ -x "$matice" ] || { echo "build matice first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '99\n99\n\n' > "$work/largest.in"
{ awk 'BEGIN { for (i = 0; i < 200000; i++) print "0" }'; printf '99\n99\n\n'; } > "$work/rejected.in"

# hyperfine subtracts the time of the shell that does the redirections.
hyperfine --warmup 3 --runs "${RUNS:-30}" --export-json "$work/times.json" \
  -n 'largest matrix into a file' "'$matice' < '$work/largest.in' > '$work/out'" \
  -n 'largest matrix into /dev/null' "'$matice' < '$work/largest.in' > /dev/null" \
  -n '200,000 rejected lines, into a file' "'$matice' < '$work/rejected.in' > '$work/out'" \
  > "$work/hyperfine.log" 2>&1

python3 - "$work/times.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("%-40s median %8.3f ms" % (r["command"], r["median"] * 1000))
PY
printf '%-40s median %8s KB\n' 'peak memory, largest matrix into a file' \
  "$(for i in 1 2 3 4 5; do /usr/bin/time -f %M "$matice" < "$work/largest.in" 2>&1 >"$work/out"; done | sort -n | sed -n 3p)"
