#!/usr/bin/env bash
# The tests of the 64-bit build under Wine, the platform layer's own and then the end-to-end
# tests, in a Wine prefix of their own inside the build folder. This machine runs no 32-bit
# code, so the 32-bit build is only inspected (tests/win/inspect_exe.py).
# Usage: bash tests/win/run_under_wine.sh [build folder, default build-win64]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-win64}")
wine=/usr/lib/wine/wine64
[ -f "$build/CMakeCache.txt" ] || { echo "configure $build first: cmake --preset windows-x86_64" >&2; exit 1; }
cmake --build "$build" --target matice platform_win32_test start_without >/dev/null

export WINEDEBUG=-all WINEPREFIX="$build/wineprefix"
# No runtimes for .NET or HTML in the prefix: nothing here needs them, and their setup would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { /usr/lib/wine/wineserver64 -k 2>/dev/null || true; }
trap cleanup EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w
fi

echo "+ platform_win32_test.exe"
"$wine" "$build/platform_win32_test.exe"

# What Wine gives where the platform has its say: a closed standard output reaches the program as
# a handle whose writes fail with 6, a closed standard input as one whose reads fail with 1, and a
# pipe whose reader has gone fails writes with 233. Wine's console redraws what goes to a terminal.
export MATICE="$wine '$build/matice.exe'" MATICE_MODULE=matice.exe MATICE_NATIVE=0 \
  MATICE_TERMINAL=0 MATICE_WITHOUT="$wine '$build/start_without.exe'" \
  MATICE_CLOSED_OUT="I/O error 6." MATICE_CLOSED_IN="I/O error 1." \
  MATICE_BROKEN_PIPE="I/O error 233." MATICE_TIMEOUT=60
echo "+ the end-to-end tests"
cd tests/e2e
python3 -m unittest -v test_end_to_end
