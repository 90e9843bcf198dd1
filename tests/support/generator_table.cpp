// Writes the tests' table of the generator, tests/generator.json, from the tests' model of it
// (generator_model.h) and the range of a cell in tests/printout.json: for each seed, the values
// that the first draws give and the state each leaves. Every suite reads its worked values there.
// Usage: generator_table FILE          writes the table into FILE
//        generator_table --check FILE  fails, saying how to write it anew, unless FILE is the table
#include "printout_facts.h"
#include "support/generator_model.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The seeds: the smallest and the largest, and the one after the smallest.
const std::uint32_t Seeds[] = {0u, 1u, 0xFFFFFFFFu};
constexpr int Draws = 12;

std::string Table() {
    std::ostringstream Out;
    Out << "{\n  \"about\": \"Written by the tests' model of the generator: cmake --build build "
           "--target generator_table writes it anew. Each run: a seed, the values of its first "
           "draws below cell_range, and the state each draw leaves.\",\n";
    Out << "  \"cell_range\": " << PrintedCellRange << ",\n  \"runs\": [\n";
    for (std::size_t S = 0; S < sizeof Seeds / sizeof Seeds[0]; ++S) {
        GeneratorModel Model{Seeds[S]};
        std::string Values, States;
        for (int I = 0; I < Draws; ++I) {
            Values += (I ? ", " : "") + std::to_string(Model.Draw(PrintedCellRange));
            States += (I ? ", " : "") + std::to_string(Model.State);
        }
        Out << "    {\"seed\": " << Seeds[S] << ", \"values\": [" << Values << "], \"states\": ["
            << States << "]}" << (S + 1 < sizeof Seeds / sizeof Seeds[0] ? "," : "") << "\n";
    }
    Out << "  ]\n}\n";
    return Out.str();
}

} // namespace

int main(int Count, char** Arguments) {
    bool Check = Count == 3 && std::strcmp(Arguments[1], "--check") == 0;
    if (Count != 2 && !Check) {
        std::fprintf(stderr, "usage: generator_table [--check] FILE\n");
        return 2;
    }
    const char* Path = Arguments[Count - 1];
    if (Check) {
        std::ifstream In(Path, std::ios::binary);
        std::ostringstream Held;
        Held << In.rdbuf();
        if (Held.str() == Table()) return 0;
        std::fprintf(stderr,
                     "%s is not what the generator's model draws for tests/printout.json: "
                     "write it anew with cmake --build build --target generator_table\n",
                     Path);
        return 1;
    }
    std::ofstream Out(Path, std::ios::binary);
    Out << Table();
    return Out.close(), Out ? 0 : 1;
}
