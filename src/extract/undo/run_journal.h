// What a run has made and set aside on the disk, so that a run that fails
// leaves the disk as it found it, and one that succeeds leaves nothing of
// the mechanism behind.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <windows.h>

#include "extract/undo/path_records.h"
#include "text/text_fingerprint.h"

namespace zemra {

// The run's records, kept small: where each tree of folders it made
// starts (a folder whose parent was there before), each file it made in a
// folder that was there before, each file it set aside to replace it, and
// the last-write time of each folder that was there before and that the
// run meets. What lies within a tree it made needs no record of its own.
class run_journal {
public:
    // key: random bits of the run's own, for the fingerprints of folders
    // and for the names files are set aside under.
    explicit run_journal(std::uint64_t key);

    // The name path's file is set aside under while the run replaces it:
    // in its own folder, its own name followed by ".~zemra-" and the run's
    // 16 hexadecimal digits, which an archive written before the run
    // cannot name.
    std::wstring set_aside_name(const std::wstring& path) const;

    // Notes that the run made first_made and maybe folders beneath it,
    // first_made's parent being there before.
    void folders_made(const std::wstring& first_made);

    // Notes that the run made the file path.
    void file_made(const std::wstring& path);

    // Notes that the file at path is now at set_aside_name(path).
    void file_set_aside(const std::wstring& path);

    // Notes the last-write time of folder, which was there before the run,
    // before the run makes or removes a name in it: making a name moves the
    // time, and taking the name back does not move it back.
    void folder_found(const std::wstring& folder, std::uint64_t last_write);

    // True when folder, or a folder above it, is one the run made.
    bool within_made_tree(std::wstring_view folder) const;

    // After a run that succeeded: removes every file set aside. One that
    // cannot be removed is logged and left; the run still succeeded.
    void commit();

    // After a run that failed: takes back every record, the last first, and
    // then gives each folder noted its last-write time back. Each file or
    // folder that cannot be taken back is logged by one line and its
    // reason record.
    void undo();

private:
    enum record_kind : std::uint8_t { made_tree, made_file, set_aside, folder_time };

    std::uint64_t fingerprint_of(std::wstring_view path) const noexcept;
    bool retrying(const std::function<bool()>& operation);
    bool remove_with_retries(const std::wstring& path, bool is_folder);
    void put_back(const std::wstring& path);

    text_fingerprint fingerprint_;
    std::wstring set_aside_suffix_;
    path_records records_;
    std::vector<std::uint64_t> folder_times_; // one for each folder_time record, in order
    std::unordered_set<std::uint64_t> made_trees_;
    ULONGLONG retry_deadline_ = 0;
};

} // namespace zemra
