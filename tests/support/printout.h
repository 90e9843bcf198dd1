// What the tests know of the printout, in one place: the heading, the width of a cell and the line
// end. They are the tests' own statement of what the user sees, not the program's constants, so
// that a change to the printout fails the tests until they are changed here to agree.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

inline const std::string PrintedLineEnd = "\r\n";
inline const std::string PrintedHeading = "Tisk matice" + PrintedLineEnd;
constexpr std::size_t PrintedCellWidth = 3; // a cell's number, right-aligned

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

// The bytes of a printed row of Cols cells of 0 to 19, and of the printout of Rows such rows.
inline std::size_t PrintedRowSize(std::size_t Cols) {
    return PrintedCellWidth * Cols + PrintedLineEnd.size();
}
inline std::size_t PrintoutSize(std::size_t Rows, std::size_t Cols) {
    return PrintedHeading.size() + Rows * PrintedRowSize(Cols);
}
