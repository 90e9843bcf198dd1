// The generator, the fill and the printout of the matrix.
#include "console/text_streams.h"
#include "matrix/matrix.h"
#include "support/fake_run.h"
#include "support/printout.h"
#include "support/same_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each draw moves GeneratorSeed on, so the twelve draws of a run form a chain. The state is
// compared as well as the value, because a wrong state would spoil every later draw.
TEST(Generator, DrawsTheTablesValuesAndStates) {
    for (const GeneratorRun& Run : GeneratorTable) {
        SCOPED_TRACE("seed " + std::to_string(Run.Seed));
        GeneratorSeed = Run.Seed;
        for (int I = 0; I < 12; ++I) {
            EXPECT_EQ(RandomBelow(PrintedCellRange), static_cast<std::int32_t>(Run.Values[I]));
            EXPECT_EQ(GeneratorSeed, Run.States[I]) << "after draw " << I + 1;
        }
    }
}

TEST(Generator, StaysBelowItsRange) {
    GeneratorSeed = 12345;
    for (int I = 0; I < 100000; ++I) {
        // The assertions stop at the first value out of range, so a broken generator does not
        // print thousands of failures.
        std::int32_t Value = RandomBelow(CellRange);
        ASSERT_GE(Value, 0);
        ASSERT_LT(Value, CellRange);
    }
    // Starts from a state with all 32 bits set; a range of 1 leaves 0 as the one valid result.
    GeneratorSeed = 0xFFFFFFFFu;
    EXPECT_EQ(RandomBelow(1), 0);
}

TEST(Generator, SeedIsTheCounterOrElseTheTickCount) {
    FakeScript Script;
    // The eight bytes differ, so the expected 0x33221100 shows that the low 32 bits become the
    // seed. The tick count of 999 cannot be mistaken for them.
    Script.Counter = 0x7766554433221100;
    Script.Ticks = 999;
    FakeBegin(Script);
    SeedFromClock();
    EXPECT_EQ(GeneratorSeed, 0x33221100u);
    Script.CounterWorks = false;
    FakeBegin(Script);
    SeedFromClock();
    EXPECT_EQ(GeneratorSeed, 999u);
}

TEST(FillMatrix, DrawsRowByRowIntoTheBlockOnly) {
    static TMatrix M;
    std::memset(M, 0, sizeof M);
    FakeBegin(FakeScript{}); // the counter reads 0
    FillMatrix(M, 2, 3);
    const unsigned* Drawn = GeneratorTable[0].Values; // seed 0
    ASSERT_EQ(GeneratorTable[0].Seed, 0u);
    for (int I = 0; I < 6; ++I)
        EXPECT_EQ(M[I / 3][I % 3], static_cast<std::int32_t>(Drawn[I])) << "cell " << I;
    int Touched = 0;
    // Counts nonzero cells outside the 2 by 3 block; the memset above made them all 0.
    for (int R = 0; R < MatrixDim; ++R)
        for (int C = 0; C < MatrixDim; ++C) Touched += (R >= 2 || C >= 3) && M[R][C] != 0;
    EXPECT_EQ(Touched, 0);
}

TEST(FillMatrix, SeedsEvenWhenACountIsNotPositive) {
    static TMatrix M;
    std::memset(M, 0, sizeof M);
    FakeScript Script;
    Script.Counter = 77;
    for (auto [Rows, Cols] :
         {std::pair{0, 5}, std::pair{-1, 5}, std::pair{5, 0}, std::pair{3, -2}}) {
        FakeBegin(Script);
        // A seed other than the counter's 77, so that finding 77 afterwards proves this call did
        // the seeding.
        GeneratorSeed = 1;
        FillMatrix(M, Rows, Cols);
        EXPECT_EQ(GeneratorSeed, 77u);
    }
    for (int R = 0; R < MatrixDim; ++R)
        for (int C = 0; C < MatrixDim; ++C) ASSERT_EQ(M[R][C], 0);
}

// Starts a new fake run for each printout, so the returned text holds that printout alone. The
// run's record stays readable through FakeResult until the next FakeBegin.
std::string Printout(const TMatrix& M, int Rows, int Cols) {
    FakeBegin(ScriptWithInput("", OsFileTypeChar));
    ConsoleStart();
    PrintMatrix(M, Rows, Cols);
    return FakeResult().Out;
}

TEST(PrintMatrix, WorkedExample) {
    static TMatrix M = {{0, 7, 19}, {5, 12, 3}};
    EXPECT_PRED_FORMAT2(SameBytes, Printout(M, 2, 3),
                        PrintedHeading + PrintedRow({0, 7, 19}) + PrintedRow({5, 12, 3}));
    // A statement a cell and a line end: the heading, 3 cells, a line end, 3 cells, a line end.
    std::uint32_t Heading = PrintedHeading.size(), Cell = PrintedCellWidth,
                  LineEnd = PrintedLineEnd.size();
    // Reads the record of the run that Printout began above, so no other run may start in between.
    EXPECT_EQ(FakeResult().WriteSizes(FakeOutput),
              (std::vector<std::uint32_t>{Heading, Cell, Cell, Cell, LineEnd, Cell, Cell, Cell,
                                          LineEnd}));
}

TEST(PrintMatrix, CellsWiderThanTheFieldAreWrittenWhole) {
    // INT32_MIN takes 11 characters, and its magnitude does not fit in an int32_t, so negating it
    // as one would overflow.
    static TMatrix M = {{-5, 1234, -100, 100, INT32_MIN}};
    EXPECT_PRED_FORMAT2(SameBytes, Printout(M, 1, 5),
                        PrintedHeading + PrintedRow({-5, 1234, -100, 100, INT32_MIN}));
}

TEST(PrintMatrix, CountsThatAreNotPositive) {
    static TMatrix M = {{1}};
    const std::string& End = PrintedLineEnd;
    EXPECT_PRED_FORMAT2(SameBytes, Printout(M, 0, 5), PrintedHeading);
    EXPECT_PRED_FORMAT2(SameBytes, Printout(M, -3, 5), PrintedHeading);
    // Rows without cells still end their lines: three rows give three line ends.
    EXPECT_PRED_FORMAT2(SameBytes, Printout(M, 3, 0), PrintedHeading + End + End + End);
    EXPECT_PRED_FORMAT2(SameBytes, Printout(M, 2, -1), PrintedHeading + End + End);
}

TEST(PrintMatrix, SizesOfTheSmallestAndLargestBlocks) {
    static TMatrix M;
    FakeBegin(FakeScript{});
    FillMatrix(M, 99, 99);
    // Printout begins another fake run, but M keeps the cells drawn before it.
    std::string Text = Printout(M, 99, 99);
    // Each cell as the fill drew it, laid out as the tests expect: the first difference tells.
    std::string Expected = PrintedHeading;
    for (int R = 0; R < 99; ++R) {
        for (int C = 0; C < 99; ++C) {
            ASSERT_TRUE(M[R][C] >= 0 && M[R][C] < PrintedCellRange)
                << "row " << R << ", column " << C;
            Expected += PrintedCell(M[R][C]);
        }
        Expected += PrintedLineEnd;
    }
    ASSERT_PRED_FORMAT2(SameBytes, Text, Expected);
    static TMatrix One = {{9}};
    EXPECT_PRED_FORMAT2(SameBytes, Printout(One, 1, 1), PrintedHeading + PrintedRow({9}));
    // PrintoutSize is given the counts and not the cells, so a two-digit value must not change the
    // length.
    One[0][0] = 10;
    EXPECT_EQ(Printout(One, 1, 1).size(), PrintoutSize(1, 1));
}

} // namespace
