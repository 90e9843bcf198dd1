#!/usr/bin/env bash
# CI step bench: builds linux-static and prints the instruction counts (bench/instructions.sh,
# under callgrind) of the default build and of that portable static one, each beside 1.0.0 as
# released and built the same way. Figures for people: no threshold.
# Installs what it lacks; builds what is not built yet.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/install_missing.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v g++ >/dev/null || missing+=(g++)
command -v valgrind >/dev/null || missing+=(valgrind)
[ -f /usr/lib/x86_64-linux-musl/rcrt1.o ] || missing+=(musl-tools)
install_missing "${missing[@]}"

[ -x build/matice ] || { cmake -S . -B build >/dev/null && cmake --build build --target matice; }
cmake --preset linux-static >/dev/null
cmake --build --preset linux-static --target matice >/dev/null
for folder in build build-static; do
  echo
  bash bench/instructions.sh "$folder"
done
