# The notices of what a self-contained build links into the program: the C library and the
# compiler's runtime that come inside it (musl and libgcc in a static build, mingw-w64's runtime and
# libgcc in a Windows exe, wasi-libc in the module). Each is the Debian copyright file of the
# package that holds the library linked, LICENSE.NAME in notices/ of the build folder, and goes
# beside matice's LICENSE in every package of the build (cmake/install.cmake, cmake/msi.cmake,
# cmake/node.cmake, cmake/web.cmake). A build linked dynamically (the .deb and the RPM) carries
# none: the system's C library brings its own.
#
# Sets MaticeNotices (the files) and MaticeNoticeNames (their names: LICENSE.musl, ...).
set(MaticeNotices)
set(MaticeNoticeNames)
set(MaticeNoticeFolder ${CMAKE_CURRENT_BINARY_DIR}/notices)

# NAME LIBRARY: the notice LICENSE.NAME, from the copyright file of the package that holds LIBRARY.
function(matice_notice Name Library)
  get_filename_component(Library "${Library}" REALPATH)
  find_program(MATICE_DPKG_QUERY dpkg-query)
  set(Package)
  if(MATICE_DPKG_QUERY AND EXISTS "${Library}")
    # Under a merged /usr, dpkg may know a file by its path under /lib rather than /usr/lib.
    string(REGEX REPLACE "^/usr/lib/" "/lib/" Unmerged "${Library}")
    foreach(Path IN ITEMS "${Library}" "${Unmerged}")
      execute_process(COMMAND ${MATICE_DPKG_QUERY} -S "${Path}" OUTPUT_VARIABLE Owner
                      RESULT_VARIABLE Failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT Failed AND Owner MATCHES "^([^:, ]+)(:[^:, ]+)?: ")
        set(Package ${CMAKE_MATCH_1})
        break()
      endif()
    endforeach()
  endif()
  set(Copyright /usr/share/doc/${Package}/copyright)
  if(NOT Package OR NOT EXISTS ${Copyright})
    message(STATUS "No notice of ${Name}: ${Library} is not a Debian package's file with a "
                   "copyright file, so the packages of this build lack LICENSE.${Name}")
    return()
  endif()
  configure_file(${Copyright} ${MaticeNoticeFolder}/LICENSE.${Name} COPYONLY)
  set(MaticeNotices ${MaticeNotices} ${MaticeNoticeFolder}/LICENSE.${Name} PARENT_SCOPE)
  set(MaticeNoticeNames ${MaticeNoticeNames} LICENSE.${Name} PARENT_SCOPE)
endfunction()

# The library's file as the compiler finds it (-print-file-name, -print-libgcc-file-name).
function(matice_compiler_file Variable)
  set(Target)
  if(CMAKE_CXX_COMPILER_TARGET)
    set(Target --target=${CMAKE_CXX_COMPILER_TARGET})
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${Target} ${ARGN} OUTPUT_VARIABLE File
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(${Variable} "${File}" PARENT_SCOPE)
endfunction()

if(MATICE_STATIC AND MUSL_LIBDIR)
  matice_notice(musl ${MUSL_LIBDIR}/libc.a)
  matice_compiler_file(Libgcc -print-libgcc-file-name)
  matice_notice(libgcc "${Libgcc}")
elseif(MaticePlatform STREQUAL "win32")
  matice_compiler_file(Runtime -print-file-name=libmingw32.a)
  matice_notice(mingw-w64 "${Runtime}")
  matice_compiler_file(Libgcc -print-libgcc-file-name)
  matice_notice(libgcc "${Libgcc}")
elseif(MaticePlatform STREQUAL "wasi")
  matice_compiler_file(Libc -print-file-name=libc.a)
  matice_notice(wasi-libc "${Libc}")
endif()
