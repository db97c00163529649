// Where a run keeps the earlier files it replaces: its own folder beneath
// the destination folder, in small groups, with a list that names each
// copy and the file it was, so that a run cut off part-way loses none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "extract/wait/hold_waits.h"
#include "win/unique_handle.h"

namespace zemra {

// The store of a run's earlier copies. Its folder, ".~zemra-" and the
// run's 16 hexadecimal digits, is made at the first file set aside. Each
// copy has a slot n there, GROUP\INDEX, GROUP being n / 32 and INDEX
// n % 32, so that each folder a copy moves into stays small (Wine reads a
// whole folder to be sure that a new name is free in it). Before each
// move, the list "set-aside.txt" in that folder (UTF-16LE text) has a line
// naming the slot and the file it was, and that line is on the disk (the
// list flushed), so that a run cut off at any moment, a power cut
// included, loses no earlier file. Lines are listed ahead for a batch of
// files an update may set aside next (list_ahead), flushed once for them
// all; a file none was listed for gets a line and a flush of its own. A
// slot listed for a file that is never set aside stays empty, so a line
// whose copy is missing names nothing to put back. Where a move into the folder
// fails because another volume is mounted below the destination folder,
// or the folder cannot be had, the file is set aside beside itself
// instead, under its own name followed by ".~zemra-" and the digits.
//
// The store keeps where the copies are; the undo record keeps what the run
// did, and asks the store for each copy's path.
class aside_store {
public:
    // Where a file set aside went; own_removed: the file was the run's
    // own, removed, its earlier file being beside it already.
    enum class place { in_folder, beside, own_removed };

    // root: the destination folder in the Windows form, without trailing
    // backslashes. digits_key: random bits of the run's own for the names.
    aside_store(const std::wstring& root, std::uint64_t digits_key);

    // Makes the store's folder and its list before the first move; true
    // only for the call that made the folder, which the undo record must
    // note as made before anything moves into it.
    bool make_folder_once();

    // Moves the file at path into the store (its folder, or beside it), so
    // that a new file can take its name: the earlier file keeps its bytes,
    // times, attributes and security, and a link is moved as a link. When
    // the name beside it is taken, the run set the earlier file aside there
    // before and the file at path is the run's own: it is removed. nullopt,
    // with GetLastError telling why, when the file stays.
    std::optional<place> move_in(const std::wstring& path);

    // Lists a slot for each of paths (files an update may set aside next)
    // with one flush of the list, so that their moves need none. A path
    // listed before and not moved yet keeps its slot too; slots listed two
    // batches ago and still empty are forgotten (their entries are passed).
    void list_ahead(const std::vector<std::wstring>& paths);

    // The commit mark: once every new file is on the disk, the list's last
    // line says so, flushed, before any copy is removed, so that a run cut
    // off later is known for a finished one, whose copies may go. False
    // when the store has a list and the mark could not be put on the disk.
    bool mark_committed();

    // Removes the list, so that no later run takes the copies for an
    // unfinished run's (when the mark could not be written).
    void remove_list(hold_waits& waits);

    // The copy of the index-th file moved into the folder (from 0).
    std::wstring copy_in_folder(std::uint64_t index) const;

    // The copy of the file at path set aside beside it.
    std::wstring copy_beside(const std::wstring& path) const;

    // The store's folder, and how many files were moved into it.
    const std::wstring& folder() const noexcept { return folder_; }
    std::uint64_t copies_in_folder() const noexcept { return slots_.size(); }

    // Ends the list: no file moves in after this.
    void close_list() noexcept { list_.reset(); }

    // After a run that succeeded: removes the copies in the folder, then
    // the list, then the folder. A copy that stays is named in the run log
    // (the run still succeeded); the folders that then stay with it are
    // not. The list goes after the copies, so that a run cut off here
    // leaves no copy unlisted.
    void remove_copies(hold_waits& waits);

    // After the undo has put every copy back: removes the list, the GROUP
    // folders and the folder. A copy that could not be put back (its line
    // names it) keeps its folders: nothing else is said.
    void remove_emptied(hold_waits& waits);

private:
    // What the store's folder is: not made yet, made and in use, or not to
    // be used (it could not be made, or its list could not be).
    enum class folder_state { not_made, in_use, unusable };

    // A slot listed ahead for a file, and the batch that listed it.
    struct listed_slot {
        std::uint64_t slot;
        std::uint64_t batch;
    };

    std::wstring group_folder(std::uint64_t group) const;
    std::wstring slot_copy(std::uint64_t slot) const;
    std::wstring line_of(std::uint64_t slot, const std::wstring& path) const;
    std::optional<std::uint64_t> slot_for(const std::wstring& path);
    bool make_group_of(std::uint64_t slot);
    bool move_into_folder(const std::wstring& path);
    std::optional<place> move_beside(const std::wstring& path);

    std::wstring digits_; // the run's 16 hexadecimal digits
    std::wstring folder_;
    folder_state state_ = folder_state::not_made;
    unique_file list_;
    std::uint64_t slots_listed_ = 0; // slots named in the list, each once
    std::unordered_multimap<std::wstring, listed_slot> listed_ahead_; // slots listed for files not moved yet
    std::uint64_t batches_ = 0;           // calls of list_ahead
    std::vector<std::uint64_t> slots_;    // the slot of each file moved in, in order
    std::vector<bool> groups_made_;       // which GROUP folders are made
};

} // namespace zemra
