// How a run ends when console I/O fails: the I/O check after every I/O-checked statement, the
// EInOutError it raises, and the failure report on standard error that ends the run with status 1.
#pragma once

#include "console/text_streams.h"

#include <cstdint>

// The base of the program's failures: what it is called and what it says.
struct Exception {
    const char16_t* ClassName;
    char16_t Message[40];
};

// A failed console operation, made from its status code.
struct EInOutError : Exception {
    std::int32_t ErrorCode;
    explicit EInOutError(std::int32_t Code);
};

#if defined(__wasm__)

// WebAssembly has no code address that a program can read, so there a statement's position is
// where it stands in the source: the number of its file in the upper 16 bits, its line in the
// lower 16. The same in every build of one source, and distinct across the program's files.

// Raises an EInOutError from the pending IOStatus at the statement at Line of File. Nothing
// catches it: the failure report follows and the run ends with exit status 1.
[[noreturn]] void RaiseInOutError(const char* File, std::uint32_t Line);

// The I/O check that closes every I/O-checked statement; the statement is where it is called.
[[gnu::always_inline]] inline void IOCheck(const char* File = __builtin_FILE(),
                                           std::uint32_t Line = __builtin_LINE()) {
    if (IOStatus != 0) RaiseInOutError(File, Line);
}

#else

// Raises an EInOutError from the pending IOStatus at the caller's statement. Nothing catches it:
// the failure report follows and the run ends with exit status 1.
[[noreturn]] void RaiseInOutError();

// The I/O check that closes every I/O-checked statement. Always inlined, so that the report's
// position tells which statement failed.
[[gnu::always_inline]] inline void IOCheck() {
    if (IOStatus != 0) RaiseInOutError();
}

#endif

// Writes the report of a failure that nothing caught to standard error; Address is the position
// of the failed statement in the program's code.
void WriteFailureReport(const Exception& Failure, std::uintptr_t Address);
