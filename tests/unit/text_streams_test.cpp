// The console text streams: binding, the buffer's edges, end of input and failed reads.
#include "console/text_streams.h"
#include "platform/platform_fake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// The room that a checked copy into each stream's buffer sees past a point in it: the bound that
// the C library's fortified copies take from the compiler.
struct TStreamBounds {
    // Mode 0 asks for the most bytes that can remain from that point to the end of the object, and
    // gives the largest std::size_t when the compiler cannot tell.
    static std::size_t Output(std::uint32_t At) {
        return __builtin_dynamic_object_size(TOutputStream::State.Buffer + At, 0);
    }
    static std::size_t Input(std::uint32_t At) {
        return __builtin_dynamic_object_size(TInputStream::State.Buffer + At, 0);
    }
};

namespace {

// The script must be in place before ConsoleStart. Some tests call this many times in one body and
// compare the whole output, so each call has to begin with an empty record and empty buffers.
void Start(FakeScript Script) {
    FakeBegin(Script);
    ConsoleStart();
}

// On a disk file the stream holds bytes until 128 have gathered; on a character device each
// statement goes out at once, which would hide the buffer's edges.
FakeScript OnDisk() {
    FakeScript Script;
    Script.OutputType = OsFileTypeDisk;
    return Script;
}

TEST(ConsoleOut, StatementThatFillsTheBufferIsWrittenAtOnce) {
    Start(OnDisk());
    for (int I = 0; I < 42; ++I) TOutputStream::WriteNumber(I, 3); // 126 bytes
    EXPECT_TRUE(FakeResult().WriteSizes(FakeOutput).empty());
    TOutputStream::WriteLineEnd(); // 128
    EXPECT_EQ(FakeResult().WriteSizes(FakeOutput), std::vector<std::uint32_t>{128});
    EXPECT_FALSE(TOutputStream::HoldsBytes());
}

TEST(ConsoleOut, StatementThatCrossesTheBufferSplitsAtItsEdge) {
    Start(OnDisk());
    for (int I = 0; I < 42; ++I) TOutputStream::WriteNumber(7, 3);
    // The block goes out during this call, before Close: 131 bytes make one write of 128 and leave
    // "345" behind.
    TOutputStream::WriteNumber(12345, 5); // 126 + 5: two bytes fill the block, three are held
    EXPECT_EQ(FakeResult().WriteSizes(FakeOutput), std::vector<std::uint32_t>{128});
    EXPECT_EQ(FakeResult().Out.substr(126), "12");
    TOutputStream::Close();
    EXPECT_EQ(FakeResult().Out.substr(128), "345");
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleOut, NumbersInDecimalRightAlignedWhereverTheBufferStands) {
    const std::int32_t Values[] = {0,    5,     9,     10,         19,        99,
                                   100,  101,   1000,  12345,      -1,        -10,
                                   -100, -9999, 65536, 2147483647, INT32_MIN, 1000000000};
    // Widths 0 and 1 are below the length of most values: a number wider than its field is written
    // whole, so -10 in width 1 stays "-10", while 5 in width 3 gets two blanks.
    const int Widths[] = {0, 1, 3, 11, 16};
    // INT32_MIN takes 11 characters, so after 117 bytes it ends exactly at 128, and after 120, 126
    // or 127 it crosses the edge at different digits.
    for (int Before : {0, 100, 117, 120, 126, 127}) { // bytes held before the number
        for (std::int32_t Value : Values) {
            for (int Width : Widths) {
                Start(OnDisk());
                for (int I = 0; I < Before; ++I) TOutputStream::WriteText(u"x");
                TOutputStream::WriteNumber(Value, Width);
                TOutputStream::Close();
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
    TOutputStream::WriteText(u"a");
    TOutputStream::WriteText(u"b");
    TOutputStream::WriteLineEnd();
    EXPECT_EQ(FakeResult().Count(FakeOp::StdHandle), 1);
    EXPECT_EQ(FakeResult().Count(FakeOp::FileType), 1);
}

TEST(ConsoleOut, UnboundOutputTriesAgainAtTheNextStatement) {
    FakeScript Script;
    Script.OutputValid = false;
    Start(Script);
    TOutputStream::WriteText(u"abc");
    EXPECT_EQ(TakeIOStatus(), OutputNotBound);
    TOutputStream::WriteLineEnd();
    EXPECT_EQ(TakeIOStatus(), OutputNotBound);
    // Two statements, two requests for the handle: a failed binding is not remembered, and the
    // text of the failed statement is dropped rather than kept for later.
    EXPECT_EQ(FakeResult().Count(FakeOp::StdHandle), 2);
    EXPECT_FALSE(TOutputStream::HoldsBytes());
}

TEST(ConsoleOut, AFailureReplacesThePendingCodeAndASuccessLeavesIt) {
    FakeScript Script;
    Script.OutputType = OsFileTypeChar;
    // The second write fails with code 112. On a character device each statement is a write of its
    // own, so "a" succeeds and "b" meets the fault.
    Script.OutputFaults.At = {{2, 112}};
    Start(Script);
    IOStatus = 7;
    TOutputStream::WriteText(u"a");
    EXPECT_EQ(IOStatus, 7);
    TOutputStream::WriteText(u"b");
    EXPECT_EQ(IOStatus, 112);
    EXPECT_EQ(FakeResult().Out, "a");
}

TEST(ConsoleOut, TextGoesOutInTheAnsiCodePage) {
    FakeScript Script;
    Script.OutputType = OsFileTypeChar;
    Start(Script);
    TOutputStream::WriteText(u"\u010d");
    // The fake notes the code page asked for but converts to UTF-8: U+010D comes out as two bytes,
    // where 1250 itself has one.
    EXPECT_EQ(FakeResult().Out, "\xc4\x8d");
    EXPECT_EQ(FakeResult().CodePages, std::vector<std::uint32_t>{1250});
}

// Stops at the first EndOfInput, which a failed read gives as well, so callers check AtEnd,
// Failing or IOStatus to tell the two apart.
std::string ReadAll() {
    std::string Bytes;
    for (int Byte; (Byte = TInputStream::ReadByte()) != EndOfInput;)
        Bytes += static_cast<char>(Byte);
    return Bytes;
}

TEST(ConsoleIn, EndOfInputStaysWithoutReadingAgain) {
    FakeScript Script;
    Script.Input = "ab";
    Start(Script);
    EXPECT_EQ(ReadAll(), "ab");
    EXPECT_TRUE(TInputStream::AtEnd());
    EXPECT_EQ(TInputStream::ReadByte(), EndOfInput);
    EXPECT_EQ(TInputStream::ReadByte(), EndOfInput);
    // One read brought "ab" and the second brought nothing; the two calls after that were answered
    // from the remembered end.
    EXPECT_EQ(FakeResult().Count(FakeOp::Read), 2);
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleIn, Byte26IsEndOfInputAndNothingAfterItIsRead) {
    FakeScript Script;
    // The literal is split because a hex escape takes every hex digit that follows, and "c" and
    // "d" are such digits.
    Script.Input = "ab\x1a"
                   "cd";
    // The first read ends right after byte 26, so reading on past it would need a second read and
    // show in the count below.
    Script.Chunks = {3};
    Start(Script);
    EXPECT_EQ(ReadAll(), "ab");
    EXPECT_EQ(TInputStream::ReadByte(), EndOfInput);
    EXPECT_EQ(FakeResult().Count(FakeOp::Read), 1);
    // Byte 26 itself is not counted as taken.
    EXPECT_EQ(TInputStream::Taken(), 2u);
}

TEST(ConsoleIn, AFailedReadIsEndOfInputOnlyOnce) {
    FakeScript Script;
    Script.Input = "ab";
    // Only the first read fails. The next ReadByte asks again, gets "ab" and clears the failing
    // state.
    Script.ReadFaults.At = {{1, 1117}};
    Start(Script);
    EXPECT_EQ(TInputStream::ReadByte(), EndOfInput);
    EXPECT_EQ(TakeIOStatus(), 1117);
    EXPECT_TRUE(TInputStream::Failing());
    EXPECT_FALSE(TInputStream::AtEnd());
    EXPECT_EQ(ReadAll(), "ab");
    EXPECT_FALSE(TInputStream::Failing());
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleIn, BrokenPipeIsEndOfInputWithoutStatus) {
    FakeScript Script;
    // Code 109 is the exception among failed reads: unlike 1117 above, it ends the input for good
    // and leaves no status.
    Script.EndCode = 109;
    Start(Script);
    EXPECT_EQ(TInputStream::ReadByte(), EndOfInput);
    EXPECT_TRUE(TInputStream::AtEnd());
    EXPECT_EQ(IOStatus, 0);
}

TEST(ConsoleIn, ReadingNeverWritesOutput) {
    FakeScript Script;
    Script.Input = "12\n";
    Start(Script);
    TOutputStream::WriteText(u"held");
    ReadAll();
    EXPECT_EQ(FakeResult().Count(FakeOp::Write), 0);
}

TEST(ConsoleBuffers, CheckedCopiesStopAtTheBuffersOwnEnd) {
    // Past the buffer lie the stream's handle, counts and text cache: an overrun must be caught
    // at the buffer's end, not at the end of the whole state.
    volatile std::uint32_t Zero = 0; // a point known only at run time, as the bytes held are
    // The largest std::size_t is the builtin's answer for an unknown size, and comparing it with
    // the real bounds would fail without any fault in the streams.
    if (TStreamBounds::Output(Zero) == static_cast<std::size_t>(-1))
        GTEST_SKIP() << "the compiler tracks no object sizes in this build (no optimisation)";
    for (std::uint32_t At : {0u, 1u, 100u, 127u}) {
        // The output buffer has NumberRoom bytes beyond the block and the input buffer has none:
        // at 127 of 128, output may still take NumberRoom + 1 bytes, input just one.
        EXPECT_EQ(TStreamBounds::Output(Zero + At), StreamBufferSize + NumberRoom - At) << At;
        EXPECT_EQ(TStreamBounds::Input(Zero + At), StreamBufferSize - At) << At;
    }
}

} // namespace
