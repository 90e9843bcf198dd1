# The builds made to check the program rather than to ship it, each switched on by its option
# (the presets sanitize, fuzz and coverage): the code built with the sanitizers, with libFuzzer's
# coverage, or with clang's source-based coverage.
if(MATICE_SANITIZE OR MATICE_FUZZ)
  set(MaticeSanitizers address,undefined)
  if(MATICE_FUZZ)
    # The program's code is instrumented for coverage; only the targets link the fuzzer's main.
    set(MaticeSanitizers fuzzer-no-link,${MaticeSanitizers})
  endif()
  add_compile_options(-fsanitize=${MaticeSanitizers} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

if(MATICE_COVERAGE)
  # Every process, the program's runs included, leaves its own profile in the build folder;
  # .ci/coverage.sh merges them.
  set(MaticeProfile -fprofile-instr-generate=${CMAKE_BINARY_DIR}/profiles/%p.profraw)
  add_compile_options(${MaticeProfile} -fcoverage-mapping)
  add_link_options(${MaticeProfile})
endif()
