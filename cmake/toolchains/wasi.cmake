# WebAssembly for WASI preview 1 (matice.wasm), with Debian's clang 14 and its wasm32-wasi C
# library and headers (packages clang-14, lld-14, llvm-14, wasi-libc, libc++-14-dev-wasm32,
# libclang-rt-14-dev-wasm32). The module runs under any WASI host: Node's node:wasi among them.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# CMake has no platform file of its own for WASI; cmake/Platform/WASI.cmake is this project's.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/..)

set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)

# The compiler checks link a whole program; there is nothing of the target here to find.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The archiver and its index of LLVM 14 (package llvm-14), by name: binutils' ar cannot index
# WebAssembly objects, and a machine that has the package llvm too would give CMake another.
find_program(CMAKE_AR NAMES llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib-14 REQUIRED)
