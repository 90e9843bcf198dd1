// The platform layer on POSIX systems: descriptors 0, 1 and 2, UTF-8 text, errno told as the
// error codes the program knows. Holds only POSIX code.
#include "platform/error_codes.h"
#include "platform/platform.h"
#include "platform/utf8.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" char* program_invocation_name; // NOLINT: set by the C library
// The linker's name for the start of the program's image.
extern "C" const char __ehdr_start[] __attribute__((weak)); // NOLINT: a name the linker gives

namespace {

std::uint32_t LastError;

bool Fail() {
    LastError = ErrorCodeOf(errno);
    return false;
}

// A descriptor in non-blocking mode answers EAGAIN; wait until it is ready. False, with the code
// in LastError, when the wait fails or ends with nothing ready: trying the call again would then
// only meet EAGAIN again, and again.
bool AwaitReady(int Fd, short Events, std::uint32_t NotReady) {
    pollfd P{Fd, Events, 0};
    for (;;) {
        int Ready = poll(&P, 1, -1);
        if (Ready > 0) return true;
        if (Ready == 0) {
            LastError = NotReady; // no time limit was set, so nothing should end the wait early
            return false;
        }
        if (errno != EINTR) return Fail();
    }
}

// A program linked statically relocates itself at start; the C library's start-up may then leave
// the part of the image that is read-only after relocation (RELRO: the init and fini arrays, the
// dynamic section) writable. Make it read-only, as the dynamic loader does for a dynamic program.
void ProtectRelocated() {
    // cppcheck-suppress knownConditionTrueFalse ; a weak name: null where the linker gives none
    if (__ehdr_start == nullptr) return;
    const auto* Header = reinterpret_cast<const ElfW(Ehdr)*>(__ehdr_start);
    const auto* Segments = reinterpret_cast<const ElfW(Phdr)*>(__ehdr_start + Header->e_phoff);
    const char* Image = __ehdr_start; // where the image's address 0 is mapped
    const ElfW(Phdr)* Relro = nullptr;
    for (int I = 0; I < Header->e_phnum; ++I) {
        const ElfW(Phdr)& Segment = Segments[I];
        if (Segment.p_type == PT_INTERP) return; // the dynamic loader has done it
        if (Segment.p_type == PT_LOAD && Segment.p_offset == 0)
            Image = __ehdr_start - Segment.p_vaddr;
        if (Segment.p_type == PT_GNU_RELRO) Relro = &Segment;
    }
    std::uintptr_t Page = getauxval(AT_PAGESZ);
    if (Relro == nullptr || Page == 0) return;
    // Whole pages only: from the page of its start up to the page of its end, which the linker
    // aligns to a page.
    const char* Start = Image + Relro->p_vaddr;
    const char* End = Start + Relro->p_memsz;
    Start -= reinterpret_cast<std::uintptr_t>(Start) % Page;
    End -= reinterpret_cast<std::uintptr_t>(End) % Page;
    if (End > Start)
        (void)mprotect(const_cast<char*>(Start), static_cast<std::size_t>(End - Start), PROT_READ);
}

} // namespace

void OsStart() {
    ProtectRelocated();
    // A write to a pipe nobody reads, or past the file size limit, fails with an error code
    // instead of ending the process. Ignoring these two cannot fail.
    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);
}

OsHandle OsGetStdHandle(std::int32_t Which) {
    int Fd = OsStdInput - Which; // -10, -11, -12 are 0, 1, 2
    if (Fd < 0 || Fd > 2 || fcntl(Fd, F_GETFD) < 0) return OsInvalidHandle;
    return Fd;
}

std::uint32_t OsGetFileType(OsHandle Handle) {
    struct stat S;
    if (fstat(static_cast<int>(Handle), &S) < 0) return OsFileTypeUnknown;
    if (S_ISCHR(S.st_mode)) return OsFileTypeChar;
    if (S_ISFIFO(S.st_mode) || S_ISSOCK(S.st_mode)) return OsFileTypePipe;
    return OsFileTypeDisk;
}

bool OsReadFile(OsHandle Handle, void* Buffer, std::uint32_t Size, std::uint32_t* Done) {
    int Fd = static_cast<int>(Handle);
    for (;;) {
        ssize_t N = read(Fd, Buffer, Size);
        if (N >= 0) {
            *Done = static_cast<std::uint32_t>(N);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!AwaitReady(Fd, POLLIN, ReadFault)) break;
        } else if (errno != EINTR) {
            Fail();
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
        ssize_t N = write(Fd, Next, Left);
        if (N > 0) {
            Next += N;
            Left -= static_cast<std::uint32_t>(N);
        } else if (N == 0) {
            LastError = WriteFault; // taking no byte of a non-empty buffer is no progress
            break;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!AwaitReady(Fd, POLLOUT, WriteFault)) break;
        } else if (errno != EINTR) {
            Fail();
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
    timespec T;
    if (clock_gettime(CLOCK_MONOTONIC, &T) != 0) return false;
    *Count = static_cast<std::int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec;
    return true;
}

std::uint32_t OsGetTickCount() {
    timespec T{};
    clock_gettime(CLOCK_MONOTONIC, &T);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(T.tv_sec) * 1000 +
                                      static_cast<std::uint64_t>(T.tv_nsec) / 1000000);
}

namespace {

// The kernel names the file of a running program that has since been removed, or replaced by
// another (as a package upgrade does), as its path followed by this mark.
constexpr char RemovedMark[] = " (deleted)";

// The length of the path in Bytes without the mark, when the mark is the kernel's and not the
// end of the file's real name: no file of the whole name is the program. Bytes has room after N.
ssize_t WithoutRemovedMark(char* Bytes, ssize_t N) {
    constexpr ssize_t MarkLength = sizeof RemovedMark - 1;
    if (N <= MarkLength || std::memcmp(Bytes + N - MarkLength, RemovedMark, MarkLength) != 0)
        return N;
    Bytes[N] = 0;
    struct stat Program, Named;
    bool Same = stat("/proc/self/exe", &Program) == 0 && stat(Bytes, &Named) == 0 &&
                Program.st_dev == Named.st_dev && Program.st_ino == Named.st_ino;
    return Same ? N : N - MarkLength;
}

} // namespace

std::uint32_t OsGetModuleFileName(char16_t* Path, std::uint32_t Capacity) {
    char Bytes[4096];
    ssize_t N = readlink("/proc/self/exe", Bytes, sizeof Bytes);
    if (N > 0 && N < static_cast<ssize_t>(sizeof Bytes)) N = WithoutRemovedMark(Bytes, N);
    if (N <= 0 || N == static_cast<ssize_t>(sizeof Bytes)) {
        const char* Name = program_invocation_name;
        N = 0;
        if (Name != nullptr)
            for (; N < static_cast<ssize_t>(sizeof Bytes) && Name[N] != 0; ++N) Bytes[N] = Name[N];
    }
    return Utf8PathToUtf16(Bytes, static_cast<int>(N), Path, Capacity);
}

bool OsIsPathSeparator(char16_t Char) {
    return Char == u'/';
}

std::uintptr_t OsImageBase() {
    return reinterpret_cast<std::uintptr_t>(__ehdr_start);
}

bool OsUnhandledFailureFilter() {
    return true;
} // no such filter here: the program reports

void OsExitProcess(std::uint32_t Status) {
    _exit(static_cast<int>(Status));
}
