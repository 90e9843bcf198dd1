// The scripted fake platform. Text is UTF-8 whatever the code page, so tests read it plainly.
#include "platform/platform_fake.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cstring>

namespace {

// Answers the program's platform calls from one set of globals: Script says what each call should
// give, Record keeps what happened, and the counters number the reads and writes so that faults
// can hit chosen ones. A test calls FakeBegin, runs the program, then reads FakeResult; because
// the state is shared, runs must follow one another. Nearly every call first passes through Count,
// which stops an endless run by throwing. Exit is an exception too, so control returns to the
// test.
FakeScript Script;
FakeRecord Record;
std::size_t InputNext;
int Reads, OutputWrites, ErrorWrites;
std::uint32_t LastError;

// The call that goes over the limit is itself counted: with CallLimit 3, the fourth call throws
// before doing its work.
void Count() {
    if (++Record.Calls > Script.CallLimit) throw FakeRunaway{};
}

bool Fail(std::uint32_t Code) {
    LastError = Code;
    return false;
}

} // namespace

// An entry in At wins over From, even an entry of 0, which lets that call succeed. With At {2:
// 112}, From 4 and FromCode 29, calls 1 and 3 give 0, call 2 gives 112, and call 4 onwards gives
// 29.
std::uint32_t FakeFaults::CodeFor(int Call) const {
    auto Found = At.find(Call);
    if (Found != At.end()) return Found->second;
    return From > 0 && Call >= From ? FromCode : 0;
}

std::vector<std::uint32_t> FakeRecord::WriteSizes(OsHandle Handle) const {
    std::vector<std::uint32_t> Sizes;
    for (const FakeEvent& E : Events)
        if (E.Op == FakeOp::Write && E.Handle == Handle) Sizes.push_back(E.Size);
    return Sizes;
}

std::vector<std::uint32_t> FakeRecord::ReadSizes() const {
    std::vector<std::uint32_t> Sizes;
    for (const FakeEvent& E : Events)
        if (E.Op == FakeOp::Read) Sizes.push_back(E.Size);
    return Sizes;
}

int FakeRecord::Count(FakeOp Op) const {
    return static_cast<int>(std::count_if(Events.begin(), Events.end(),
                                          [Op](const FakeEvent& E) { return E.Op == Op; }));
}

void FakeBegin(const FakeScript& NewScript) {
    Script = NewScript;
    Record = FakeRecord{};
    InputNext = 0;
    Reads = OutputWrites = ErrorWrites = 0;
    LastError = 0;
}

// The reference is to the live record, so the next FakeBegin clears what it shows.
const FakeRecord& FakeResult() {
    return Record;
}

void OsStart() {
    Count();
}

OsHandle OsGetStdHandle(std::int32_t Which) {
    Count();
    OsHandle Handle = OsInvalidHandle;
    if (Which == OsStdInput && Script.InputValid) Handle = FakeInput;
    if (Which == OsStdOutput && Script.OutputValid) Handle = FakeOutput;
    if (Which == OsStdError && Script.ErrorValid) Handle = FakeError;
    // The event holds the number asked for, not the handle given, and is recorded even when the
    // answer is OsInvalidHandle.
    Record.Events.push_back({FakeOp::StdHandle, Which, 0, 0, {}});
    return Handle;
}

std::uint32_t OsGetFileType(OsHandle Handle) {
    Count();
    Record.Events.push_back({FakeOp::FileType, Handle, 0, 0, {}});
    if (Handle == FakeOutput) return Script.OutputType;
    return Handle == FakeInput || Handle == FakeError ? OsFileTypeChar : OsFileTypeUnknown;
}

bool OsReadFile(OsHandle Handle, void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    Count();
    *Done = 0;
    FakeEvent Event{FakeOp::Read, Handle, Size, 0, {}};
    // Failed reads take a number too, so a fault on read 1 also uses up Chunks[0], though no input
    // is lost.
    int Call = ++Reads;
    std::uint32_t Code = Handle != FakeInput ? 6 : Script.ReadFaults.CodeFor(Call);
    // A scripted fault comes before the end of input. With EndCode 0 the read goes on and succeeds
    // with 0 bytes.
    if (Code == 0 && InputNext == Script.Input.size()) Code = Script.EndCode;
    if (Code != 0) {
        Event.Code = Code;
        Record.Events.push_back(Event);
        return Fail(Code);
    }
    std::size_t Give = std::min<std::size_t>(Size, Script.Input.size() - InputNext);
    // With 5 bytes of input, Chunks {3} and a large Size, the reads give 3, 2 and then 0 bytes.
    if (Call <= static_cast<int>(Script.Chunks.size()))
        Give = std::min<std::size_t>(Give, Script.Chunks[Call - 1]);
    std::memcpy(Buffer, Script.Input.data() + InputNext, Give);
    Event.Bytes = Script.Input.substr(InputNext, Give);
    InputNext += Give;
    *Done = static_cast<std::uint32_t>(Give);
    Record.Events.push_back(Event);
    return true;
}

bool OsWriteFile(OsHandle Handle, const void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    Count();
    *Done = 0;
    std::string Bytes(static_cast<const char*>(Buffer), Size);
    std::uint32_t Code = 6;
    if (Handle == FakeOutput) Code = Script.OutputFaults.CodeFor(++OutputWrites);
    if (Handle == FakeError) Code = Script.ErrorFaults.CodeFor(++ErrorWrites);
    // Recorded before the outcome is acted on, so a failed write leaves its bytes in Events but
    // not in Out or Err.
    Record.Events.push_back({FakeOp::Write, Handle, Size, Code, Bytes});
    if (Code != 0) return Fail(Code);
    (Handle == FakeOutput ? Record.Out : Record.Err) += Bytes;
    *Done = Size;
    return true;
}

std::uint32_t OsGetLastError() {
    Count();
    return LastError;
}

std::uint32_t OsGetACP() {
    Count();
    return Script.AnsiCodePage;
}

std::uint32_t OsGetOEMCP() {
    Count();
    return Script.OemCodePage;
}

int OsWideCharToMultiByte(std::uint32_t CodePage, const char16_t* Text, int Length, char* Bytes,
                          int Capacity) {
    Count();
    Record.CodePages.push_back(CodePage);
    return Utf16ToUtf8(Text, Length, Bytes, Capacity);
}

int OsMultiByteToWideChar(std::uint32_t CodePage, const char* Bytes, int Length, char16_t* Text,
                          int Capacity) {
    Count();
    Record.CodePages.push_back(CodePage);
    return Utf8ToUtf16(Bytes, Length, Text, Capacity);
}

// The parameter hides the counting function, hence the qualified call.
bool OsQueryPerformanceCounter(std::int64_t* Count) {
    ::Count();
    if (!Script.CounterWorks) return false;
    *Count = Script.Counter;
    return true;
}

std::uint32_t OsGetTickCount() {
    Count();
    return Script.Ticks;
}

std::uint32_t OsGetModuleFileName(char16_t* Path, std::uint32_t Capacity) {
    Count();
    // Without this, Capacity - 1 would wrap round to a huge length.
    if (Capacity == 0) return 0;
    std::uint32_t Length =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(Script.ModulePath.size()), Capacity - 1);
    std::copy_n(Script.ModulePath.data(), Length, Path);
    Path[Length] = 0;
    return Length;
}

bool OsIsPathSeparator(char16_t Char) {
    return Char == u'\\' || Char == u'/';
}

std::uintptr_t OsImageBase() {
    return 0;
}

bool OsUnhandledFailureFilter() {
    Count();
    Record.Events.push_back({FakeOp::Filter, 0, 0, 0, {}});
    return Script.FilterReports;
}

// If Count throws here, no exit is recorded and ExitStatus stays -1.
void OsExitProcess(std::uint32_t Status) {
    Count();
    Record.Events.push_back({FakeOp::Exit, 0, Status, 0, {}});
    Record.ExitStatus = static_cast<int>(Status);
    throw FakeExit{static_cast<int>(Status)};
}
