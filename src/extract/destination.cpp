#include "extract/destination.h"

#include <algorithm>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/file_system.h"

namespace zemra {
namespace {

void remove_trailing_backslashes(std::wstring& path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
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

bool create_entry_folder(const std::wstring& destination_path)
{
    const int result = create_folder_tree(destination_path);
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

} // namespace zemra
