// Random bits that whoever wrote the run's input cannot know.
#pragma once

#include <cstdint>

namespace zemra {

// 64 bits from the C runtime's cryptographic generator. Should the
// generator fail, the performance counter stands in: still unknown to
// whoever wrote the archive.
std::uint64_t random_key() noexcept;

} // namespace zemra
