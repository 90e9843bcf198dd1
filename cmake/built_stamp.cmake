# The record that a build of the module's tests or of the page ran to its end: built/NAME.stamp in
# the build folder, written after the target is built each time, naming the sources that the build
# is made from and the command that rebuilds it. tests/support/fresh_build.mjs reads it and
# refuses to test a folder older than any of those sources (cmake/node.cmake, cmake/web.cmake).
include_guard(GLOBAL)

# matice_built_stamp(TARGET NAME REBUILD SOURCE...): each SOURCE a file or folder of the source
# tree; REBUILD the command that brings the folder up to date.
function(matice_built_stamp Target Name Rebuild)
  set(Sources)
  foreach(Source ${ARGN})
    list(APPEND Sources "\"${CMAKE_CURRENT_SOURCE_DIR}/${Source}\"")
  endforeach()
  list(JOIN Sources ", " Sources)
  set(Record ${CMAKE_CURRENT_BINARY_DIR}/built/${Name}.json)
  set(Stamp ${CMAKE_CURRENT_BINARY_DIR}/built/${Name}.stamp)
  file(WRITE ${Record} "{\"sources\": [${Sources}], \"rebuild\": \"${Rebuild}\"}\n")
  add_custom_command(TARGET ${Target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy ${Record} ${Stamp}
    COMMAND ${CMAKE_COMMAND} -E touch ${Stamp} VERBATIM)
endfunction()

# The command that rebuilds this build folder: the preset's where it is the preset's folder.
function(matice_rebuild_command Out Preset)
  if(CMAKE_CURRENT_BINARY_DIR STREQUAL "${CMAKE_CURRENT_SOURCE_DIR}/build-${Preset}")
    set(${Out} "cmake --build --preset ${Preset}" PARENT_SCOPE)
  else()
    set(${Out} "cmake --build ${CMAKE_CURRENT_BINARY_DIR}" PARENT_SCOPE)
  endif()
endfunction()
