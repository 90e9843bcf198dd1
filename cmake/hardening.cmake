# Hardening: what a distribution sets for a program that reads untrusted input, in one place, for
# every target of the build. The program and the tests are built alike, so the tests run the code
# that ships. A WebAssembly module needs none of it: its code is not in its memory, calls and
# returns cannot be diverted, and nothing is loaded at an address. Its stack is placed first in
# memory, so that an overflow traps at address 0 instead of running over the program's data. The
# C++ library's exceptions cannot be linked for it, and the program uses none.
if(MaticePlatform STREQUAL "wasi")
  add_compile_options(-fno-exceptions -fno-rtti)
  # Every user who runs the module downloads it: a release build is made small rather than fast,
  # as its time goes into its reads and writes.
  add_compile_options($<$<CONFIG:Release>:-Os>)
  # Sources are named by their own paths, never by the build machine's.
  add_compile_options(-ffile-prefix-map=${CMAKE_CURRENT_SOURCE_DIR}/=)
  # The link's last -O0 keeps clang from running binaryen's wasm-opt over the module on its own
  # wherever one is installed: the module is the same whether or not it is.
  add_link_options(-Wl,--stack-first -Wl,--strip-all -O0)
endif()

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
set(MaticeHardenCompile)
set(MaticeHardenLink)
set(MaticeHardenFlags)
if(NOT MaticePlatform STREQUAL "wasi")
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(MaticeHardenFlags -fstack-protector-strong)
endif()
if(MaticePlatform STREQUAL "posix")
  # Windows probes every page of a large stack frame anyway, and marks no ELF notes.
  list(APPEND MaticeHardenFlags -fstack-clash-protection -fcf-protection)
endif()
foreach(Flag ${MaticeHardenFlags})
  string(MAKE_C_IDENTIFIER "MaticeHas${Flag}" Found)
  check_cxx_compiler_flag(${Flag} ${Found})
  if(${Found})
    list(APPEND MaticeHardenCompile ${Flag})
  endif()
endforeach()
if(MaticePlatform STREQUAL "posix" AND NOT MaticeHas_fcf_protection)
  # The same guard of indirect branches on ARM (pointer authentication, branch targets).
  check_cxx_compiler_flag(-mbranch-protection=standard MaticeHasBranchProtection)
  if(MaticeHasBranchProtection)
    list(APPEND MaticeHardenCompile -mbranch-protection=standard)
  endif()
endif()
if(MaticePlatform STREQUAL "win32")
  # Address space layout randomisation, no execution of data, a high-entropy layout on 64-bit:
  # the linker sets these by default. Terminal-server aware: the program keeps no per-user state
  # in the Windows folder. The stack protector's runtime is linked into the exe (-static), which
  # so imports system DLLs only.
  list(APPEND MaticeHardenLink -fstack-protector-strong -static
       -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
  if(MaticeWordSize EQUAL 64)
    list(APPEND MaticeHardenLink -Wl,--high-entropy-va)
  endif()
elseif(MaticePlatform STREQUAL "posix")
  # The checked variants of the C library's copying functions. Level 3 checks sizes known only
  # at run time too; it needs __builtin_dynamic_object_size. Fortifying takes optimisation, and
  # the sanitizers check the same and more on their own.
  if(NOT MATICE_SANITIZE AND NOT MATICE_FUZZ)
    check_cxx_source_compiles(
      "int main() { char B[4]; return __builtin_dynamic_object_size(B, 0) == 4 ? 0 : 1; }"
      MaticeHasDynamicObjectSize)
    if(MaticeHasDynamicObjectSize)
      set(MaticeFortify 3)
    else()
      set(MaticeFortify 2)
    endif()
    list(APPEND MaticeHardenCompile -U_FORTIFY_SOURCE
         $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=${MaticeFortify}>)
  endif()
  # Position independent, relocations read-only after start (full RELRO), every symbol bound at
  # start; only the libraries whose symbols are used are needed.
  list(APPEND MaticeHardenLink -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,--as-needed)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${MaticeHardenCompile}>")
add_link_options(${MaticeHardenLink})
if(MaticePlatform STREQUAL "posix")
  include(CheckPIESupported)
  check_pie_supported()
  # The portable build (the linux-static preset) needs nothing on the machine that runs it. It
  # stays position independent, a static PIE that relocates itself at start, so its image is still
  # placed at random. The sanitizers' runtimes cannot be linked statically, and valgrind takes the
  # start-up code of a static C library for errors of the program's.
  if(MATICE_STATIC AND NOT MATICE_SANITIZE AND NOT MATICE_FUZZ)
    set(CMAKE_CXX_LINK_OPTIONS_PIE -fPIE -static-pie)
  endif()
endif()
