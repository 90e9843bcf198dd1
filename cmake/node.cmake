# matice.wasm under Node (preset wasi): the npm package, laid out unpacked in npm/ of the build
# folder by every build and packed by the target npm, and the tests that ctest runs on it.
if(NOT MaticePlatform STREQUAL "wasi")
  return()
endif()

# The package's folder as npm packs it: the runner, the module, package.json (its version is the
# project's), the README for npm, the licence, the notice of wasi-libc (cmake/notices.cmake) and
# the manual page. npm packs each file with its mode, so each is given its own here, whatever the
# modes of the tree it came from: the runner 755, everything else 644.
set(MaticeNpm ${CMAKE_CURRENT_BINARY_DIR}/npm)
configure_file(node/package.json.in ${CMAKE_CURRENT_BINARY_DIR}/npm-json/package.json @ONLY)
file(COPY ${CMAKE_CURRENT_BINARY_DIR}/npm-json/package.json DESTINATION ${MaticeNpm}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(MaticeNpmFiles)
set(MaticeNpmCopy ${CMAKE_CURRENT_SOURCE_DIR}/cmake/copy_mode.cmake)
foreach(From node/matice.js node/README.md LICENSE doc/matice.1 ${MaticeNotices})
  get_filename_component(From ${From} ABSOLUTE)
  get_filename_component(To ${From} NAME)
  set(Mode 644)
  if(To STREQUAL "matice.js")
    set(Mode 755)
  endif()
  add_custom_command(OUTPUT ${MaticeNpm}/${To}
    COMMAND ${CMAKE_COMMAND} -DFROM=${From} -DTO=${MaticeNpm} -DMODE=${Mode} -P ${MaticeNpmCopy}
    DEPENDS ${From} ${MaticeNpmCopy} VERBATIM)
  list(APPEND MaticeNpmFiles ${MaticeNpm}/${To})
endforeach()
add_custom_command(OUTPUT ${MaticeNpm}/matice.wasm
  COMMAND ${CMAKE_COMMAND} -DFROM=$<TARGET_FILE:matice> -DTO=${MaticeNpm} -DMODE=644
          -P ${MaticeNpmCopy}
  DEPENDS matice ${MaticeNpmCopy} VERBATIM)
list(APPEND MaticeNpmFiles ${MaticeNpm}/matice.wasm)
add_custom_target(npm_folder ALL DEPENDS ${MaticeNpmFiles})
# The module's tests refuse a folder older than what it is built from.
include(cmake/built_stamp.cmake)
matice_rebuild_command(MaticeRebuild wasi)
matice_built_stamp(npm_folder module "${MaticeRebuild}" src node cmake CMakeLists.txt)

# cmake --build --preset wasi --target npm: build-wasi/matice-app-matice-VERSION.tgz, packed by
# cmake/npm_pack.py with fixed times, modes and order, so that one commit gives the same tarball
# whatever Node, npm or umask the machine has.
find_package(Python3 COMPONENTS Interpreter)
find_program(MATICE_NPM npm)
set(MaticeNpmTarball ${CMAKE_CURRENT_BINARY_DIR}/matice-app-matice-${PROJECT_VERSION}.tgz)
if(Python3_FOUND)
  add_custom_target(npm
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/cmake/npm_pack.py ${MaticeNpm}
            ${MaticeNpmTarball}
    BYPRODUCTS ${MaticeNpmTarball} VERBATIM)
else()
  add_custom_target(npm
    COMMAND ${CMAKE_COMMAND} -E echo "the npm package needs Python 3: apt-get install python3"
    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()
add_dependencies(npm npm_folder)

# The tests (ctest --preset wasi): the end-to-end suite on the module under each runtime given, its
# read and write calls beside those of the Linux build, the WASI layer against a scripted host,
# and the runner and the package. The unit tests and the fuzz targets cannot be built as
# WebAssembly (clang 14 links no C++ exceptions for it), so the module is tested whole, from
# Python and Node, on this machine.
find_program(MATICE_NODE node)
set(MATICE_MORE_RUNTIMES "" CACHE STRING
    "Other JavaScript runtimes that the tests run the module under too: a list of commands that \
each run a script, as /rt/node22/bin/node;/rt/bun;/rt/deno run -A (tests/runtimes/ pins them)")
set(MATICE_LINUX_PROGRAM ${CMAKE_CURRENT_SOURCE_DIR}/build/matice CACHE FILEPATH
    "The Linux build whose read and write calls the module's must equal (the default build)")
if(NOT Python3_FOUND OR NOT MATICE_NODE)
  message(STATUS "Python 3 or Node missing: the module's tests are left out")
  return()
endif()
enable_testing()

# Every test of the module needs the folder built from the sources as they are: a setup test that
# fails on an older one, before any of them runs.
add_test(NAME module_built_from_these_sources
  COMMAND ${MATICE_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/fresh_build.mjs
          ${CMAKE_CURRENT_BINARY_DIR}/built/module.stamp)
set_tests_properties(module_built_from_these_sources PROPERTIES FIXTURES_SETUP module_built)

# The generator's state from a printout's first cells, built with this machine's compiler.
find_program(MATICE_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
             DOC "This machine's C++ compiler, for the seed search")
set(MaticeSeedSearch ${CMAKE_CURRENT_BINARY_DIR}/host/seed_search)
add_custom_command(OUTPUT ${MaticeSeedSearch}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
  COMMAND ${MATICE_HOST_CXX} -O2 -o ${MaticeSeedSearch}
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/seed_search.cpp
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/seed_search.cpp VERBATIM)
add_custom_target(seed_search ALL DEPENDS ${MaticeSeedSearch})

# Each runtime's tests are named by what it is: node22, bun, deno (a script of the tests tells).
set(MaticeE2e ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
set(MaticeRuntimes ${MATICE_NODE} ${MATICE_MORE_RUNTIMES})
set(MaticeRuntimeList)
set(MaticeRuntimeNames)
foreach(Runtime ${MaticeRuntimes})
  separate_arguments(Command UNIX_COMMAND "${Runtime}")
  execute_process(COMMAND ${Command} ${MaticeE2e}/runtime_name.cjs
                  OUTPUT_VARIABLE Name OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE Failed)
  if(Failed OR NOT Name MATCHES "^[a-z]+[0-9]*$")
    message(FATAL_ERROR "${Runtime} does not run a script: ${Name}")
  endif()
  # A second runtime of one name (two pins of one Node line) is named by its place: node22_2.
  set(Base ${Name})
  set(Count 1)
  while(Name IN_LIST MaticeRuntimeNames)
    math(EXPR Count "${Count} + 1")
    set(Name ${Base}_${Count})
  endwhile()
  list(APPEND MaticeRuntimeNames ${Name})
  # Deno writes standard output through a line writer of its own, which keeps the bytes of a
  # failed write and writes them once more (test_same_calls.py, test_end_to_end.py).
  if(Name MATCHES "^deno")
    set(LineWriter 1)
  else()
    set(LineWriter 0)
  endif()
  add_test(NAME end_to_end_${Name}
    COMMAND Python3::Interpreter -m unittest -v test_end_to_end WORKING_DIRECTORY ${MaticeE2e})
  set_tests_properties(end_to_end_${Name} PROPERTIES ENVIRONMENT
    "MATICE=${Runtime} ${MaticeNpm}/matice.js;MATICE_MODULE=matice;MATICE_NATIVE=0;\
MATICE_WEBASSEMBLY=1;MATICE_SEED_SEARCH=${MaticeSeedSearch};MATICE_HELD_WRITE=${LineWriter}")
  add_test(NAME same_calls_as_linux_${Name}
    COMMAND Python3::Interpreter -m unittest -v test_same_calls WORKING_DIRECTORY ${MaticeE2e})
  # Node's file call writes the rest of a partial write itself (test_same_calls.py).
  string(REGEX MATCH "^node" WritesRest "${Name}")
  if(WritesRest)
    set(WritesRest 1)
  else()
    set(WritesRest 0)
  endif()
  set_tests_properties(same_calls_as_linux_${Name} PROPERTIES ENVIRONMENT
    "MATICE=${Runtime} ${MaticeNpm}/matice.js;MATICE_LINUX=${MATICE_LINUX_PROGRAM};\
MATICE_LINE_WRITER=${LineWriter};MATICE_WRITES_REST=${WritesRest}")
  # The platform layer against a scripted host (tests/wasi/layer_test.mjs), under each Node: its
  # test runner is Node's own. The file is named, since Node 22 and 24 take a folder for a module.
  if(Name MATCHES "^node")
    add_test(NAME wasi_layer_${Name}
      COMMAND ${Command} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/wasi/layer_test.mjs)
    set_tests_properties(wasi_layer_${Name} PROPERTIES ENVIRONMENT
      "MATICE_WASM=$<TARGET_FILE:matice>")
  endif()
  list(APPEND MaticeRuntimeList "${Runtime}")
endforeach()

list(JOIN MaticeRuntimeList ":" MaticeRuntimeList)
# The runner as the host of small modules that misbehave (tests/wasi/runner_test.mjs), under each
# runtime: pointers outside the memory, other descriptors, the system's errors.
add_test(NAME wasi_runner
  COMMAND ${MATICE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/wasi/runner_test.mjs)
set_tests_properties(wasi_runner PROPERTIES ENVIRONMENT
  "MATICE_RUNNER=${MaticeNpm}/matice.js;MATICE_RUNTIMES=${MaticeRuntimeList}")
add_test(NAME node_package
  COMMAND Python3::Interpreter -m unittest -v test_node_package WORKING_DIRECTORY ${MaticeE2e})
set_tests_properties(node_package PROPERTIES ENVIRONMENT
  "MATICE_NPM_FOLDER=${MaticeNpm};MATICE_RUNTIMES=${MaticeRuntimeList};MATICE_NPM=${MATICE_NPM}")

# Each test above runs only when the module is built from these sources.
get_property(MaticeModuleTests DIRECTORY PROPERTY TESTS)
list(REMOVE_ITEM MaticeModuleTests module_built_from_these_sources)
set_tests_properties(${MaticeModuleTests} PROPERTIES FIXTURES_REQUIRED module_built)
