// The POSIX platform layer on real descriptors: file types, error codes, conversions.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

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
    if (fork() == 0) {
        usleep(50000);
        (void)!write(Pipe[1], "late", 4);
        _exit(0);
    }
    char Buffer[128];
    std::uint32_t Done = 0;
    EXPECT_TRUE(OsReadFile(Pipe[0], Buffer, sizeof Buffer, &Done));
    EXPECT_EQ(std::string(Buffer, Done), "late");
    close(Pipe[0]);
    close(Pipe[1]);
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
