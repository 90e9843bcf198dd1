// The I/O check's failure and the top level that reports it: the report is three lines, in the
// OEM code page, written straight to standard error in two writes.
#include "console/failure.h"

#include "platform/platform.h"

namespace {

struct IOMessage {
    std::int32_t Status;
    const char16_t* Message;
};

constexpr IOMessage IOMessages[] = {
    {2, u"File not found"},          {3, u"Invalid file name"},         {4, u"Too many open files"},
    {5, u"File access denied"},      {100, u"Read beyond end of file"}, {101, u"Disk full"},
    {106, u"Invalid numeric input"},
};

constexpr int ReportCapacity = 1024; // characters of the report's text
constexpr int ModuleNameLimit = 260; // characters of the program's file name

// A UTF-16 text that collects up to its capacity and drops the rest.
template <int Capacity> struct TextBuilder {
    char16_t Text[Capacity];
    int Length = 0;

    void Add(char16_t Char) {
        if (Length < Capacity) Text[Length++] = Char;
    }
    void Add(const char16_t* Chars, int Count = -1) {
        for (int I = 0; Count < 0 ? Chars[I] != 0 : I < Count; ++I) Add(Chars[I]);
    }
    void AddDecimal(std::int32_t Value) {
        std::uint32_t Magnitude =
            Value < 0 ? 0u - static_cast<std::uint32_t>(Value) : static_cast<std::uint32_t>(Value);
        char16_t Digits[10];
        int Count = 0;
        do {
            Digits[Count++] = static_cast<char16_t>(u'0' + Magnitude % 10);
            Magnitude /= 10;
        } while (Magnitude > 0);
        if (Value < 0) Add(u'-');
        while (Count > 0) Add(Digits[--Count]);
    }
    void AddHex8(std::uint32_t Value) {
        for (int Shift = 28; Shift >= 0; Shift -= 4)
            Add(u"0123456789ABCDEF"[(Value >> Shift) & 15]);
    }
};

// The program's file name, without its folders.
void AddModuleName(TextBuilder<ReportCapacity>& Report) {
    char16_t Path[4096];
    int Length = static_cast<int>(OsGetModuleFileName(Path, sizeof Path / sizeof Path[0]));
    int Start = Length;
    while (Start > 0 && !OsIsPathSeparator(Path[Start - 1])) --Start;
    int Count = Length - Start;
    Report.Add(Path + Start, Count < ModuleNameLimit ? Count : ModuleNameLimit);
}

// The top level: what becomes of a failure that nothing caught.
[[noreturn]] void EndThroughReport(EInOutError Failure, std::uintptr_t Address) {
    if (OsUnhandledFailureFilter()) {
        // What is held for standard output goes out before the report. If that fails, the
        // report tells of that failure instead; its bytes are lost, so it is not tried again.
        if (TOutputStream::HoldsBytes()) {
            TOutputStream::Flush();
            if (IOStatus != 0) Failure = EInOutError(TakeIOStatus());
        }
        WriteFailureReport(Failure, Address);
    }
    TInputStream::Close();
    TOutputStream::Close();
    OsExitProcess(1);
}

} // namespace

void WriteFailureReport(const Exception& Failure, std::uintptr_t Address) {
    TextBuilder<ReportCapacity> Report;
    Report.Add(u"Exception ");
    Report.Add(Failure.ClassName);
    Report.Add(u" in module ");
    AddModuleName(Report);
    Report.Add(u" at ");
    Report.AddHex8(static_cast<std::uint32_t>(Address - OsImageBase()));
    Report.Add(u".\r\n");
    Report.Add(Failure.Message);
    int MessageLength = 0;
    while (Failure.Message[MessageLength] != 0) ++MessageLength;
    if (MessageLength > 0 && Failure.Message[MessageLength - 1] != u'.') Report.Add(u'.');
    Report.Add(u"\r\n");

    std::uint32_t CodePage = OsGetOEMCP();
    static char Bytes[4 * ReportCapacity];
    int Count = OsWideCharToMultiByte(CodePage, Report.Text, Report.Length, nullptr, 0);
    if (Count <= 0 || Count > static_cast<int>(sizeof Bytes)) return;
    Count = OsWideCharToMultiByte(CodePage, Report.Text, Report.Length, Bytes, Count);
    OsHandle Error = OsGetStdHandle(OsStdError);
    if (Error == OsInvalidHandle) return;
    std::uint32_t Done = 0;
    OsWriteFile(Error, Bytes, static_cast<std::uint32_t>(Count), &Done);
    OsWriteFile(Error, "\r\n", 2, &Done);
}

// cppcheck-suppress uninitDerivedMemberVar ; the base's members are all set by its initialiser
EInOutError::EInOutError(std::int32_t Code) : Exception{u"EInOutError", {}}, ErrorCode(Code) {
    TextBuilder<sizeof Message / sizeof Message[0] - 1> Text;
    const char16_t* Found = nullptr;
    for (const IOMessage& Row : IOMessages)
        if (Row.Status == Code) Found = Row.Message;
    if (Found) {
        Text.Add(Found);
    } else {
        Text.Add(u"I/O error ");
        Text.AddDecimal(Code);
    }
    for (int I = 0; I < Text.Length; ++I) Message[I] = Text.Text[I];
    Message[Text.Length] = 0;
}

#if defined(__wasm__)
namespace {

// The program's files that hold I/O-checked statements, numbered from 1 in this order.
constexpr const char* CheckedFiles[] = {"count_prompt.cpp", "driver.cpp", "matrix.cpp"};

bool SameName(const char* A, const char* B) {
    while (*A != 0 && *A == *B) ++A, ++B;
    return *A == *B;
}

// The position of the statement at Line of File.
std::uint32_t SourcePosition(const char* File, std::uint32_t Line) {
    const char* Name = File; // only the last part of the path the compiler was given counts
    for (const char* At = File; *At != 0; ++At)
        if (*At == '/' || *At == '\\') Name = At + 1;
    std::uint32_t Number = 0xFFFF; // a file not listed
    for (std::uint32_t I = 0; I < sizeof CheckedFiles / sizeof CheckedFiles[0]; ++I)
        if (SameName(Name, CheckedFiles[I])) Number = I + 1;
    return Number << 16 | (Line & 0xFFFF);
}

} // namespace

__attribute__((noinline, cold)) void RaiseInOutError(const char* File, std::uint32_t Line) {
    EndThroughReport(EInOutError(TakeIOStatus()), OsImageBase() + SourcePosition(File, Line));
}
#else
__attribute__((noinline, cold)) void RaiseInOutError() {
    // The return address is the position of the failed statement in the program's code.
    auto Address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    EndThroughReport(EInOutError(TakeIOStatus()), Address);
}
#endif
