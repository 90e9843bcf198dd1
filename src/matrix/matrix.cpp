// The matrix fill, from a linear congruential generator seeded from the clock, and its printout.
#include "matrix/matrix.h"

#include "console/failure.h"
#include "console/text_streams.h"
#include "platform/platform.h"

// Draws every cell from one 32-bit state and prints the cells in columns. FillMatrix reseeds that
// state before its first draw and each draw advances it, so the row-by-row order decides which
// cell gets which value. While printing, the first failed write ends the run.
std::uint32_t GeneratorSeed;

// Clears only the corner that the counts span, so the caller passes the last run's counts before
// zeroing them.
void MatrixStart(TMatrix& Matrix, std::int32_t RowCount, std::int32_t ColCount) {
    // A run that failed before its fill may have left any count read; the storage bounds it.
    auto Bounded = [](std::int32_t Count) {
        if (Count < 0) return 0;
        return Count < MatrixDim ? Count : MatrixDim;
    };
    std::int32_t Rows = Bounded(RowCount), Cols = Bounded(ColCount);
    for (std::int32_t Row = 0; Row < Rows; ++Row)
        for (std::int32_t Col = 0; Col < Cols; ++Col) Matrix[Row][Col] = 0;
    GeneratorSeed = 0;
}

void SeedFromClock() {
    std::int64_t Count = 0;
    if (OsQueryPerformanceCounter(&Count))
        GeneratorSeed = static_cast<std::uint32_t>(Count);
    else
        GeneratorSeed = OsGetTickCount();
}

std::int32_t RandomBelow(std::int32_t Range) {
    GeneratorSeed = GeneratorSeed * 134775813u + 1u;
    // The product's upper 32 bits scale the seed to 0 through Range - 1 without a division. With
    // Range 100, seed 0 steps to 1 and gives 0, then to 134775814 and gives 3.
    return static_cast<std::int32_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Range)) * GeneratorSeed) >> 32);
}

// The counts index the storage unclamped, so they must lie within its dimensions.
void FillMatrix(TMatrix& Matrix, std::int32_t RowCount, std::int32_t ColCount) {
    SeedFromClock();
    for (std::int32_t Row = 0; Row < RowCount; ++Row)
        for (std::int32_t Col = 0; Col < ColCount; ++Col) Matrix[Row][Col] = RandomBelow(CellRange);
}

// WriteNumber blanks just NumberRoom characters past the held bytes, the buffer's spare room.
static_assert(CellWidth <= NumberRoom, "a cell is written in one piece");

void PrintMatrix(const TMatrix& Matrix, std::int32_t RowCount, std::int32_t ColCount) {
    TOutputStream::WriteTextLine(u"Tisk matice");
    IOCheck();
    for (std::int32_t Row = 0; Row < RowCount; ++Row) {
        for (std::int32_t Col = 0; Col < ColCount; ++Col) {
            TOutputStream::WriteNumber(Matrix[Row][Col], CellWidth);
            IOCheck();
        }
        TOutputStream::WriteLineEnd();
        IOCheck();
    }
}
