// Fuzzes whole runs over the scripted fake platform. The data chooses the input bytes, the sizes
// of the reads, the file type of standard output, which handles are invalid, which reads and
// writes fail with which code, whether the platform's filter takes the failure, and the clock.
//
// Every run must end, with exit status 0 or 1, within a number of platform calls that grows with
// the input; exit status 1 exactly when a failure was reported, and standard error then holds that
// one report (or what of it its handle took); standard output holds a prefix of the dialogue, and
// after exit status 0 the whole of it, with the printout of the accepted counts.
#include "dialogue/driver.h"
#include "support/fake_run.h"
#include "support/printout.h"

#include "number_model.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

// The run being checked, shown when an invariant breaks.
const FakeScript* ShownScript;
const FakeRecord* ShownRecord;

std::string Escaped(const std::string& Bytes) {
    std::string Text;
    for (unsigned char Byte : Bytes) {
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, Byte >= 32 && Byte < 127 && Byte != '\\' ? "%c" : "\\x%02x",
                      Byte);
        Text += Hex;
    }
    return Text;
}

void ShowRun() {
    if (ShownScript == nullptr) return;
    const FakeScript& S = *ShownScript;
    std::fprintf(
        stderr, "input \"%s\"\nhandles in/out/err %d%d%d, output type %u, end code %u, filter %d\n",
        Escaped(S.Input).c_str(), S.InputValid, S.OutputValid, S.ErrorValid, S.OutputType,
        S.EndCode, S.FilterReports);
    for (const auto& [Call, Code] : S.ReadFaults.At)
        std::fprintf(stderr, "read %d fails: %u\n", Call, Code);
    for (const auto& [Call, Code] : S.OutputFaults.At)
        std::fprintf(stderr, "write %d fails: %u\n", Call, Code);
    if (ShownRecord == nullptr) return;
    static const char* const Ops[] = {"handle", "type", "read", "write", "filter", "exit"};
    for (const FakeEvent& E : ShownRecord->Events)
        std::fprintf(stderr, "  %s %ld size %u code %u \"%s\"\n", Ops[static_cast<int>(E.Op)],
                     static_cast<long>(E.Handle), E.Size, E.Code, Escaped(E.Bytes).c_str());
}

[[noreturn]] void Broken(const char* What, const std::string& Detail = "") {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", What, Detail.c_str());
    ShowRun();
    std::abort();
}

void Check(bool Holds, const char* What, const std::string& Detail = "") {
    if (!Holds) Broken(What, Detail);
}

// Codes a read or write may fail with: the ones the program tells apart or reports by name, the
// ones the POSIX platform gives, and codes near those the streams set themselves.
std::uint32_t FaultCode(FuzzedDataProvider& Data) {
    static const std::uint32_t Codes[] = {5,   6,   19,  31,  87,   100,         101,        104,
                                          105, 106, 109, 112, 223,  232,         1117,       1295,
                                          2,   3,   4,   1,   9999, 0xFFFFFFFFu, 0x80000000u};
    std::uint32_t Pick =
        Data.ConsumeIntegralInRange<std::uint32_t>(0, sizeof Codes / sizeof Codes[0]);
    if (Pick < sizeof Codes / sizeof Codes[0]) return Codes[Pick];
    return Data.ConsumeIntegralInRange<std::uint32_t>(1, 0xFFFFFFFFu);
}

void ChooseFaults(FuzzedDataProvider& Data, FakeFaults& Faults, int MaxCall) {
    int Count = Data.ConsumeIntegralInRange(0, 4);
    for (int I = 0; I < Count; ++I) {
        int Call = Data.ConsumeIntegralInRange(1, MaxCall);
        Faults.At[Call] = FaultCode(Data);
    }
    if (Data.ConsumeIntegralInRange(0, 7) == 0) {
        Faults.From = Data.ConsumeIntegralInRange(1, MaxCall);
        Faults.FromCode = FaultCode(Data);
    }
}

// The message the report gives for a code, and the report itself, position masked.
std::string MessageOf(std::int32_t Code) {
    switch (Code) {
    case 2:
        return "File not found.";
    case 3:
        return "Invalid file name.";
    case 4:
        return "Too many open files.";
    case 5:
        return "File access denied.";
    case 100:
        return "Read beyond end of file.";
    case 101:
        return "Disk full.";
    case 106:
        return "Invalid numeric input.";
    default:
        return "I/O error " + std::to_string(Code) + ".";
    }
}

// True when the rest of Text from At is a beginning of Part, shorter than Part.
bool PrefixOf(const std::string& Text, std::size_t At, const std::string& Part) {
    std::size_t Left = Text.size() - At;
    return Left < Part.size() && Part.compare(0, Left, Text, At, Left) == 0;
}

// Checks that Text is a prefix of a well-formed dialogue: one or more row prompts, one or more
// column prompts, the heading and Rows lines of Cols cells, each a value in range as the tests
// print it. With Whole, Text must be all of it.
void CheckDialogue(const std::string& Text, int Rows, int Cols, bool Whole) {
    std::size_t At = 0;
    auto Take = [&](const std::string& Part) {
        if (Text.compare(At, Part.size(), Part) != 0) return false;
        At += Part.size();
        return true;
    };
    auto Ended = [&] { return At == Text.size(); };

    if (!Take(RowPrompt)) {
        Check(!Whole && PrefixOf(Text, At, RowPrompt), "output does not begin with the row prompt",
              Text.substr(0, 80));
        return;
    }
    while (Take(RowPrompt)) {
    }
    if (Ended() && !Whole) return;
    if (!Take(ColPrompt)) {
        Check(!Whole && (PrefixOf(Text, At, RowPrompt) || PrefixOf(Text, At, ColPrompt)),
              "the row prompts are not followed by the column prompt", Text.substr(At, 80));
        return;
    }
    while (Take(ColPrompt)) {
    }
    if (Ended() && !Whole) return;
    if (!Take(PrintedHeading)) {
        Check(!Whole && (PrefixOf(Text, At, ColPrompt) || PrefixOf(Text, At, PrintedHeading)),
              "the column prompts are not followed by the heading", Text.substr(At, 80));
        return;
    }
    Check(Rows >= TakenSmallestCount && Rows <= TakenLargestCount && Cols >= TakenSmallestCount &&
              Cols <= TakenLargestCount,
          "a printout of counts not accepted", std::to_string(Rows) + " x " + std::to_string(Cols));
    std::string Cells;
    for (int R = 0; R < Rows; ++R) {
        for (int C = 0; C < Cols; ++C) {
            if (Ended() && !Whole) return;
            std::string Cell = Text.substr(At, PrintedCellWidth);
            bool Good = false, GoodPrefix = false;
            for (int Value = 0; Value < PrintedCellRange; ++Value) {
                std::string Printed = PrintedCell(Value);
                Good = Good || Cell == Printed;
                GoodPrefix = GoodPrefix || (!Whole && At + Cell.size() == Text.size() &&
                                            Printed.compare(0, Cell.size(), Cell) == 0);
            }
            Check(Good || GoodPrefix, "a cell is not in range as the tests print it",
                  Text.substr(At, 80));
            At += Cell.size();
        }
        if (Ended() && !Whole) return;
        if (!Take(PrintedLineEnd)) {
            Check(!Whole && PrefixOf(Text, At, PrintedLineEnd),
                  "a row does not end where it should", Text.substr(At, 80));
            return;
        }
    }
    Check(Ended(), "output goes on after the printout", Text.substr(At, 80));
}

// The answers a run takes from Input when every read succeeds: each pass takes the first token
// after any blanks and blank lines, and the rest of its line goes; a token in the range taken
// answers.
std::vector<std::int32_t> ModelAnswers(const std::string& Input) {
    std::vector<std::int32_t> Answers;
    std::size_t At = 0;
    auto Ended = [&] { return At == Input.size() || Input[At] == 26; };
    while (Answers.size() < 2) {
        while (!Ended() && ModelBlank(static_cast<unsigned char>(Input[At]))) ++At;
        if (Ended()) break;
        std::optional<std::int32_t> Value = ModelToken(Input, At);
        if (Value && *Value >= TakenSmallestCount && *Value <= TakenLargestCount)
            Answers.push_back(*Value);
        while (!Ended() && Input[At] != '\n') ++At;
        if (!Ended()) ++At;
    }
    return Answers;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Bytes, std::size_t Size) {
    FuzzedDataProvider Data(Bytes, Size);
    FakeScript Script;

    // The settings come from the end of the data, the input bytes are what is left at its start.
    // All-zero settings are an ordinary run into a pipe.
    std::uint8_t Flags = Data.ConsumeIntegral<std::uint8_t>();
    Script.InputValid = !(Flags & 1);
    Script.OutputValid = !(Flags & 2);
    Script.ErrorValid = !(Flags & 4);
    Script.FilterReports = !(Flags & 8);
    Script.CounterWorks = !(Flags & 16);
    static const std::uint32_t Types[] = {OsFileTypePipe, OsFileTypeDisk, OsFileTypeChar,
                                          OsFileTypeUnknown};
    Script.OutputType = Types[(Flags >> 5) & 3];
    if (Flags & 128) Script.EndCode = FaultCode(Data);
    Script.Counter = Data.ConsumeIntegral<std::int64_t>();
    Script.Ticks = Data.ConsumeIntegral<std::uint32_t>();

    int ChunkCount = Data.ConsumeIntegralInRange(0, 16);
    for (int I = 0; I < ChunkCount; ++I)
        Script.Chunks.push_back(Data.ConsumeIntegralInRange<std::uint32_t>(0, 130));
    ChooseFaults(Data, Script.ReadFaults, 64);
    ChooseFaults(Data, Script.OutputFaults, 300);
    ChooseFaults(Data, Script.ErrorFaults, 2);
    Script.Input = Data.ConsumeRemainingBytesAsString();

    // Each pass of a prompt reads at least one byte, or meets the end of input, or fails a read;
    // at most two passes go by without a byte read, and a fault adds at most one pass. The
    // printout makes at most two calls a statement.
    long Faults = static_cast<long>(Script.ReadFaults.At.size() + Script.OutputFaults.At.size());
    long Bound = 1000 + 40 * (static_cast<long>(Script.Input.size()) + Faults) +
                 2 * TakenLargestCount * (TakenLargestCount + 1) * 2;
    Script.CallLimit = Bound;

    FakeRecord R;
    ShownScript = &Script;
    ShownRecord = nullptr;
    try {
        R = RunOnFake(Script);
    } catch (const FakeRunaway&) {
        Broken("the run does not end within its bound of platform calls", std::to_string(Bound));
    }
    ShownRecord = &R;
    Check(R.ExitStatus == 0 || R.ExitStatus == 1, "exit status is neither 0 nor 1");

    // What standard output was asked to take, and which of its writes failed.
    std::string Attempted;
    int FailedWrites = 0, WritesAfterFailure = 0, WritesAfterFilter = 0, ErrorWrites = 0;
    bool Filtered = false;
    for (const FakeEvent& E : R.Events) {
        if (E.Op == FakeOp::Filter) Filtered = true;
        if (E.Op != FakeOp::Write) continue;
        if (E.Handle == FakeError) {
            ++ErrorWrites;
            continue;
        }
        Check(ErrorWrites == 0, "standard output is written after the report");
        if (Filtered) ++WritesAfterFilter;
        if (FailedWrites > 0) ++WritesAfterFailure;
        if (E.Code != 0) ++FailedWrites;
        Attempted += E.Bytes;
    }
    Check(Filtered == (R.ExitStatus == 1), "exit status 1 without a failure, or 0 after one");
    Check(WritesAfterFilter <= 1, "more than the one write-out of held output before the report");

    // The bytes of a failed write are lost; whatever follows it is the rest of the failed
    // statement and the write-out before the report, and then the run ends.
    std::string Accepted;
    for (const FakeEvent& E : R.Events)
        if (E.Op == FakeOp::Write && E.Handle == FakeOutput && E.Code == 0) Accepted += E.Bytes;
    Check(Accepted == R.Out, "standard output differs from the writes it accepted");
    Check(WritesAfterFailure <= 2, "writes go on after a failed write");
    CheckDialogue(Attempted, RowCount, ColCount, R.ExitStatus == 0);

    // With every read of the input succeeding, the counts are the first two answers in range,
    // and without two of them the run ends at the end of input, having printed nothing.
    bool ReadsSucceed =
        Script.InputValid && Script.ReadFaults.At.empty() && Script.ReadFaults.From == 0 &&
        std::find(Script.Chunks.begin(), Script.Chunks.end(), 0u) == Script.Chunks.end();
    if (ReadsSucceed) {
        std::vector<std::int32_t> Answers = ModelAnswers(Script.Input);
        bool Printed = Attempted.find(PrintedHeading) != std::string::npos;
        if (Answers.size() == 2 && Printed)
            Check(RowCount == Answers[0] && ColCount == Answers[1],
                  "the counts are not the answers",
                  std::to_string(RowCount) + " x " + std::to_string(ColCount) + " for " +
                      std::to_string(Answers[0]) + " x " + std::to_string(Answers[1]));
        if (Answers.size() < 2) Check(!Printed, "a printout without two answers");
    }

    if (R.ExitStatus == 0) {
        Check(FailedWrites == 0, "a failed write went unreported");
        Check(R.Err.empty() && ErrorWrites == 0, "standard error is written in a good run");
        std::uint32_t Seed =
            Script.CounterWorks ? static_cast<std::uint32_t>(Script.Counter) : Script.Ticks;
        std::int32_t Rows = RowCount, Cols = ColCount;
        std::string Printout = PrintoutFor(Seed, Rows, Cols);
        Check(R.Out.size() >= Printout.size() &&
                  R.Out.compare(R.Out.size() - Printout.size(), Printout.size(), Printout) == 0,
              "the printout is not the generator's draws from the clock");
        return 0;
    }

    // Exit status 1: the report of one failure, unless the platform's filter took it. Its two
    // writes are made whatever standard error does; what reached it is what it accepted.
    if (!Script.FilterReports) {
        Check(ErrorWrites == 0 && R.Err.empty(), "a report although the platform took the failure");
        return 0;
    }
    Check(ErrorWrites == (Script.ErrorValid ? 2 : 0), "the report is not two writes");
    static const std::regex Report(
        "Exception EInOutError in module matice\\.exe at [0-9A-F]{8}\\.\r\n"
        "(File not found|Invalid file name|Too many open files|File access denied|"
        "Read beyond end of file|Disk full|Invalid numeric input|I/O error -?[0-9]+)\\.\r\n");
    std::vector<std::string> Writes;
    for (const FakeEvent& E : R.Events)
        if (E.Op == FakeOp::Write && E.Handle == FakeError) Writes.push_back(E.Bytes);
    if (Writes.empty()) return 0; // standard error has no handle: nothing more to see
    const std::string& Text = Writes[0];
    const std::string& LineEnd = Writes[1];
    Check(std::regex_match(Text, Report), "the report is not well formed", Text);
    Check(LineEnd == "\r\n", "the report does not end with its extra line end");
    std::string Expected;
    for (const FakeEvent& E : R.Events)
        if (E.Op == FakeOp::Write && E.Handle == FakeError && E.Code == 0) Expected += E.Bytes;
    Check(R.Err == Expected, "standard error differs from the writes it accepted");

    // The code reported: a failed write's, or else one the streams or the prompt set.
    std::smatch Found;
    std::regex_search(Text, Found, std::regex("\r\n(.*)\\.\r\n$"));
    std::string Message = Found[1].str() + ".";
    if (FailedWrites > 0) {
        std::uint32_t LastFailed = 0;
        for (const FakeEvent& E : R.Events)
            if (E.Op == FakeOp::Write && E.Handle == FakeOutput && E.Code != 0) LastFailed = E.Code;
        Check(Message == MessageOf(static_cast<std::int32_t>(LastFailed)),
              "the report does not give the code of the failed write", Message);
    } else if (!Script.OutputValid || Script.OutputType == OsFileTypeUnknown) {
        Check(Message == MessageOf(105), "unbound output is not reported as 105", Message);
        Check(R.Count(FakeOp::Read) == 0, "input is read although output cannot be bound");
    } else {
        // A read's failure, or the end of input (100), or input that cannot be bound (104).
        std::vector<std::uint32_t> Codes = {100, 104};
        for (const auto& [Call, Code] : Script.ReadFaults.At) Codes.push_back(Code);
        Codes.push_back(Script.ReadFaults.FromCode);
        Codes.push_back(Script.EndCode);
        bool Known = false;
        for (std::uint32_t Code : Codes)
            Known = Known || (Code != 0 && Message == MessageOf(static_cast<std::int32_t>(Code)));
        Check(Known, "the report gives a code that no failure had", Message);

        // Reading beyond the end needs the end: a read that gave nothing, a broken pipe or a
        // byte 26. Else a failed read that happened to give code 100 must have failed in the
        // final wait, after the printout, or twice running while a count was asked.
        bool EndMet = false;
        std::vector<std::uint32_t> ReadCodes;
        for (const FakeEvent& E : R.Events) {
            if (E.Op != FakeOp::Read) continue;
            ReadCodes.push_back(E.Code);
            EndMet = EndMet || (E.Code == 0 && E.Bytes.empty()) || E.Code == OsErrorBrokenPipe ||
                     E.Bytes.find('\x1a') != std::string::npos;
        }
        std::size_t N = ReadCodes.size();
        bool InWait = Attempted.find(PrintedHeading) != std::string::npos;
        if (Message == MessageOf(100) && !EndMet)
            Check(N >= 1 && ReadCodes[N - 1] == 100 &&
                      (InWait || (N >= 2 && ReadCodes[N - 2] != 0)),
                  "a single failed read is taken for the end of input");
    }
    return 0;
}
