// The operating system as the program sees it: the few operations it needs, with one layer per
// platform that implements them all: POSIX (platform_posix.cpp), Win32 (platform_win32.cpp), WASI
// for the WebAssembly module (platform_wasi.cpp), and the scripted fake that the tests run the
// program on (platform_fake.cpp).
#pragma once

#include <cstdint>

using OsHandle = std::intptr_t;

constexpr OsHandle OsInvalidHandle = -1;

// Which standard handle OsGetStdHandle gives.
constexpr std::int32_t OsStdInput = -10;
constexpr std::int32_t OsStdOutput = -11;
constexpr std::int32_t OsStdError = -12;

// What OsGetFileType answers.
constexpr std::uint32_t OsFileTypeUnknown = 0;
constexpr std::uint32_t OsFileTypeDisk = 1;
constexpr std::uint32_t OsFileTypeChar = 2; // a character device, such as a console
constexpr std::uint32_t OsFileTypePipe = 3;

// Error codes the program itself tells apart.
constexpr std::uint32_t OsErrorBrokenPipe = 109; // a read meets a pipe whose writer has gone

// Once, before anything else; makes the process fit for the rest of this interface.
void OsStart();

// A standard handle; OsInvalidHandle when there is none.
OsHandle OsGetStdHandle(std::int32_t Which);

// The kind of file behind a handle; OsFileTypeUnknown when it cannot be told.
std::uint32_t OsGetFileType(OsHandle Handle);

// Reads up to Size bytes and waits for at least one; false on failure (see OsGetLastError).
// *Done = 0 with true means end of input.
bool OsReadFile(OsHandle Handle, void* Buffer, std::uint32_t Size, std::uint32_t* Done);

// Writes all Size bytes; false on failure (see OsGetLastError).
bool OsWriteFile(OsHandle Handle, const void* Buffer, std::uint32_t Size, std::uint32_t* Done);

// The error code of the last failed call.
std::uint32_t OsGetLastError();

// The code pages for the program's text and for the failure report.
std::uint32_t OsGetACP();
std::uint32_t OsGetOEMCP();

// UTF-16 to bytes of a code page: the number of bytes made; with Bytes null or Capacity 0 only
// counts them; 0 when they do not fit.
int OsWideCharToMultiByte(std::uint32_t CodePage, const char16_t* Text, int Length, char* Bytes,
                          int Capacity);

// Bytes of a code page to UTF-16: the number of characters made; 0 when they do not fit.
int OsMultiByteToWideChar(std::uint32_t CodePage, const char* Bytes, int Length, char16_t* Text,
                          int Capacity);

// The high-resolution counter; false when there is none.
bool OsQueryPerformanceCounter(std::int64_t* Count);

// Milliseconds since the system started, wrapping at 2^32.
std::uint32_t OsGetTickCount();

// The full path of the running program, cut to Capacity - 1 characters and ended by 0; returns
// its length.
std::uint32_t OsGetModuleFileName(char16_t* Path, std::uint32_t Capacity);

// What separates the folders of a path from the file name.
bool OsIsPathSeparator(char16_t Char);

// Where the program's image starts in memory, so that a code address can be told as an offset.
std::uintptr_t OsImageBase();

// Offers a failure that nothing caught to the platform's own filter; true when the program is
// to report it itself, false when the platform has dealt with it.
bool OsUnhandledFailureFilter();

// Ends the process.
[[noreturn]] void OsExitProcess(std::uint32_t Status);
