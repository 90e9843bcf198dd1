#!/usr/bin/env bash
# Load: 1 GiB of rejected answers through a pipe, then a valid dialogue. Prints the input
# throughput and the peak memory next to that of a small run; fails if the run does not end
# well or its output is not what the answers call for. A benchmark, not a timed test.
# Usage: bash bench/load.sh [path/to/matice]   (LOAD_BYTES sets the size, default 1 GiB)
set -euo pipefail
cd "$(dirname "$0")/.."
matice=$(realpath "${1:-build/matice}")
[ -x "$matice" ] || { echo "build matice first: cmake -S . -B build && cmake --build build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is needed: apt-get install time" >&2; exit 1; }

bytes=${LOAD_BYTES:-1073741824}
line='no, not a number: every line of this stream is a rejected answer'
line=${line:0:63} # 64 bytes with the line end, so a whole number of lines fills the stream
lines=$((bytes / 64))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

small=$(printf '3\n4\n\n' | /usr/bin/time -f %M "$matice" 2>&1 >/dev/null)

# matice reads the stream from a pipe and writes into a pipe; time measures matice alone.
set +e
{ yes "$line" | head -c "$bytes"; printf '99\n99\n\n'; } |
  /usr/bin/time -f '%e %M' -o "$work/time" "$matice" | wc -c > "$work/count"
status=${PIPESTATUS[1]}
set -e
read -r seconds peak < "$work/time"
out=$(cat "$work/count")
# The prompts' and the printout's sizes, from what the tests expect the user to see.
read -r row_prompt col_prompt heading row_of_99 < <(python3 -c '
import json, sys
f = json.load(open(sys.argv[1]))
print(len(f["row_prompt"].encode()), len(f["col_prompt"].encode()),
      len((f["heading"] + f["line_end"]).encode()), 99 * f["cell_width"] + len(f["line_end"]))
' tests/printout.json)
expected=$((row_prompt * (lines + 1) + col_prompt + heading + 99 * row_of_99))
[ "$status" -eq 0 ] || { echo "matice ended with status $status" >&2; exit 1; }
[ "$out" -eq "$expected" ] || { echo "output of $out bytes, expected $expected" >&2; exit 1; }

python3 - "$bytes" "$lines" "$seconds" "$peak" "$small" <<'PY'
import sys
size, lines, seconds, peak, small = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
print("%-40s %d bytes, %d lines" % ("rejected answers, then 99 x 99", size, lines))
print("%-40s %8.2f s" % ("time", seconds))
print("%-40s %8.1f MB/s" % ("throughput of input", size / seconds / 1e6 if seconds else float("inf")))
print("%-40s %8d KB (a 3 x 4 run: %d KB)" % ("peak memory", peak, small))
PY
