#!/usr/bin/env bash
# What matice adds to Node's own start-up: hyperfine's median time of the module run by
# node/matice.js, the largest matrix into a file, beside the same runner with a module that only
# exits (bench/exit.c), input from the same file. Prints both and their ratio, of the wall time and
# of the CPU time, which a busy machine sways less.
# Usage: bash bench/node.sh [path/to/matice.wasm]   (NODE sets the Node; RUNS the runs of each,
# default 50, in ROUNDS rounds, default 5)
set -euo pipefail
cd "$(dirname "$0")/.."
module=$(realpath "${1:-build-wasi/matice.wasm}")
node=$(command -v "${NODE:-node}") ||
  { echo "Node is needed: apt-get install nodejs" >&2; exit 1; }
[ -f "$module" ] ||
  { echo "build matice.wasm first: cmake --preset wasi && cmake --build --preset wasi" >&2
    exit 1; }
command -v hyperfine >/dev/null ||
  { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each module lies beside a copy of the runner, which always loads matice.wasm beside itself.
mkdir "$work/matice" "$work/exit"
cp node/matice.js "$work/matice/"
cp node/matice.js "$work/exit/"
cp "$module" "$work/matice/matice.wasm"
clang-14 --target=wasm32-wasi -O2 -nostdlib -o "$work/exit/matice.wasm" bench/exit.c
printf '99\n99\n\n' > "$work/largest.in"

# The two alternate, in rounds of RUNS/ROUNDS runs each, so that a machine that gets busier or
# quieter during the benchmark weighs on both alike; the medians are over all the rounds' runs.
# hyperfine subtracts the time of the shell that does the redirections.
runs=${RUNS:-50}
rounds=${ROUNDS:-5}
commands=(-n "matice.wasm, largest matrix into a file"
          "'$node' '$work/matice/matice.js' < '$work/largest.in' > '$work/out'"
          -n "a module that only exits"
          "'$node' '$work/exit/matice.js' < '$work/largest.in' > '$work/out'")
for round in $(seq "$rounds"); do
  hyperfine --warmup 2 --runs $(((runs + rounds - 1) / rounds)) \
    --export-json "$work/round$round.json" "${commands[@]}" > "$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  commands=("${commands[@]:3:3}" "${commands[@]:0:3}") # the other one first in the next round
done

python3 - "$("$node" --version)" "$work"/round*.json <<'PY'
import json, statistics, sys
names = ("matice.wasm, largest matrix into a file", "a module that only exits")
times, cpu = {}, {}
for path in sys.argv[2:]:
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"], []).extend(result["times"])
        cpu.setdefault(result["command"], []).append(result["user"] + result["system"])
print("under Node %s, %d runs each: median ms (min-max), and mean CPU ms (user and system)"
      % (sys.argv[1], len(times[names[0]])))
for name in names:
    t = times[name]
    print("%-42s %8.2f  (%.2f-%.2f)  %8.2f" % (name, statistics.median(t) * 1000, min(t) * 1000,
                                               max(t) * 1000, statistics.mean(cpu[name]) * 1000))
print("%-42s %8.3f  %23.3f" % ("ratio", statistics.median(times[names[0]]) /
                               statistics.median(times[names[1]]),
                               statistics.mean(cpu[names[0]]) / statistics.mean(cpu[names[1]])))
PY
