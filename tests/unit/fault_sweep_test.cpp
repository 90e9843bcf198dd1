// Every read and every write of a run made to fail in turn: the k-th write of standard output,
// with and without a failure of the write-out before the report, and the k-th read of standard
// input, for k = 1, 2, ... until no call is left to fail. Each outcome is worked out here from the
// dialogue's statements and lines and compared in full: what reached standard output, the report,
// the exit status and the reads made. A case stops at its first failing check: one cause gives one
// failure, which tells which write or read failed and where the outputs part.
#include "dialogue/driver.h"
#include "support/fake_run.h"
#include "support/printout.h"
#include "support/same_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t WriteCode = 5;      // "File access denied."
constexpr std::uint32_t WriteOutCode = 112; // "I/O error 112."
constexpr std::uint32_t ReadCode = 1117;    // "I/O error 1117."

// What one typed line is at a count prompt.
enum class Line { Accept, Reject, Blank, Wait };

struct TypedLine {
    std::string Text;
    Line Kind;
    int Value = 0; // the count, for Accept
};

struct Dialogue {
    const char* Name;
    std::vector<TypedLine> Lines; // each read gives one line, as typed at a console
};

const Dialogue Typical = {"the typical dialogue",
                          {{"2\n", Line::Accept, 2}, {"3\n", Line::Accept, 3}, {"\n", Line::Wait}}};
const Dialogue Largest = {
    "a 99 by 99 dialogue",
    {{"99\n", Line::Accept, 99}, {"99\n", Line::Accept, 99}, {"\n", Line::Wait}}};
// On a character device every statement is a write, and a run of 99 x 99 for each of them would
// be slow; 20 x 20 has as many kinds of statement.
const Dialogue Screenful = {
    "a 20 by 20 dialogue",
    {{"20\n", Line::Accept, 20}, {"20\n", Line::Accept, 20}, {"\n", Line::Wait}}};
const Dialogue Rejecting = {"a dialogue with rejected lines",
                            {{"abc\n", Line::Reject},
                             {"\n", Line::Blank},
                             {"0\n", Line::Reject},
                             {"7\n", Line::Accept, 7},
                             {"1x 5\n", Line::Reject},
                             {" \t\n", Line::Blank},
                             {"5\n", Line::Accept, 5},
                             {"wait\n", Line::Wait}}};

std::string ReportFor(std::uint32_t Code) {
    switch (Code) {
    case 5:
        return ReportOf("File access denied.");
    case 100:
        return ReportOf("Read beyond end of file.");
    default:
        return ReportOf("I/O error " + std::to_string(Code) + ".");
    }
}

std::string InputOf(const Dialogue& D) {
    std::string Input;
    for (const TypedLine& L : D.Lines) Input += L.Text;
    return Input;
}

// The run as the dialogue goes without faults: the output statements, in order.
std::vector<std::string> StatementsOf(const Dialogue& D) {
    std::vector<std::string> Statements = {RowPrompt};
    int Counts[2] = {0, 0}, Asked = 0;
    for (const TypedLine& L : D.Lines) {
        if (Asked == 2) break;
        if (L.Kind == Line::Reject) Statements.push_back(Asked == 0 ? RowPrompt : ColPrompt);
        if (L.Kind != Line::Accept) continue;
        Counts[Asked++] = L.Value;
        if (Asked == 1) Statements.push_back(ColPrompt);
    }
    std::string Printout = PrintoutFor(0, Counts[0], Counts[1]);
    Statements.push_back(PrintedHeading); // one statement, with its line end
    std::size_t At = PrintedHeading.size();
    for (int R = 0; R < Counts[0]; ++R) {
        for (int C = 0; C < Counts[1]; ++C, At += PrintedCellWidth)
            Statements.push_back(Printout.substr(At, PrintedCellWidth));
        Statements.push_back(PrintedLineEnd);
        At += PrintedLineEnd.size();
    }
    return Statements;
}

FakeScript ScriptFor(const Dialogue& D, std::uint32_t Type) {
    FakeScript Script = ScriptWithInput(InputOf(D), Type);
    for (const TypedLine& L : D.Lines)
        Script.Chunks.push_back(static_cast<std::uint32_t>(L.Text.size()));
    return Script;
}

struct Expected {
    std::string Out;
    std::string Err;
    int ExitStatus;
    int Reads;  // -1: not checked
    int Writes; // writes to standard output, failed ones included; -1: not checked
};

void AddDifference(testing::AssertionResult& Result, const char* What, const std::string& Got,
                   const std::string& Want) {
    if (Got != Want) Result << "\n  " << What << ": " << DifferenceOf(Got, Want);
}

void AddDifference(testing::AssertionResult& Result, const char* What, int Got, int Want) {
    if (Got != Want) Result << "\n  " << What << ": " << Got << ", expected " << Want;
}

// The run of the script against what is expected of it: one result that lists what differs.
testing::AssertionResult RunsAsExpected(const FakeScript& Script, const Expected& E) {
    FakeRecord R = RunOnFake(Script);
    testing::AssertionResult Result = testing::AssertionFailure() << "the run is not as expected:";
    const std::string Heading = Result.message();
    AddDifference(Result, "exit status", R.ExitStatus, E.ExitStatus);
    AddDifference(Result, "standard output", R.Out, E.Out);
    AddDifference(Result, "standard error", MaskPosition(R.Err), E.Err);
    if (E.Reads >= 0) AddDifference(Result, "reads", R.Count(FakeOp::Read), E.Reads);
    if (E.Writes >= 0)
        AddDifference(Result, "writes of standard output",
                      static_cast<int>(R.WriteSizes(FakeOutput).size()), E.Writes);
    return Result.message() == Heading ? testing::AssertionSuccess() : Result;
}

// How many reads come before statement S: the row prompt's answer is read after it, the
// column prompt's after that; the printout comes after both answers (all before the wait).
int ReadsBefore(const Dialogue& D, const std::vector<std::string>& Statements, std::size_t S) {
    // Lines read up to the accepted column answer, in the run without faults.
    int Reads = 0, Prompts = 0, Accepted = 0;
    for (const TypedLine& L : D.Lines) {
        if (Accepted == 2) break;
        if (Prompts > static_cast<int>(S) - 1 && S < Statements.size()) break;
        ++Reads;
        if (L.Kind == Line::Reject || L.Kind == Line::Accept) ++Prompts;
        if (L.Kind == Line::Accept) ++Accepted;
    }
    return Reads;
}

// One case of a sweep: a dialogue, and where standard output goes.
struct SweepCase {
    const Dialogue* D;
    std::uint32_t Type;
};

std::string Describe(const SweepCase& Case) {
    return std::string(Case.D->Name) + (Case.Type == OsFileTypeChar   ? " at a console"
                                        : Case.Type == OsFileTypeDisk ? " into a file"
                                                                      : " into a pipe");
}

// How GoogleTest shows a case: as its name says it, never as an address.
void PrintTo(const SweepCase& Case, std::ostream* Out) {
    *Out << Describe(Case);
}

// The case in the test's name: "a_99_by_99_dialogue_into_a_pipe".
std::string SweepName(const testing::TestParamInfo<SweepCase>& Info) {
    std::string Name = Describe(Info.param);
    for (char& Char : Name)
        if (!std::isalnum(static_cast<unsigned char>(Char))) Char = '_';
    return Name;
}

class WriteSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(WriteSweep, EachWriteFailingInTurnEndsTheRunWithItsReport) {
    const Dialogue& D = *GetParam().D;
    std::uint32_t Type = GetParam().Type;
    std::vector<std::string> Statements = StatementsOf(D);
    std::string Whole;
    std::vector<std::size_t> Ends; // where each statement ends in the output
    for (const std::string& S : Statements) Ends.push_back((Whole += S).size());
    int AllReads = static_cast<int>(D.Lines.size());

    for (int K = 1;; ++K) {
        SCOPED_TRACE("write " + std::to_string(K));
        FakeScript Script = ScriptFor(D, Type);
        Script.OutputFaults.At = {{K, WriteCode}};
        Expected E;
        if (Type == OsFileTypeChar) {
            // Every statement is one write: the first K - 1 are out, the K-th is lost.
            if (K > static_cast<int>(Statements.size())) {
                ASSERT_TRUE(RunsAsExpected(Script, {Whole, "", 0, AllReads, K - 1}));
                break;
            }
            std::size_t Before = K == 1 ? 0 : Ends[K - 2];
            E = {Whole.substr(0, Before), ReportFor(WriteCode), 1,
                 ReadsBefore(D, Statements, K - 1), K};
            ASSERT_TRUE(RunsAsExpected(Script, E));
            // A failing standard error changes nothing but what reaches it.
            SCOPED_TRACE("and the report's first write too");
            Script.ErrorFaults.At = {{1, 6}};
            E.Err = "\r\n";
            ASSERT_TRUE(RunsAsExpected(Script, E));
            continue;
        }

        // A file or pipe takes 128-byte blocks as the buffer fills, and the rest at the end.
        std::size_t Blocks = (Whole.size() + 127) / 128;
        if (K > static_cast<int>(Blocks)) {
            ASSERT_TRUE(RunsAsExpected(Script, {Whole, "", 0, AllReads, K - 1}));
            break;
        }
        std::size_t Lost = 128 * static_cast<std::size_t>(K - 1), LostEnd = 128 * K;
        if (LostEnd <= Whole.size()) {
            // The buffer filled in the middle of a statement: its bytes after the block stay held
            // and go out before the report, unless that write-out fails too.
            std::size_t S = 0;
            while (Ends[S] < LostEnd) ++S;
            std::string Held = Whole.substr(LostEnd, Ends[S] - LostEnd);
            int Reads = ReadsBefore(D, Statements, S);
            int Writes = K + (Held.empty() ? 0 : 1);
            ASSERT_TRUE(RunsAsExpected(
                Script, {Whole.substr(0, Lost) + Held, ReportFor(WriteCode), 1, Reads, Writes}));
            SCOPED_TRACE("and the write-out before the report too");
            Script.OutputFaults.At[K + 1] = WriteOutCode;
            ASSERT_TRUE(RunsAsExpected(Script, {Whole.substr(0, Lost),
                                                ReportFor(Held.empty() ? WriteCode : WriteOutCode),
                                                1, Reads, Writes}));
        } else {
            // The last write-out, at the normal end: its failure is reported too.
            ASSERT_TRUE(RunsAsExpected(
                Script, {Whole.substr(0, Lost), ReportFor(WriteCode), 1, AllReads, K}));
        }
    }
}

// At a console, where every statement is a write of its own, 20 x 20 stands for 99 x 99
// (Screenful).
const SweepCase WriteCases[] = {
    {&Typical, OsFileTypePipe}, {&Typical, OsFileTypeDisk},   {&Largest, OsFileTypePipe},
    {&Largest, OsFileTypeDisk}, {&Rejecting, OsFileTypePipe}, {&Rejecting, OsFileTypeDisk},
    {&Typical, OsFileTypeChar}, {&Screenful, OsFileTypeChar}, {&Rejecting, OsFileTypeChar},
};
INSTANTIATE_TEST_SUITE_P(, WriteSweep, testing::ValuesIn(WriteCases), SweepName);

// The run with the K-th read failing, worked out line by line: what the prompts say happens.
Expected ReadFailureOutcome(const Dialogue& D, int K, bool& Fired) {
    std::string Out = RowPrompt;
    int Call = 0;
    std::size_t Next = 0;
    Fired = false;
    enum { Failed, End, Got } Result;
    TypedLine Got_;
    auto Read = [&] {
        if (++Call == K) {
            Fired = true;
            return Failed;
        }
        if (Next == D.Lines.size()) return End;
        Got_ = D.Lines[Next++];
        return Got;
    };
    int Counts[2] = {0, 0};
    for (int Asked = 0; Asked < 2;) {
        const std::string& Prompt = Asked == 0 ? RowPrompt : ColPrompt;
        Result = Read();
        if (Result == End) return {Out, ReportFor(100), 1, Call, -1};
        if (Result == Failed) {
            // The pass is rejected; the discard of the rest of its line takes the next line.
            Read();
            Out += Prompt;
            continue;
        }
        // The line meant for the wait answers a prompt that a failure has moved it to.
        bool Blank = Got_.Kind == Line::Blank ||
                     (Got_.Kind == Line::Wait &&
                      Got_.Text.find_first_not_of(" \t\r\n") == std::string::npos);
        if (Blank) continue;
        if (Got_.Kind == Line::Accept) {
            Counts[Asked++] = Got_.Value;
            if (Asked == 1) Out += ColPrompt;
        } else {
            Out += Prompt; // rejected, and the wait line is no count either
        }
    }
    Out += PrintoutFor(0, Counts[0], Counts[1]);
    Result = Read();
    if (Result == Failed) return {Out, ReportFor(ReadCode), 1, Call, -1};
    return {Out, "", 0, Call, -1};
}

class ReadSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(ReadSweep, EachReadFailingInTurnRejectsAnAnswerOrEndsTheRun) {
    const Dialogue& D = *GetParam().D;
    std::uint32_t Type = GetParam().Type;
    for (int K = 1;; ++K) {
        SCOPED_TRACE("read " + std::to_string(K));
        bool Fired = false;
        Expected E = ReadFailureOutcome(D, K, Fired);
        FakeScript Script = ScriptFor(D, Type);
        Script.ReadFaults.At = {{K, ReadCode}};
        // The failed read uses up no typed line.
        if (K <= static_cast<int>(Script.Chunks.size()) + 1)
            Script.Chunks.insert(Script.Chunks.begin() + (K - 1), 0);
        ASSERT_TRUE(RunsAsExpected(Script, E));
        if (!Fired) break;

        // On a file or pipe, a failed read in the wait has the held output written out before
        // the report; when that write-out fails, the report tells of it instead.
        if (E.Err == ReportFor(ReadCode) && Type != OsFileTypeChar) {
            std::size_t Blocks = E.Out.size() / 128;
            SCOPED_TRACE("and the write-out before the report too");
            Script.OutputFaults.At = {{static_cast<int>(Blocks) + 1, WriteOutCode}};
            ASSERT_TRUE(RunsAsExpected(
                Script, {E.Out.substr(0, 128 * Blocks), ReportFor(WriteOutCode), 1, -1, -1}));
        }
    }
}

const SweepCase ReadCases[] = {
    {&Typical, OsFileTypePipe}, {&Typical, OsFileTypeChar},   {&Largest, OsFileTypePipe},
    {&Largest, OsFileTypeChar}, {&Rejecting, OsFileTypePipe}, {&Rejecting, OsFileTypeChar},
};
INSTANTIATE_TEST_SUITE_P(, ReadSweep, testing::ValuesIn(ReadCases), SweepName);

} // namespace
