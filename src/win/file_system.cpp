#include "win/file_system.h"

#include <windows.h>
#include <shlobj.h>

#include "win/unique_handle.h"

namespace zemra {

bool path_exists(const std::wstring& path)
{
    if (path.size() >= MAX_PATH)
        return false;
    WIN32_FIND_DATAW found;
    const unique_find search(FindFirstFileW(path.c_str(), &found));
    return static_cast<bool>(search);
}

int create_folder_tree(const std::wstring& path)
{
    if (path.size() >= MAX_PATH)
        return ERROR_FILENAME_EXCED_RANGE;
    return SHCreateDirectory(nullptr, path.c_str());
}

std::wstring full_path_of(const std::wstring& path)
{
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return {};
    full.resize(length);
    return full;
}

} // namespace zemra
