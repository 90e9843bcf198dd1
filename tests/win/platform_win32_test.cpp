// The Windows platform layer on real handles: missing handles, file types, pipes, conversions,
// the module path, the image base (also of the layer in a DLL that the loader moves) and the
// failure filter; its reads over a scripted ReadFile, for what a console does on Ctrl+C, and its
// counter over a scripted QueryPerformanceCounter that can fail. Prints each failed check; exits 1
// if any failed.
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

// The preferred base in the header of the PE file at Path; 0 when it cannot be read. The header
// that the loader maps may have been changed to where the image lies, the file's is not.
std::uintptr_t PreferredBase(const wchar_t* Path) {
    HANDLE File =
        CreateFileW(Path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (File == INVALID_HANDLE_VALUE) return 0;
    alignas(IMAGE_NT_HEADERS) BYTE Header[4096];
    DWORD Done = 0;
    BOOL Ok = ReadFile(File, Header, sizeof Header, &Done, nullptr);
    CloseHandle(File);
    auto Start = reinterpret_cast<IMAGE_DOS_HEADER*>(Header)->e_lfanew;
    if (!Ok || Done < sizeof(IMAGE_DOS_HEADER) || Start < 0 ||
        Done < Start + sizeof(IMAGE_NT_HEADERS))
        return 0;
    return reinterpret_cast<IMAGE_NT_HEADERS*>(Header + Start)->OptionalHeader.ImageBase;
}

// The layer in moved_layer.dll, beside this program, linked to prefer this program's own base: the
// loader puts it elsewhere, and the layer must find its image there, not where its header or
// another module says.
void ImageOfAMovedLayer() {
    wchar_t Path[MAX_PATH + 16];
    DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
    CHECK(Length > 0 && Length < MAX_PATH);
    while (Length > 0 && Path[Length - 1] != L'\\') --Length;
    lstrcpyW(Path + Length, L"moved_layer.dll");
    HMODULE Dll = LoadLibraryW(Path);
    CHECK(Dll != nullptr);
    if (Dll == nullptr) return;
    auto* LayerImageBase = reinterpret_cast<std::uintptr_t (*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(Dll, "LayerImageBase")));
    CHECK(LayerImageBase != nullptr);
    auto Where = reinterpret_cast<std::uintptr_t>(Dll);
    std::uintptr_t Preferred = PreferredBase(Path);
    // Where the DLL was not moved, a wrong base could look right. It is moved because this
    // program lies where the DLL prefers; where it does not, the build or the loader has placed
    // it elsewhere, and that is what failed, not the layer.
    CHECK(Preferred == reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
    CHECK(Preferred != 0 && Where != Preferred);
    if (LayerImageBase != nullptr) CHECK(LayerImageBase() == Where);
    FreeLibrary(Dll);
}

// Points this program's import of a kernel32 function at a stand-in, so that the layer's calls of
// it reach the stand-in; returns what the import pointed at, or null when there is no such import.
void* ReplaceImport(const char* Name, void* StandIn) {
    auto* Base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    auto* Headers = reinterpret_cast<IMAGE_NT_HEADERS*>(
        Base + reinterpret_cast<IMAGE_DOS_HEADER*>(Base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& Imports =
        Headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* Dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(Base + Imports.VirtualAddress);
         Dll->Name != 0; ++Dll) {
        auto* Names = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Dll->OriginalFirstThunk);
        auto* Slots = reinterpret_cast<IMAGE_THUNK_DATA*>(Base + Dll->FirstThunk);
        for (; Names->u1.AddressOfData != 0; ++Names, ++Slots) {
            if (IMAGE_SNAP_BY_ORDINAL(Names->u1.Ordinal)) continue;
            auto* Import = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(Base + Names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(Import->Name), Name) != 0) continue;
            DWORD Protection;
            VirtualProtect(&Slots->u1.Function, sizeof Slots->u1.Function, PAGE_READWRITE,
                           &Protection);
            void* Was = reinterpret_cast<void*>(Slots->u1.Function);
            Slots->u1.Function = reinterpret_cast<ULONG_PTR>(StandIn);
            VirtualProtect(&Slots->u1.Function, sizeof Slots->u1.Function, Protection, &Protection);
            return Was;
        }
    }
    return nullptr;
}

// A console's ReadFile: the first BrokenOff calls are broken off by Ctrl+C (no bytes and
// ERROR_OPERATION_ABORTED), every later one gives Answer, which is no bytes at an end of input,
// with the last error left as it is.
int BrokenOff;
const char* Answer;
int ReadCalls;

BOOL WINAPI ScriptedReadFile(HANDLE, LPVOID Buffer, DWORD, LPDWORD Done, LPOVERLAPPED) {
    if (ReadCalls++ < BrokenOff) {
        *Done = 0;
        SetLastError(ERROR_OPERATION_ABORTED);
        return TRUE;
    }
    *Done = static_cast<DWORD>(std::strlen(Answer));
    std::memcpy(Buffer, Answer, *Done);
    return TRUE;
}

void ReadsBrokenOffByCtrlC() {
    void* Real = ReplaceImport("ReadFile", reinterpret_cast<void*>(&ScriptedReadFile));
    CHECK(Real != nullptr);
    if (Real == nullptr) return;
    constexpr int Endless = 1 << 30;
    const struct {
        int BrokenOff;
        DWORD CodeBefore; // the last error when the read starts
        const char* Answer;
        bool Ok;
        std::uint32_t Done;
        int Calls;
        DWORD Code; // the last error after a failed read
    } Cases[] = {
        {0, 0, "7\r\n", true, 3, 1, 0},
        {1, 0, "7\r\n", true, 3, 2, 0},                  // Ctrl+C: the read is made again
        {3, 0, "", true, 0, 4, 0},                       // then Ctrl+Z Enter: the end of input
        {0, ERROR_OPERATION_ABORTED, "", true, 0, 1, 0}, // a code from before is no Ctrl+C
        {Endless, 0, "", false, 0, 1001, ERROR_OPERATION_ABORTED}, // no user breaks off so often
    };
    for (const auto& Case : Cases) {
        BrokenOff = Case.BrokenOff;
        Answer = Case.Answer;
        ReadCalls = 0;
        SetLastError(Case.CodeBefore);
        char Buffer[128];
        std::uint32_t Done = 99;
        bool Ok = OsReadFile(AsOs(GetStdHandle(STD_INPUT_HANDLE)), Buffer, sizeof Buffer, &Done);
        CHECK(Ok == Case.Ok && Done == Case.Done && ReadCalls == Case.Calls);
        CHECK(Ok || OsGetLastError() == Case.Code);
        CHECK(!Ok || std::memcmp(Buffer, Case.Answer, Done) == 0);
    }
    ReplaceImport("ReadFile", Real);
}

// A QueryPerformanceCounter that answers CounterAnswer, having written CounterValue.
BOOL CounterAnswer;
LONGLONG CounterValue;

BOOL WINAPI ScriptedQueryPerformanceCounter(LARGE_INTEGER* Count) {
    Count->QuadPart = CounterValue;
    return CounterAnswer;
}

void CounterThatFails() {
    void* Real = ReplaceImport("QueryPerformanceCounter",
                               reinterpret_cast<void*>(&ScriptedQueryPerformanceCounter));
    CHECK(Real != nullptr);
    if (Real == nullptr) return;
    const struct {
        BOOL Answer;
        LONGLONG Value;
    } Cases[] = {
        {TRUE, 0x0123456789ABCDEF}, // every bit of the count passed on
        {TRUE, 0},                  // a count of 0 is a count
        {FALSE, 0},                 // no counter: the caller takes another clock
        {FALSE, 77},
    };
    for (const auto& Case : Cases) {
        CounterAnswer = Case.Answer;
        CounterValue = Case.Value;
        std::int64_t Count = -1;
        bool Ok = OsQueryPerformanceCounter(&Count);
        CHECK(Ok == (Case.Answer != FALSE));
        CHECK(!Ok || Count == Case.Value);
    }
    ReplaceImport("QueryPerformanceCounter", Real);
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
    ImageOfAMovedLayer();
    FailureFilter();
    ReadsBrokenOffByCtrlC();
    CounterThatFails();
    std::printf("%s\n", Failures ? "platform_win32_test: FAILED" : "platform_win32_test: ok");
    return Failures ? 1 : 0;
}
