#include "extract/undo/run_journal.h"

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// How many copies share one GROUP folder of the set-aside folder.
constexpr std::uint64_t copies_per_group = 32;

// The name of the list of copies in the set-aside folder.
constexpr wchar_t aside_list_name[] = L"set-aside.txt";

std::wstring hex_digits(std::uint64_t value)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text(16, L'0');
    for (std::size_t i = text.size(); i-- > 0; value >>= 4)
        text[i] = digits[value & 0xf];
    return text;
}

// A folder that another program holds may pass, and so may one that is
// not empty yet because a file in it is still being deleted.
bool folder_may_empty(DWORD error)
{
    return error == ERROR_DIR_NOT_EMPTY;
}

// Appends text to the open list file; false when it cannot be written whole.
bool append_text(HANDLE list, const std::wstring& text)
{
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    return WriteFile(list, text.data(), size, &written, nullptr) && written == size;
}

} // namespace

run_journal::run_journal(const std::wstring& root, std::uint64_t key)
    : fingerprint_(key), digits_(hex_digits(key ^ 0x5bd1e9955bd1e995ull)),
      aside_folder_(root.empty() ? std::wstring() : root + L"\\.~zemra-" + digits_)
{
}

std::uint64_t run_journal::fingerprint_of(std::wstring_view path) const noexcept
{
    std::uint64_t fingerprint = 0;
    for (const wchar_t unit : path)
        fingerprint = fingerprint_.step(fingerprint, unit);
    return fingerprint;
}

bool run_journal::within_made_tree(std::wstring_view folder) const
{
    if (made_trees_.empty())
        return false;
    // Every prefix that ends before a backslash, and the whole, is a folder
    // above or the folder itself.
    std::uint64_t fingerprint = 0;
    for (const wchar_t unit : folder) {
        if (unit == L'\\' && made_trees_.contains(fingerprint))
            return true;
        fingerprint = fingerprint_.step(fingerprint, unit);
    }
    return made_trees_.contains(fingerprint);
}

// Makes the set-aside folder and its list, with a byte-order mark and a
// first line that says what the list is. The folder's name is the run's
// own, so a folder or link of that name made by anyone else fails it.
bool run_journal::open_aside_folder()
{
    aside_state_ = aside_folder_state::unusable;
    if (aside_folder_.empty() || !create_directory_at(aside_folder_))
        return false;
    folders_made(aside_folder_);
    aside_list_.reset(create_file_at(aside_folder_ + L'\\' + aside_list_name, GENERIC_WRITE, FILE_SHARE_READ,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
    if (!aside_list_ ||
        !append_text(aside_list_.get(), L"\ufeffEach line: a copy in this folder, a tab, the file it was.\r\n"))
        return false;
    aside_state_ = aside_folder_state::in_use;
    return true;
}

std::wstring run_journal::aside_copy(std::uint64_t index) const
{
    return aside_folder_ + L'\\' + std::to_wstring(index / copies_per_group) + L'\\' +
           std::to_wstring(index % copies_per_group);
}

std::wstring run_journal::beside_name(const std::wstring& path) const
{
    return path + L".~zemra-" + digits_;
}

// Moves path to the next copy of the set-aside folder, its line listed
// first and its GROUP folder made when it is the first of its group.
bool run_journal::move_into_aside_folder(const std::wstring& path)
{
    const std::uint64_t index = set_aside_count_;
    const std::wstring copy = aside_copy(index);
    if (index / copies_per_group >= groups_made_) {
        if (!create_directory_at(copy.substr(0, copy.rfind(L'\\'))))
            return false;
        ++groups_made_;
    }
    if (listed_count_ == index) {
        const std::wstring line = copy.substr(aside_folder_.size() + 1) + L'\t' + shown_form(path) + L"\r\n";
        if (!append_text(aside_list_.get(), line))
            return false;
        ++listed_count_;
    }
    if (!move_file_at(path, copy, 0))
        return false;
    records_.append(set_aside_in_folder, path);
    ++set_aside_count_;
    return true;
}

// Moves path beside itself; when that name is taken, the earlier file was
// set aside there before and the file at path is the run's own.
bool run_journal::move_beside(const std::wstring& path)
{
    if (move_file_at(path, beside_name(path), 0)) {
        records_.append(set_aside_beside, path);
        return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return delete_file_at(path);
    SetLastError(error);
    return false;
}

bool run_journal::set_aside(const std::wstring& path)
{
    if (aside_state_ == aside_folder_state::not_made)
        open_aside_folder();
    if (aside_state_ == aside_folder_state::in_use) {
        if (move_into_aside_folder(path))
            return true;
        const DWORD error = GetLastError();
        // Another volume below the destination folder, or a folder of
        // the set-aside folder that could not be made: beside itself.
        if (error != ERROR_NOT_SAME_DEVICE && error != ERROR_PATH_NOT_FOUND && error != ERROR_ALREADY_EXISTS) {
            SetLastError(error);
            return false;
        }
    }
    return move_beside(path);
}

void run_journal::folders_made(const std::wstring& first_made)
{
    if (first_made.empty() || within_made_tree(first_made))
        return;
    records_.append(made_tree, first_made);
    made_trees_.insert(fingerprint_of(first_made));
}

void run_journal::file_made(const std::wstring& path)
{
    const std::size_t separator = path.rfind(L'\\');
    if (separator != std::wstring::npos && within_made_tree(std::wstring_view(path).substr(0, separator)))
        return;
    records_.append(made_file, path);
}

void run_journal::folder_found(const std::wstring& folder, std::uint64_t last_write)
{
    records_.append(folder_time, folder);
    folder_times_.push_back(last_write);
}

// Removes one file or empty folder, waiting out a hold; logs line with the
// path when it stays. A folder not yet empty is waited for only while
// nothing in it stayed: a file being deleted may linger a moment.
bool run_journal::remove_logged(const std::wstring& path, bool is_folder, const wchar_t* line,
                                bool something_stayed)
{
    const bool removed = waits_.call(
        path, [&] { return is_folder ? remove_directory_at(path) : delete_file_at(path); },
        is_folder && !something_stayed ? folder_may_empty : std::function<bool(DWORD)>());
    if (!removed && line != nullptr) {
        const DWORD error = GetLastError();
        log_message(line, shown_form(path));
        if (line == lines::undo_remove_failed)
            log_message(lines::reason, shown_form(path), windows_reason(error));
    }
    return removed;
}

// Removes the tree at folder, each item through remove_logged; line is
// logged for each file that stays, and for each folder that stays too when
// folders_logged. True when nothing stayed.
bool run_journal::remove_tree_logged(const std::wstring& folder, const wchar_t* line, bool folders_logged)
{
    bool something_stayed = false;
    remove_folder_tree(folder, [&](const std::wstring& item, bool is_folder) {
        const bool removed =
            remove_logged(item, is_folder, is_folder && !folders_logged ? nullptr : line, something_stayed);
        something_stayed = something_stayed || !removed;
        return removed;
    });
    return !something_stayed;
}

// Puts the copy aside back under path's name, over the file the run made
// there, if any.
void run_journal::put_back(const std::wstring& path, const std::wstring& aside)
{
    if (!waits_.call(path, [&] { return move_file_at(aside, path, MOVEFILE_REPLACE_EXISTING); })) {
        const DWORD error = GetLastError();
        log_failure(lines::undo_put_back_failed, {shown_form(path), shown_form(aside)}, shown_form(path), windows_reason(error));
    }
}

// After the undo has put every copy back: removes the set-aside folder's
// list, its GROUP folders and the folder itself. A copy that could not be
// put back (its line names it) keeps its folders: nothing else is said.
void run_journal::remove_emptied_aside_folder()
{
    remove_logged(aside_folder_ + L'\\' + aside_list_name, false, lines::undo_remove_failed, false);
    for (std::uint64_t group = 0; group < groups_made_; ++group) {
        const std::wstring folder = aside_folder_ + L'\\' + std::to_wstring(group);
        waits_.call(folder, [&] { return remove_directory_at(folder); });
    }
    waits_.call(aside_folder_, [&] { return remove_directory_at(aside_folder_); });
}

void run_journal::undo()
{
    aside_list_.reset();
    std::size_t times_left = folder_times_.size();
    std::uint64_t copies_left = set_aside_count_;
    records_.for_each_backwards([&](std::uint8_t kind, const std::wstring& path) {
        switch (kind) {
        case made_tree:
            if (path == aside_folder_)
                remove_emptied_aside_folder();
            else
                remove_tree_logged(path, lines::undo_remove_failed, true);
            break;
        case made_file:
            remove_logged(path, false, lines::undo_remove_failed, false);
            break;
        case set_aside_in_folder:
            put_back(path, aside_copy(--copies_left));
            break;
        case set_aside_beside:
            put_back(path, beside_name(path));
            break;
        case folder_time:
            // Noted before the run changed the folder, so what comes after
            // the note in it is taken back by now.
            set_folder_write_time(path, folder_times_[--times_left]);
            break;
        }
    });
}

void run_journal::commit()
{
    aside_list_.reset();
    records_.for_each([this](std::uint8_t kind, const std::wstring& path) {
        if (kind == set_aside_beside)
            remove_logged(beside_name(path), false, lines::earlier_copy_left, false);
    });
    // A copy that stays is named; the folders that then stay with it are
    // not. The list goes after the copies, so that a run cut off here
    // leaves no copy unlisted.
    if (aside_state_ == aside_folder_state::not_made)
        return;
    bool copy_stayed = false;
    for (std::uint64_t group = 0; group < groups_made_; ++group)
        if (!remove_tree_logged(aside_folder_ + L'\\' + std::to_wstring(group), lines::earlier_copy_left, false))
            copy_stayed = true;
    remove_logged(aside_folder_ + L'\\' + aside_list_name, false, nullptr, false);
    remove_logged(aside_folder_, true, nullptr, copy_stayed);
}

} // namespace zemra
