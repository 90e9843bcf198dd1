#!/usr/bin/env bash
# The tests of a Windows build under Wine, in a Wine prefix of its own inside the build folder:
# the platform layer's own test, the end-to-end tests, the console test (tmux) and the exe's reads
# and writes in Wine's relay trace. The build's machine type chooses the Wine: wine64 for x86-64,
# the 32-bit wine for i386. Where 32-bit programs run under an emulator, every process start takes
# up to half a minute: the end-to-end tests and the traced runs are then a chosen few, in two lanes
# at once.
# Usage: bash tests/win/run_under_wine.sh [build folder, default build-win64]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build-win64}")
[ -f "$build/CMakeCache.txt" ] || { echo "configure $build first: cmake --preset windows-x86_64" >&2; exit 1; }
cmake --build "$build" --target matice platform_win32_test start_without >/dev/null

# The machine type of the PE file: 0x14c i386, 0x8664 x86-64.
machine=$(python3 -c 'import struct, sys
data = open(sys.argv[1], "rb").read(4096)
print(hex(struct.unpack_from("<H", data, struct.unpack_from("<I", data, 60)[0] + 4)[0]))' \
  "$build/matice.exe")
# Where 32-bit programs run emulated, the emulator keeps this much of the address space for each.
# Wine needs its shared page at 0x7ffe0000 and its own libraries above 2 GiB; a process start
# takes the longer the more is kept: about a minute with all 4 GiB, 12 s with this. A 64-bit
# prefix's setup runs 32-bit programs too, where the 32-bit Wine is installed.
export QEMU_RESERVED_VA=0x88000000
emulated=0
setup=
if [ "$machine" = 0x14c ]; then
  wine=/usr/lib/wine/wine
  # Where wine64 is installed too, the prefix is a 64-bit one, in which 32-bit programs run beside
  # 64-bit ones: its setup runs mostly 64-bit programs then, and only its 32-bit part emulated.
  if [ -x /usr/lib/wine/wine64 ]; then
    export WINEARCH=win64
    setup=/usr/lib/wine/wine64
  fi
  if grep -qx enabled /proc/sys/fs/binfmt_misc/status 2>/dev/null &&
    grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null; then
    emulated=1
  fi
else
  wine=/usr/lib/wine/wine64
fi
[ -x "$wine" ] || { echo "$wine is missing: install wine64, or run tests/win/run_win32.sh" >&2; exit 1; }
setup=${setup:-$wine}

export WINEDEBUG=-all WINEPREFIX="$build/wineprefix"
# No runtimes for .NET or HTML in the prefix: nothing here needs them, and their setup would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap cleanup EXIT
# The prefix is made once, before any run and by one run only: two first runs at once leave a
# prefix that every later run fails in.
(
  flock 9
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix $WINEPREFIX"
    started=$SECONDS
    # Emulated, the setup's own programs have been seen to wait for each other for ever once
    # the prefix was usable; after a bound they are ended, and the tests tell whether it works.
    timeout 600 "$setup" wineboot -i >/dev/null 2>&1 || true
    timeout 120 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k || true
    echo "made in $((SECONDS - started)) s"
  fi
) 9>"$build/wineprefix.lock"
# One server for all the tests: where it ends with the last process of a run, the next start has
# waited up to 9 s for it. It ends a minute after its last process, or at the end (cleanup). A
# server already running for the prefix is used as it is.
/usr/lib/wine/wineserver -p60 2>/dev/null || true

# The seed search runs here, natively: the printouts are checked against the generator.
seed_search=
if command -v c++ >/dev/null; then
  c++ -O2 -o "$build/seed_search" tests/e2e/seed_search.cpp
  seed_search=$build/seed_search
fi

# What Wine gives where the platform has its say: a closed standard output reaches the program as
# a handle whose writes fail with 6, a closed standard input as one whose reads fail with 1, and a
# pipe whose reader has gone fails writes with 233. Wine's console redraws what goes to a terminal.
export MATICE="$wine '$build/matice.exe'" MATICE_MODULE=matice.exe MATICE_NATIVE=0 \
  MATICE_TERMINAL=0 MATICE_WITHOUT="$wine '$build/start_without.exe'" \
  MATICE_CLOSED_OUT="I/O error 6." MATICE_CLOSED_IN="I/O error 1." \
  MATICE_BROKEN_PIPE="I/O error 233." MATICE_SEED_SEARCH="$seed_search"

if [ "$emulated" = 0 ]; then
  export MATICE_TIMEOUT=60
  echo "+ platform_win32_test.exe"
  "$wine" "$build/platform_win32_test.exe"
  echo "+ the end-to-end tests"
  (cd tests/e2e && python3 -m unittest -v test_end_to_end)
  echo "+ the console test"
  (cd tests/win && python3 -m unittest -v test_wine_console)
  echo "+ the reads and writes, traced"
  (cd tests/win && python3 -m unittest -v test_wine_trace)
  exit 0
fi

# Emulated: the layer's test, chosen end-to-end tests and the chosen traced runs in two lanes at
# once, each lane a process start after another, then the console test. The registry tool of the
# traced runs is the setup's Wine, which is not emulated where wine64 is installed.
export MATICE_TIMEOUT=300
echo "+ 32-bit programs run emulated here: the layer's test, chosen end-to-end tests and traced"
echo "  runs, the console"
work=$(mktemp -d)
trap 'cleanup; rm -rf "$work"' EXIT
started=$SECONDS
(
  "$wine" "$build/platform_win32_test.exe" &&
    cd tests/e2e && python3 -m unittest -v \
      test_end_to_end.ThroughPipes.test_typical_dialogue \
      test_end_to_end.ThroughFiles.test_largest_matrix_into_a_file \
      test_end_to_end.BrokenDescriptors.test_standard_output_closed \
      test_end_to_end.BrokenDescriptors.test_pipe_whose_reader_has_gone
) >"$work/lane1.log" 2>&1 &
lane1=$!
(
  cd tests/e2e && python3 -m unittest -v \
    test_end_to_end.ThroughPipes.test_end_of_input_before_an_answer \
    test_end_to_end.MissingHandles.test_no_standard_output &&
    cd ../win && MATICE_EMULATED=1 MATICE_REG="$setup reg" python3 -m unittest -v test_wine_trace
) >"$work/lane2.log" 2>&1 &
lane2=$!
failed=0
wait "$lane1" || failed=1
wait "$lane2" || failed=1
cat "$work/lane1.log" "$work/lane2.log"
echo "the two lanes took $((SECONDS - started)) s"
(cd tests/win && MATICE_EMULATED=1 MATICE_REG="$setup reg" python3 -m unittest -v \
  test_wine_console) || failed=1
exit "$failed"
