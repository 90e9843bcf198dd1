# The portable Linux build for 64-bit ARM (the linux-aarch64-static preset): static and position
# independent, on musl for arm64 (musl-dev:arm64, with the arm64 architecture added to dpkg),
# compiled by Debian's cross compiler, g++-aarch64-linux-gnu. Its tests run it under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(MUSL_TRIPLE aarch64-linux-musl)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
include(${CMAKE_CURRENT_LIST_DIR}/musl-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
