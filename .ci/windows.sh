#!/usr/bin/env bash
# CI step windows: builds matice.exe for i686 and x86_64 with the mingw-w64 cross compilers,
# inspects both (tests/win/inspect_exe.py) and runs the inspection's self-test on each, then runs
# the tests of the layer, the end-to-end tests, the console test and the traced reads and writes
# under Wine: first the x86_64 build and its MSI (tests/win/test_msi.sh: installed, run from a new
# console and removed), then the i686 build under the 32-bit Wine, which it prepares
# (tests/win/run_win32.sh), and its MSI where 32-bit programs run natively; the order's reason is
# given below. Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/install_missing.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v python3 >/dev/null || missing+=(python3)
command -v tmux >/dev/null || missing+=(tmux)
command -v c++ >/dev/null || missing+=(g++)
command -v i686-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-win32 >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v x86_64-w64-mingw32-objdump >/dev/null || missing+=(binutils-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] && [ -x /usr/lib/wine/wineserver64 ] || missing+=(wine wine64)
command -v wixl >/dev/null || missing+=(wixl)
command -v msibuild >/dev/null || missing+=(msitools)
install_missing "${missing[@]}"

for preset in windows-i686 windows-x86_64; do
  echo "+ cmake --preset $preset && cmake --build --preset $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo "+ inspecting the executables"
python3 tests/win/inspect_exe.py i386 build-win32/matice.exe x86-64 build-win64/matice.exe
python3 tests/win/inspect_exe_test.py x86-64 build-win64/matice.exe
python3 tests/win/inspect_exe_test.py i386 build-win32/matice.exe

# The 64-bit suite goes first: once the 32-bit Wine is installed, making a 64-bit prefix runs
# 32-bit programs too, which are slow where they run emulated.
echo "+ the tests of the 64-bit build under Wine"
bash tests/win/run_under_wine.sh build-win64
echo "+ the 64-bit MSI under Wine"
started=$SECONDS
bash tests/win/test_msi.sh build-win64
echo "the 64-bit MSI's test took $((SECONDS - started)) s"
echo "+ the tests of the 32-bit build under the 32-bit Wine"
bash tests/win/run_win32.sh
echo "+ the 32-bit MSI under Wine"
bash tests/win/test_msi.sh build-win32
