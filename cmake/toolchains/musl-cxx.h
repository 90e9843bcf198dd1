// Read before every source of a build on musl (musl-common.cmake). gcc's C++ headers for Linux
// ask which glibc they run on; musl is no glibc of any version.
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(Major, Minor) 0
#endif
