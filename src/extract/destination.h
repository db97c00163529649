// Where an entry lands: its destination path beneath the destination folder,
// and the folders it needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>

#include "extract/close_pool.h"
#include "extract/entry_place.h"
#include "extract/run_journal.h"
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

// One run's destination: the folder every entry's place begins with, the
// folders the run knows are there, and the record of what it made.
struct run_destination {
    // folder_form: the destination folder as destination_folder_form gives it.
    run_destination(const std::wstring& folder_form, std::uint64_t key);

    std::wstring root; // folder_form without trailing backslashes
    known_folders known;
    run_journal journal;
};

// Creates a folder entry's folder with its missing ancestors; an existing
// folder is fine, unless it or a folder between it and the destination
// folder is a link (the run writes through no link it did not make). A
// folder made here is remembered and recorded; one that was there already
// is not remembered, since a file of that name answers the same. On
// failure logs the line and returns false.
bool create_entry_folder(const entry_place& place, run_destination& destination);

// A file entry's parent folder as the run log shows it: the destination
// path up to its last backslash, with every trailing backslash removed.
std::wstring parent_folder_of(const std::wstring& destination_path);

// Makes sure a file entry's parent folder exists, creating it with its
// missing ancestors (and recording them) when a search finds nothing
// there. A folder that was there before, between the destination folder
// and the parent, that is a link fails it. On failure logs the line and
// returns false.
bool ensure_parent_folder(const entry_place& place, run_destination& destination);

// Creates a file entry's file, its parent folder already seen to or known.
// An existing file is never opened: it is set aside under its journal name
// and a new file made in its place, under the name the earlier one had (as
// CreateFileW would have kept it, in its own case), so that the run can
// put it back, and a link at that name is moved, never written through.
// What could not be replaced before still cannot: a folder, a read-only
// file, a file held open without sharing. Two failures are the run's own
// doing or another's, and are met by trying once more: a file of the run's
// that a closing thread still holds, after every close is done; and a
// known parent found missing, after the full step of ensure_parent_folder.
// On failure logs the line and returns no file.
unique_file create_destination_file(const entry_place& place, run_destination& destination, close_pool& closes);

} // namespace zemra
