// What the C++ tests know of the prompts and the printout: the facts of tests/printout.json (the
// prompts, the heading, the width of a cell, the line end), through the header written from it, and
// the printout laid out from them. They are the tests' own statement of what the user sees, not the
// program's constants, so that a change to the printout fails the tests until that file agrees.
#pragma once

#include "printout_facts.h"

#include <cstddef>
#include <initializer_list>
#include <string>

inline const std::string RowPrompt = MATICE_PRINTED_ROW_PROMPT;
inline const std::string ColPrompt = MATICE_PRINTED_COL_PROMPT;
inline const std::string PrintedLineEnd = MATICE_PRINTED_LINE_END;
// The heading with its line end, as one statement writes it.
inline const std::string PrintedHeading = MATICE_PRINTED_HEADING + PrintedLineEnd;

// A cell as printed: its number right-aligned in PrintedCellWidth characters, or whole if wider.
inline std::string PrintedCell(long long Value) {
    std::string Digits = std::to_string(Value);
    return std::string(Digits.size() < PrintedCellWidth ? PrintedCellWidth - Digits.size() : 0,
                       ' ') +
           Digits;
}

// A row as printed: its cells, then the line end.
inline std::string PrintedRow(std::initializer_list<long long> Values) {
    std::string Row;
    for (long long Value : Values) Row += PrintedCell(Value);
    return Row + PrintedLineEnd;
}

// The bytes of a printed row of Cols cells in range, and of the printout of Rows such rows.
inline std::size_t PrintedRowSize(std::size_t Cols) {
    return PrintedCellWidth * Cols + PrintedLineEnd.size();
}
inline std::size_t PrintoutSize(std::size_t Rows, std::size_t Cols) {
    return PrintedHeading.size() + Rows * PrintedRowSize(Cols);
}
