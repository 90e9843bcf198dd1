// The matrix: its storage, its pseudo-random fill and its printout.
#pragma once

#include <cstdint>

constexpr int MatrixDim = 100; // storage rows and columns: at least LargestCount
constexpr int CellRange = 20;  // a cell holds 0 to CellRange - 1
constexpr int CellWidth = 3;   // characters of a printed cell

// Row r of the storage is a run of MatrixDim cells; cell (r, c) is cell r * MatrixDim + c.
using TMatrix = std::int32_t[MatrixDim][MatrixDim];

// The generator's state; set from the clock by SeedFromClock, advanced by RandomBelow. The
// program's own data, reached directly.
#pragma GCC visibility push(hidden)
extern std::uint32_t GeneratorSeed;
#pragma GCC visibility pop

// The matrix and the generator as a process starts with them, after a run whose counts were
// RowCount and ColCount: a fill writes no cell outside that block, so zeroing it zeroes them all.
void MatrixStart(TMatrix& Matrix, std::int32_t RowCount, std::int32_t ColCount);

void SeedFromClock();

// A value from 0 to Range - 1; Range must be positive.
std::int32_t RandomBelow(std::int32_t Range);

// Seeds the generator, then draws the cells of rows 0..RowCount-1, columns 0..ColCount-1, row by
// row. Counts must be at most MatrixDim.
void FillMatrix(TMatrix& Matrix, std::int32_t RowCount, std::int32_t ColCount);

// Writes the heading and that block, one row a line, each cell right-aligned in CellWidth
// characters; every cell and every line end is an I/O-checked statement of its own.
void PrintMatrix(const TMatrix& Matrix, std::int32_t RowCount, std::int32_t ColCount);
