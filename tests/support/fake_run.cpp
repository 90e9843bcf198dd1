// Running the program over the fake platform, and the expected texts tests compare with.
#include "support/fake_run.h"

#include "dialogue/driver.h"
#include "support/generator_model.h"
#include "support/printout.h"

#include <regex>

FakeRecord RunOnFake(const FakeScript& Script) {
    FakeBegin(Script);
    try {
        // A FakeExit ends the run normally and its record is still returned; a FakeRunaway passes
        // through to the caller.
        RunProgram();
    } catch (const FakeExit&) {
    }
    return FakeResult();
}

FakeScript ScriptWithInput(std::string Input, std::uint32_t OutputType) {
    FakeScript Script;
    Script.Input = std::move(Input);
    Script.OutputType = OutputType;
    return Script;
}

std::string MaskPosition(std::string Report) {
    // Only eight uppercase hexadecimal digits match: " at 0040A1B2." before a line end is masked,
    // lowercase digits stay.
    static const std::regex Position(" at [0-9A-F]{8}\\.\r\n");
    return std::regex_replace(Report, Position, " at ########.\r\n");
}

std::string ReportOf(const std::string& Message) {
    // Message brings its own full stop; the second line end is the report's extra one.
    return "Exception EInOutError in module matice.exe at ########.\r\n" + Message + "\r\n\r\n";
}

std::string PrintoutFor(std::uint32_t Seed, int Rows, int Cols) {
    std::string Text = PrintedHeading;
    // One model serves all cells, row by row, so draw order matters; seed 0 steps to state 1,
    // making the first cell 0.
    GeneratorModel Model{Seed};
    for (int R = 0; R < Rows; ++R) {
        for (int C = 0; C < Cols; ++C) Text += PrintedCell(Model.Draw(PrintedCellRange));
        Text += PrintedLineEnd;
    }
    return Text;
}
