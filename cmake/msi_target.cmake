# The MSI of a win32 build (cmake --build BUILD --target msi), made with wixl and msibuild
# (Debian's wixl and msitools) by cmake/msi.cmake from doc/windows/matice.wxs: it installs
# matice.exe, README.md and LICENSE into Program Files\matice and puts that folder on the system
# PATH.
if(NOT MaticePlatform STREQUAL "win32")
  return()
endif()

if(MaticeWordSize EQUAL 64)
  set(MaticeMsiArch x64)
else()
  set(MaticeMsiArch x86)
endif()
find_program(MATICE_WIXL wixl)
find_program(MATICE_MSIBUILD msibuild)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(MaticeMsi ${CMAKE_CURRENT_BINARY_DIR}/matice-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}.msi)
# Made each time it is asked for, as cpack makes the other packages: it takes the time of the
# last commit, which no file here shows.
if(MATICE_WIXL AND MATICE_MSIBUILD AND Python3_FOUND)
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
      -D WORK=${CMAKE_CURRENT_BINARY_DIR}/msi -D EXE=$<TARGET_FILE:matice> -D NOTICES=${MaticeNoticeFolder}
      -D OUTPUT=${MaticeMsi}
      -D VERSION=${PROJECT_VERSION} -D ARCH=${MaticeMsiArch} -D VENDOR=${CPACK_PACKAGE_VENDOR}
      -D SUMMARY=${CPACK_PACKAGE_DESCRIPTION_SUMMARY} -D CONTACT=${MATICE_MAINTAINER}
      -D HOMEPAGE=${MATICE_HOMEPAGE} -D WIXL=${MATICE_WIXL} -D MSIBUILD=${MATICE_MSIBUILD}
      -D PYTHON=${Python3_EXECUTABLE} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/msi.cmake
    BYPRODUCTS ${MaticeMsi} VERBATIM)
else()
  add_custom_target(msi
    COMMAND ${CMAKE_COMMAND} -E echo
      "the MSI needs wixl, msibuild and Python 3: apt-get install wixl msitools python3"
    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()
add_dependencies(msi matice)
