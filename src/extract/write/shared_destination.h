// What the extracting thread and the set-aside thread share of a run's
// destination, behind one lock: the folders checked for links, the last
// folder listed, and the undo record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "extract/undo/run_journal.h"
#include "extract/write/folder_memos.h"

namespace zemra {

// How name_on_disk answers for a name its folder's listing lacks: with a
// search, or, when the listing was whole, as missing (a file made since
// the listing is not found).
enum class unlisted_name { searched, missing };

// The destination's shared state. Each public function takes the lock for
// its own span and lets it go before returning; none of them waits for
// another program, for another thread or writes to the run log under it,
// so the lock never nests in another. The tidying and the undo are the
// exception: they wait and log, and are made by the extracting thread once
// the set-aside thread has ended, without the lock.
class shared_destination {
public:
    // root: the destination folder in the Windows form, without trailing
    // backslashes. key, digits_key: the run's random bits, for fingerprints
    // and for the names of what is set aside.
    shared_destination(const std::wstring& root, std::uint64_t key, std::uint64_t digits_key);
    shared_destination(const shared_destination&) = delete;
    shared_destination& operator=(const shared_destination&) = delete;

    // Checks the folders between the destination folder and folder, folder
    // included, that were there before the run, from the top: none may be a
    // link of any kind (a symbolic link, a junction, a mount point), or what
    // the run writes beneath it would land wherever the link points. Each
    // plain folder found is remembered as checked, and its last-write time
    // noted for the undo record, since the run is about to change it. Stops
    // at the first that is missing (it and those below will be made) or is
    // not a folder (making or creating beneath it fails and says so).
    // Folders the run made and folders checked before are not asked again.
    // False at a link, and reason then names it.
    bool check_folders_above(const std::wstring& folder, std::wstring& reason);

    // One try at making folder with its missing ancestors, recording what
    // was made: create_folder_tree's answer, also in GetLastError.
    int make_folder_tree(const std::wstring& folder);

    // The path of what has path's name, under the name it has on the disk
    // (CreateFileW took path to name it in another case, or by a short
    // name), with its attributes; nullopt when nothing has exactly that
    // name. The folder's listing answers when it can; a search otherwise,
    // or for unlisted_name::missing, nothing when the listing was whole.
    std::optional<std::wstring> name_on_disk(const std::wstring& path, DWORD& attributes, unlisted_name unlisted);

    // One try at moving the file at path into the store of copies, recorded
    // (run_journal::set_aside); false, with GetLastError, when it stays.
    bool set_aside(const std::wstring& path);

    // Lists the files at paths ahead of their moves (run_journal::list_ahead).
    void list_ahead(const std::vector<std::wstring>& paths);

    // Records that the run made the file path.
    void file_made(const std::wstring& path);

    // Notes the last-write time of the destination folder, or of the folder
    // above it that the run would make its first folder in when it is
    // missing: what the run makes beneath either changes it.
    void note_highest_folder(const std::wstring& folder_form);

    // After the set-aside thread has ended: the tidying of a run that
    // succeeded, or the undo of one that failed (run_journal).
    void commit() { journal_.commit(); }
    void undo() { journal_.undo(); }

private:
    bool beneath_root(std::wstring_view folder) const;

    const std::wstring root_;
    checked_folders checked_;
    folder_names names_;
    run_journal journal_;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

} // namespace zemra
