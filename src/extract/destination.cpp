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

std::wstring without_trailing_backslashes(std::wstring path)
{
    remove_trailing_backslashes(path);
    return path;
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
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

bool path_within_folder(const std::wstring& destination_path, const std::wstring& destination_folder)
{
    std::wstring folder = full_path_of(destination_folder);
    remove_trailing_backslashes(folder);
    const std::wstring path = full_path_of(destination_path);
    if (folder.empty() || path.size() < folder.size())
        return false;
    const int length = static_cast<int>(folder.size());
    if (CompareStringOrdinal(path.c_str(), length, folder.c_str(), length, TRUE) != CSTR_EQUAL)
        return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\';
}

bool known_folders::contains(const std::wstring& folder) const
{
    return std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
}

void known_folders::remember(const std::wstring& folder)
{
    if (folder.empty() || folder.size() >= MAX_PATH || contains(folder))
        return;
    folders_[next_].assign(folder);
    next_ = (next_ + 1) % capacity;
}

void known_folders::forget_all()
{
    for (std::wstring& folder : folders_)
        folder.clear();
}

bool create_entry_folder(const std::wstring& destination_path, known_folders& known)
{
    const int result = create_folder_tree(destination_path);
    if (result == ERROR_SUCCESS)
        known.remember(without_trailing_backslashes(destination_path));
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS)
        return true;
    log_message(lines::create_directory_failed, destination_path);
    return false;
}

std::wstring parent_folder_of(const std::wstring& destination_path)
{
    std::wstring parent = destination_path.substr(0, destination_path.rfind(L'\\') + 1);
    remove_trailing_backslashes(parent);
    return parent;
}

bool ensure_parent_folder(const std::wstring& destination_path)
{
    const std::wstring parent = parent_folder_of(destination_path);
    if (path_exists(parent))
        return true;
    // The search found nothing there, so only a folder made just now counts.
    if (create_folder_tree(parent) == ERROR_SUCCESS)
        return true;
    log_message(lines::create_parent_failed, parent);
    return false;
}

unique_file create_destination_file(const std::wstring& destination_path, known_folders& known,
                                    close_pool& closes)
{
    const std::wstring parent = parent_folder_of(destination_path);
    // Asked before the open: a close that ends in between could otherwise
    // leave a sharing violation unexplained.
    const bool closes_pending = closes.closing();
    unique_file file = create_file(destination_path);
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION && closes_pending) {
            closes.wait_for_closes();
            file = create_file(destination_path);
        } else if (error == ERROR_PATH_NOT_FOUND && known.contains(parent)) {
            known.forget_all();
            if (!ensure_parent_folder(destination_path))
                return file;
            file = create_file(destination_path);
        }
    }
    if (!file) {
        log_message(lines::create_file_failed);
        return file;
    }
    known.remember(parent);
    return file;
}

} // namespace zemra
