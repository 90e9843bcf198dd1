#!/usr/bin/env bash
# CI step wasi: matice.wasm (preset wasi) under the system's Node and under every runtime that
# tests/runtimes/package.json pins, installed from its lockfile with npm ci --ignore-scripts, each
# its Linux x64 package under an alias with its integrity, and started as
# tests/runtimes/commands.cjs beside it says. Checks that engines in node/package.json.in names the
# oldest Node line run here; builds the preset and its npm tarball, prints the module's size (at
# most 16 KB) and imports, and runs ctest --preset wasi (the end-to-end tests, the reads and
# writes beside the Linux build's in build/, the layer, the runner and the npm package) under them
# all (MATICE_MORE_RUNTIMES). Then the module built with no npm at all, and built again in a folder
# of another path with binaryen installed: the same module and tarball, and no wasm-opt run by the
# link; last the cost of the module beside Node's own start-up (bench/node.sh), under the system's
# Node and the newest pinned Node, and the time the step took. Installs what it lacks (the preset's
# packages, nodejs and npm where Node is missing, hyperfine, binaryen).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

source .ci/install_missing.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v python3 >/dev/null || missing+=(python3)
command -v strace >/dev/null || missing+=(strace)
command -v hyperfine >/dev/null || missing+=(hyperfine)
# Debian's Node is 18; a machine may have a newer one (with its npm) from elsewhere.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
missing_wasi_toolchain
# clang runs binaryen's wasm-opt over a module where one is installed: the check below needs it.
command -v wasm-opt >/dev/null || missing+=(binaryen)
install_missing "${missing[@]}"

# The runtimes, each at the version and with the integrity that the lockfile gives, into
# tests/runtimes/node_modules (Node's packages for one system hold the program itself).
echo "+ npm ci --prefix tests/runtimes"
npm ci --prefix tests/runtimes --ignore-scripts --no-audit --no-fund --loglevel=warn
# Every runtime pinned there, each by the command that starts it.
commands=$(node tests/runtimes/commands.cjs)
mapfile -t more <<<"$commands"
newest_node=$(node tests/runtimes/commands.cjs --newest-node)
echo "the system's Node $(node --version) ($(command -v node))"
for runtime in "${more[@]}"; do
  echo "$($runtime "$PWD/tests/e2e/runtime_name.cjs"): $runtime"
done
# The package's engines name the oldest Node line that CI runs: the system's or the oldest pinned.
oldest=$(node -p "Math.min(process.versions.node.split('.')[0],
  ...Object.values(require('./tests/runtimes/package.json').dependencies)
    .filter(d => d.includes('node-linux')).map(d => d.split('@').pop().split('.')[0]))")
grep -q "\"node\": \">=$oldest\"" node/package.json.in ||
  { echo "node/package.json.in's engines should be >=$oldest, the oldest Node run here" >&2; exit 1; }
more_list=$(IFS=';'; echo "${more[*]}")
cmake --preset wasi -DMATICE_MORE_RUNTIMES="$more_list" >/dev/null
cmake --build --preset wasi
cmake --build --preset wasi --target npm
module=build-wasi/matice.wasm
imports=$(node -p "const m = new WebAssembly.Module(require('fs').readFileSync('$module'));
  WebAssembly.Module.imports(m).map(i => i.name).join(' ')")
echo "$module: $(stat -c %s "$module") bytes, imports: $imports"
# A release build of the module stays within 16 KB.
[ "$(stat -c %s "$module")" -le 16384 ] || { echo "$module is larger than 16 KB" >&2; exit 1; }
ls -l build-wasi/matice-app-matice-*.tgz
ctest --preset wasi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The module's build needs no npm and no network: the default target built in a new folder, with
# an npm first on PATH that only notes that it was run and fails, and npm's registry and cache
# nowhere, builds, and nothing in it runs npm.
echo "+ the default target with no npm to reach anything"
mkdir -p "$work/no-npm/bin"
printf '#!/bin/sh\necho "npm $*" >> "%s"\nexit 1\n' "$work/no-npm/ran" >"$work/no-npm/bin/npm"
chmod +x "$work/no-npm/bin/npm"
PATH="$work/no-npm/bin:$PATH" npm_config_registry=http://127.0.0.1:9/ \
  npm_config_cache="$work/no-npm/cache" npm_config_offline=true \
  bash -c 'cmake --preset wasi -B "$1" >/dev/null && cmake --build "$1"' sh "$work/no-npm/build"
if [ -e "$work/no-npm/ran" ]; then
  echo "the module's build ran npm:" >&2
  cat "$work/no-npm/ran" >&2
  exit 1
fi
echo "built without npm: $(ls "$work/no-npm/build/npm" | tr '\n' ' ')"

# The module and the npm tarball the same when built again in a folder of another path, and in
# SHA256SUMS as a release lists them.
again="$work/a/second/wasi/build"
# The second build's link tells what it runs (-v): clang runs no wasm-opt over the module, so that
# the module is the same whether or not binaryen is installed, as it is here.
command -v wasm-opt >/dev/null || { echo "binaryen's wasm-opt is needed here" >&2; exit 1; }
cmake --preset wasi -B "$again" -DCMAKE_EXE_LINKER_FLAGS=-v >/dev/null
cmake --build "$again" --target all npm >"$work/second-build.log" 2>&1
if grep wasm-opt "$work/second-build.log"; then
  echo "clang ran wasm-opt over the module" >&2
  exit 1
fi
for file in matice.wasm "$(basename build-wasi/matice-app-matice-*.tgz)"; do
  cmp "build-wasi/$file" "$again/$file"
  echo "$file: identical"
done
mkdir "$work/release"
cp build-wasi/matice-app-matice-*.tgz "$work/release/"
version=$(node -p "require('./build-wasi/npm/package.json').version")
cp build-wasi/matice.wasm "$work/release/matice-$version.wasm"
bash .ci/checksums.sh "$work/release"
cat "$work/release/SHA256SUMS"
[ "$(wc -l <"$work/release/SHA256SUMS")" = 2 ] ||
  { echo "SHA256SUMS does not list both" >&2; exit 1; }

bash bench/node.sh
NODE=$newest_node bash bench/node.sh
echo ".ci/wasi.sh took $((SECONDS - start)) s"
