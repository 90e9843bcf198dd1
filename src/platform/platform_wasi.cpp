// The platform layer on WebAssembly for WASI preview 1: descriptors 0, 1 and 2 as the host gives
// them, UTF-8 text, the monotonic clock. Calls the host's imports directly; holds only WASI code.
#include "platform/error_codes.h"
#include "platform/platform.h"
#include "platform/utf8.h"

#include <cstddef>

namespace {

// The host's calls that the program makes, declared as the host exports them. Each returns 0 or
// an errno (the C library numbers errno as WASI does).
#define MATICE_WASI_IMPORT(Name)                                                                   \
    __attribute__((import_module("wasi_snapshot_preview1"), import_name(#Name)))

struct TIoVector {
    const void* Bytes;
    std::uint32_t Size;
};

struct TFdStat {
    std::uint8_t FileType;
    std::uint16_t Flags;
    std::uint64_t RightsBase;
    std::uint64_t RightsInheriting;
};

// A wait for one descriptor to become readable or writable.
struct TSubscription {
    std::uint64_t UserData;
    std::uint8_t Kind;
    char KindPadding[7];
    std::uint32_t Fd;
    char Rest[28];
};
static_assert(sizeof(TSubscription) == 48 && offsetof(TSubscription, Fd) == 16,
              "a subscription as the host reads it");

struct TEvent {
    std::uint64_t UserData;
    std::uint16_t Error;
    std::uint8_t Kind;
    std::uint64_t Bytes;
    std::uint16_t Flags;
};
static_assert(sizeof(TEvent) == 32, "an event as the host writes it");

extern "C" {
MATICE_WASI_IMPORT(fd_fdstat_get) int WasiFdStat(int Fd, TFdStat* Stat);
MATICE_WASI_IMPORT(fd_read)
int WasiRead(int Fd, const TIoVector* Vectors, int Count, std::uint32_t* Done);
MATICE_WASI_IMPORT(fd_write)
int WasiWrite(int Fd, const TIoVector* Vectors, int Count, std::uint32_t* Done);
MATICE_WASI_IMPORT(poll_oneoff)
int WasiPoll(const TSubscription* In, TEvent* Out, int Count, std::uint32_t* Happened);
MATICE_WASI_IMPORT(clock_time_get)
int WasiClockTime(std::uint32_t Clock, std::uint64_t Precision, std::uint64_t* Time);
MATICE_WASI_IMPORT(args_sizes_get) int WasiArgsSizes(std::uint32_t* Count, std::uint32_t* Bytes);
MATICE_WASI_IMPORT(args_get) int WasiArgs(char** Args, char* Bytes);
[[noreturn]] MATICE_WASI_IMPORT(proc_exit) void WasiExit(std::uint32_t Status);
}

constexpr std::uint8_t FileTypeCharacterDevice = 2;
constexpr std::uint8_t EventFdRead = 1;
constexpr std::uint8_t EventFdWrite = 2;
constexpr std::uint32_t ClockMonotonic = 1;

std::uint32_t LastError;

bool Fail(int Errno) {
    LastError = ErrorCodeOf(Errno);
    return false;
}

// A descriptor that answers "again" is waited for until it is ready. False, with the code in
// LastError, when the wait fails or ends with nothing ready.
bool AwaitReady(int Fd, std::uint8_t Kind, std::uint32_t NotReady) {
    TSubscription Wait{};
    Wait.Kind = Kind;
    Wait.Fd = static_cast<std::uint32_t>(Fd);
    for (;;) {
        TEvent Event{};
        std::uint32_t Happened = 0;
        int Errno = WasiPoll(&Wait, &Event, 1, &Happened);
        if (Errno == EINTR) continue;
        if (Errno != 0) return Fail(Errno);
        if (Happened == 0) {
            LastError = NotReady; // no time limit was set, so nothing should end the wait early
            return false;
        }
        return Event.Error == 0 || Fail(Event.Error);
    }
}

std::uint64_t MonotonicNanoseconds() {
    std::uint64_t Time = 0;
    return WasiClockTime(ClockMonotonic, 1, &Time) == 0 ? Time : 0;
}

} // namespace

void OsStart() {}

OsHandle OsGetStdHandle(std::int32_t Which) {
    int Fd = OsStdInput - Which; // -10, -11, -12 are 0, 1, 2
    TFdStat Stat;
    if (Fd < 0 || Fd > 2 || WasiFdStat(Fd, &Stat) != 0) return OsInvalidHandle;
    return Fd;
}

// A terminal is a character device to the host; a file, a pipe or a socket is not.
std::uint32_t OsGetFileType(OsHandle Handle) {
    TFdStat Stat;
    if (WasiFdStat(static_cast<int>(Handle), &Stat) != 0) return OsFileTypeUnknown;
    return Stat.FileType == FileTypeCharacterDevice ? OsFileTypeChar : OsFileTypeDisk;
}

bool OsReadFile(OsHandle Handle, void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    int Fd = static_cast<int>(Handle);
    TIoVector Vector{Buffer, Size};
    for (;;) {
        std::uint32_t Read = 0;
        int Errno = WasiRead(Fd, &Vector, 1, &Read);
        if (Errno == 0) {
            *Done = Read;
            return true;
        }
        if (Errno == EAGAIN) {
            if (!AwaitReady(Fd, EventFdRead, ReadFault)) break;
        } else if (Errno != EINTR) {
            Fail(Errno);
            break;
        }
    }
    *Done = 0;
    return false;
}

bool OsWriteFile(OsHandle Handle, const void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    int Fd = static_cast<int>(Handle);
    const char* Next = static_cast<const char*>(Buffer);
    std::uint32_t Left = Size;
    while (Left > 0) {
        TIoVector Vector{Next, Left};
        std::uint32_t Written = 0;
        int Errno = WasiWrite(Fd, &Vector, 1, &Written);
        if (Errno == 0 && Written > 0) {
            Next += Written;
            Left -= Written;
        } else if (Errno == 0) {
            LastError = WriteFault; // taking no byte of a non-empty buffer is no progress
            break;
        } else if (Errno == EAGAIN) {
            if (!AwaitReady(Fd, EventFdWrite, WriteFault)) break;
        } else if (Errno != EINTR) {
            Fail(Errno);
            break;
        }
    }
    *Done = Size - Left;
    return Left == 0;
}

std::uint32_t OsGetLastError() {
    return LastError;
}

bool OsQueryPerformanceCounter(std::int64_t* Count) {
    std::uint64_t Time = 0;
    if (WasiClockTime(ClockMonotonic, 1, &Time) != 0) return false;
    *Count = static_cast<std::int64_t>(Time);
    return true;
}

std::uint32_t OsGetTickCount() {
    return static_cast<std::uint32_t>(MonotonicNanoseconds() / 1000000);
}

// The program's name is its first argument, as the host gives it; none when the arguments do not
// fit here.
std::uint32_t OsGetModuleFileName(char16_t* Path, std::uint32_t Capacity) {
    static char* Args[64];
    static char Bytes[4096];
    std::uint32_t Count = 0, Size = 0;
    int Length = 0;
    if (WasiArgsSizes(&Count, &Size) == 0 && Count >= 1 && Count <= sizeof Args / sizeof Args[0] &&
        Size <= sizeof Bytes && WasiArgs(Args, Bytes) == 0)
        while (Args[0][Length] != 0) ++Length;
    return Utf8PathToUtf16(Args[0], Length, Path, Capacity);
}

// A host on Windows may name the module with either separator.
bool OsIsPathSeparator(char16_t Char) {
    return Char == u'/' || Char == u'\\';
}

// A statement's position is told from the source here (see IOCheck), not from the code.
std::uintptr_t OsImageBase() {
    return 0;
}

bool OsUnhandledFailureFilter() {
    return true;
} // no such filter here: the program reports

void OsExitProcess(std::uint32_t Status) {
    WasiExit(Status);
}
