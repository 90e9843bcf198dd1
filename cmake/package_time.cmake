# Read by cpack before it makes each package: the files in it take the time of the last commit
# instead of the time they were built, so packages of one commit are identical byte for byte.
# A SOURCE_DATE_EPOCH given in the environment holds instead.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_MATICE_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE CommitTime RESULT_VARIABLE GitResult
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(GitResult EQUAL 0 AND CommitTime MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${CommitTime})
  endif()
endif()
# A zip holds local times: make them those of one time zone, wherever the package is made.
set(ENV{TZ} UTC0)
# The RPM leaves out Debian's files (component debian) and takes the licence where RPM-based
# systems keep it (component rpm); every other package holds what cmake --install installs.
if(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      ${CPACK_MATICE_BINARY_DIR} matice Unspecified / ${CPACK_MATICE_BINARY_DIR} matice rpm /)
  # From CMake 3.19 (the release presets need 3.21): an older cpack makes the RPM with the
  # files' own times.
  set(CPACK_PRE_BUILD_SCRIPTS ${CPACK_MATICE_SOURCE_DIR}/cmake/rpm_file_times.cmake)
endif()
