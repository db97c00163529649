#include "text/text_fingerprint.h"

namespace zemra {
namespace {

// GCC's 128-bit integer, for the fingerprints' products.
__extension__ typedef unsigned __int128 uint128;

// The fingerprints' modulus, the prime 2^61 - 1.
constexpr std::uint64_t fingerprint_prime = (std::uint64_t{1} << 61) - 1;

// x modulo the prime, for any x below 2^122.
std::uint64_t reduce(uint128 x) noexcept
{
    std::uint64_t folded = static_cast<std::uint64_t>(x & fingerprint_prime) + static_cast<std::uint64_t>(x >> 61);
    folded = (folded & fingerprint_prime) + (folded >> 61);
    return folded >= fingerprint_prime ? folded - fingerprint_prime : folded;
}

} // namespace

text_fingerprint::text_fingerprint(std::uint64_t key) noexcept : key_(key % (fingerprint_prime - 1) + 1) {}

std::uint64_t text_fingerprint::of(std::wstring_view text) const noexcept
{
    std::uint64_t fingerprint = text.size() % fingerprint_prime;
    for (const wchar_t unit : text)
        fingerprint = step(fingerprint, unit);
    return fingerprint;
}

std::uint64_t text_fingerprint::step(std::uint64_t fingerprint, wchar_t unit) const noexcept
{
    return reduce(static_cast<uint128>(fingerprint) * key_ + unit + 1u);
}

} // namespace zemra
