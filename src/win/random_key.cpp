/*
 * Joins two 32-bit draws into one key, falling back on the performance counter; the define must
 * precede stdlib.h for rand_s to be declared.
 */
#define _CRT_RAND_S // rand_s
#include "win/random_key.h"

#include <stdlib.h>

#include <windows.h>

namespace zemra {

std::uint64_t random_key() noexcept
{
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) == 0 && rand_s(&low) == 0)
        return (std::uint64_t{high} << 32) | low;
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // The multiplier is odd, so different counter values still give different keys.
    return static_cast<std::uint64_t>(counter.QuadPart) * 0x9e3779b97f4a7c15u;
}

} // namespace zemra
