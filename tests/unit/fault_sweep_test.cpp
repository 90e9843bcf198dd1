// Every read and every write of a run made to fail in turn: the k-th write of standard output,
// with and without a failure of the write-out before the report, and the k-th read of standard
// input, for k = 1, 2, ... until no call is left to fail. Each outcome is worked out here from the
// dialogue's statements and lines and compared in full: what reached standard output, the report,
// the exit status and the reads made.
#include "dialogue/driver.h"
#include "support/fake_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string RowPrompt = "Zadej pocet radek: ";
const std::string ColPrompt = "Zadej pocet sloupcu: ";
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

const Dialogue Typical = {"typical",
                          {{"2\n", Line::Accept, 2}, {"3\n", Line::Accept, 3}, {"\n", Line::Wait}}};
const Dialogue Largest = {
    "99 x 99", {{"99\n", Line::Accept, 99}, {"99\n", Line::Accept, 99}, {"\n", Line::Wait}}};
// On a character device every statement is a write, and a run of 99 x 99 for each of them would
// be slow; 20 x 20 has as many kinds of statement.
const Dialogue Screenful = {
    "20 x 20", {{"20\n", Line::Accept, 20}, {"20\n", Line::Accept, 20}, {"\n", Line::Wait}}};
const Dialogue Rejecting = {"with rejected lines",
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
    Statements.push_back(Printout.substr(0, 13)); // the heading and its line end
    std::size_t At = 13;
    for (int R = 0; R < Counts[0]; ++R) {
        for (int C = 0; C < Counts[1]; ++C, At += 3) Statements.push_back(Printout.substr(At, 3));
        Statements.push_back("\r\n");
        At += 2;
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
    int Reads;
    int Writes; // writes to standard output, failed ones included
};

void CheckRun(const FakeScript& Script, const Expected& E) {
    FakeRecord R = RunOnFake(Script);
    EXPECT_EQ(R.ExitStatus, E.ExitStatus);
    EXPECT_EQ(R.Out, E.Out);
    EXPECT_EQ(MaskPosition(R.Err), E.Err);
    EXPECT_EQ(R.Count(FakeOp::Read), E.Reads);
    EXPECT_EQ(static_cast<int>(R.WriteSizes(FakeOutput).size()), E.Writes);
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

using SweepParam = std::tuple<const Dialogue*, std::uint32_t>;

std::string SweepName(const testing::TestParamInfo<SweepParam>& Info) {
    std::string Name = std::get<0>(Info.param)->Name;
    for (char& Char : Name)
        if (!std::isalnum(static_cast<unsigned char>(Char))) Char = '_';
    std::uint32_t Type = std::get<1>(Info.param);
    return Name + (Type == OsFileTypeChar   ? "_console"
                   : Type == OsFileTypeDisk ? "_file"
                                            : "_pipe");
}

class WriteSweep : public testing::TestWithParam<SweepParam> {};

TEST_P(WriteSweep, EveryWriteOfStandardOutputFails) {
    const Dialogue& D = *std::get<0>(GetParam());
    std::uint32_t Type = std::get<1>(GetParam());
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
                CheckRun(Script, {Whole, "", 0, AllReads, K - 1});
                break;
            }
            std::size_t Before = K == 1 ? 0 : Ends[K - 2];
            E = {Whole.substr(0, Before), ReportFor(WriteCode), 1,
                 ReadsBefore(D, Statements, K - 1), K};
            CheckRun(Script, E);
            // A failing standard error changes nothing but what reaches it.
            Script.ErrorFaults.At = {{1, 6}};
            FakeRecord R = RunOnFake(Script);
            EXPECT_EQ(R.Err, "\r\n");
            EXPECT_EQ(R.Out, E.Out);
            continue;
        }

        // A file or pipe takes 128-byte blocks as the buffer fills, and the rest at the end.
        std::size_t Blocks = (Whole.size() + 127) / 128;
        if (K > static_cast<int>(Blocks)) {
            CheckRun(Script, {Whole, "", 0, AllReads, K - 1});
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
            CheckRun(Script,
                     {Whole.substr(0, Lost) + Held, ReportFor(WriteCode), 1, Reads, Writes});
            Script.OutputFaults.At[K + 1] = WriteOutCode;
            CheckRun(Script,
                     {Whole.substr(0, Lost), ReportFor(Held.empty() ? WriteCode : WriteOutCode), 1,
                      Reads, Writes});
        } else {
            // The last write-out, at the normal end: its failure is reported too.
            CheckRun(Script, {Whole.substr(0, Lost), ReportFor(WriteCode), 1, AllReads, K});
        }
    }
}

const Dialogue* const Dialogues[] = {&Typical, &Largest, &Rejecting};
const Dialogue* const ConsoleDialogues[] = {&Typical, &Screenful, &Rejecting};

INSTANTIATE_TEST_SUITE_P(FileOrPipe, WriteSweep,
                         testing::Combine(testing::ValuesIn(Dialogues),
                                          testing::Values(OsFileTypePipe, OsFileTypeDisk)),
                         SweepName);
INSTANTIATE_TEST_SUITE_P(Console, WriteSweep,
                         testing::Combine(testing::ValuesIn(ConsoleDialogues),
                                          testing::Values(OsFileTypeChar)),
                         SweepName);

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
        if (Result == End) return {Out, ReportFor(100), 1, Call, 0};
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
    if (Result == Failed) return {Out, ReportFor(ReadCode), 1, Call, 0};
    return {Out, "", 0, Call, 0};
}

class ReadSweep : public testing::TestWithParam<SweepParam> {};

TEST_P(ReadSweep, EveryReadOfStandardInputFails) {
    const Dialogue& D = *std::get<0>(GetParam());
    std::uint32_t Type = std::get<1>(GetParam());
    for (int K = 1;; ++K) {
        SCOPED_TRACE("read " + std::to_string(K));
        bool Fired = false;
        Expected E = ReadFailureOutcome(D, K, Fired);
        FakeScript Script = ScriptFor(D, Type);
        Script.ReadFaults.At = {{K, ReadCode}};
        // The failed read uses up no typed line.
        if (K <= static_cast<int>(Script.Chunks.size()) + 1)
            Script.Chunks.insert(Script.Chunks.begin() + (K - 1), 0);
        FakeRecord R = RunOnFake(Script);
        EXPECT_EQ(R.ExitStatus, E.ExitStatus);
        EXPECT_EQ(R.Out, E.Out);
        EXPECT_EQ(MaskPosition(R.Err), E.Err);
        EXPECT_EQ(R.Count(FakeOp::Read), E.Reads);
        if (!Fired) break;

        // On a file or pipe, a failed read in the wait has the held output written out before
        // the report; when that write-out fails, the report tells of it instead.
        if (E.Err == ReportFor(ReadCode) && Type != OsFileTypeChar) {
            std::size_t Blocks = E.Out.size() / 128;
            Script.OutputFaults.At = {{static_cast<int>(Blocks) + 1, WriteOutCode}};
            FakeRecord F = RunOnFake(Script);
            EXPECT_EQ(F.ExitStatus, 1);
            EXPECT_EQ(F.Out, E.Out.substr(0, 128 * Blocks));
            EXPECT_EQ(MaskPosition(F.Err), ReportFor(WriteOutCode));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ReadSweep,
                         testing::Combine(testing::ValuesIn(Dialogues),
                                          testing::Values(OsFileTypePipe, OsFileTypeChar)),
                         SweepName);

} // namespace
