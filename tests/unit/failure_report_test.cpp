// The failure report: its message table, its three lines, the program's name and its code page.
#include "console/failure.h"
#include "support/fake_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Stops at the terminating zero and keeps the low byte of each unit, so the report's char16_t text
// can be compared with a plain std::string.
std::string Utf8(const char16_t* Text) {
    std::string Out;
    for (; *Text; ++Text) Out += static_cast<char>(*Text); // the messages are ASCII
    return Out;
}

// Seven codes have a text of their own, and the other statuses fall back to their number in
// decimal. Zero and negative values take the fallback too. INT32_MIN is there because its
// magnitude, 2147483648, does not fit a signed 32-bit integer.
TEST(FailureReport, MessagesByStatus) {
    const std::pair<std::int32_t, std::string> Cases[] = {
        {2, "File not found"},
        {3, "Invalid file name"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {6, "I/O error 6"},
        {105, "I/O error 105"},
        {232, "I/O error 232"},
        {0, "I/O error 0"},
        {-1, "I/O error -1"},
        {INT32_MIN, "I/O error -2147483648"},
    };
    for (const auto& [Status, Message] : Cases) {
        EInOutError Failure(Status);
        EXPECT_EQ(Utf8(Failure.Message), Message);
        EXPECT_EQ(Failure.ErrorCode, Status);
        EXPECT_EQ(Utf8(Failure.ClassName), "EInOutError");
    }
}

// Starts a fresh fake run, so that the module path is in place before the report asks for it, and
// hands the failure over directly instead of throwing it. The run's record stays readable through
// FakeResult() until the next run begins.
std::string ReportFor(const Exception& Failure, std::uintptr_t Address,
                      std::u16string ModulePath = u"C:\\Programs\\matice.exe") {
    FakeScript Script;
    Script.ModulePath = std::move(ModulePath);
    FakeBegin(Script);
    WriteFailureReport(Failure, Address);
    return FakeResult().Err;
}

TEST(FailureReport, ThreeLinesInTwoWrites) {
    EXPECT_EQ(ReportFor(EInOutError(5), 0x4012AB),
              "Exception EInOutError in module matice.exe at 004012AB.\r\n"
              "File access denied.\r\n\r\n");
    // The first write holds two lines: 57 bytes for the exception line and 21 for the message,
    // line ends included, which makes 78. The blank line is the second write, 2 bytes.
    EXPECT_EQ(FakeResult().WriteSizes(FakeError), (std::vector<std::uint32_t>{78, 2}));
}

TEST(FailureReport, PeriodOnlyWhereTheMessageLacksOne) {
    const std::pair<std::u16string, std::string> Cases[] = {
        {u"Disk full", "Disk full."},
        {u"Disk full.", "Disk full."},
        {u"", ""},
        {u".", "."},
    };
    for (const auto& [Message, Line] : Cases) {
        Exception Failure{u"EInOutError", {}};
        // copy() writes no terminating zero. The text ends properly because the initializer above
        // has zeroed the rest of the array.
        Message.copy(Failure.Message, Message.size());
        EXPECT_EQ(ReportFor(Failure, 0),
                  "Exception EInOutError in module matice.exe at 00000000.\r\n" + Line +
                      "\r\n\r\n");
    }
}

// Both kinds of slash separate, and a path that ends in one gives an empty name. The limit of 260
// counts the name, not the path: cutting the 303-character path first would leave only 257
// letters.
TEST(FailureReport, ModuleNameIsThePartAfterTheLastSeparator) {
    EInOutError Failure(5);
    const std::pair<std::u16string, std::string> Cases[] = {
        {u"C:\\a\\b\\matice.exe", "matice.exe"},
        {u"matice.exe", "matice.exe"},
        {u"/usr/local/bin/matice", "matice"},
        {u"C:\\a\\", ""},
        {u"C:\\\u010dti\\mat\u00edce.exe", "mat\xc3\xad"
                                           "ce.exe"},
        {u"C:\\" + std::u16string(300, u'm'), std::string(260, 'm')},
    };
    for (const auto& [Path, Name] : Cases) {
        std::string Report = ReportFor(Failure, 0, Path);
        EXPECT_EQ(Report.substr(0, Report.find(" at ")), "Exception EInOutError in module " + Name);
    }
}

// 0x1234ABCDEF loses its top byte, 0x12, and leaves 34ABCDEF.
TEST(FailureReport, PositionIsEightUpperCaseHexDigitsOfTheLow32Bits) {
    std::string Report = ReportFor(EInOutError(5), static_cast<std::uintptr_t>(0x1234abcdefULL));
    EXPECT_NE(Report.find(" at 34ABCDEF.\r\n"), std::string::npos);
}

TEST(FailureReport, UsesTheOemCodePageNotTheAnsiOne) {
    FakeRecord R = RunOnFake(ScriptWithInput(""));
    ASSERT_FALSE(R.CodePages.empty());
    EXPECT_EQ(R.CodePages.front(), 1250u); // the prompt
    EXPECT_EQ(R.CodePages.back(), 852u);   // the report: once to count, once to convert
    EXPECT_EQ(R.CodePages[R.CodePages.size() - 2], 852u);
}

TEST(FailureReport, PositionTellsTheFailedStatementsApart) {
    // A prompt that fails and a cell that fails are different places in the program's code.
    FakeScript AtPrompt = ScriptWithInput("1\n1\n\n", OsFileTypeChar);
    AtPrompt.OutputFaults.At = {{1, 5}};
    FakeScript AtCell = AtPrompt;
    // At a console each statement is one write: the row prompt, the column prompt, the heading,
    // then the first cell as the fourth.
    AtCell.OutputFaults.At = {{4, 5}};
    std::string First = RunOnFake(AtPrompt).Err;
    std::string Second = RunOnFake(AtCell).Err;
    // With the positions masked the reports agree, so the difference checked next can only be the
    // position.
    EXPECT_EQ(MaskPosition(First), MaskPosition(Second));
    EXPECT_NE(First, Second);
}

} // namespace
