// Finds the seeds from which the matrix's generator draws a printout's first cells: given the
// range of a cell and the cells' values in the order drawn, prints each seed that draws them, with
// the first COUNT values it draws, on a line: "SEED V1 V2 ... VCOUNT".
// Usage: seed_search RANGE COUNT V1 V2 ... V8 [...] (8 to 64 values; 8 make the answer one seed).
#include "../support/generator_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int Count, char** Arguments) {
    constexpr int MostValues = 64;
    std::uint32_t Values[MostValues];
    int Length = Count - 3;
    long Range = Count > 2 ? std::strtol(Arguments[1], nullptr, 10) : 0;
    long Shown = Count > 2 ? std::strtol(Arguments[2], nullptr, 10) : 0;
    if (Length < 8 || Length > MostValues || Range < 1 || Range > 1000000 || Shown < 0) {
        std::fprintf(stderr, "usage: seed_search RANGE COUNT V1 ... V8 [...] (8 to 64 values)\n");
        return 2;
    }
    for (int I = 0; I < Length; ++I) {
        long Value = std::strtol(Arguments[I + 3], nullptr, 10);
        if (Value < 0 || Value >= Range) return 2;
        Values[I] = static_cast<std::uint32_t>(Value);
    }
    // The states whose draw is the first value: Range * State / 2^32 rounded down is that value.
    const std::uint64_t Span = std::uint64_t{1} << 32;
    const std::uint64_t Wide = static_cast<std::uint64_t>(Range);
    const std::uint64_t First = (Values[0] * Span + Wide - 1) / Wide;
    const std::uint64_t Last = ((Values[0] + 1) * Span + Wide - 1) / Wide;
    const auto Narrow = static_cast<std::uint32_t>(Range);
    for (std::uint64_t Candidate = First; Candidate < Last; ++Candidate) {
        GeneratorModel Model{static_cast<std::uint32_t>(Candidate)};
        int Matched = 1;
        while (Matched < Length && Model.Draw(Narrow) == Values[Matched]) ++Matched;
        if (Matched < Length) continue;
        GeneratorModel Again{GeneratorModel::Before(static_cast<std::uint32_t>(Candidate))};
        std::printf("%u", static_cast<unsigned>(Again.State));
        for (long I = 0; I < Shown; ++I)
            std::printf(" %u", static_cast<unsigned>(Again.Draw(Narrow)));
        std::printf("\n");
    }
    return 0;
}
