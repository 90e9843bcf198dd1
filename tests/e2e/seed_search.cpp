// Finds where the matrix generator stood when it drew a printout's first cells: given the cells'
// values in the order drawn, prints every generator state that the first draw can have left.
// Usage: seed_search V1 V2 ... V8 [...], each value 0 to 19; at least 8 make the answer one state.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::uint64_t Range = 20;
constexpr std::uint32_t Multiplier = 134775813u;

std::uint32_t Draw(std::uint32_t State) {
    return static_cast<std::uint32_t>((Range * State) >> 32);
}

} // namespace

int main(int Count, char** Arguments) {
    constexpr int MostValues = 64;
    std::uint32_t Values[MostValues];
    int Length = Count - 1;
    if (Length < 8 || Length > MostValues) {
        std::fprintf(stderr, "usage: seed_search V1 ... V8 [...] (8 to 64 values, each 0..19)\n");
        return 2;
    }
    for (int I = 0; I < Length; ++I) {
        long Value = std::strtol(Arguments[I + 1], nullptr, 10);
        if (Value < 0 || Value >= static_cast<long>(Range)) return 2;
        Values[I] = static_cast<std::uint32_t>(Value);
    }
    // The states whose draw is the first value: Range * State / 2^32 rounded down is that value.
    const std::uint64_t Span = std::uint64_t{1} << 32;
    const std::uint64_t First = (Values[0] * Span + Range - 1) / Range;
    const std::uint64_t Last = ((Values[0] + 1) * Span + Range - 1) / Range;
    for (std::uint64_t Candidate = First; Candidate < Last; ++Candidate) {
        std::uint32_t State = static_cast<std::uint32_t>(Candidate);
        int Matched = 1;
        while (Matched < Length) {
            State = State * Multiplier + 1u;
            if (Draw(State) != Values[Matched]) break;
            ++Matched;
        }
        if (Matched == Length) std::printf("%u\n", static_cast<unsigned>(Candidate));
    }
    return 0;
}
