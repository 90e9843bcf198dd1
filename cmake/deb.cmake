# The .deb's own fields (cpack's DEB generator), for every build but win32: cmake/cpack.cmake makes
# a .deb of the default build of a posix platform (cpack -G DEB makes one of any other). Its files
# are what cmake/install.cmake installs, Debian's own among them (component debian: the copyright
# file and the changelog).
if(MaticePlatform STREQUAL "win32")
  return()
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A cross build's .deb is for the machine it was built for, by Debian's name for that machine.
if(CMAKE_CROSSCOMPILING)
  set(MaticeDebianArchitecture_aarch64 arm64)
  set(MaticeDebianArchitecture_s390x s390x)
  set(MaticeDebianArchitecture_riscv64 riscv64)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${MaticeDebianArchitecture_${MaticeProcessor}})
endif()
# Depends: the packages of the shared libraries the program links, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian 12 has no riscv64 C library to install through multiarch (libc6:riscv64 is a port of
# it): dpkg-shlibdeps reads the cross compiler's copy, whose shlibs name the target's libc6.
if(CMAKE_CROSSCOMPILING AND MaticeProcessor STREQUAL "riscv64")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS /usr/riscv64-linux-gnu/lib)
endif()
