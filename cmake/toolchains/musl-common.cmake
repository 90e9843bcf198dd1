# A static, position independent program on musl, the C library of Debian's musl-tools (musl-dev
# for another machine type): gcc's C++ headers over musl's C headers, musl's start files for a
# self-relocating static program (rcrt1.o), musl's libc.a and libgcc. Nothing of the C++ runtime
# library is linked in: the program uses none of it.
#
# Set before including this file: MUSL_TRIPLE, musl's name for the target (x86_64-linux-musl), and
# CMAKE_CXX_COMPILER, a g++ that makes code for it (for another machine type, its cross g++).
# MUSL_INCLUDEDIR and MUSL_LIBDIR name musl's folders when they lie elsewhere than Debian puts them.
if(NOT MUSL_TRIPLE)
  message(FATAL_ERROR "MUSL_TRIPLE is not set: include this file from a toolchain that sets it")
endif()
set(MUSL_INCLUDEDIR /usr/include/${MUSL_TRIPLE} CACHE PATH "musl's C headers")
set(MUSL_LIBDIR /usr/lib/${MUSL_TRIPLE} CACHE PATH "musl's libc.a and start files")
if(NOT EXISTS ${MUSL_LIBDIR}/rcrt1.o OR NOT EXISTS ${MUSL_INCLUDEDIR}/stdio.h)
  message(FATAL_ERROR "musl for ${MUSL_TRIPLE} is not in ${MUSL_INCLUDEDIR} and ${MUSL_LIBDIR} "
    "(on Debian: apt-get install musl-tools, or musl-dev:ARCH for another machine type)")
endif()

# The compiler's own C++ headers; those of the C library are replaced by musl's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -x c++ -E -v -
                INPUT_FILE /dev/null OUTPUT_QUIET ERROR_VARIABLE MuslCompilerSays)
string(REGEX MATCH "search starts here:\n(.*)End of search list" MuslSearch "${MuslCompilerSays}")
string(REPLACE "\n" ";" MuslSearch "${CMAKE_MATCH_1}")
set(MuslIncludes)
foreach(Folder IN LISTS MuslSearch)
  string(STRIP "${Folder}" Folder)
  if(Folder MATCHES "/c\\+\\+/")
    string(APPEND MuslIncludes " -isystem ${Folder}")
  endif()
endforeach()
# and its own headers (stddef.h, stdarg.h and the like), after musl's.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE MuslCompilerIncludes OUTPUT_STRIP_TRAILING_WHITESPACE)

# The compiler's link is kept (it makes a static PIE of -static-pie), with musl's start files,
# its C library and the compiler's libgcc in place of glibc's: a specs file says which.
set(MuslSpecs ${CMAKE_BINARY_DIR}/musl-static-pie.specs)
file(WRITE ${MuslSpecs} "*startfile:
${MUSL_LIBDIR}/rcrt1.o ${MUSL_LIBDIR}/crti.o crtbeginS.o%s

*endfile:
crtendS.o%s ${MUSL_LIBDIR}/crtn.o

*lib:
-lc

*libgcc:
libgcc.a%s

*link_libgcc:
-L${MUSL_LIBDIR} -L .%s
")

# The flags are command-line text: the paths of the source and the build folder are quoted, since
# either may hold a blank.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc${MuslIncludes} -isystem ${MUSL_INCLUDEDIR} -isystem \
${MuslCompilerIncludes} -include \"${CMAKE_CURRENT_LIST_DIR}/musl-cxx.h\"")
set(CMAKE_EXE_LINKER_FLAGS_INIT "\"-specs=${MuslSpecs}\" -static-pie")
set(CMAKE_FIND_ROOT_PATH ${MUSL_LIBDIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
