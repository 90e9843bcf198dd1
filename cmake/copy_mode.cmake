# Copies the file FROM into the folder TO with the mode MODE (644 or 755), whatever the mode of FROM
# and the umask:   cmake -DFROM=... -DTO=... -DMODE=644 -P copy_mode.cmake
set(Permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
if(MODE STREQUAL "755")
  list(APPEND Permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
elseif(NOT MODE STREQUAL "644")
  message(FATAL_ERROR "MODE is ${MODE}, not 644 or 755")
endif()
file(COPY "${FROM}" DESTINATION "${TO}" FILE_PERMISSIONS ${Permissions})
