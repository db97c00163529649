// Fingerprints of names and paths keyed with the run's own random bits, so
// that the run can remember many long texts in eight bytes each.
#pragma once

#include <cstdint>
#include <string_view>

namespace zemra {

// The text's length and its UTF-16 units (each plus one) as the
// coefficients of a polynomial, evaluated at the run's key modulo the prime
// 2^61 - 1. Two different texts of at most n units give polynomials that
// differ, and agree on at most n of the prime's 2^61 - 1 keys: an archive,
// written without knowing the key, cannot make a second text pass for the
// first, except with a chance below 2^-44 for texts of up to 65,535 units.
class text_fingerprint {
public:
    explicit text_fingerprint(std::uint64_t key) noexcept;

    std::uint64_t of(std::wstring_view text) const noexcept;

    // One more unit of a text read a unit at a time from a fingerprint of
    // 0: the text's units alone as the coefficients, so that each prefix
    // of a text has its fingerprint on the way. Prefixes fingerprinted so
    // have the same guarantee among themselves (each coefficient is at
    // least 1, so texts of different lengths give different polynomials),
    // but are not comparable with of's.
    std::uint64_t step(std::uint64_t fingerprint, wchar_t unit) const noexcept;

private:
    std::uint64_t key_; // in [1, prime - 1]
};

} // namespace zemra
