// The Windows platform layer on real handles: missing handles, file types, pipes, conversions,
// the module path and the failure filter. Prints each failed check; exits 1 if any failed.
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int Failures;

void Check(bool Ok, const char* What, int Line) {
    if (Ok) return;
    std::printf("line %d: %s\n", Line, What);
    ++Failures;
}

#define CHECK(Condition) Check(Condition, #Condition, __LINE__)

OsHandle AsOs(HANDLE Handle) {
    return reinterpret_cast<OsHandle>(Handle);
}

void MissingStandardHandles() {
    HANDLE Saved = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE Missing[] = {nullptr, INVALID_HANDLE_VALUE};
    for (HANDLE Handle : Missing) {
        SetStdHandle(STD_OUTPUT_HANDLE, Handle);
        CHECK(OsGetStdHandle(OsStdOutput) == OsInvalidHandle);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, Saved);
    CHECK(OsGetStdHandle(OsStdOutput) == AsOs(Saved));
}

void FileTypes() {
    HANDLE Read, Write;
    CHECK(CreatePipe(&Read, &Write, nullptr, 0));
    CHECK(OsGetFileType(AsOs(Read)) == OsFileTypePipe);
    HANDLE Null = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(OsGetFileType(AsOs(Null)) == OsFileTypeChar);
    wchar_t Folder[MAX_PATH], Name[MAX_PATH];
    GetTempPathW(MAX_PATH, Folder);
    GetTempFileNameW(Folder, L"mat", 0, Name);
    HANDLE File = CreateFileW(Name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    CHECK(OsGetFileType(AsOs(File)) == OsFileTypeDisk);
    CloseHandle(File);
    CloseHandle(Null);
    CloseHandle(Read);
    CloseHandle(Write);
}

void PipesEndAndBreak() {
    HANDLE Read, Write;
    CHECK(CreatePipe(&Read, &Write, nullptr, 0));
    std::uint32_t Done = 0;
    CHECK(OsWriteFile(AsOs(Write), "abc", 3, &Done) && Done == 3);
    CloseHandle(Write);
    char Buffer[128];
    CHECK(OsReadFile(AsOs(Read), Buffer, sizeof Buffer, &Done) && Done == 3);
    CHECK(std::memcmp(Buffer, "abc", 3) == 0);
    // The writer has gone: the program takes this code for the end of its input.
    CHECK(!OsReadFile(AsOs(Read), Buffer, sizeof Buffer, &Done) && Done == 0);
    CHECK(OsGetLastError() == OsErrorBrokenPipe);
    CloseHandle(Read);

    CHECK(CreatePipe(&Read, &Write, nullptr, 0));
    CloseHandle(Read);
    CHECK(!OsWriteFile(AsOs(Write), "x", 1, &Done));
    CHECK(OsGetLastError() != 0);
    CloseHandle(Write);
}

void Conversions() {
    const char16_t Text[] = u"Tisk \u010D\u0159";
    const int Length = 7;
    CHECK(OsWideCharToMultiByte(65001, Text, Length, nullptr, 0) == 9);
    CHECK(OsWideCharToMultiByte(65001, Text, Length, nullptr, 100) == 9); // no bytes: a count
    char Bytes[16];
    CHECK(OsWideCharToMultiByte(65001, Text, Length, Bytes, 8) == 0); // does not fit
    CHECK(OsWideCharToMultiByte(65001, Text, Length, Bytes, 9) == 9);
    CHECK(std::memcmp(Bytes, "Tisk \xC4\x8D\xC5\x99", 9) == 0);
    char16_t Back[16];
    CHECK(OsMultiByteToWideChar(65001, Bytes, 9, Back, 6) == 0);
    CHECK(OsMultiByteToWideChar(65001, Bytes, 9, Back, 16) == Length);
    CHECK(std::memcmp(Back, Text, sizeof(char16_t) * Length) == 0);
    CHECK(OsGetACP() == GetACP() && OsGetOEMCP() == GetOEMCP());
}

void ModulePath() {
    char16_t Path[MAX_PATH];
    std::uint32_t Length = OsGetModuleFileName(Path, MAX_PATH);
    const char16_t Name[] = u"\\platform_win32_test.exe";
    const std::uint32_t NameLength = sizeof Name / sizeof Name[0] - 1;
    CHECK(Length > NameLength && Path[Length] == 0);
    CHECK(std::memcmp(Path + Length - NameLength, Name, sizeof(char16_t) * NameLength) == 0);
    CHECK(OsIsPathSeparator(u'\\') && !OsIsPathSeparator(u'/'));

    char16_t Cut[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    CHECK(OsGetModuleFileName(Cut, 5) == 4 && Cut[4] == 0 && Cut[5] == u'x');
    CHECK(std::memcmp(Cut, Path, sizeof(char16_t) * 4) == 0);
    CHECK(OsGetModuleFileName(Cut, 1) == 0 && Cut[0] == 0);
    Cut[0] = u'x';
    CHECK(OsGetModuleFileName(Cut, 0) == 0 && Cut[0] == u'x');
}

void ImageAndClocks() {
    CHECK(OsImageBase() == reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
    std::int64_t First = 0, Second = 0;
    CHECK(OsQueryPerformanceCounter(&First) && OsQueryPerformanceCounter(&Second));
    CHECK(Second >= First);
    std::uint32_t Ticks = GetTickCount();
    CHECK(OsGetTickCount() - Ticks < 1000);
}

LONG FilterAnswer;
int FilterCalls;
bool RecordNoncontinuable;

LONG WINAPI TestFilter(EXCEPTION_POINTERS* Failure) {
    ++FilterCalls;
    RecordNoncontinuable = Failure->ExceptionRecord->ExceptionFlags & EXCEPTION_NONCONTINUABLE;
    return FilterAnswer;
}

void FailureFilter() {
    LPTOP_LEVEL_EXCEPTION_FILTER Saved = SetUnhandledExceptionFilter(nullptr);
    CHECK(OsUnhandledFailureFilter()); // no filter: the program reports

    SetUnhandledExceptionFilter(TestFilter);
    const struct {
        LONG Answer;
        bool ProgramReports;
    } Cases[] = {
        {EXCEPTION_CONTINUE_SEARCH, true},
        {EXCEPTION_CONTINUE_EXECUTION, true},
        {EXCEPTION_EXECUTE_HANDLER, false}, // the filter has dealt with it
    };
    for (const auto& Case : Cases) {
        FilterAnswer = Case.Answer;
        FilterCalls = 0;
        CHECK(OsUnhandledFailureFilter() == Case.ProgramReports);
        CHECK(FilterCalls == 1 && RecordNoncontinuable);
    }
    // The filter stays in place for whatever comes after.
    CHECK(SetUnhandledExceptionFilter(Saved) == TestFilter);
}

} // namespace

int main() {
    MissingStandardHandles();
    FileTypes();
    PipesEndAndBreak();
    Conversions();
    ModulePath();
    ImageAndClocks();
    FailureFilter();
    std::printf("%s\n", Failures ? "platform_win32_test: FAILED" : "platform_win32_test: ok");
    return Failures ? 1 : 0;
}
