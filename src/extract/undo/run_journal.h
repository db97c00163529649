// What a run has made and set aside on the disk, so that a run that fails
// leaves the disk as it found it, and one that succeeds leaves nothing of
// the mechanism behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <windows.h>

#include "extract/undo/path_records.h"
#include "extract/wait/held_files.h"
#include "text/text_fingerprint.h"
#include "win/unique_handle.h"

namespace zemra {

// The run's records, kept small: where each tree of folders it made
// starts (a folder whose parent was there before), each file it made in a
// folder that was there before, each file it set aside to replace it, and
// the last-write time of each folder that was there before and that the
// run meets. What lies within a tree it made needs no record of its own.
//
// A file replaced is set aside into the run's own folder beneath the
// destination folder, ".~zemra-" and the run's 16 hexadecimal digits,
// made at the first replacement: the n-th file set aside becomes
// GROUP\INDEX there, GROUP being n / 32 and INDEX n % 32, so that each
// folder a copy moves into stays small (Wine reads a whole folder to be
// sure that a new name is free in it). Before each move, the list
// "set-aside.txt" in that folder (UTF-16LE text) gets a line naming the
// copy and the file it was, so that a run cut off part-way can be put
// back by hand. Where a move into that folder fails because another
// volume is mounted below the destination folder, the file is set aside
// beside itself instead, under its own name followed by ".~zemra-" and
// the run's digits.
class run_journal {
public:
    // root: the destination folder in the Windows form, without trailing
    // backslashes. key: random bits of the run's own, for the fingerprints
    // of folders and for the names of what is set aside.
    run_journal(const std::wstring& root, std::uint64_t key);

    // Moves the file at path aside and records it, so that a new file can
    // take its name: the earlier file keeps its bytes, times, attributes
    // and security, and a link is moved as a link. When it is set aside
    // beside itself and that name is taken, the run set the earlier file
    // aside before and the file at path is the run's own: it is removed.
    // False, with GetLastError telling why, when the file stays.
    bool set_aside(const std::wstring& path);

    // Notes that the run made first_made and maybe folders beneath it,
    // first_made's parent being there before.
    void folders_made(const std::wstring& first_made);

    // Notes that the run made the file path.
    void file_made(const std::wstring& path);

    // Notes the last-write time of folder, which was there before the run,
    // before the run makes or removes a name in it: making a name moves the
    // time, and taking the name back does not move it back.
    void folder_found(const std::wstring& folder, std::uint64_t last_write);

    // True when folder, or a folder above it, is one the run made.
    bool within_made_tree(std::wstring_view folder) const;

    // After a run that succeeded: removes every file set aside, and the
    // run's own folder. What cannot be removed is logged and left; the run
    // still succeeded.
    void commit();

    // After a run that failed: takes back every record, the last first, and
    // then gives each folder noted its last-write time back. Each file or
    // folder that cannot be taken back is logged by one line and its
    // reason record.
    void undo();

private:
    enum record_kind : std::uint8_t { made_tree, made_file, set_aside_in_folder, set_aside_beside, folder_time };

    // What the run's set-aside folder is: not made yet, made and in use,
    // or not to be used (it could not be made).
    enum class aside_folder_state { not_made, in_use, unusable };

    std::uint64_t fingerprint_of(std::wstring_view path) const noexcept;
    bool open_aside_folder();
    std::wstring aside_copy(std::uint64_t index) const;
    std::wstring beside_name(const std::wstring& path) const;
    bool move_into_aside_folder(const std::wstring& path);
    bool move_beside(const std::wstring& path);
    bool remove_logged(const std::wstring& path, bool is_folder, const wchar_t* line, bool something_stayed);
    bool remove_tree_logged(const std::wstring& folder, const wchar_t* line, bool folders_logged);
    void put_back(const std::wstring& path, const std::wstring& aside);
    void remove_emptied_aside_folder();

    text_fingerprint fingerprint_;
    std::wstring digits_; // the run's 16 hexadecimal digits
    std::wstring aside_folder_;
    aside_folder_state aside_state_ = aside_folder_state::not_made;
    unique_file aside_list_;
    std::uint64_t set_aside_count_ = 0;   // files moved into the aside folder
    std::uint64_t listed_count_ = 0;      // copies named in its list
    std::uint64_t groups_made_ = 0;       // GROUP folders made
    path_records records_;
    std::vector<std::uint64_t> folder_times_; // one for each folder_time record, in order
    std::unordered_set<std::uint64_t> made_trees_;
    hold_waits waits_; // the tidying's or the undo's, since the extraction's are the destination's
};

} // namespace zemra
