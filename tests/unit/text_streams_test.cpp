// The console text streams: binding, the buffer's edges, end of input and failed reads.
#include "console/text_streams.h"
#include "platform/platform_fake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void Start(FakeScript Script) {
    FakeBegin(Script);
    ConsoleStart();
}

FakeScript OnDisk() {
    FakeScript Script;
    Script.OutputType = OsFileTypeDisk;
    return Script;
}

TEST(ConsoleOut, StatementThatFillsTheBufferIsWrittenAtOnce) {
    Start(OnDisk());
    for (int I = 0; I < 42; ++I) WriteNumber(I, 3); // 126 bytes
    EXPECT_TRUE(FakeResult().WriteSizes(FakeOutput).empty());
    WriteLineEnd(); // 128
    EXPECT_EQ(FakeResult().WriteSizes(FakeOutput), std::vector<std::uint32_t>{128});
    EXPECT_FALSE(OutputHeld());
}

TEST(ConsoleOut, StatementThatCrossesTheBufferSplitsAtItsEdge) {
    Start(OnDisk());
    for (int I = 0; I < 42; ++I) WriteNumber(7, 3);
    WriteNumber(12345, 5); // 126 + 5: two bytes fill the block, three are held
    EXPECT_EQ(FakeResult().WriteSizes(FakeOutput), std::vector<std::uint32_t>{128});
    EXPECT_EQ(FakeResult().Out.substr(126), "12");
    CloseOutput();
    EXPECT_EQ(FakeResult().Out.substr(128), "345");
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleOut, NumbersInDecimalRightAlignedWhereverTheBufferStands) {
    const std::int32_t Values[] = {0,    5,     9,     10,         19,        99,
                                   100,  101,   1000,  12345,      -1,        -10,
                                   -100, -9999, 65536, 2147483647, INT32_MIN, 1000000000};
    const int Widths[] = {0, 1, 3, 11, 16};
    for (int Before : {0, 100, 117, 120, 126, 127}) { // bytes held before the number
        for (std::int32_t Value : Values) {
            for (int Width : Widths) {
                Start(OnDisk());
                for (int I = 0; I < Before; ++I) WriteText(u"x");
                WriteNumber(Value, Width);
                CloseOutput();
                char Expected[32];
                std::snprintf(Expected, sizeof Expected, "%*d", Width, Value);
                EXPECT_EQ(FakeResult().Out, std::string(Before, 'x') + Expected)
                    << Value << " in " << Width << " after " << Before << " bytes";
            }
        }
    }
}

TEST(ConsoleOut, BindsOnceAndAsksTheFileTypeOnce) {
    Start(OnDisk());
    EXPECT_EQ(FakeResult().Events.size(), 0u); // start-up asks the OS nothing
    WriteText(u"a");
    WriteText(u"b");
    WriteLineEnd();
    EXPECT_EQ(FakeResult().Count(FakeOp::StdHandle), 1);
    EXPECT_EQ(FakeResult().Count(FakeOp::FileType), 1);
}

TEST(ConsoleOut, UnboundOutputTriesAgainAtTheNextStatement) {
    FakeScript Script;
    Script.OutputValid = false;
    Start(Script);
    WriteText(u"abc");
    EXPECT_EQ(TakeIOStatus(), OutputNotBound);
    WriteLineEnd();
    EXPECT_EQ(TakeIOStatus(), OutputNotBound);
    EXPECT_EQ(FakeResult().Count(FakeOp::StdHandle), 2);
    EXPECT_FALSE(OutputHeld());
}

TEST(ConsoleOut, AFailureReplacesThePendingCodeAndASuccessLeavesIt) {
    FakeScript Script;
    Script.OutputType = OsFileTypeChar;
    Script.OutputFaults.At = {{2, 112}};
    Start(Script);
    IOStatus = 7;
    WriteText(u"a");
    EXPECT_EQ(IOStatus, 7);
    WriteText(u"b");
    EXPECT_EQ(IOStatus, 112);
    EXPECT_EQ(FakeResult().Out, "a");
}

TEST(ConsoleOut, TextGoesOutInTheAnsiCodePage) {
    FakeScript Script;
    Script.OutputType = OsFileTypeChar;
    Start(Script);
    WriteText(u"\u010d");
    EXPECT_EQ(FakeResult().Out, "\xc4\x8d");
    EXPECT_EQ(FakeResult().CodePages, std::vector<std::uint32_t>{1250});
}

std::string ReadAll() {
    std::string Bytes;
    for (int Byte; (Byte = ReadByte()) != EndOfInput;) Bytes += static_cast<char>(Byte);
    return Bytes;
}

TEST(ConsoleIn, EndOfInputStaysWithoutReadingAgain) {
    FakeScript Script;
    Script.Input = "ab";
    Start(Script);
    EXPECT_EQ(ReadAll(), "ab");
    EXPECT_TRUE(InputAtEnd());
    EXPECT_EQ(ReadByte(), EndOfInput);
    EXPECT_EQ(ReadByte(), EndOfInput);
    EXPECT_EQ(FakeResult().Count(FakeOp::Read), 2);
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleIn, Byte26IsEndOfInputAndNothingAfterItIsRead) {
    FakeScript Script;
    Script.Input = "ab\x1a"
                   "cd";
    Script.Chunks = {3};
    Start(Script);
    EXPECT_EQ(ReadAll(), "ab");
    EXPECT_EQ(ReadByte(), EndOfInput);
    EXPECT_EQ(FakeResult().Count(FakeOp::Read), 1);
    EXPECT_EQ(InputTaken(), 2u);
}

TEST(ConsoleIn, AFailedReadIsEndOfInputOnlyOnce) {
    FakeScript Script;
    Script.Input = "ab";
    Script.ReadFaults.At = {{1, 1117}};
    Start(Script);
    EXPECT_EQ(ReadByte(), EndOfInput);
    EXPECT_EQ(TakeIOStatus(), 1117);
    EXPECT_TRUE(InputFailing());
    EXPECT_FALSE(InputAtEnd());
    EXPECT_EQ(ReadAll(), "ab");
    EXPECT_FALSE(InputFailing());
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleIn, BrokenPipeIsEndOfInputWithoutStatus) {
    FakeScript Script;
    Script.EndCode = 109;
    Start(Script);
    EXPECT_EQ(ReadByte(), EndOfInput);
    EXPECT_TRUE(InputAtEnd());
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleIn, ReadingNeverWritesOutput) {
    FakeScript Script;
    Script.Input = "12\n";
    Start(Script);
    WriteText(u"held");
    ReadAll();
    EXPECT_EQ(FakeResult().Count(FakeOp::Write), 0);
}

} // namespace
