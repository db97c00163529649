// Writes the mutation run's base archives (tests/mutation/mutator.cpp) into
// a folder, as seeds for the fuzz target: mutation-base-0.zip and on.
//
//   write_mutation_bases FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "mutator.h"
#include "zip_builder.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_mutation_bases FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto bases = zemra::test::built_bases();
    for (std::size_t i = 0; i < bases.size(); ++i)
        zemra::test::write_file(folder / ("mutation-base-" + std::to_string(i) + ".zip"), bases[i]);
    return 0;
}
