// A scripted platform for tests: it serves input from a script, fails chosen calls, answers
// chosen handles, file types and clock values, and records what the program did.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Fails calls of one kind: the calls numbered in At (counting from 1) once each, and every call
// from From on (0: none).
struct FakeFaults {
    std::map<int, std::uint32_t> At;
    int From = 0;
    std::uint32_t FromCode = 0;

    // The code with which call number Call fails, or 0.
    std::uint32_t CodeFor(int Call) const;
};

struct FakeScript {
    std::string Input;                 // the bytes of standard input
    std::vector<std::uint32_t> Chunks; // read k gives at most Chunks[k - 1] bytes (a typed line)
    std::uint32_t EndCode = 0;         // after the input: 0, a read giving nothing; else this error
    bool InputValid = true, OutputValid = true, ErrorValid = true;
    std::uint32_t OutputType = OsFileTypePipe;
    FakeFaults ReadFaults, OutputFaults, ErrorFaults;
    bool CounterWorks = true;
    std::int64_t Counter = 0;
    std::uint32_t Ticks = 0;
    std::u16string ModulePath = u"C:\\Programs\\matice.exe";
    bool FilterReports = true; // the platform's filter leaves the report to the program
    std::uint32_t AnsiCodePage = 1250, OemCodePage = 852;
    long CallLimit = 50'000'000; // a run making more calls than this is taken as endless
};

enum class FakeOp { StdHandle, FileType, Read, Write, Filter, Exit };

struct FakeEvent {
    FakeOp Op;
    OsHandle Handle;    // the handle read or written; the handle asked for with StdHandle
    std::uint32_t Size; // bytes asked for (Read) or given (Write); the status (Exit)
    std::uint32_t Code; // 0 when the call succeeded, else its error code
    std::string Bytes;  // what a read gave or a write was given
};

struct FakeRecord {
    std::string Out;                      // the bytes standard output accepted
    std::string Err;                      // the bytes standard error accepted
    std::vector<FakeEvent> Events;        // every handle, file type, read, write and exit, in order
    std::vector<std::uint32_t> CodePages; // the code page of every conversion, in order
    long Calls = 0;                       // every call into the platform
    int ExitStatus = -1;

    // The sizes of the writes to one handle, in order, failed ones included.
    std::vector<std::uint32_t> WriteSizes(OsHandle Handle) const;
    // The sizes asked for by the reads, in order.
    std::vector<std::uint32_t> ReadSizes() const;
    int Count(FakeOp Op) const;
};

// The handles the fake gives out.
constexpr OsHandle FakeInput = 100, FakeOutput = 101, FakeError = 102;

// Thrown by OsExitProcess, and when the run exceeds its CallLimit.
struct FakeExit {
    int Status;
};
struct FakeRunaway {};

// Sets the script for the next run and clears the record.
void FakeBegin(const FakeScript& Script);
const FakeRecord& FakeResult();
