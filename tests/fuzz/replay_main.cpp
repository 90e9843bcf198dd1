// Runs a fuzz target on the files it is given, or on every file of the folders it is given, one
// call each, without the fuzzer: a corpus kept as a regression test. A broken invariant aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

namespace {

void RunFile(const std::filesystem::path& Path) {
    std::ifstream File(Path, std::ios::binary);
    std::vector<char> Data{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "%s\n", Path.c_str()); // names the input when the target aborts
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Data.data()), Data.size());
}

} // namespace

int main(int Argc, char** Argv) {
    int Files = 0;
    for (int I = 1; I < Argc; ++I) {
        std::filesystem::path Path = Argv[I];
        if (!std::filesystem::is_directory(Path)) {
            RunFile(Path);
            ++Files;
            continue;
        }
        std::vector<std::filesystem::path> Paths;
        for (const auto& Entry : std::filesystem::directory_iterator(Path))
            if (Entry.is_regular_file()) Paths.push_back(Entry.path());
        std::sort(Paths.begin(), Paths.end());
        for (const auto& File : Paths) RunFile(File);
        Files += static_cast<int>(Paths.size());
    }
    std::printf("%d inputs replayed\n", Files);
    return Files > 0 ? 0 : 1;
}
