#!/usr/bin/env bash
# The 32-bit matice.exe on this Linux machine: prepares the 32-bit Wine (tests/win/
# prepare_wine32.sh, which installs what is missing and so needs root), builds the 32-bit exe
# (preset windows-i686) and runs its tests under Wine (tests/win/run_under_wine.sh).
# Usage: bash tests/win/run_win32.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tests/win/prepare_wine32.sh
[ -f build-win32/CMakeCache.txt ] || cmake --preset windows-i686 >/dev/null
cmake --build --preset windows-i686
bash tests/win/run_under_wine.sh build-win32
