// Where an entry lands: its destination path beneath the destination folder,
// and the folders it needs.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include <windows.h>

#include "extract/close_pool.h"
#include "extract/entry_place.h"
#include "win/unique_handle.h"

namespace zemra {

// The destination path as the run log shows it: the destination folder, a
// backslash and the entry's name (as entry_name reads it), with every "/"
// made "\". Nothing else is normalised. A path ending in "\" is a folder
// entry's. Windows gets the entry's place instead (place_entry).
std::wstring make_destination_path(const std::wstring& destination_folder, const std::wstring& entry_name);

// True when path is the folder or lies beneath it, both in the Windows form
// that place_entry and destination_folder_form give, which Windows takes
// literally: path begins with the folder (letters compared without regard
// to case) and holds no empty, "." or ".." component after it. An empty
// folder holds nothing.
bool path_within_folder(const std::wstring& path, const std::wstring& folder);

// The folders the run has made or created a file in: the last few, by exact
// path. A later file in one of them skips the search for its parent. Only
// something outside the run can remove such a folder meanwhile, and then
// creating the file fails and says so.
class known_folders {
public:
    bool contains(const std::wstring& folder) const;

    void remember(const std::wstring& folder);

    void forget_all();

private:
    static constexpr std::size_t capacity = 4;
    std::array<std::wstring, capacity> folders_;
    std::size_t next_ = 0; // the slot the next folder takes
};

// Creates a folder entry's folder with its missing ancestors; an existing
// folder is fine. A folder made here is remembered; one that was there
// already is not, since a file of that name answers the same. On failure
// logs the line and returns false.
bool create_entry_folder(const entry_place& place, known_folders& known);

// A file entry's parent folder as the run log shows it: the destination
// path up to its last backslash, with every trailing backslash removed.
std::wstring parent_folder_of(const std::wstring& destination_path);

// Makes sure a file entry's parent folder exists, creating it with its
// missing ancestors when a search finds nothing there. On failure logs the
// line and returns false.
bool ensure_parent_folder(const entry_place& place);

// Creates or replaces a file entry's file, its parent folder already seen
// to or known. Two failures are the run's own doing or another's, and are
// met by trying once more: a sharing violation while closes are pending
// (the run's earlier file of this name, or another case of it, may still be
// open), after every close is done; and a known parent found missing,
// after the full step of ensure_parent_folder. On failure logs the line and
// returns no file.
unique_file create_destination_file(const entry_place& place, known_folders& known, close_pool& closes);

} // namespace zemra
