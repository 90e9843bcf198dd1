#!/usr/bin/env bash
# CI step arches: the other Linux machines. Installs what the cross builds need (the arm64
# architecture added to dpkg among it); builds linux-aarch64, big-endian linux-s390x and
# linux-riscv64 (CONTRIBUTING's recipe "Add a machine" followed) with
# Debian's cross compilers and runs their unit, end-to-end and system-call fault tests under
# qemu-user, printing the time each takes; builds linux-aarch64-static (musl), checks it (an arm64
# static PIE, no interpreter, no shared library, RELRO, immediate binding, stack protector) and
# runs the end-to-end and fault tests on it; puts the arm64 .deb under lintian (no error, no
# warning, no override) and hardening-check, with a program that needs only the C library; checks
# the arm64 RPM as packages.sh checks the amd64 one (package_checks.sh, its program run under
# qemu-user); unpacks the static arm64 tarball and runs its dialogue; and makes the three again in
# another folder and compares them byte for byte. Last the riscv64 .deb: lintian, hardening-check,
# the C library alone, and its program's dialogue under qemu-user.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)

source .ci/install_missing.sh
source .ci/package_checks.sh
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v c++ >/dev/null || missing+=(g++) # the seed search runs on this machine
command -v python3 >/dev/null || missing+=(python3)
command -v strace >/dev/null || missing+=(strace)
command -v lintian >/dev/null || missing+=(lintian)
command -v hardening-check >/dev/null || missing+=(devscripts)
missing_rpm_tools
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
command -v s390x-linux-gnu-g++ >/dev/null || missing+=(g++-s390x-linux-gnu)
command -v riscv64-linux-gnu-g++ >/dev/null || missing+=(g++-riscv64-linux-gnu)
for machine in aarch64 s390x riscv64; do
  command -v "qemu-$machine-static" >/dev/null || { missing+=(qemu-user-static); break; }
done
# From the arm64 architecture itself: musl for the static build, and the C library that
# dpkg-shlibdeps reads the .deb's dependency from (its version must be this machine's).
if [ ! -f /usr/lib/aarch64-linux-musl/rcrt1.o ] || [ ! -f /lib/aarch64-linux-gnu/libc.so.6 ]; then
  dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
  missing+=(musl-dev:arm64 libc6:arm64)
fi
install_missing "${missing[@]}"

jobs=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
step() { echo; echo "=== $*"; }
fail() { echo "FAILED: $*" >&2; exit 1; }
package() { # FOLDER GENERATOR: makes that package of a build folder and prints its file's path
  (cd "$1" && cpack -G "$2") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack in $1"; }
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$work/cpack.log"
}

for preset in linux-aarch64 linux-s390x linux-riscv64; do
  step "$preset: built with the cross compiler, tested under qemu-user"
  started=$SECONDS
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  built=$SECONDS
  ctest --preset "$preset" -j "$jobs" | tail -n 3
  echo "$preset: built in $((built - started)) s, tests took $((SECONDS - built)) s"
done

step "linux-aarch64-static: static and position independent, on musl for arm64"
started=$SECONDS
cmake --preset linux-aarch64-static >/dev/null
cmake --build --preset linux-aarch64-static -j "$jobs" >/dev/null
built=$SECONDS
static=$source/build-aarch64-static/matice
readelf=aarch64-linux-gnu-readelf
check_static_pie "$static" $readelf aarch64-linux-gnu-nm
grep -q 'Machine: *AArch64' "$work/segments" || fail "$static is not for arm64"
echo "$static: static PIE for arm64, no interpreter, no shared library, RELRO, BIND_NOW," \
  "stack protector"
aarch64-linux-gnu-strip -o "$work/matice-static" "$static"
echo "stripped: $(stat -c %s "$work/matice-static") bytes"
(
  cd tests/e2e
  MATICE="qemu-aarch64-static $static" MATICE_NATIVE=0 MATICE_EMULATED=1 \
    MATICE_SEED_SEARCH="$source/build-aarch64/tests/seed_search" \
    python3 -m unittest test_end_to_end test_system_call_faults 2>&1 | tail -n 3
) || fail "the end-to-end tests on $static"
echo "linux-aarch64-static: built in $((built - started)) s, tests took $((SECONDS - built)) s"

step "the arm64 .deb under lintian"
deb=$(package build-aarch64 DEB)
dpkg-deb --field "$deb" Package Version Architecture Depends Installed-Size
[ "$(dpkg-deb --field "$deb" Architecture)" = arm64 ] || fail "$deb is not for arm64"
check_depends "$deb"
echo "$deb: $(stat -c %s "$deb") bytes"
lint_deb "$deb"

step "the arm64 .deb's program: hardened, needing the C library alone"
dpkg-deb -x "$deb" "$work/deb"
# hardening-check finds stack clash protection and control flow integrity in x86 code only.
check_hardening "$work/deb/usr/bin/matice" 'Stack clash'
# On arm64 the stack protector's guard value lives in the loader, a part of the C library.
needed=$($readelf -dW "$work/deb/usr/bin/matice" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[ "$needed" = "libc.so.6 ld-linux-aarch64.so.1" ] ||
  fail "the arm64 matice needs $needed, not the C library alone"
echo "needs: $needed"
echo "stripped: $(stat -c %s "$work/deb/usr/bin/matice") bytes"

step "the arm64 RPM: its files, Requires and Provides"
started=$SECONDS
rpm=$(package build-aarch64 RPM)
check_rpm "$rpm" aarch64 libc.so.6 ld-linux-aarch64.so.1

step "the arm64 RPM under rpmlint"
lint_rpm "$rpm"

step "the arm64 RPM's program unpacked and run under qemu-user"
mkdir "$work/rpm" && (cd "$work/rpm" && rpm2cpio "$rpm" | cpio -idm --quiet)
cmp "$work/rpm/usr/bin/matice" "$work/deb/usr/bin/matice" ||
  fail "the RPM's matice is not the .deb's"
(cd "$work" && check_dialogue qemu-aarch64-static -L /usr/aarch64-linux-gnu \
  -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib "$work/rpm/usr/bin/matice")
echo "its matice (the .deb's program): the dialogue and the end-of-input report"
echo "the arm64 RPM's checks took $((SECONDS - started)) s"

step "the static arm64 tarball"
tarball=$(package build-aarch64-static TGZ)
echo "$tarball: $(stat -c %s "$tarball") bytes"
tar -tzvf "$tarball"
tar -xzf "$tarball" -C "$work"
unpacked=$work/$(basename "$tarball" .tar.gz)
for file in bin/matice share/man/man1/matice.1.gz share/doc/matice/README.md \
    share/doc/matice/LICENSE share/doc/matice/copyright share/doc/matice/changelog.gz \
    share/doc/matice/LICENSE.musl share/doc/matice/LICENSE.libgcc; do
  [ -f "$unpacked/$file" ] || fail "$tarball holds no $file"
done
(cd "$work" && check_dialogue qemu-aarch64-static "$unpacked/bin/matice")
echo "its matice prints the dialogue"

step "reproducible: the arm64 .deb, the RPM and the static tarball made again in another folder"
for preset in linux-aarch64 linux-aarch64-static; do
  # Another folder, with a path of another length, and a later time than the build above.
  again="$work/a/second/build/folder/$preset"
  cmake --preset "$preset" -B "$again" -DMATICE_TESTS=OFF --no-warn-unused-cli >/dev/null
  cmake --build "$again" -j "$jobs" --target matice >/dev/null
done
again_deb=$(package "$work/a/second/build/folder/linux-aarch64" DEB)
cmp "$deb" "$again_deb" || fail "two builds of $(basename "$deb") differ"
echo "$(basename "$deb"): identical"
again_rpm=$(package "$work/a/second/build/folder/linux-aarch64" RPM)
cmp "$rpm" "$again_rpm" || fail "two builds of $(basename "$rpm") differ"
echo "$(basename "$rpm"): identical"
again_tarball=$(package "$work/a/second/build/folder/linux-aarch64-static" TGZ)
cmp "$tarball" "$again_tarball" || fail "two builds of $(basename "$tarball") differ"
echo "$(basename "$tarball"): identical"

step "the riscv64 .deb under lintian, and its program"
started=$SECONDS
deb=$(package build-riscv64 DEB)
dpkg-deb --field "$deb" Package Version Architecture Depends Installed-Size
[ "$(dpkg-deb --field "$deb" Architecture)" = riscv64 ] || fail "$deb is not for riscv64"
# Its Depends is read from the cross compiler's C library (cmake/deb.cmake), whose shlibs name
# the target's package with its architecture.
[[ "$(dpkg-deb --field "$deb" Depends)" == "libc6:riscv64 (>= "* ]] ||
  fail "$deb: Depends is $(dpkg-deb --field "$deb" Depends), not libc6"
lint_deb "$deb"
dpkg-deb -x "$deb" "$work/deb-riscv64"
check_hardening "$work/deb-riscv64/usr/bin/matice" 'Stack clash'
needed=$(riscv64-linux-gnu-readelf -dW "$work/deb-riscv64/usr/bin/matice" |
  sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | xargs)
[ "$needed" = "libc.so.6 ld-linux-riscv64-lp64d.so.1" ] ||
  fail "the riscv64 matice needs $needed, not the C library alone"
echo "needs: $needed"
(cd "$work" && check_dialogue qemu-riscv64-static -L /usr/riscv64-linux-gnu \
  -E LD_LIBRARY_PATH=/usr/riscv64-linux-gnu/lib "$work/deb-riscv64/usr/bin/matice")
echo "its matice: the dialogue and the end-of-input report"
echo "the riscv64 .deb's checks took $((SECONDS - started)) s"
