#!/usr/bin/env bash
# Run inside the sealed root, the one run of it that reaches the network, before the build: the
# Node and npm that the source's tools/release/node/package-lock.json pins, each checked against
# the lockfile's integrity (pinned_node.py), and npm's cache filled with every package of the
# source's other lockfiles (web/, tools/release/), which npm checks against theirs. Nothing of the
# source runs: its archive is read for its lockfiles alone, with lifecycle scripts off.
#   bash fetch.sh SOURCE_ARCHIVE OUT
# OUT then holds node/ (bin/node, bin/npm) and npm-cache/, which the build reads offline.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
archive=$1
out=$2
fail() { echo "fetch: $*" >&2; exit 1; }
src=$(mktemp -d)
tar -xzf "$archive" -C "$src" --no-same-owner --wildcards \
  '*/tools/release/node/package-lock.json' '*/tools/release/package.json' \
  '*/tools/release/package-lock.json' '*/web/package.json' '*/web/package-lock.json'
top=$(find "$src" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$top" | wc -l)" = 1 ] || fail "the source archive holds more than one folder"
mkdir -p "$out/npm-cache"
/usr/bin/python3 "$here/pinned_node.py" "$top/tools/release/node/package-lock.json" "$out/node" ||
  fail "the pinned Node and npm could not be fetched"
export PATH=$out/node/bin:$PATH HOME=$src
for folder in web tools/release; do
  mkdir "$src/install"
  cp "$top/$folder/package.json" "$top/$folder/package-lock.json" "$src/install/"
  npm ci --prefix "$src/install" --cache "$out/npm-cache" --ignore-scripts --no-audit --no-fund \
    --update-notifier=false --loglevel=error >/dev/null || fail "npm ci of $folder's lockfile"
  rm -rf "$src/install"
done
echo "fetch: $(cd "$out/node" && ./bin/node --version), npm $(npm --version), and npm's cache"
