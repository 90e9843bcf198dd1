#!/usr/bin/env bash
# CI: matice.wasm (preset wasi) under Node 18 and 20: the end-to-end tests, the reads and writes
# beside the Linux build's, the runner and the npm package (ctest --preset wasi), then the cost of
# the module beside Node's own start-up (bench/node.sh). Installs what it lacks.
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
command -v clang-14 >/dev/null || missing+=(clang-14)
command -v wasm-ld-14 >/dev/null || missing+=(lld-14)
[ -f /usr/lib/wasm32-wasi/libc.a ] || missing+=(wasi-libc)
[ -f /usr/lib/wasm32-wasi/libc++.a ] || missing+=(libc++-14-dev-wasm32)
compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a' >/dev/null ||
  missing+=(libclang-rt-14-dev-wasm32)
install_missing "${missing[@]}"

# The other of Node 18 and 20, from the npm registry: the package node@N fetches that Node's
# program into npm's cache, beside the system's Node, which it leaves alone.
major=$(node -p "process.versions.node.split('.')[0]")
other=18
[ "$major" != 18 ] || other=20
other_node=$(npm exec --yes --package="node@$other" -- node -p process.execPath)
echo "Node $(node --version) ($(command -v node)) and $("$other_node" --version) ($other_node)"

# The Linux build of the same source, whose reads and writes the module's must equal.
[ -f build/CMakeCache.txt ] || cmake -S . -B build >/dev/null
cmake --build build --target matice

cmake --preset wasi -DMATICE_MORE_NODES="$other_node" >/dev/null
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

# The module and the npm tarball the same when built again in a folder of another path, and in
# SHA256SUMS as a release lists them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
again="$work/a/second/wasi/build"
# The second build's link tells what it runs (-v): clang runs no wasm-opt over the module, so that
# the module is the same whether or not binaryen is installed.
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
NODE=$other_node bash bench/node.sh
echo ".ci/wasi.sh took $((SECONDS - start)) s"
