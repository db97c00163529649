// Making what an entry needs on the disk beneath the destination folder:
// its folder, or its parent folder and then its file, created anew or
// replacing an earlier file, which is set aside for the undo record. The
// folders on the way are checked for links first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <windows.h>

#include "extract/place/entry_place.h"
#include "extract/undo/run_journal.h"
#include "extract/wait/held_files.h"
#include "extract/write/close_pool.h"
#include "extract/write/folder_memos.h"
#include "win/unique_handle.h"

namespace zemra {

// One run's destination: the folder every entry's place begins with, what
// the run remembers of the folders beneath it, and the record of what it
// made and set aside.
struct run_destination {
    // folder_form: the destination folder as destination_folder_form gives it.
    run_destination(const std::wstring& folder_form, std::uint64_t key);

    std::wstring root; // folder_form without trailing backslashes
    recent_folders recent;
    checked_folders checked;
    folder_names names;
    run_journal journal;
    hold_waits waits; // the extraction's
    // Held over each use of checked, names and journal while the set-aside
    // thread (aside_ahead) may run, since it uses them too.
    SRWLOCK lock = SRWLOCK_INIT;
    // The extracting thread's own: whether an earlier file was set aside
    // (the run is an update), and the path the set-aside thread freed for
    // the entry being made, under its name on the disk.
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

// One try, without waiting and without logging, at setting aside the
// earlier file at a later entry's place so that its new file can take the
// name: the folders above are checked for links, and a file that can be
// replaced is set aside through the journal. A name missing from its
// folder's listing counts as missing, without a search. Returns the path
// freed (under the name the earlier file had), or nullopt when anything
// stands in the way, which the entry's own creation then meets in full.
// Called with destination.lock held.
std::optional<std::wstring> try_set_aside(const entry_place& place, run_destination& destination);

// Creates a file entry's file, its parent folder already seen to or known.
// An existing file is never opened: the journal sets it aside and a new
// file is made in its place, under the name the earlier one had (as
// CreateFileW would have kept it, in its own case), so that the run can
// put it back, and a link at that name is moved, never written through.
// What could not be replaced before still cannot: a folder, a read-only
// file, a file another program holds past the longest wait. A hold that
// passes is waited out (hold_waits), and two failures that are the run's
// own doing or another's are met by trying once more: a file of the run's
// that a closing thread still holds, after every close is done; and a
// known parent found missing, after the full step of ensure_parent_folder.
// A path the set-aside thread freed for the entry (freed_ahead) is taken
// as the name; a name found free after all, since that thread set it
// aside by another name of the same file, is made anew. On failure logs
// the line and its reason record and returns no file.
unique_file create_destination_file(const entry_place& place, run_destination& destination, close_pool& closes);

} // namespace zemra
