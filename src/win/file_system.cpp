#include "win/file_system.h"

#include <utility>
#include <vector>

#include <windows.h>

#include "win/path_calls.h"
#include "win/unique_handle.h"

namespace zemra {
namespace {

// The length of path's root, the part that names a drive or a share and is
// never created: "C:\" or "C:", "\\server\share\", "\\?\C:\",
// "\\?\UNC\server\share\", a lone "\"; 0 for a relative path.
size_t root_length(const std::wstring& path)
{
    // The component of path that starts at start, with its backslash.
    const auto past_component = [&](size_t start) {
        const size_t end = path.find(L'\\', start);
        return end == std::wstring::npos ? path.size() : end + 1;
    };
    if (path.starts_with(L"\\\\?\\") || path.starts_with(L"\\\\.\\")) {
        if (path.compare(4, 4, L"UNC\\") == 0)
            return past_component(past_component(8));
        return past_component(4);
    }
    if (path.starts_with(L"\\\\"))
        return past_component(past_component(2));
    if (path.starts_with(L"\\"))
        return 1;
    if (path.size() >= 2 && path[1] == L':')
        return path.size() >= 3 && path[2] == L'\\' ? 3 : 2;
    return 0;
}

// path without the backslashes at its end, but never shorter than its root.
std::wstring trimmed_to_root(const std::wstring& path)
{
    return std::wstring(without_trailing_backslashes(path, root_length(path)));
}

// The folder above path, or "" when path is a root or has nothing above it
// that could be created (its parent is a root, or it is a relative path's
// first component).
std::wstring creatable_parent_of(const std::wstring& path)
{
    const std::wstring parent = folder_above(path);
    return parent.size() > root_length(parent) ? parent : std::wstring();
}

// CreateDirectoryW's answer for path: 0 or its error code.
int create_one_folder(const std::wstring& path)
{
    return create_directory_at(path) ? ERROR_SUCCESS : static_cast<int>(GetLastError());
}

// Creates folder (no trailing backslash, longer than its root) after the
// missing folders above it. Only a missing parent sends it up a level, so a
// folder whose parent exists costs one call. first_made becomes the
// highest folder made, also when a folder below it then fails.
int create_folder_and_ancestors(const std::wstring& folder, std::wstring& first_made)
{
    int result = create_one_folder(folder);
    if (result == ERROR_PATH_NOT_FOUND) {
        const std::wstring parent = creatable_parent_of(folder);
        if (parent.empty())
            return result;
        const int parent_result = create_folder_and_ancestors(parent, first_made);
        if (parent_result != ERROR_SUCCESS && parent_result != ERROR_ALREADY_EXISTS)
            return parent_result;
        result = create_one_folder(folder);
    }
    if (result == ERROR_SUCCESS && first_made.empty())
        first_made = folder;
    return result;
}

// The names in folder, without "." and "..", with their attributes; false
// when the folder cannot be listed.
bool list_folder(const std::wstring& folder, std::vector<std::pair<std::wstring, DWORD>>& items)
{
    items.clear();
    WIN32_FIND_DATAW found;
    const unique_find search(find_first_file_at(folder + L"\\*", found));
    if (!search)
        return false;
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..")
            items.emplace_back(name, found.dwFileAttributes);
    } while (FindNextFileW(search.get(), &found));
    return true;
}

} // namespace

std::wstring_view without_trailing_backslashes(std::wstring_view path, std::size_t keep) noexcept
{
    while (path.size() > keep && path.ends_with(L'\\'))
        path.remove_suffix(1);
    return path;
}

std::wstring folder_above(const std::wstring& path)
{
    const size_t root = root_length(path);
    const std::wstring folder = trimmed_to_root(path);
    const size_t separator = folder.rfind(L'\\');
    if (folder.size() <= root || separator == std::wstring::npos)
        return {};
    if (separator < root) // the folder above is the root itself
        return folder.substr(0, root);
    return trimmed_to_root(folder.substr(0, separator));
}

bool path_exists(const std::wstring& path)
{
    // A search cannot name a root: its attributes tell.
    if (trimmed_to_root(path).size() <= root_length(path))
        return file_attributes_at(path) != INVALID_FILE_ATTRIBUTES;
    WIN32_FIND_DATAW found;
    const unique_find search(find_first_file_at(path, found));
    return static_cast<bool>(search);
}

int create_folder_tree(const std::wstring& path, std::wstring* first_made)
{
    std::wstring made;
    if (first_made == nullptr)
        first_made = &made;
    first_made->clear();
    const std::wstring folder = trimmed_to_root(path);
    if (folder.size() <= root_length(folder)) {
        // A root is never made: it is there, or the path cannot be.
        const DWORD attributes = file_attributes_at(folder);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return static_cast<int>(GetLastError());
        return ERROR_ALREADY_EXISTS;
    }
    return create_folder_and_ancestors(folder, *first_made);
}

void remove_folder_tree(const std::wstring& folder, const removal& remove)
{
    // Folders in the order found, each after the one holding it, so that
    // removing them backwards empties each before its turn comes.
    std::vector<std::wstring> folders{folder};
    std::vector<std::pair<std::wstring, DWORD>> items;
    for (std::size_t index = 0; index < folders.size(); ++index) {
        if (!list_folder(folders[index], items))
            continue;
        for (const auto& [name, attributes] : items) {
            std::wstring path = folders[index] + L'\\' + name;
            const bool is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (is_folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                folders.push_back(std::move(path));
            else
                remove(path, is_folder); // a file, or a link removed itself
        }
    }
    for (std::size_t index = folders.size(); index-- > 0;)
        remove(folders[index], true);
}

std::uint64_t time_value(const FILETIME& time) noexcept
{
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

bool set_folder_write_time(const std::wstring& path, std::uint64_t time)
{
    const unique_file folder(create_file_at(path, FILE_WRITE_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    FILETIME written;
    written.dwLowDateTime = static_cast<DWORD>(time);
    written.dwHighDateTime = static_cast<DWORD>(time >> 32);
    return folder && SetFileTime(folder.get(), nullptr, nullptr, &written);
}

bool same_file_name(std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size() && CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                                        static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring full_path_of(const std::wstring& path)
{
    const DWORD size = full_path_name_at(path, 0, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    const DWORD length = full_path_name_at(path, size, full.data());
    if (length == 0 || length >= size)
        return {};
    full.resize(length);
    return full;
}

} // namespace zemra
