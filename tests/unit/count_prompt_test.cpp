// Asking for a count: which lines answer, how often the prompt is written, and how asking ends
// when input has ended or keeps failing.
#include "dialogue/driver.h"
#include "support/fake_run.h"
#include "support/printout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int CountOf(const std::string& Text, const std::string& Part) {
    int Count = 0;
    for (auto At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
    return Count;
}

// The largest count taken and the one above it, typed in decimal and in hex.
const int Largest = TakenLargestCount;
const std::string LargestTyped = std::to_string(Largest), AboveTyped = std::to_string(Largest + 1);
std::string Hex(int Value) {
    static const char Digits[] = "0123456789ABCDEF";
    std::string Text;
    for (; Value; Value /= 16) Text.insert(Text.begin(), Digits[Value % 16]);
    return Text;
}

struct AnswerCase {
    std::string Typed; // one line typed at the row prompt
    int Rows;          // the row count taken in the end
    int RowPrompts;    // how often the row prompt was written
};

// Each line typed is followed by "9" lines, so a rejected answer is followed by rows = 9.
const AnswerCase AnswerCases[] = {
    {"7", 7, 1},
    {"   7   ", 7, 1},
    {"\t7", 7, 1},
    {"7 8", 7, 1}, // the 8 goes with its line and does not answer the column prompt
    {"12abc", 9, 2},
    {"abc 5", 9, 2},
    {"+5", 5, 1},
    {"-5", 9, 2},
    {"0", 9, 2},
    {AboveTyped, 9, 2},
    {"1", 1, 1},
    {LargestTyped, Largest, 1},
    {"00" + LargestTyped, Largest, 1},
    {"$" + Hex(Largest), Largest, 1},
    {"x" + Hex(Largest), Largest, 1},
    {"0x" + Hex(Largest), Largest, 1},
    {"$" + Hex(Largest + 1), 9, 2},
    {"$FFFFFFFF", 9, 2},
    {"-$FFFFFFFF", 1, 1},
    {"", 9, 1}, // an empty line is no answer, and the prompt is not written again
    {" \t \v\f", 9, 1},
    {std::string(31, '0') + "50", 9, 2},
    {std::string(31, '0') + "5", 5, 1},
    {std::string(33, '1'), 9, 2},
    {"5\xc3\xa1", 9, 2},
    {"5\rmore text", 5, 1}, // a lone CR ends no line: the rest goes through the LF
    {"5\r", 5, 1},
    {"\r5", 5, 1},
    {std::string(1, '\0') + "5", 5, 1},
    {"5\r\r", 5, 1},
};

TEST(CountPrompt, TakesTheFirstLineWithACountInRange) {
    for (const AnswerCase& Case : AnswerCases) {
        SCOPED_TRACE("typed: " + Case.Typed);
        FakeRecord R = RunOnFake(ScriptWithInput(Case.Typed + "\n9\n9\n\n"));
        EXPECT_EQ(R.ExitStatus, 0);
        EXPECT_EQ(RowCount, Case.Rows);
        EXPECT_EQ(ColCount, 9);
        EXPECT_EQ(CountOf(R.Out, RowPrompt), Case.RowPrompts);
        EXPECT_EQ(CountOf(R.Out, ColPrompt), 1);
    }
}

TEST(CountPrompt, CrLfEndsALineAsLfDoes) {
    FakeRecord R = RunOnFake(ScriptWithInput("3\r\n4\r\n\r\nnever read"));
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(RowCount, 3);
    EXPECT_EQ(ColCount, 4);
}

TEST(CountPrompt, RejectedLinesOnlyRepeatThePrompt) {
    FakeRecord R = RunOnFake(ScriptWithInput("x\n0\n\n\n200\n2\n3\n\n"));
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(R.Out.substr(0, 4 * RowPrompt.size() + ColPrompt.size()),
              RowPrompt + RowPrompt + RowPrompt + RowPrompt + ColPrompt);
}

struct EndCase {
    std::string Input;
    std::string Out; // standard output, prompts only
};

// Input that ends before a count is accepted: the prompts written, then "Read beyond end of file".
const EndCase EndCases[] = {
    {"", RowPrompt},
    {" \n\t\n", RowPrompt},
    {"5", RowPrompt + ColPrompt}, // a token that end of input ends still answers
    {"5\n", RowPrompt + ColPrompt},
    {"abc", RowPrompt + RowPrompt},
    {"0", RowPrompt + RowPrompt},
    {"500\n\n", RowPrompt + RowPrompt},
    {"3\n\x1a"
     "4\n\n",
     RowPrompt + ColPrompt}, // nothing after a byte 26 is read
};

TEST(CountPrompt, EndOfInputEndsTheRunThroughTheReport) {
    for (std::uint32_t Type : {OsFileTypePipe, OsFileTypeChar}) {
        for (const EndCase& Case : EndCases) {
            SCOPED_TRACE("input: " + Case.Input);
            FakeRecord R = RunOnFake(ScriptWithInput(Case.Input, Type));
            EXPECT_EQ(R.ExitStatus, 1);
            EXPECT_EQ(R.Out, Case.Out);
            EXPECT_EQ(MaskPosition(R.Err), ReportOf("Read beyond end of file."));
        }
    }
}

TEST(CountPrompt, BrokenPipeIsEndOfInput) {
    FakeScript Script = ScriptWithInput("4\n");
    Script.EndCode = 109;
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.Out, RowPrompt + ColPrompt);
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("Read beyond end of file."));
}

TEST(CountPrompt, EndOfInputIsNeverReadTwice) {
    FakeRecord R = RunOnFake(ScriptWithInput("abc"));
    EXPECT_EQ(R.ReadSizes().size(), 2u); // the bytes, then the read that gives nothing
}

TEST(CountPrompt, AFailedReadRejectsThePassAndAskingGoesOn) {
    // Typed at a console, a line a read; the first read fails.
    FakeScript Script = ScriptWithInput("3\n4\n5\n\n", OsFileTypeChar);
    Script.Chunks = {2, 2, 2, 2, 1};
    Script.ReadFaults.At = {{1, 5}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(R.Err, "");
    // The failed read rejects the pass; the discard of its line takes the "3" line.
    EXPECT_EQ(RowCount, 4);
    EXPECT_EQ(ColCount, 5);
    EXPECT_EQ(CountOf(R.Out, RowPrompt), 2);
}

TEST(CountPrompt, AFailedReadIsNotTheEndWhateverItsCode) {
    // Code 100 is also what meeting the end of input before an answer leaves; a read that fails
    // with it is still only a failed read, and asking goes on.
    for (std::uint32_t Code : {5u, 100u, 106u}) {
        SCOPED_TRACE(Code);
        FakeScript Script = ScriptWithInput("3\n4\n5\n\n", OsFileTypeChar);
        Script.Chunks = {2, 2, 2, 2, 1};
        Script.ReadFaults.At = {{1, Code}};
        FakeRecord R = RunOnFake(Script);
        EXPECT_EQ(R.ExitStatus, 0);
        EXPECT_EQ(R.Err, "");
        EXPECT_EQ(RowCount, 4);
        EXPECT_EQ(ColCount, 5);
    }
}

TEST(CountPrompt, FailedReadsWithBytesBetweenAreNotTheEnd) {
    // Pass 2 fails twice; pass 3 reads "ab" and then fails twice; pass 4 reads 7.
    FakeScript Script = ScriptWithInput("x\nab7\n8\n\n", OsFileTypeChar);
    Script.Chunks = {2, 0, 0, 2, 0, 0, 2, 2, 1};
    Script.ReadFaults.At = {{2, 5}, {3, 5}, {5, 5}, {6, 5}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(RowCount, 7);
    EXPECT_EQ(ColCount, 8);
    EXPECT_EQ(CountOf(R.Out, RowPrompt), 4);
}

TEST(CountPrompt, APassWithAFailedReadIsRejectedEvenWithANumber) {
    // At a console: read 1 gives "5" with no line end, read 2 fails, then the line end comes.
    // The "5" ended at the failure; its pass is rejected and the next lines answer.
    FakeScript Script = ScriptWithInput("5\n7\n8\n\n", OsFileTypeChar);
    Script.Chunks = {1, 0, 1, 2, 2, 1};
    Script.ReadFaults.At = {{2, 5}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 0);
    EXPECT_EQ(RowCount, 7);
    EXPECT_EQ(ColCount, 8);
    EXPECT_EQ(CountOf(R.Out, RowPrompt), 2);
}

TEST(CountPrompt, FailedReadsThenTheEndReportTheFailure) {
    // Reads 1 to 3 fail, read 4 meets the end: the second pass fails again with nothing read in
    // between, so it is stuck, and its report gives the failure's code, not the end of input.
    FakeScript Script = ScriptWithInput("");
    Script.ReadFaults.At = {{1, 5}, {2, 5}, {3, 5}};
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, 1);
    EXPECT_EQ(R.Count(FakeOp::Read), 4);
    EXPECT_EQ(R.Out, RowPrompt + RowPrompt);
    EXPECT_EQ(MaskPosition(R.Err), ReportOf("File access denied."));
}

struct FailingInputCase {
    const char* Name;
    FakeScript Script;
    std::string Message;
};

TEST(CountPrompt, ReadsThatKeepFailingEndTheRunAfterTwoPrompts) {
    FakeScript Failing = ScriptWithInput("3\n4\n\n");
    Failing.ReadFaults.From = 1;
    Failing.ReadFaults.FromCode = 1117;
    FakeScript Closed = ScriptWithInput("3\n4\n\n");
    Closed.InputValid = false;
    FakeScript FailingAfterBytes = ScriptWithInput("abc", OsFileTypeChar);
    FailingAfterBytes.ReadFaults.From = 2;
    FailingAfterBytes.ReadFaults.FromCode = 5;
    const FailingInputCase Cases[] = {
        {"a device failure", Failing, "I/O error 1117."},
        {"standard input closed", Closed, "I/O error 104."},
        {"failing after a malformed token", FailingAfterBytes, "File access denied."},
    };
    for (const FailingInputCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        FakeRecord R = RunOnFake(Case.Script);
        EXPECT_EQ(R.ExitStatus, 1);
        EXPECT_EQ(R.Out, RowPrompt + RowPrompt);
        EXPECT_EQ(MaskPosition(R.Err), ReportOf(Case.Message));
    }
}

TEST(CountPrompt, StandardInputIsBoundAgainAfterItCouldNotBe) {
    FakeScript Script = ScriptWithInput("3\n4\n\n");
    Script.InputValid = false;
    FakeRecord R = RunOnFake(Script);
    int Asked = 0;
    for (const FakeEvent& E : R.Events)
        if (E.Op == FakeOp::StdHandle && E.Handle == OsStdInput) ++Asked;
    EXPECT_EQ(Asked, 4); // each read and each discard of the two passes
    EXPECT_EQ(R.Count(FakeOp::Read), 0);
}

} // namespace
