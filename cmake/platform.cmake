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

if(MaticePlatform STREQUAL "win32")
  enable_language(RC) # the version resource and the manifest of matice.exe
endif()
