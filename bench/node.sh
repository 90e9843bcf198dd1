#!/usr/bin/env bash
# What matice adds to Node's own start-up: hyperfine's median time of the module run by
# node/matice.js, the largest matrix into a file, beside the same runner with a module that only
# exits (bench/exit.c), input from the same file. Prints both and their ratio.
# Usage: bash bench/node.sh [path/to/matice.wasm]   (NODE sets the Node, RUNS the runs, default 50)
set -euo pipefail
cd "$(dirname "$0")/.."
module=$(realpath "${1:-build-wasi/matice.wasm}")
node=$(command -v "${NODE:-node}") ||
  { echo "Node is needed: apt-get install nodejs" >&2; exit 1; }
[ -f "$module" ] ||
  { echo "build matice.wasm first: cmake --preset wasi && cmake --build --preset wasi" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Each module lies beside a copy of the runner, which always loads matice.wasm beside itself.
mkdir "$work/matice" "$work/exit"
cp node/matice.js "$work/matice/"
cp node/matice.js "$work/exit/"
cp "$module" "$work/matice/matice.wasm"
clang-14 --target=wasm32-wasi -O2 -nostdlib -o "$work/exit/matice.wasm" bench/exit.c
printf '99\n99\n\n' > "$work/largest.in"

# hyperfine subtracts the time of the shell that does the redirections.
hyperfine --warmup 3 --runs "${RUNS:-50}" --export-json "$work/times.json" \
  -n "matice.wasm, largest matrix into a file" \
  "'$node' '$work/matice/matice.js' < '$work/largest.in' > '$work/out'" \
  -n "a module that only exits" \
  "'$node' '$work/exit/matice.js' < '$work/largest.in' > '$work/out'" \
  > "$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }

python3 - "$work/times.json" "$("$node" --version)" <<'PY'
import json, sys
matice, exits = json.load(open(sys.argv[1]))["results"]
print("median ms under Node %s (min-max)" % sys.argv[2])
for r in (matice, exits):
    print("%-42s %8.2f  (%.2f-%.2f)" % (r["command"], r["median"] * 1000, r["min"] * 1000,
                                        r["max"] * 1000))
print("%-42s %8.3f" % ("ratio", matice["median"] / exits["median"]))
PY
