#!/usr/bin/env bash
# The npm package under Node for Windows (node.exe, pinned in tests/runtimes/windows/) in Wine, in
# a Wine prefix of its own inside the wasi build folder that reports Windows 10 (Node refuses the
# Windows 7 of Wine's default): the end-to-end tests through pipes and files, then the console
# test in tmux (tests/win/test_wine_node.py).
# Usage: bash tests/win/run_node_under_wine.sh   (after the wasi build and npm ci of
# tests/runtimes/windows; .ci/node_windows.sh does both)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath build-wasi)
node_exe=$(realpath tests/runtimes/windows/node_modules/node-win/bin/node.exe)
runner=$build/npm/matice.js
[ -f "$runner" ] || { echo "build the wasi preset first: cmake --build --preset wasi" >&2; exit 1; }
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || { echo "$wine is missing: apt-get install wine wine64" >&2; exit 1; }

export WINEDEBUG=-all WINEPREFIX="$build/wineprefix-node"
# No runtimes for .NET or HTML in the prefix: nothing here needs them, and their setup would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ] ||
  ! grep -q '^"Version"="win10"' "$WINEPREFIX/user.reg"; then
  echo "creating the Wine prefix $WINEPREFIX (Windows 10)"
  started=$SECONDS
  timeout 600 "$wine" wineboot -i >/dev/null 2>&1 || true
  # What winecfg -v win10 sets.
  "$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
  timeout 120 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k || true
  echo "made in $((SECONDS - started)) s"
fi
/usr/lib/wine/wineserver -p60 2>/dev/null || true
echo "Node for Windows $("$wine" "$node_exe" --version | tr -d '\r') in Wine $("$wine" --version)"

# What Node for Windows gives where the platform has its say: a pipe whose reader has gone fails
# writes with EPIPE, as on Linux; a closed standard descriptor is test_wine_node.py's. Wine's
# console redraws what goes to a terminal.
export MATICE="$wine '$node_exe' '$runner'" MATICE_MODULE=matice MATICE_NATIVE=0 MATICE_WINDOWS=1 \
  MATICE_WEBASSEMBLY=1 MATICE_TERMINAL=0 MATICE_TIMEOUT=60 MATICE_REG="$wine reg" \
  MATICE_SEED_SEARCH="$build/host/seed_search"
[ -x "$MATICE_SEED_SEARCH" ] || MATICE_SEED_SEARCH=
started=$SECONDS
echo "+ the end-to-end tests under Node for Windows"
(cd tests/e2e && python3 -m unittest -v test_end_to_end)
echo "+ the console test under Node for Windows"
(cd tests/win && python3 -m unittest -v test_wine_node)
echo "Node for Windows' tests took $((SECONDS - started)) s"
