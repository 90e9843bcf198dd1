// The platform layer on Windows: the standard handles, code pages and clocks of kernel32, with
// error codes passed on as GetLastError gives them. Holds only Win32 code.
#include "platform/platform.h"

#include <windows.h>

// Placed by the linker at the start of the image that holds this code (the program's, or a DLL's
// that the layer is built into); relocated, its address is wherever the loader put that image.
extern "C" IMAGE_DOS_HEADER __ImageBase;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is wchar_t here");
static_assert(sizeof(DWORD) == sizeof(std::uint32_t), "DWORD is 32 bits");
static_assert(sizeof(HANDLE) == sizeof(OsHandle), "a handle fits an OsHandle");

namespace {

// The code of the failure that the program offers to the platform's filter: one of an
// application's own (bit 29 set), with no meaning to the system.
constexpr DWORD ProgramFailureCode = 0xE04D4154;

// A console read that Ctrl+C breaks off succeeds with no bytes and ERROR_OPERATION_ABORTED, while
// Ctrl+C's default action is ending the process. So many of them in a row are no user's doing.
constexpr int MostAbortedReads = 1000;

} // namespace

void OsStart() {} // a Windows process needs nothing more

OsHandle OsGetStdHandle(std::int32_t Which) {
    HANDLE Handle = GetStdHandle(static_cast<DWORD>(Which));
    // A process started without a handle in this place gets NULL.
    if (Handle == nullptr || Handle == INVALID_HANDLE_VALUE) return OsInvalidHandle;
    return reinterpret_cast<OsHandle>(Handle);
}

std::uint32_t OsGetFileType(OsHandle Handle) {
    return GetFileType(reinterpret_cast<HANDLE>(Handle));
}

bool OsReadFile(OsHandle Handle, void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    // A read broken off by Ctrl+C is no end of input: read again, and the process ends meanwhile
    // as Ctrl+C ends it. The code is cleared first, so that a code left from before cannot make a
    // real end of input (no bytes, as after Ctrl+Z Enter) look broken off. Reads broken off
    // without end fail with that code.
    for (int Aborted = 0;; ++Aborted) {
        DWORD Count = 0;
        SetLastError(ERROR_SUCCESS);
        BOOL Ok = ReadFile(reinterpret_cast<HANDLE>(Handle), Buffer, Size, &Count, nullptr);
        bool BrokenOff = Ok && Count == 0 && GetLastError() == ERROR_OPERATION_ABORTED;
        if (BrokenOff && Aborted < MostAbortedReads) continue;
        *Done = Count;
        return Ok && !BrokenOff;
    }
}

bool OsWriteFile(OsHandle Handle, const void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    // A synchronous write returns when it has taken all the bytes.
    DWORD Count = 0;
    BOOL Ok = WriteFile(reinterpret_cast<HANDLE>(Handle), Buffer, Size, &Count, nullptr);
    *Done = Count;
    return Ok != 0;
}

std::uint32_t OsGetLastError() {
    return GetLastError();
}

std::uint32_t OsGetACP() {
    return GetACP();
}

std::uint32_t OsGetOEMCP() {
    return GetOEMCP();
}

int OsWideCharToMultiByte(std::uint32_t CodePage, const char16_t* Text, int Length, char* Bytes,
                          int Capacity) {
    if (Bytes == nullptr) Capacity = 0;
    return WideCharToMultiByte(CodePage, 0, reinterpret_cast<const wchar_t*>(Text), Length, Bytes,
                               Capacity, nullptr, nullptr);
}

int OsMultiByteToWideChar(std::uint32_t CodePage, const char* Bytes, int Length, char16_t* Text,
                          int Capacity) {
    if (Text == nullptr) Capacity = 0;
    return MultiByteToWideChar(CodePage, 0, Bytes, Length, reinterpret_cast<wchar_t*>(Text),
                               Capacity);
}

bool OsQueryPerformanceCounter(std::int64_t* Count) {
    LARGE_INTEGER Value;
    if (!QueryPerformanceCounter(&Value)) return false;
    *Count = Value.QuadPart;
    return true;
}

std::uint32_t OsGetTickCount() {
    return GetTickCount();
}

std::uint32_t OsGetModuleFileName(char16_t* Path, std::uint32_t Capacity) {
    if (Capacity == 0) return 0;
    // A path that does not fit comes back cut, and on older systems without its ending 0.
    DWORD Length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(Path), Capacity);
    if (Length >= Capacity) Length = Capacity - 1;
    Path[Length] = 0;
    return Length;
}

bool OsIsPathSeparator(char16_t Char) {
    return Char == u'\\';
}

std::uintptr_t OsImageBase() {
    return reinterpret_cast<std::uintptr_t>(&__ImageBase);
}

bool OsUnhandledFailureFilter() {
    // The failure goes to the top-level filter that the process has set, if any: the part of
    // UnhandledExceptionFilter that belongs to the process. The rest of that function, the fault
    // dialog and the debugger that the system starts for a crashed program, is not called, since
    // a run that fails must end with its report and status 1 without waiting for anyone; error
    // modes do not keep every system from starting the debugger there.
    LPTOP_LEVEL_EXCEPTION_FILTER Filter = SetUnhandledExceptionFilter(nullptr);
    SetUnhandledExceptionFilter(Filter);
    if (Filter == nullptr) return true;

    EXCEPTION_RECORD Record{};
    Record.ExceptionCode = ProgramFailureCode;
    Record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    Record.ExceptionAddress = __builtin_return_address(0);
    CONTEXT Context{};
    RtlCaptureContext(&Context);
    EXCEPTION_POINTERS Failure{&Record, &Context};
    // EXCEPTION_EXECUTE_HANDLER: the filter has dealt with the failure and the process ends.
    // Anything else asks for the usual handling, which is the program's report.
    return Filter(&Failure) != EXCEPTION_EXECUTE_HANDLER;
}

void OsExitProcess(std::uint32_t Status) {
    ExitProcess(Status);
}
