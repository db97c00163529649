// The store of a run's earlier copies: its folder, groups and list.
#include "extract/undo/aside_store.h"

#include <utility>

#include "extract/undo/aside_format.h"
#include "extract/undo/logged_removal.h"
#include "win/file_flush.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// The form on the disk, which a later run reads back (aside_format.h):
// the list's first line, after its byte-order mark, and its last once
// every new file of the run is on the disk, each with its CR LF.
using aside_format::copies_per_group;
using aside_format::list_name;
const std::wstring list_heading = std::wstring(L"\ufeff") + aside_format::list_heading + L"\r\n";
const std::wstring commit_mark = std::wstring(aside_format::commit_mark) + L"\r\n";

std::wstring hex_digits(std::uint64_t value)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text(16, L'0');
    for (std::size_t i = text.size(); i-- > 0; value >>= 4)
        text[i] = digits[value & 0xf];
    return text;
}

// Appends text to the open list file; false when it cannot be written whole.
bool append_text(HANDLE list, const std::wstring& text)
{
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    return WriteFile(list, text.data(), size, &written, nullptr) && written == size;
}

// Appends text to the list and puts it on the disk: a full flush, since the
// list's new size is metadata, which a data-only flush leaves behind.
bool append_on_disk(HANDLE list, const std::wstring& text)
{
    return append_text(list, text) && flush_file_whole(list);
}

} // namespace

aside_store::aside_store(const std::wstring& root, std::uint64_t digits_key)
    : digits_(hex_digits(digits_key)),
      folder_(root.empty() ? std::wstring() : root + L'\\' + aside_format::folder_prefix + digits_)
{
}

// The folder's name is the run's own, so a folder or link of that name
// made by anyone else fails it, and the store is then not used.
bool aside_store::make_folder_once()
{
    if (state_ != folder_state::not_made)
        return false;
    state_ = folder_state::unusable;
    if (folder_.empty() || !create_directory_at(folder_))
        return false;
    list_.reset(create_file_at(folder_ + L'\\' + list_name, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL));
    if (list_ && append_text(list_.get(), list_heading))
        state_ = folder_state::in_use;
    return true;
}

std::wstring aside_store::group_folder(std::uint64_t group) const
{
    return folder_ + L'\\' + std::to_wstring(group);
}

std::wstring aside_store::slot_copy(std::uint64_t slot) const
{
    return group_folder(slot / copies_per_group) + L'\\' + std::to_wstring(slot % copies_per_group);
}

std::wstring aside_store::copy_in_folder(std::uint64_t index) const
{
    return slot_copy(slots_[index]);
}

std::wstring aside_store::line_of(std::uint64_t slot, const std::wstring& path) const
{
    return slot_copy(slot).substr(folder_.size() + 1) + L'\t' + shown_form(path) + L"\r\n";
}

void aside_store::list_ahead(const std::vector<std::wstring>& paths)
{
    if (state_ != folder_state::in_use || paths.empty())
        return;
    ++batches_;
    std::erase_if(listed_ahead_, [this](const auto& listed) { return listed.second.batch + 1 < batches_; });
    std::wstring lines;
    std::vector<std::pair<const std::wstring*, std::uint64_t>> listed;
    for (const std::wstring& path : paths) {
        if (const auto earlier = listed_ahead_.find(path); earlier != listed_ahead_.end()) {
            earlier->second.batch = batches_;
            continue;
        }
        listed.emplace_back(&path, slots_listed_++); // never named again, whether the lines get through or not
        lines += line_of(listed.back().second, path);
    }
    if (lines.empty() || !append_on_disk(list_.get(), lines))
        return; // each move then lists its own line
    for (const auto& [path, slot] : listed)
        listed_ahead_.emplace(*path, listed_slot{slot, batches_});
}

// The slot listed for path, on the disk; one listed now, with its own
// flush, when none was listed ahead. nullopt when the line cannot be put
// on the disk, and the file must not move.
std::optional<std::uint64_t> aside_store::slot_for(const std::wstring& path)
{
    if (const auto listed = listed_ahead_.find(path); listed != listed_ahead_.end()) {
        const std::uint64_t slot = listed->second.slot;
        listed_ahead_.erase(listed);
        return slot;
    }
    const std::uint64_t slot = slots_listed_++;
    if (!append_on_disk(list_.get(), line_of(slot, path)))
        return std::nullopt;
    return slot;
}

bool aside_store::make_group_of(std::uint64_t slot)
{
    const std::uint64_t group = slot / copies_per_group;
    if (group < groups_made_.size() && groups_made_[group])
        return true;
    if (!create_directory_at(group_folder(group)))
        return false;
    if (group >= groups_made_.size())
        groups_made_.resize(group + 1);
    groups_made_[group] = true;
    return true;
}

bool aside_store::mark_committed()
{
    if (state_ == folder_state::not_made || !list_)
        return true;
    return append_on_disk(list_.get(), commit_mark);
}

void aside_store::remove_list(hold_waits& waits)
{
    close_list();
    remove_logged(folder_ + L'\\' + list_name, false, removal_report::none, false, waits);
}

std::wstring aside_store::copy_beside(const std::wstring& path) const
{
    return path + aside_format::folder_prefix + digits_;
}

// Moves path to its slot of the folder, its line on the disk first and its
// GROUP folder made when it is the first of its group. A slot whose move
// fails stays path's, for the next try.
bool aside_store::move_into_folder(const std::wstring& path)
{
    const std::optional<std::uint64_t> slot = slot_for(path);
    if (!slot)
        return false;
    if (!make_group_of(*slot) || !move_file_at(path, slot_copy(*slot), 0)) {
        const DWORD error = GetLastError();
        listed_ahead_.emplace(path, listed_slot{*slot, batches_});
        SetLastError(error);
        return false;
    }
    slots_.push_back(*slot);
    return true;
}

std::optional<aside_store::place> aside_store::move_beside(const std::wstring& path)
{
    if (move_file_at(path, copy_beside(path), 0))
        return place::beside;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        if (delete_file_at(path))
            return place::own_removed;
        return std::nullopt;
    }
    SetLastError(error);
    return std::nullopt;
}

std::optional<aside_store::place> aside_store::move_in(const std::wstring& path)
{
    make_folder_once();
    if (state_ == folder_state::in_use) {
        if (move_into_folder(path))
            return place::in_folder;
        const DWORD error = GetLastError();
        // Another volume below the destination folder, or a GROUP folder
        // that could not be made: beside itself.
        if (error != ERROR_NOT_SAME_DEVICE && error != ERROR_PATH_NOT_FOUND && error != ERROR_ALREADY_EXISTS) {
            SetLastError(error);
            return std::nullopt;
        }
    }
    return move_beside(path);
}

void aside_store::remove_copies(hold_waits& waits)
{
    close_list();
    if (state_ == folder_state::not_made)
        return;
    bool copy_stayed = false;
    for (std::uint64_t group = 0; group < groups_made_.size(); ++group)
        if (groups_made_[group] && !remove_tree_logged(group_folder(group), removal_report::earlier_copy_left,
                                                       removal_report::none, waits))
            copy_stayed = true;
    remove_logged(folder_ + L'\\' + list_name, false, removal_report::none, false, waits);
    remove_logged(folder_, true, removal_report::none, copy_stayed, waits);
}

void aside_store::remove_emptied(hold_waits& waits)
{
    close_list();
    remove_logged(folder_ + L'\\' + list_name, false, removal_report::undo_failure, false, waits);
    for (std::uint64_t group = 0; group < groups_made_.size(); ++group) {
        if (!groups_made_[group])
            continue;
        const std::wstring folder = group_folder(group);
        waits.call(folder, [&] { return remove_directory_at(folder); });
    }
    waits.call(folder_, [&] { return remove_directory_at(folder_); });
}

} // namespace zemra
