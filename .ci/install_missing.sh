# Sourced by the CI scripts: install_missing installs the Debian packages it is given, if any.
install_missing() {
  [ $# -gt 0 ] || return 0
  echo "installing: $*"
  # Another install under way on the machine holds the lock: wait for it rather than fail.
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$@"
}

# Adds to the caller's array missing the packages of the wasi preset's toolchain that are not
# installed: clang and lld 14, the C library, libc++ and the compiler's runtime for wasm32.
missing_wasi_toolchain() {
  command -v clang-14 >/dev/null || missing+=(clang-14)
  command -v wasm-ld-14 >/dev/null || missing+=(lld-14)
  command -v llvm-ar-14 >/dev/null || missing+=(llvm-14)
  [ -f /usr/lib/wasm32-wasi/libc.a ] || missing+=(wasi-libc)
  [ -f /usr/lib/wasm32-wasi/libc++.a ] || missing+=(libc++-14-dev-wasm32)
  compgen -G '/usr/lib/llvm-14/lib/clang/*/lib/wasi/libclang_rt.builtins-wasm32.a' >/dev/null ||
    missing+=(libclang-rt-14-dev-wasm32)
}

# Adds to the caller's array missing what README's test command needs that is not installed, with
# what CI makes it check that the command skips elsewhere: the formatting (clang-format-14) and
# the manual page's lint (mandoc).
missing_readme_tests() {
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  command -v python3 >/dev/null || missing+=(python3)
  command -v strace >/dev/null || missing+=(strace)
  [ -x /usr/bin/time ] || missing+=(time)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  # The header with which the whole-run fuzz target splits its data, for replaying its corpus.
  compgen -G '/usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h' >/dev/null ||
    missing+=(libclang-rt-14-dev)
  command -v clang-format-14 >/dev/null || missing+=(clang-format-14)
  command -v mandoc >/dev/null || missing+=(mandoc)
}
