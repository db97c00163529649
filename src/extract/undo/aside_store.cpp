// The store of a run's earlier copies: its folder, groups and list.
#include "extract/undo/aside_store.h"

#include "extract/undo/logged_removal.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// How many copies share one GROUP folder of the store's folder.
constexpr std::uint64_t copies_per_group = 32;

// The name of the list of copies in the store's folder, and its first line.
constexpr wchar_t list_name[] = L"set-aside.txt";
constexpr wchar_t list_heading[] = L"\ufeffEach line: a copy in this folder, a tab, the file it was.\r\n";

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

} // namespace

aside_store::aside_store(const std::wstring& root, std::uint64_t digits_key)
    : digits_(hex_digits(digits_key)), folder_(root.empty() ? std::wstring() : root + L"\\.~zemra-" + digits_)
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

std::wstring aside_store::copy_in_folder(std::uint64_t index) const
{
    return group_folder(index / copies_per_group) + L'\\' + std::to_wstring(index % copies_per_group);
}

std::wstring aside_store::copy_beside(const std::wstring& path) const
{
    return path + L".~zemra-" + digits_;
}

// Moves path to the next copy of the folder, its line listed first and its
// GROUP folder made when it is the first of its group.
bool aside_store::move_into_folder(const std::wstring& path)
{
    const std::uint64_t index = copies_;
    const std::wstring copy = copy_in_folder(index);
    if (index / copies_per_group >= groups_made_) {
        if (!create_directory_at(group_folder(index / copies_per_group)))
            return false;
        ++groups_made_;
    }
    if (listed_ == index) {
        const std::wstring line = copy.substr(folder_.size() + 1) + L'\t' + shown_form(path) + L"\r\n";
        if (!append_text(list_.get(), line))
            return false;
        ++listed_;
    }
    if (!move_file_at(path, copy, 0))
        return false;
    ++copies_;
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
    for (std::uint64_t group = 0; group < groups_made_; ++group)
        if (!remove_tree_logged(group_folder(group), removal_report::earlier_copy_left, removal_report::none,
                                waits))
            copy_stayed = true;
    remove_logged(folder_ + L'\\' + list_name, false, removal_report::none, false, waits);
    remove_logged(folder_, true, removal_report::none, copy_stayed, waits);
}

void aside_store::remove_emptied(hold_waits& waits)
{
    close_list();
    remove_logged(folder_ + L'\\' + list_name, false, removal_report::undo_failure, false, waits);
    for (std::uint64_t group = 0; group < groups_made_; ++group) {
        const std::wstring folder = group_folder(group);
        waits.call(folder, [&] { return remove_directory_at(folder); });
    }
    waits.call(folder_, [&] { return remove_directory_at(folder_); });
}

} // namespace zemra
