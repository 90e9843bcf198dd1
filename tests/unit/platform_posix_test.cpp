// The POSIX platform layer on real descriptors: file types, error codes, conversions.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file of process Pid in /proc, as text; empty where it cannot be read.
std::string ProcFile(pid_t Pid, const char* Name) {
    char Path[64];
    std::snprintf(Path, sizeof Path, "/proc/%d/%s", static_cast<int>(Pid), Name);
    std::FILE* File = std::fopen(Path, "r");
    if (File == nullptr) return "";
    char Text[512] = {};
    std::size_t Length = std::fread(Text, 1, sizeof Text - 1, File);
    std::fclose(File);
    return std::string(Text, Length);
}

// Whether process Pid sleeps ('S'): "pid (name) state ...", where the name may hold blanks and
// parentheses and the state follows the last of them.
bool Asleep(pid_t Pid) {
    std::string Stat = ProcFile(Pid, "stat");
    std::size_t NameEnd = Stat.rfind(')');
    return NameEnd != std::string::npos && Stat.compare(NameEnd, 3, ") S") == 0;
}

TEST(PosixPlatform, FileTypes) {
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    int Null = open("/dev/null", O_WRONLY);
    char Name[] = "/tmp/matice-test-XXXXXX";
    int File = mkstemp(Name);
    unlink(Name);
    EXPECT_EQ(OsGetFileType(Pipe[0]), OsFileTypePipe);
    EXPECT_EQ(OsGetFileType(Null), OsFileTypeChar);
    EXPECT_EQ(OsGetFileType(File), OsFileTypeDisk);
    close(File);
    EXPECT_EQ(OsGetFileType(File), OsFileTypeUnknown);
    close(Null);
    close(Pipe[0]);
    close(Pipe[1]);
}

TEST(PosixPlatform, WriteErrorsAsCodes) {
    OsStart();
    std::uint32_t Done = 0;
    int Full = open("/dev/full", O_WRONLY);
    ASSERT_GE(Full, 0);
    EXPECT_FALSE(OsWriteFile(Full, "x", 1, &Done));
    EXPECT_EQ(OsGetLastError(), 112u);
    close(Full);

    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    close(Pipe[0]);
    EXPECT_FALSE(OsWriteFile(Pipe[1], "x", 1, &Done)); // no SIGPIPE: the write fails instead
    EXPECT_EQ(OsGetLastError(), 232u);
    close(Pipe[1]);

    EXPECT_FALSE(OsWriteFile(Pipe[1], "x", 1, &Done));
    EXPECT_EQ(OsGetLastError(), 6u);
}

TEST(PosixPlatform, ReadsWhatThereIsAndNothingAtTheEnd) {
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    ASSERT_EQ(write(Pipe[1], "abc", 3), 3);
    close(Pipe[1]);
    char Buffer[128];
    std::uint32_t Done = 0;
    EXPECT_TRUE(OsReadFile(Pipe[0], Buffer, sizeof Buffer, &Done));
    EXPECT_EQ(std::string(Buffer, Done), "abc");
    EXPECT_TRUE(OsReadFile(Pipe[0], Buffer, sizeof Buffer, &Done));
    EXPECT_EQ(Done, 0u);
    close(Pipe[0]);
}

TEST(PosixPlatform, NonBlockingDescriptorIsWaitedFor) {
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
    pid_t Writer = fork();
    ASSERT_GE(Writer, 0);
    if (Writer == 0) {
        // The bytes come once the reader sleeps in poll (under qemu-user, the emulator's poll
        // for it), as the kernel function it waits in shows: the read before found none. The
        // exit status says 0 when the reader was seen there; 2 when, after 10 s, it sleeps but
        // the kernel does not show where ("0", as also for a moment while it falls asleep); 1
        // when it was never seen there (it spun on "not ready").
        pid_t Reader = getppid();
        int Status = 1;
        for (int Tries = 0; Tries < 10000; ++Tries) {
            bool Slept = Asleep(Reader);
            std::string Channel = Slept ? ProcFile(Reader, "wchan") : "";
            if (Channel.find("poll") != std::string::npos) {
                Status = 0;
                break;
            }
            Status = Slept && (Channel.empty() || Channel == "0") ? 2 : 1;
            const timespec Millisecond{0, 1000000};
            nanosleep(&Millisecond, nullptr);
        }
        (void)!write(Pipe[1], "late", 4);
        _exit(Status);
    }
    char Buffer[128];
    std::uint32_t Done = 0;
    EXPECT_TRUE(OsReadFile(Pipe[0], Buffer, sizeof Buffer, &Done));
    EXPECT_EQ(std::string(Buffer, Done), "late");
    close(Pipe[0]);
    close(Pipe[1]);
    int Status = -1;
    ASSERT_EQ(waitpid(Writer, &Status, 0), Writer);
    ASSERT_TRUE(WIFEXITED(Status));
    if (WEXITSTATUS(Status) == 2) GTEST_SKIP() << "this kernel does not show where a process waits";
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "the reader never waited in poll for the bytes";
}

TEST(PosixPlatform, ClosedStandardHandleIsInvalid) {
    int Saved = dup(0);
    close(0);
    EXPECT_EQ(OsGetStdHandle(OsStdInput), OsInvalidHandle);
    dup2(Saved, 0);
    close(Saved);
    EXPECT_EQ(OsGetStdHandle(OsStdInput), 0);
    EXPECT_EQ(OsGetStdHandle(OsStdError), 2);
}

TEST(PosixPlatform, OnlyThreeStandardHandles) {
    int Extra = dup(2); // an open descriptor 3 or above, which is still no standard handle
    ASSERT_GE(Extra, 3);
    EXPECT_EQ(OsGetStdHandle(OsStdError - 1), OsInvalidHandle);
    EXPECT_EQ(OsGetStdHandle(OsStdInput + 1), OsInvalidHandle);
    close(Extra);
}

TEST(PosixPlatform, TextIsUtf8BothWays) {
    const char16_t Text[] = u"\u010d\U0001F600a";
    char Bytes[16];
    int Count = OsWideCharToMultiByte(OsGetACP(), Text, 4, Bytes, sizeof Bytes);
    EXPECT_EQ(std::string(Bytes, Count), "\xc4\x8d\xf0\x9f\x98\x80"
                                         "a");
    EXPECT_EQ(OsWideCharToMultiByte(OsGetACP(), Text, 4, nullptr, 0), 7);
    EXPECT_EQ(OsWideCharToMultiByte(OsGetACP(), Text, 4, Bytes, 3), 0);
    char16_t Back[8];
    EXPECT_EQ(OsMultiByteToWideChar(OsGetACP(), Bytes, Count, Back, 8), 4);
    EXPECT_EQ(std::u16string(Back, 4), std::u16string(Text, 4));
    // Malformed bytes become U+FFFD, never ASCII.
    EXPECT_EQ(OsMultiByteToWideChar(OsGetACP(), "\xc0\xb5\xff", 3, Back, 8), 3);
    EXPECT_EQ(Back[0], u'\uFFFD');
}

TEST(PosixPlatform, ModuleFileNameIsThisProgram) {
    char16_t Path[4096];
    std::uint32_t Length = OsGetModuleFileName(Path, 4096);
    std::u16string Name(Path, Length);
    EXPECT_EQ(Name.substr(Name.rfind(u'/') + 1), u"platform_posix_tests");

    // A path longer than the room is cut, and always ended by 0.
    char16_t Short[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(OsGetModuleFileName(Short, 4), 3u);
    EXPECT_EQ(std::u16string(Short, 4), Name.substr(0, 3) + u'\0');
    EXPECT_EQ(OsGetModuleFileName(Short, 1), 0u);
    EXPECT_EQ(Short[0], 0);
    Short[0] = u'x';
    EXPECT_EQ(OsGetModuleFileName(Short, 0), 0u);
    EXPECT_EQ(Short[0], u'x');
}

} // namespace
