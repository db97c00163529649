// What the run remembers of folders beneath the destination, so that a
// file in a folder met before costs no question to Windows: the last few
// folders it made or created a file in, and every folder it has checked
// for links.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "text/text_fingerprint.h"

namespace zemra {

// The last four folders the run made or created a file in, by exact path.
// A later file in one of them skips the search for its parent. Only
// something outside the run can remove such a folder meanwhile, and then
// creating the file fails and says so.
class recent_folders {
public:
    bool contains(const std::wstring& folder) const;

    void remember(const std::wstring& folder);

    void forget_all();

private:
    static constexpr std::size_t capacity = 4;
    std::array<std::wstring, capacity> folders_;
    std::size_t next_ = 0; // the slot the next folder takes
};

// The folders that were there before the run and that it has checked to be
// plain folders (no links), with every folder between them and the
// destination, each kept as a keyed fingerprint of eight bytes.
class checked_folders {
public:
    // key: random bits of the run's own for the fingerprints.
    explicit checked_folders(std::uint64_t key) noexcept;

    bool contains(std::wstring_view folder) const;

    void remember(std::wstring_view folder);

private:
    text_fingerprint fingerprint_;
    std::unordered_set<std::uint64_t> folders_;
};

} // namespace zemra
