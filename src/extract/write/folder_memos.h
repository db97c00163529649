// What the run remembers of folders beneath the destination, so that a
// file in a folder met before costs no question to Windows: the last few
// folders it made or created a file in, every folder it has checked for
// links, and the names of the last folder in which it looked for an
// earlier file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <windows.h>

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

// The names one folder held when the run first looked for an earlier file
// in it (the extracting thread, when a new file's name was taken; the
// set-aside thread, for each entry handed to it), with their attributes,
// so that each later file it replaces there is found under the name it
// has on the disk without a search of its own
// (Wine reads the whole folder for each search). Only the last folder
// listed is kept, and only when it holds at most most_names names. Each
// name is kept once, and found by keyed fingerprints of its upper case and
// of its short name's, so that a folder of thousands of names costs a few
// hundred KB.
class folder_names {
public:
    static constexpr std::size_t most_names = 4096;

    // key: random bits of the run's own for the fingerprints.
    explicit folder_names(std::uint64_t key) noexcept;

    // What has file's name (any case, or a short name) in its folder as
    // listed: the name on the disk and its attributes. The folder is
    // listed when it is not the one kept. False when the listing does not
    // hold the name or cannot be had: a search must tell.
    bool find(const std::wstring& file, std::wstring& name_on_disk, DWORD& attributes);

    // Whether the folder kept was listed whole: after find, whether a name
    // it did not find was missing when the folder was listed.
    bool listed_whole() const noexcept { return listed_; }

private:
    struct listed_name {
        std::wstring name;
        std::array<wchar_t, 14> short_name; // as the search gives it: "" when it has none
        DWORD attributes;
    };

    bool list(const std::wstring& folder);
    void index_by(std::wstring_view name, std::uint32_t index);

    text_fingerprint fingerprint_;
    std::wstring folder_;
    bool listed_ = false;
    std::vector<listed_name> names_;
    // The fingerprint of a name in upper case, or of a short name so, to
    // its place in names_.
    std::unordered_multimap<std::uint64_t, std::uint32_t> places_;
};

} // namespace zemra
