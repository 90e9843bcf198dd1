// Whole runs over the fake platform: the dialogue byte for byte, the final wait, the normal end
// and every way in which a run ends through the failure report.
#include "dialogue/driver.h"
#include "support/fake_run.h"
#include "support/printout.h"
#include "support/same_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string Prompts = RowPrompt + ColPrompt;
// The 2 x 3 printout of a run whose counter reads 0, as the fake's does unless told otherwise.
const std::string TwoByThree = PrintoutFor(0, 2, 3);

TEST(Driver, TypicalDialogueByteForByte) {
    // A counter reading of 0 seeds the generator with 0.
    // The first output type that fails ends the test: one cause, one failure.
    for (std::uint32_t Type : {OsFileTypeChar, OsFileTypePipe, OsFileTypeDisk}) {
        SCOPED_TRACE("output file type " + std::to_string(Type));
        FakeRecord R = RunOnFake(ScriptWithInput("2\n3\n\n", Type));
        ASSERT_EQ(R.ExitStatus, 0);
        ASSERT_PRED_FORMAT2(SameBytes, R.Out, Prompts + TwoByThree);
        ASSERT_EQ(R.Err, "");
    }
}

TEST(Driver, ThreeByFourPrintsWhatTheGeneratorDraws) {
    FakeScript Script = ScriptWithInput("3\n4\n\n");
    Script.Counter = 0x123456789abcdef0; // only the low 32 bits seed
    FakeRecord R = RunOnFake(Script);
    EXPECT_PRED_FORMAT2(SameBytes, R.Out, Prompts + PrintoutFor(0x9abcdef0, 3, 4));
}

TEST(Driver, OnAConsoleEveryStatementIsWrittenAtOnce) {
    FakeRecord R = RunOnFake(ScriptWithInput("2\n3\n\n", OsFileTypeChar));
    // Two prompts, the heading, six cells and two line ends.
    std::uint32_t Rows = RowPrompt.size(), Cols = ColPrompt.size(), Heading = PrintedHeading.size(),
                  Cell = PrintedCellWidth, LineEnd = PrintedLineEnd.size();
    std::vector<std::uint32_t> Expected = {Rows,    Cols, Heading, Cell, Cell,   Cell,
                                           LineEnd, Cell, Cell,    Cell, LineEnd};
    EXPECT_EQ(R.WriteSizes(FakeOutput), Expected);
    // Each prompt is out before the read that waits for its answer.
    ASSERT_GE(R.Events.size(), 3u);
    std::vector<FakeOp> Ops;
    for (const FakeEvent& E : R.Events)
        if (E.Op == FakeOp::Read || (E.Op == FakeOp::Write && E.Handle == FakeOutput))
            Ops.push_back(E.Op);
    EXPECT_EQ(Ops[0], FakeOp::Write);
    EXPECT_EQ(Ops[1], FakeOp::Read);
}

TEST(Driver, OnAFileOrPipeOutputGoesIn128ByteBlocks) {
    for (std::uint32_t Type : {OsFileTypeDisk, OsFileTypePipe}) {
        FakeRecord R = RunOnFake(ScriptWithInput("99\n99\n\n", Type));
        EXPECT_EQ(R.ExitStatus, 0);
        std::size_t Total = Prompts.size() + PrintoutSize(99, 99);
        ASSERT_EQ(R.Out.size(), Total);
        std::vector<std::uint32_t> Sizes = R.WriteSizes(FakeOutput);
        ASSERT_EQ(Sizes.size(), (Total + 127) / 128);
        for (std::size_t I = 0; I + 1 < Sizes.size(); ++I) EXPECT_EQ(Sizes[I], 128u);
        EXPECT_EQ(Sizes.back(), Total % 128);
        EXPECT_EQ(R.Count(FakeOp::FileType), 1);
    }
}

TEST(Driver, EachRunStartsFromTheStateOfANewProcess) {
    // Whatever the run before left: the largest fill, a count rejected out of range, output held
    // and a failure pending when the report ended it.
    FakeScript Failing = ScriptWithInput("99\n99\n\n", OsFileTypeDisk);
    Failing.OutputFaults.At = {{80, 112}};
    const FakeScript Before[] = {ScriptWithInput("99\n99\n\n"), ScriptWithInput("7\n500"), Failing};
    for (const FakeScript& Script : Before) {
        RunOnFake(Script);
        FakeRecord R = RunOnFake(ScriptWithInput(""));
        EXPECT_EQ(R.Out, RowPrompt);
        EXPECT_EQ(MaskPosition(R.Err), ReportOf("Read beyond end of file."));
        EXPECT_EQ(RowCount, 0);
        EXPECT_EQ(ColCount, 0);
        EXPECT_EQ(GeneratorSeed, 0u);
        int NonZero = 0;
        for (const auto& Row : Matrix)
            for (std::int32_t Cell : Row) NonZero += Cell != 0;
        EXPECT_EQ(NonZero, 0);
    }
}

TEST(Driver, ReadsAskForAtMost128Bytes) {
    std::string Input;
    for (int I = 0; I < 300; ++I) Input += "no\n";
    FakeRecord R = RunOnFake(ScriptWithInput(Input + "5\n6\n\n"));
    EXPECT_EQ(RowCount, 5);
    for (std::uint32_t Size : R.ReadSizes()) EXPECT_EQ(Size, 128u);
    EXPECT_EQ(R.ReadSizes().size(), (Input.size() + 6 + 127) / 128);
}

struct WaitCase {
    const char* Name;
    std::string Input;
};

// The final wait ends at the next line end or at the end of input, and reads nothing beyond.
const WaitCase WaitCases[] = {
    {"an empty line", "2\n3\n\n"},
    {"end of input after the counts", "2\n3\n"},
    {"the last line has no line end", "2\n3"},
    {"the line of the wait holds text", "2\n3\ntext that is thrown away\n"},
    {"a lone CR does not end the wait", "2\n3\nab\rcd\n"},
    {"a byte 26 in the line", "2\n3\nab\x1a"},
};

TEST(Driver, FinalWaitEndsTheRunWithStatus0) {
    for (const WaitCase& Case : WaitCases) {
        // The first row that fails ends the test: one cause, one failure.
        SCOPED_TRACE(Case.Name);
        FakeRecord R = RunOnFake(ScriptWithInput(Case.Input));
        ASSERT_EQ(R.ExitStatus, 0);
        ASSERT_EQ(R.Err, "");
        ASSERT_PRED_FORMAT2(SameBytes, R.Out, Prompts + TwoByThree);
    }
}

TEST(Driver, LinesAfterTheWaitAreNeverRead) {
    // Typed line by line: the wait takes the third line, and nothing after it is asked for.
    FakeScript Script = ScriptWithInput("2\n3\nx\r\nmore\nand more\n", OsFileTypeChar);
    Script.Chunks = {2, 2, 3, 5, 9};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(R.Count(FakeOp::Read), 3);
}

TEST(Driver, LoneCrInTheWaitDoesNotEndIt) {
    FakeScript Script = ScriptWithInput("2\n3\n\r\rx\n", OsFileTypeChar);
    Script.Chunks = {2, 2, 1, 1, 1, 1};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(R.Count(FakeOp::Read), 6);
}

TEST(Driver, OutputHeldOnAPipeArrivesAtTheNormalEnd) {
    FakeRecord R = RunOnFake(ScriptWithInput("2\n3\n\n"));
    std::uint32_t Whole = Prompts.size() + PrintoutSize(2, 3);
    EXPECT_EQ(R.WriteSizes(FakeOutput), std::vector<std::uint32_t>{Whole});
    // The one write comes after the wait's read: nothing was written out before the end.
    EXPECT_EQ(R.Events[R.Events.size() - 2].Op, FakeOp::Write);
}

TEST(Driver, StandardOutputThatCannotBeBoundReports105) {
    FakeScript Invalid = ScriptWithInput("2\n3\n\n");
    Invalid.OutputValid = false;
    FakeScript Unknown = ScriptWithInput("2\n3\n\n", OsFileTypeUnknown);
    for (const FakeScript& Script : {Invalid, Unknown}) {
        FakeRecord R = RunOnFake(Script);
        EXPECT_EQ(R.ExitStatus, 1);
        EXPECT_EQ(R.Out, "");
        EXPECT_EQ(R.Count(FakeOp::Read), 0);
        EXPECT_EQ(R.Count(FakeOp::Write), 2); // the report and its CR LF
        EXPECT_EQ(MaskPosition(R.Err), ReportOf("I/O error 105."));
    }
}

TEST(Driver, FailedPromptOnAConsoleReportsTheWriteCode) {
    FakeScript Script = ScriptWithInput("2\n3\n\n", OsFileTypeChar);
    Script.OutputFaults.At = {{2, 5}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Out, RowPrompt);
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("File access denied."));
    EXPECT_EQ(R.Count(FakeOp::Read), 1); // the column count is never read
}

constexpr std::size_t Block = 128; // a file's or pipe's output block

// A 20 x 20 run into a file whose row count is rejected Rejected times first ("x"): its input and
// everything it writes.
std::string InputRejecting(int Rejected) {
    std::string Input;
    for (int I = 0; I < Rejected; ++I) Input += "x\n";
    return Input + "20\n20\n\n";
}
std::string OutputRejecting(int Rejected) {
    std::string Out;
    for (int I = 0; I <= Rejected; ++I) Out += RowPrompt;
    return Out + ColPrompt + PrintoutFor(0, 20, 20);
}

// The first 128-byte block of such a run that ends in its printout, at a statement's end (Inside
// false) or inside a cell (Inside true), and how many bytes of that statement are left after it.
// Where the block ends depends on the sizes of the prompts, the heading and a cell, so the run is
// found that has one: the fewest rejected answers. Block is 0 when none up to 4 has.
struct BlockEnd {
    int Rejected = 0;
    std::size_t Block = 0; // counted from 1
    std::size_t Left = 0;
};
BlockEnd FirstBlockEnding(bool Inside) {
    for (int Rejected = 0; Rejected <= 4; ++Rejected) {
        // Where each statement of the printout ends, and whether it is a cell.
        std::vector<std::pair<std::size_t, bool>> Ends;
        std::size_t At = (Rejected + 1) * RowPrompt.size() + ColPrompt.size(), Start = At;
        Ends.push_back({At += PrintedHeading.size(), false});
        for (int R = 0; R < 20; ++R) {
            for (int C = 0; C < 20; ++C) Ends.push_back({At += PrintedCellWidth, true});
            Ends.push_back({At += PrintedLineEnd.size(), false});
        }
        for (std::size_t K = Start / Block + 1; K * Block <= At; ++K) {
            std::size_t End = K * Block, I = 0;
            while (Ends[I].first < End) ++I;
            bool Found = Inside ? Ends[I].second && Ends[I].first != End : Ends[I].first == End;
            if (Found) return {Rejected, K, Ends[I].first - End};
        }
    }
    return {};
}

// That run into a file, with the write of that block failing with code 112.
FakeRecord RunFailingAt(const BlockEnd& Failing) {
    FakeScript Script = ScriptWithInput(InputRejecting(Failing.Rejected), OsFileTypeDisk);
    Script.OutputFaults.At = {{static_cast<int>(Failing.Block), 112}};
    return RunOnFake(Script);
}

TEST(Driver, WriteFailureInThePrintoutStopsIt) {
    // A block that ends with a statement fails: the blocks before it stay, nothing is held after
    // it, and the run ends with the report.
    BlockEnd Failing = FirstBlockEnding(false);
    ASSERT_NE(Failing.Block, 0u) << "no 128-byte block of a 20 x 20 run ends at the end of a "
                                    "statement of its printout, with up to 4 rejected answers: "
                                    "the prompts, the heading or the width of a cell moved";
    FakeRecord R = RunFailingAt(Failing);
    EXPECT_EQ(R.ExitStatus, 1);
    std::string Whole = OutputRejecting(Failing.Rejected);
    EXPECT_PRED_FORMAT2(SameBytes, R.Out, Whole.substr(0, Block * (Failing.Block - 1)));
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("I/O error 112."));
    EXPECT_EQ(R.WriteSizes(FakeOutput), std::vector<std::uint32_t>(Failing.Block, Block));
    EXPECT_EQ(R.Count(FakeOp::Read), 1); // no final wait
}

TEST(Driver, BytesOfTheFailedStatementAfterTheLostBlockGoOutBeforeTheReport) {
    // A block that ends inside a cell fails: the cell's bytes in it are lost with the block, the
    // rest are held and written out before the report, like any held byte.
    BlockEnd Failing = FirstBlockEnding(true);
    ASSERT_NE(Failing.Block, 0u) << "no 128-byte block of a 20 x 20 run ends inside a cell of "
                                    "its printout, with up to 4 rejected answers: the prompts, "
                                    "the heading or the width of a cell moved";
    FakeRecord R = RunFailingAt(Failing);
    std::string Whole = OutputRejecting(Failing.Rejected);
    EXPECT_PRED_FORMAT2(SameBytes, R.Out,
                        Whole.substr(0, Block * (Failing.Block - 1)) +
                            Whole.substr(Block * Failing.Block, Failing.Left));
    std::vector<std::uint32_t> Sizes(Failing.Block, Block);
    Sizes.push_back(static_cast<std::uint32_t>(Failing.Left));
    EXPECT_EQ(R.WriteSizes(FakeOutput), Sizes);
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("I/O error 112."));
}

TEST(Driver, HeldOutputGoesOutBeforeTheReport) {
    // On a pipe, a failed read in the wait: the whole dialogue goes out, then the report.
    FakeScript Script = ScriptWithInput("2\n3\n\n");
    Script.Chunks = {4};
    Script.ReadFaults.At = {{2, 5}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_PRED_FORMAT2(SameBytes, R.Out, Prompts + TwoByThree);
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("File access denied."));
    std::vector<OsHandle> Writes;
    for (const FakeEvent& E : R.Events)
        if (E.Op == FakeOp::Write) Writes.push_back(E.Handle);
    EXPECT_EQ(Writes, (std::vector<OsHandle>{FakeOutput, FakeError, FakeError}));
}

TEST(Driver, FailedWriteOutBeforeTheReportTakesItsPlace) {
    FakeScript Script = ScriptWithInput("2\n3\n\n");
    Script.Chunks = {4};
    Script.ReadFaults.At = {{2, 5}};
    Script.OutputFaults.At = {{1, 232}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("I/O error 232."));
    EXPECT_EQ(R.WriteSizes(FakeOutput).size(), 1u); // lost bytes are not tried again
}

TEST(Driver, FailedWriteOutAtTheNormalEndIsReported) {
    // On a full disk a small run would lose all of its output; that is no success.
    FakeScript Script = ScriptWithInput("2\n3\n\n", OsFileTypeDisk);
    Script.OutputFaults.At = {{1, 112}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("I/O error 112."));
    EXPECT_EQ(R.WriteSizes(FakeOutput).size(), 1u);
}

TEST(Driver, PlatformFilterThatTakesTheFailureEndsWithoutReport) {
    FakeScript Script = ScriptWithInput("");
    Script.FilterReports = false;
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(R.Count(FakeOp::Filter), 1);
}

TEST(Driver, ReportIsWrittenWhateverStandardErrorDoes) {
    FakeScript NoError = ScriptWithInput("");
    NoError.ErrorValid = false;
    FakeScript FailingError = ScriptWithInput("");
    FailingError.ErrorFaults.At = {{1, 6}};
    for (const FakeScript& Script : {NoError, FailingError}) {
        FakeRecord R = RunOnFake(Script);
        EXPECT_EQ(R.ExitStatus, 1);
        EXPECT_EQ(R.Out, RowPrompt);
    }
    EXPECT_EQ(RunOnFake(FailingError).Err, "\r\n"); // the second write is still made
}

TEST(Driver, ARunStartsWithNothingPendingFromTheRunBefore) {
    // The platform takes the failure, and the write-out of the held prompt at the end fails: the
    // run ends with that code pending. The next run in the same process must not see it.
    FakeScript Leaving = ScriptWithInput("");
    Leaving.FilterReports = false;
    Leaving.OutputFaults.At = {{1, 1117}};
    EXPECT_EQ(RunOnFake(Leaving).ExitStatus, 1);
    FakeRecord R = RunOnFake(ScriptWithInput("3\n4\n\n"));
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(R.Err, "");
}

} // namespace
