#!/usr/bin/env bash
# CI for other Linux machines: matice built with Debian's cross compilers for arm64 (aarch64) and
# for big-endian s390x, and its unit tests, end-to-end tests and system-call fault tests run under
# qemu-user. Prints the time each build's tests take. Installs what it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/install_missing.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v c++ >/dev/null || missing+=(g++) # the seed search runs on this machine
command -v python3 >/dev/null || missing+=(python3)
command -v strace >/dev/null || missing+=(strace)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
command -v s390x-linux-gnu-g++ >/dev/null || missing+=(g++-s390x-linux-gnu)
command -v qemu-aarch64-static >/dev/null && command -v qemu-s390x-static >/dev/null ||
  missing+=(qemu-user-static)
install_missing "${missing[@]}"

jobs=$(nproc)
step() { echo; echo "=== $*"; }

for preset in linux-aarch64 linux-s390x; do
  step "$preset: built with the cross compiler, tested under qemu-user"
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  built=$SECONDS
  ctest --preset "$preset" -j "$jobs" | tail -n 3
  echo "$preset: built in $((built - started)) s, tests took $((SECONDS - built)) s"
done
