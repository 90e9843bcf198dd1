# matice.wasm under Node (preset wasi): the npm package, laid out unpacked in npm/ of the build
# folder by every build and packed by the target npm, and the tests that ctest runs on it.
if(NOT MaticePlatform STREQUAL "wasi")
  return()
endif()

# The package's folder as npm packs it: the runner, the module, package.json (its version is the
# project's), the README for npm, the licence and the manual page.
set(MaticeNpm ${CMAKE_CURRENT_BINARY_DIR}/npm)
configure_file(node/package.json.in ${MaticeNpm}/package.json @ONLY)
set(MaticeNpmFiles)
foreach(Pair node/matice.js:matice.js node/README.md:README.md LICENSE:LICENSE
             doc/matice.1:matice.1)
  string(REPLACE ":" ";" Pair ${Pair})
  list(GET Pair 0 From)
  list(GET Pair 1 To)
  add_custom_command(OUTPUT ${MaticeNpm}/${To}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${From} ${MaticeNpm}/${To}
    DEPENDS ${From} VERBATIM)
  list(APPEND MaticeNpmFiles ${MaticeNpm}/${To})
endforeach()
add_custom_command(OUTPUT ${MaticeNpm}/matice.wasm
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:matice> ${MaticeNpm}/matice.wasm
  DEPENDS matice VERBATIM)
add_custom_target(npm_folder ALL DEPENDS ${MaticeNpmFiles} ${MaticeNpm}/matice.wasm)

# cmake --build --preset wasi --target npm: build-wasi/matice-app-matice-VERSION.tgz. npm gives
# every file in it a fixed time, so two builds of one commit give the same tarball.
find_program(MATICE_NPM npm)
set(MaticeNpmTarball ${CMAKE_CURRENT_BINARY_DIR}/matice-app-matice-${PROJECT_VERSION}.tgz)
if(MATICE_NPM)
  add_custom_target(npm
    COMMAND ${MATICE_NPM} pack --loglevel=warn --pack-destination ${CMAKE_CURRENT_BINARY_DIR}
    WORKING_DIRECTORY ${MaticeNpm} BYPRODUCTS ${MaticeNpmTarball} VERBATIM)
else()
  add_custom_target(npm
    COMMAND ${CMAKE_COMMAND} -E echo "the npm package needs npm: apt-get install nodejs npm"
    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
endif()
add_dependencies(npm npm_folder)

# The tests (ctest --preset wasi): the end-to-end suite on the module under each Node given, its
# read and write calls beside those of the Linux build, the WASI layer against a scripted host,
# and the runner and the package. The unit tests and the fuzz targets cannot be built as
# WebAssembly (clang 14 links no C++ exceptions for it), so the module is tested whole, from
# Python and Node, on this machine.
find_package(Python3 COMPONENTS Interpreter)
find_program(MATICE_NODE node)
set(MATICE_MORE_NODES "" CACHE STRING
    "Other Node programs (a list: Node 18 beside 20) that the tests run the module under too")
set(MATICE_LINUX_PROGRAM ${CMAKE_CURRENT_SOURCE_DIR}/build/matice CACHE FILEPATH
    "The Linux build whose read and write calls the module's must equal (the default build)")
if(NOT Python3_FOUND OR NOT MATICE_NODE)
  message(STATUS "Python 3 or Node missing: the module's tests are left out")
  return()
endif()
enable_testing()

# The generator's state from a printout's first cells, built with this machine's compiler.
find_program(MATICE_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
             DOC "This machine's C++ compiler, for the seed search")
set(MaticeSeedSearch ${CMAKE_CURRENT_BINARY_DIR}/host/seed_search)
add_custom_command(OUTPUT ${MaticeSeedSearch}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/host
  COMMAND ${MATICE_HOST_CXX} -O2 -o ${MaticeSeedSearch}
          ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/seed_search.cpp
  DEPENDS tests/e2e/seed_search.cpp VERBATIM)
add_custom_target(seed_search ALL DEPENDS ${MaticeSeedSearch})

set(MaticeE2e ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
set(MaticeNodes ${MATICE_NODE} ${MATICE_MORE_NODES})
foreach(Node ${MaticeNodes})
  execute_process(COMMAND ${Node} -p "process.versions.node.split('.')[0]"
                  OUTPUT_VARIABLE Major OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_test(NAME end_to_end_node${Major}
    COMMAND Python3::Interpreter -m unittest -v test_end_to_end WORKING_DIRECTORY ${MaticeE2e})
  set_tests_properties(end_to_end_node${Major} PROPERTIES ENVIRONMENT
    "MATICE=${Node} ${MaticeNpm}/matice.js;MATICE_MODULE=matice;MATICE_NATIVE=0;\
MATICE_WEBASSEMBLY=1;MATICE_SEED_SEARCH=${MaticeSeedSearch}")
  add_test(NAME same_calls_as_linux_node${Major}
    COMMAND Python3::Interpreter -m unittest -v test_same_calls WORKING_DIRECTORY ${MaticeE2e})
  set_tests_properties(same_calls_as_linux_node${Major} PROPERTIES ENVIRONMENT
    "MATICE=${Node} ${MaticeNpm}/matice.js;MATICE_LINUX=${MATICE_LINUX_PROGRAM}")
endforeach()

# The platform layer against a scripted host (tests/wasi/layer_test.mjs).
add_test(NAME wasi_layer COMMAND ${MATICE_NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/wasi/)
set_tests_properties(wasi_layer PROPERTIES ENVIRONMENT "MATICE_WASM=$<TARGET_FILE:matice>")

list(JOIN MaticeNodes ":" MaticeNodeList)
add_test(NAME node_package
  COMMAND Python3::Interpreter -m unittest -v test_node_package WORKING_DIRECTORY ${MaticeE2e})
set_tests_properties(node_package PROPERTIES ENVIRONMENT
  "MATICE_NPM_FOLDER=${MaticeNpm};MATICE_NODES=${MaticeNodeList};MATICE_NPM=${MATICE_NPM}")
