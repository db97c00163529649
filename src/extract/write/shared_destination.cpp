// The destination's shared state, each use under its lock.
#include "extract/write/shared_destination.h"

#include <string_view>
#include <vector>

#include "log/log_lines.h"
#include "text/formatted.h"
#include "win/exclusive_lock.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"
#include "win/windows_path.h"

namespace zemra {

// Checks, makes, looks up and records what lies beneath the destination, with one lock held for
// the whole of each locked call. The folder check feeds last-write times to the journal and skips
// trees the journal knows the run made, so the two must change together. A name lookup and the
// move that follows it are separate calls, so the other thread can get the lock between them.
shared_destination::shared_destination(const std::wstring& root, std::uint64_t key, std::uint64_t digits_key)
    : root_(root), checked_(key), names_(key), journal_(root, key, digits_key)
{
}

// Whether folder lies strictly beneath the destination folder.
bool shared_destination::beneath_root(std::wstring_view folder) const
{
    return folder.size() > root_.size() + 1 && folder.starts_with(root_) && folder[root_.size()] == L'\\';
}

bool shared_destination::check_folders_above(const std::wstring& folder, std::wstring& reason)
{
    const exclusive_lock hold(lock_);
    if (journal_.within_made_tree(folder))
        return true;
    // For C:\out\a\b this collects b, then a, and stops at the root. It can also stop at a checked
    // folder, because folders are remembered from the top down and those above it were checked
    // first.
    std::vector<std::wstring_view> unchecked; // the deepest first
    std::wstring_view level = folder;
    while (beneath_root(level) && !checked_.contains(level)) {
        unchecked.push_back(level);
        level = level.substr(0, level.rfind(L'\\'));
        // A doubled backslash would otherwise leave a level ending in one, whose text matches no
        // remembered folder.
        while (level.ends_with(L'\\'))
            level.remove_suffix(1);
    }
    // From the top, so that no level is queried through a link above it that has not been looked
    // at.
    for (auto checked = unchecked.rbegin(); checked != unchecked.rend(); ++checked) {
        const std::wstring level(*checked);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!file_attribute_data_at(level, data))
            return true;
        // Tested before the folder bit: a symbolic link to a file lacks that bit and would pass as
        // a plain file.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            reason = formatted(lines::link_in_the_way, {shown_form(level)});
            return false;
        }
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return true;
        checked_.remember(level);
        journal_.folder_found(level, time_value(data.ftLastWriteTime));
    }
    return true;
}

int shared_destination::make_folder_tree(const std::wstring& folder)
{
    const exclusive_lock hold(lock_);
    std::wstring first_made;
    const int result = create_folder_tree(folder, &first_made);
    journal_.folders_made(first_made);
    // Set last, since the journal's own work may have changed the thread's last error.
    SetLastError(static_cast<DWORD>(result));
    return result;
}

std::optional<std::wstring> shared_destination::name_on_disk(const std::wstring& path, DWORD& attributes,
                                                             unlisted_name unlisted)
{
    const exclusive_lock hold(lock_);
    const std::size_t name_start = path.rfind(L'\\') + 1;
    std::wstring listed;
    if (names_.find(path, listed, attributes))
        return path.substr(0, name_start) + listed;
    // Meaningful only after find, which makes the kept listing that of path's folder.
    if (unlisted == unlisted_name::missing && names_.listed_whole())
        return std::nullopt;
    WIN32_FIND_DATAW found;
    const unique_find search(find_first_file_at(path, found));
    if (!search)
        return std::nullopt;
    const std::wstring_view name = std::wstring_view(path).substr(name_start);
    const std::wstring_view found_name(found.cFileName);
    // A search pattern's "*" or "?" finds another name; a short name finds
    // its file, as the listing does.
    if (!same_file_name(name, found_name) && !same_file_name(name, found.cAlternateFileName))
        return std::nullopt;
    attributes = found.dwFileAttributes;
    return path.substr(0, name_start) + std::wstring(found_name);
}

bool shared_destination::set_aside(const std::wstring& path)
{
    const exclusive_lock hold(lock_);
    return journal_.set_aside(path);
}

void shared_destination::list_ahead(const std::vector<std::wstring>& paths)
{
    const exclusive_lock hold(lock_);
    journal_.list_ahead(paths);
}

void shared_destination::file_made(const std::wstring& path)
{
    const exclusive_lock hold(lock_);
    journal_.file_made(path);
}

void shared_destination::note_highest_folder(const std::wstring& folder_form)
{
    const exclusive_lock hold(lock_);
    // Climbs to the nearest level that exists: with C:\a there and C:\a\b missing, C:\a\b\out
    // notes C:\a alone.
    for (std::wstring folder = folder_form; !folder.empty(); folder = folder_above(folder)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (file_attribute_data_at(folder, data)) {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                journal_.folder_found(folder, time_value(data.ftLastWriteTime));
            return;
        }
    }
}

} // namespace zemra
