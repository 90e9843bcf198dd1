# Which tests a build makes: the fuzz targets (MATICE_FUZZ, preset fuzz, tests/fuzz/), or the
# tests that ctest runs (MATICE_TESTS, tests/), when GoogleTest and CMake 3.20 are there.
if(MATICE_FUZZ)
  add_subdirectory(tests/fuzz)
elseif(MATICE_TESTS AND CMAKE_VERSION VERSION_LESS 3.20)
  # The program needs CMake 3.16; the tests need GoogleTest's targets as CMake 3.20 names them,
  # and ctest --test-dir runs them.
  message(WARNING "The tests need CMake 3.20 or later, and this is CMake ${CMAKE_VERSION}, so they "
    "are left out and only matice is built. -DMATICE_TESTS=OFF leaves them out without this "
    "message.")
elseif(MATICE_TESTS)
  # The program needs only a compiler; without GoogleTest it is built without its tests.
  # A cross build finds no GoogleTest for its machine installed, so it builds one from the
  # sources named here (on Debian: apt-get install googletest, /usr/src/googletest).
  set(MATICE_GTEST_SOURCES "" CACHE PATH "GoogleTest's sources, built with the tests")
  if(MATICE_GTEST_SOURCES)
    set(BUILD_GMOCK OFF)
    set(INSTALL_GTEST OFF)
    add_subdirectory(${MATICE_GTEST_SOURCES} googletest EXCLUDE_FROM_ALL)
    set(GTest_FOUND TRUE)
  else()
    find_package(GTest QUIET)
  endif()
  if(GTest_FOUND)
    enable_testing()
    add_subdirectory(tests)
  else()
    message(WARNING "GoogleTest was not found, so the tests are left out and only matice is built. "
      "To build and run the tests, install GoogleTest (on Debian: apt-get install libgtest-dev) "
      "and configure again; -DMATICE_TESTS=OFF leaves them out without this message.")
  endif()
endif()
