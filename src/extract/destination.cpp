/*
 * Builds the paths entries are shown under, tests whether a path lies beneath a folder, and
 * creates the folders and files on disk. An entry's folder has to exist before its file is
 * created. Both create_entry_folder and create_destination_file add to the caller's known_folders,
 * which create_destination_file consults when an open fails because the path is missing.
 */
#include "extract/destination.h"

#include <algorithm>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/file_system.h"
#include "win/path_calls.h"

namespace zemra {
namespace {

void remove_trailing_backslashes(std::wstring& path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
}

// Creates or replaces path for writing, shared with no one.
unique_file create_file(const std::wstring& path)
{
    return unique_file(create_file_at(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
}

} // namespace

std::wstring make_destination_path(const std::wstring& destination_folder, const std::wstring& entry_name)
{
    std::wstring path = destination_folder;
    path += L'\\';
    path += entry_name;
    // Runs over the joined path, so slashes in the destination folder change too: "C:/out" and
    // "a/b.txt" give "C:\out\a\b.txt".
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

bool path_within_folder(const std::wstring& path, const std::wstring& folder)
{
    if (folder.empty() || path.size() < folder.size())
        return false;
    const int length = static_cast<int>(folder.size());
    if (CompareStringOrdinal(path.c_str(), length, folder.c_str(), length, TRUE) != CSTR_EQUAL)
        return false;
    if (path.size() == folder.size())
        return true;
    std::wstring_view below(path);
    below.remove_prefix(folder.size());
    // A folder such as "C:\" brings its own separator. Otherwise one must follow, or "C:\output\a"
    // would pass as lying beneath "C:\out". The path is longer than the folder here, so front()
    // has a character to read.
    if (!folder.ends_with(L'\\')) {
        if (below.front() != L'\\')
            return false;
        below.remove_prefix(1);
    }
    // Windows would apply none of these in the form: each must be a name.
    for (;;) {
        const size_t end = below.find(L'\\');
        const std::wstring_view component = below.substr(0, end);
        if (component.empty() || component == L"." || component == L"..")
            return false;
        if (end == std::wstring_view::npos)
            return true;
        below.remove_prefix(end + 1);
    }
}

bool known_folders::contains(const std::wstring& folder) const
{
    return std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
}

void known_folders::remember(const std::wstring& folder)
{
    // Unused slots hold empty strings, and a duplicate would push another folder out for nothing.
    if (folder.empty() || contains(folder))
        return;
    folders_[next_].assign(folder);
    // Slots are taken in a ring, 0, 1, 2, 3 and 0 again, so a fifth folder replaces the first.
    next_ = (next_ + 1) % capacity;
}

void known_folders::forget_all()
{
    for (std::wstring& folder : folders_)
        folder.clear();
}

bool create_entry_folder(const entry_place& place, known_folders& known)
{
    const int result = create_folder_tree(place.path);
    if (result == ERROR_SUCCESS)
        known.remember(place.path);
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS)
        return true;
    log_message(lines::create_directory_failed, place.shown_path);
    return false;
}

std::wstring parent_folder_of(const std::wstring& destination_path)
{
    // Without a backslash, rfind gives npos, and adding 1 wraps to 0, so the parent is empty.
    std::wstring parent = destination_path.substr(0, destination_path.rfind(L'\\') + 1);
    remove_trailing_backslashes(parent);
    return parent;
}

bool ensure_parent_folder(const entry_place& place)
{
    if (path_exists(place.folder))
        return true;
    // The search found nothing there, so only a folder made just now counts.
    if (create_folder_tree(place.folder) == ERROR_SUCCESS)
        return true;
    log_message(lines::create_parent_failed, place.shown_folder);
    return false;
}

unique_file create_destination_file(const entry_place& place, known_folders& known, close_pool& closes)
{
    // Asked before the open: a close that ends in between could otherwise
    // leave a sharing violation unexplained.
    const bool closes_pending = closes.closing();
    unique_file file = create_file(place.path);
    if (!file) {
        const DWORD error = GetLastError();
        // Waiting can only help if a close was under way before the open; otherwise the violation
        // is reported at once.
        if (error == ERROR_SHARING_VIOLATION && closes_pending) {
            closes.wait_for_closes();
            file = create_file(place.path);
        } else if (error == ERROR_PATH_NOT_FOUND && known.contains(place.folder)) {
            // One remembered folder has proved missing, so the others are no longer relied on
            // either.
            known.forget_all();
            if (!ensure_parent_folder(place))
                return file;
            file = create_file(place.path);
        }
    }
    if (!file) {
        log_message(lines::create_file_failed);
        return file;
    }
    // The open succeeded, which shows that the folder exists.
    known.remember(place.folder);
    return file;
}

} // namespace zemra
