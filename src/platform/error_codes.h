// errno's codes, as POSIX and WASI name them, told as the error codes that the program reports.
// Shared by the POSIX and the WASI layer: each includes its own C library's numbers for the names.
#pragma once

#include <cerrno>
#include <cstdint>

// The codes of a call that returns without an error and without doing anything: tried again, it
// might do the same for ever, so it fails instead.
constexpr std::uint32_t WriteFault = 29; // a write took no byte
constexpr std::uint32_t ReadFault = 30;  // a wait for input ended without input

inline std::uint32_t ErrorCodeOf(int Errno) {
    switch (Errno) {
    case EACCES:
    case EPERM:
        return 5;
    case EBADF:
        return 6;
    case EINVAL:
        return 87;
    case ENOSPC:
        return 112;
    case EFBIG:
        return 223;
    case EPIPE:
        return 232; // a write to a pipe that is being closed
    case EROFS:
        return 19;
    case EIO:
        return 1117;
    case EDQUOT:
        return 1295;
    default:
        return 31;
    }
}
