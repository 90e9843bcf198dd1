# Which operating system the build is for, decided once from the toolchain: MaticePlatform is
#   posix  Linux and other POSIX systems (src/platform/platform_posix.cpp): the default build, the
#          portable static ones, the cross builds, the sanitizer, fuzz and coverage builds;
#   win32  Windows, with a mingw-w64 toolchain (src/platform/platform_win32.cpp);
#   wasi   the WebAssembly module (src/platform/platform_wasi.cpp).
# Every choice that depends on the platform reads MaticePlatform; a new platform is a new value
# here, a layer in src/platform/, and a branch wherever MaticePlatform is read.
if(CMAKE_SYSTEM_NAME STREQUAL "WASI")
  set(MaticePlatform wasi)
elseif(WIN32)
  set(MaticePlatform win32)
else()
  set(MaticePlatform posix)
endif()

# The machine a build is for, decided once as well; every choice that depends on it reads these:
#   MaticeWordSize   64 or 32, the bits of an address (the compiler's pointer size)
#   MaticeProcessor  the processor as the toolchain names it: x86_64, i686, aarch64, s390x, riscv64,
#                    wasm32
# Read by cmake/cpack.cmake (the packages' names), cmake/deb.cmake and cmake/rpm.cmake (their
# architectures), cmake/msi_target.cmake (the MSI's), cmake/hardening.cmake and
# tests/win/targets.cmake.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(MaticeWordSize 64)
else()
  set(MaticeWordSize 32)
endif()
set(MaticeProcessor ${CMAKE_SYSTEM_PROCESSOR})

if(MaticePlatform STREQUAL "win32")
  enable_language(RC) # the version resource and the manifest of matice.exe
endif()
