# 64-bit RISC-V Linux (riscv64, the lp64d ABI) with Debian's cross compiler, g++-riscv64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(LINUX_TRIPLE riscv64-linux-gnu)
set(QEMU_MACHINE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
