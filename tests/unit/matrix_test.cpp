// The generator, the fill and the printout of the matrix.
#include "console/text_streams.h"
#include "matrix/matrix.h"
#include "support/fake_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Generator, WorkedSequences) {
    const std::pair<std::uint32_t, std::vector<std::int32_t>> Cases[] = {
        {0u, {0, 0, 17, 4, 5}},
        {1u, {0, 17, 4, 5, 13}},
        {0xFFFFFFFFu, {19, 4, 10, 2, 17}},
    };
    for (const auto& [Seed, Values] : Cases) {
        GeneratorSeed = Seed;
        std::vector<std::int32_t> Drawn;
        for (std::size_t I = 0; I < Values.size(); ++I) Drawn.push_back(RandomBelow(CellRange));
        EXPECT_EQ(Drawn, Values);
    }
    GeneratorSeed = 0;
    RandomBelow(CellRange);
    RandomBelow(CellRange);
    EXPECT_EQ(GeneratorSeed, 134775814u);
}

TEST(Generator, StaysBelowItsRange) {
    GeneratorSeed = 12345;
    for (int I = 0; I < 100000; ++I) {
        std::int32_t Value = RandomBelow(CellRange);
        ASSERT_GE(Value, 0);
        ASSERT_LT(Value, CellRange);
    }
    GeneratorSeed = 0xFFFFFFFFu;
    EXPECT_EQ(RandomBelow(1), 0);
}

TEST(Generator, SeedIsTheCounterOrElseTheTickCount) {
    FakeScript Script;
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
    EXPECT_EQ((std::vector<std::int32_t>{M[0][0], M[0][1], M[0][2]}),
              (std::vector<std::int32_t>{0, 0, 17}));
    EXPECT_EQ((std::vector<std::int32_t>{M[1][0], M[1][1], M[1][2]}),
              (std::vector<std::int32_t>{4, 5, 13}));
    int Touched = 0;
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
        GeneratorSeed = 1;
        FillMatrix(M, Rows, Cols);
        EXPECT_EQ(GeneratorSeed, 77u);
    }
    for (int R = 0; R < MatrixDim; ++R)
        for (int C = 0; C < MatrixDim; ++C) ASSERT_EQ(M[R][C], 0);
}

std::string Printout(const TMatrix& M, int Rows, int Cols) {
    FakeBegin(ScriptWithInput("", OsFileTypeChar));
    ConsoleStart();
    PrintMatrix(M, Rows, Cols);
    return FakeResult().Out;
}

TEST(PrintMatrix, WorkedExample) {
    static TMatrix M = {{0, 7, 19}, {5, 12, 3}};
    EXPECT_EQ(Printout(M, 2, 3), "Tisk matice\r\n  0  7 19\r\n  5 12  3\r\n");
    // A statement a cell and a line end: the heading, 3 cells, a line end, 3 cells, a line end.
    EXPECT_EQ(FakeResult().WriteSizes(FakeOutput),
              (std::vector<std::uint32_t>{13, 3, 3, 3, 2, 3, 3, 3, 2}));
}

TEST(PrintMatrix, CellsWiderThanTheFieldAreWrittenWhole) {
    static TMatrix M = {{-5, 1234, -100, 100, INT32_MIN}};
    EXPECT_EQ(Printout(M, 1, 5), "Tisk matice\r\n -51234-100100-2147483648\r\n");
}

TEST(PrintMatrix, CountsThatAreNotPositive) {
    static TMatrix M = {{1}};
    EXPECT_EQ(Printout(M, 0, 5), "Tisk matice\r\n");
    EXPECT_EQ(Printout(M, -3, 5), "Tisk matice\r\n");
    EXPECT_EQ(Printout(M, 3, 0), "Tisk matice\r\n\r\n\r\n\r\n");
    EXPECT_EQ(Printout(M, 2, -1), "Tisk matice\r\n\r\n\r\n");
}

TEST(PrintMatrix, SizesOfTheSmallestAndLargestBlocks) {
    static TMatrix M;
    FakeBegin(FakeScript{});
    FillMatrix(M, 99, 99);
    std::string Text = Printout(M, 99, 99);
    EXPECT_EQ(Text.size(), 13u + 99 * 299);
    std::size_t At = 13;
    for (int R = 0; R < 99; ++R, At += 299) {
        ASSERT_EQ(Text.substr(At + 297, 2), "\r\n");
        for (int C = 0; C < 99; ++C) {
            std::string Cell = Text.substr(At + 3 * C, 3);
            int Value = std::stoi(Cell);
            ASSERT_TRUE(Value >= 0 && Value < 20) << Cell;
            ASSERT_EQ(Cell, (Value < 10 ? "  " : " ") + std::to_string(Value));
        }
    }
    static TMatrix One = {{9}};
    EXPECT_EQ(Printout(One, 1, 1), "Tisk matice\r\n  9\r\n");
    One[0][0] = 10;
    EXPECT_EQ(Printout(One, 1, 1).size(), 18u);
}

} // namespace
