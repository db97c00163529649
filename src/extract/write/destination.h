// Making what an entry needs on the disk beneath the destination folder:
// its folder, or its parent folder and then its file, created anew or
// replacing an earlier file, which is set aside for the undo record. The
// folders on the way are checked for links first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "extract/place/entry_place.h"
#include "extract/wait/hold_waits.h"
#include "extract/write/close_pool.h"
#include "extract/write/folder_memos.h"
#include "extract/write/shared_destination.h"
#include "win/unique_handle.h"

namespace zemra {

// One run's destination as the extracting thread sees it: the state it
// shares with the set-aside thread, and what is its own.
struct run_destination {
    // folder_form: the destination folder as destination_folder_form gives
    // it. key, digits_key: the run's random bits (shared_destination).
    run_destination(const std::wstring& folder_form, std::uint64_t key, std::uint64_t digits_key);

    shared_destination shared;
    // The extracting thread's own: the last folders it made or wrote in,
    // its waits for holds, whether an earlier file was set aside (the run
    // is an update), and the path the set-aside thread freed for the entry
    // being made, under its name on the disk.
    recent_folders recent;
    hold_waits waits;
    bool replaced_any = false;
    std::optional<std::wstring> freed_ahead;
};

// Creates a folder entry's folder with its missing ancestors; an existing
// folder is fine, unless it or a folder between it and the destination
// folder is a link (the run writes through no link it did not make). A
// folder made here is remembered and recorded; one that was there already
// is not remembered, since a file of that name answers the same. On
// failure logs the line and its reason record and returns false.
bool create_entry_folder(const entry_place& place, run_destination& destination);

// Makes sure a file entry's parent folder exists, creating it with its
// missing ancestors (and recording them) when a search finds nothing
// there. A folder that was there before, between the destination folder
// and the parent, that is a link fails it. On failure logs the line and
// its reason record and returns false.
bool ensure_parent_folder(const entry_place& place, run_destination& destination);

// Creates a file entry's file, its parent folder already seen to or known.
// An existing file is never opened: it is set aside (set_aside_name, with
// the waits) and a new file is made in its place, under the name the
// earlier one had (as CreateFileW would have kept it, in its own case), so
// that the run can put it back, and a link at that name is moved, never
// written through. What could not be replaced before still cannot: a
// folder, a read-only file, a file another program holds past the longest
// wait. A known parent found missing is made again (ensure_parent_folder)
// and the file tried once more. A path the set-aside thread freed for the
// entry (freed_ahead) is taken as the name; a name found free after all,
// since that thread set it aside by another name of the same file, is made
// anew. On failure logs the line and its reason record and returns no file.
unique_file create_destination_file(const entry_place& place, run_destination& destination, close_pool& closes);

} // namespace zemra
