// What a run has made and set aside on the disk, so that a run that fails
// leaves the disk as it found it, and one that succeeds leaves nothing of
// the mechanism behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "extract/undo/aside_store.h"
#include "extract/undo/path_records.h"
#include "extract/wait/hold_waits.h"
#include "text/text_fingerprint.h"

namespace zemra {

// The run's records, kept small: where each tree of folders it made
// starts (a folder whose parent was there before), each file it made in a
// folder that was there before, each file it set aside to replace it, and
// the last-write time of each folder that was there before and that the
// run meets. What lies within a tree it made needs no record of its own.
// The earlier files themselves are in the run's store of copies
// (aside_store), which the record owns and asks where each copy is.
class run_journal {
public:
    // root: the destination folder in the Windows form, without trailing
    // backslashes. key: random bits of the run's own for the fingerprints
    // of folders; digits_key: other random bits for the names of what is
    // set aside, which anyone may read on the disk.
    run_journal(const std::wstring& root, std::uint64_t key, std::uint64_t digits_key);

    // Moves the file at path into the store of copies and records it, so
    // that a new file can take its name (aside_store::move_in). False,
    // with GetLastError telling why, when the file stays.
    bool set_aside(const std::wstring& path);

    // Lists the files at paths in the store's list ahead of their moves,
    // with one flush for them all (aside_store::list_ahead).
    void list_ahead(const std::vector<std::wstring>& paths);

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

    // After a run that succeeded, once every name and size it made is on
    // the disk (the barrier): puts the commit mark on the disk, then
    // removes every file set aside, and the store's folder. Where the mark
    // cannot be written, the list goes first, so that no later run puts
    // the copies back over the new files. What cannot be removed is logged
    // and left; the run still succeeded.
    void commit();

    // After a run that failed: takes back every record, the last first, and
    // then gives each folder noted its last-write time back. Each file or
    // folder that cannot be taken back is logged by one line and its
    // reason record.
    void undo();

private:
    enum record_kind : std::uint8_t { made_tree, made_file, set_aside_in_folder, set_aside_beside, folder_time };

    std::uint64_t fingerprint_of(std::wstring_view path) const noexcept;
    void put_back(const std::wstring& path, const std::wstring& copy);

    text_fingerprint fingerprint_;
    aside_store store_;
    path_records records_;
    std::vector<std::uint64_t> folder_times_; // one for each folder_time record, in order
    std::unordered_set<std::uint64_t> made_trees_;
    hold_waits waits_; // the tidying's or the undo's, since the extraction's are the destination's
};

} // namespace zemra
