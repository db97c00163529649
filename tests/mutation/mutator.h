// Turns valid archives into damaged or hostile ones: random bit flips and
// truncations, and header fields set to the values a careless or malicious
// writer might leave (sizes, offsets, name lengths, entry counts, flags,
// methods, a central directory that points into itself or past the end).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zemra::test {

// The mutant made from one seed, and a word for each change made.
struct mutant {
    std::string bytes;
    std::vector<std::string> changes;
};

// Makes a mutant from one of the base archives, the same for the same seed
// and bases. Some mutants are not made from a base but written afresh with
// random entries (hostile names, methods, flags and sizes).
mutant make_mutant(const std::vector<std::string>& bases, std::uint64_t seed);

// Valid archives written here, as starting points for mutants.
std::vector<std::string> built_bases();

} // namespace zemra::test
