#!/usr/bin/env bash
# Builds the page of an older commit, for the page test's update cases: the commit's tree (git
# archive) in OUT/src, its own wasi preset there, its page in OUT/src/build-wasi/web. Built once:
# an OUT that holds the commit's page already is kept.
# Usage: bash tests/web/older_build.sh COMMIT OUT
set -euo pipefail
commit=$1
out=$2
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
if [ -f "$out/commit" ] && [ "$(cat "$out/commit")" = "$commit" ] && [ -f "$out/src/build-wasi/web/index.html" ]; then
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/src"
git -C "$source_tree" archive "$commit" | tar -x -C "$out/src"
(cd "$out/src" && cmake --preset wasi >/dev/null && cmake --build --preset wasi --target web >/dev/null)
echo "$commit" >"$out/commit"
echo "$out/src/build-wasi/web: the page of $commit"
