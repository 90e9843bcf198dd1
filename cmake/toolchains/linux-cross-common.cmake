# What the Linux cross toolchains share; LINUX_TRIPLE names the target, QEMU_MACHINE the emulator's
# name for it. Debian's cross compilers (g++-TRIPLE) keep the target's C library and headers in
# /usr/TRIPLE.
set(CMAKE_C_COMPILER ${LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LINUX_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's programs run here under qemu-user (package qemu-user-static); a dynamic one finds
# its loader and libraries in the cross compiler's folder. Its loader would also read this
# machine's library cache, which names the target's C library of another version where that is
# installed through multiarch (libc6:arm64): a loader and a C library of two versions make
# programs that hang. So the libraries are looked for first where the loader came from.
# ctest starts the tests through the emulator.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${QEMU_MACHINE}-static -L /usr/${LINUX_TRIPLE}
    -E LD_LIBRARY_PATH=/usr/${LINUX_TRIPLE}/lib)
