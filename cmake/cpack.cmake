# The packages that cpack makes in a build folder, and what they all say of matice:
#   posix  a .deb (cmake/deb.cmake) and, where rpmbuild is installed, an RPM (cmake/rpm.cmake); a
#          portable build (MATICE_STATIC) a .tar.gz instead;
#   win32  a .zip; the MSI is a target of its own (cmake/msi_target.cmake);
#   wasi   a .tar.gz; the module's releases are the npm package and the page's zip
#          (cmake/node.cmake, cmake/web.cmake).
# cmake/package_time.cmake, read by cpack before each package, gives the files the commit's time.
set(MATICE_MAINTAINER "matice developers <matice@example.org>" CACHE STRING
    "Maintainer named in the packages")
set(MATICE_HOMEPAGE "https://example.org/matice" CACHE STRING
    "Home page named in the RPM and the MSI")
set(CPACK_PACKAGE_NAME matice)
set(CPACK_PACKAGE_VENDOR "matice developers")
set(CPACK_PACKAGE_CONTACT ${MATICE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print a matrix of random numbers of the size asked for")
set(CPACK_PACKAGE_DESCRIPTION "matice asks at the console for a number of rows and of columns,
each a whole number from 1 to 99, prints a matrix of that size filled with
pseudo-random numbers from 0 to 19, and waits for one more line.")
set(CPACK_MATICE_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_MATICE_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package_time.cmake)
set(CPACK_VERBATIM_VARIABLES ON)
if(MaticePlatform STREQUAL "win32")
  set(CPACK_GENERATOR ZIP)
  if(MaticeWordSize EQUAL 64)
    set(CPACK_SYSTEM_NAME win64)
  else()
    set(CPACK_SYSTEM_NAME win32)
  endif()
else()
  # The .deb holds the default build, linked dynamically as a distribution links; the tarball
  # the portable static one. The RPM is made beside the .deb where rpmbuild is installed.
  if(MATICE_STATIC OR MaticePlatform STREQUAL "wasi")
    set(CPACK_GENERATOR TGZ)
  else()
    set(CPACK_GENERATOR DEB)
    find_program(MATICE_RPMBUILD rpmbuild)
    if(MATICE_RPMBUILD)
      list(APPEND CPACK_GENERATOR RPM)
    else()
      message(STATUS "rpmbuild not found: cpack makes the .deb alone (apt-get install rpm)")
    endif()
  endif()
  # The packages hold the program stripped. (Release builds for Windows are stripped when linked;
  # a second strip there would write a time into the exe.)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${MaticeProcessor})
endif()
