# 64-bit s390x Linux, a big-endian machine, with Debian's cross compiler,
# g++-s390x-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LINUX_TRIPLE s390x-linux-gnu)
set(QEMU_MACHINE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
