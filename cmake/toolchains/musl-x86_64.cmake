# The portable Linux build for x86_64 (the linux-static preset): static and position independent,
# on musl from Debian's musl-tools, compiled by this machine's g++.
set(MUSL_TRIPLE x86_64-linux-musl)
set(CMAKE_CXX_COMPILER g++)
include(${CMAKE_CURRENT_LIST_DIR}/musl-common.cmake)
