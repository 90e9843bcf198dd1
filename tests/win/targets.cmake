# The programs of the tests under Wine (tests/win/run_under_wine.sh), in a win32 build beside
# matice.exe, made only when asked for: the platform layer's test on real handles, and a starter
# that gives matice.exe no standard input or output handle.
if(NOT MaticePlatform STREQUAL "win32")
  return()
endif()

# The layer's test and a DLL of the layer that it loads, both linked to prefer this one base.
# Wine loads an exe where it prefers, so the test lies there and the DLL's place is taken: the
# loader must move the DLL, as address space randomisation does. The linker's default base is
# not relied on, as another linker or flag may change it and leave the DLL unmoved.
if(MaticeWordSize EQUAL 64)
  set(MaticeLayerTestBase 0x140000000)
else()
  set(MaticeLayerTestBase 0x400000)
endif()
add_executable(platform_win32_test EXCLUDE_FROM_ALL tests/win/platform_win32_test.cpp)
target_link_libraries(platform_win32_test PRIVATE matice_platform)
target_link_options(platform_win32_test PRIVATE -static -Wl,--image-base=${MaticeLayerTestBase})
add_library(moved_layer SHARED EXCLUDE_FROM_ALL tests/win/moved_layer.cpp)
target_link_libraries(moved_layer PRIVATE matice_platform)
set_target_properties(moved_layer PROPERTIES PREFIX "")
target_link_options(moved_layer PRIVATE -static -Wl,--image-base=${MaticeLayerTestBase})
add_dependencies(platform_win32_test moved_layer)
add_executable(start_without EXCLUDE_FROM_ALL tests/win/start_without.cpp)
target_link_options(start_without PRIVATE -municode -static)
