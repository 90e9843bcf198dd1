# Run by cpack before it makes the RPM: every file and folder in it takes the time of the last
# commit (SOURCE_DATE_EPOCH), as in the .deb. rpm only lowers later times to it, so a file older
# than the commit (a page made before it) would keep its own time.
file(GLOB_RECURSE Files LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
if(Files AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  execute_process(COMMAND touch -h -d @$ENV{SOURCE_DATE_EPOCH} ${Files} RESULT_VARIABLE Touched)
  if(NOT Touched EQUAL 0)
    message(FATAL_ERROR "the RPM's files could not take the commit's time")
  endif()
endif()
