#include "extract/place/destination_path.h"

#include <algorithm>
#include <string_view>

#include <windows.h>

#include "win/file_system.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// The drive root of the Windows form, "\\?\C:\", the one folder whose form
// ends in a backslash: without it, "\\?\C:" names the volume, not its root.
bool is_drive_root_form(const std::wstring& form)
{
    return form.size() == 7 && form.starts_with(L"\\\\?\\") && form[5] == L':' && form[6] == L'\\';
}

} // namespace

std::wstring destination_folder_form(const std::wstring& destination_folder)
{
    const std::wstring form = windows_form_of(destination_folder);
    return std::wstring(without_trailing_backslashes(form, is_drive_root_form(form) ? form.size() : 0));
}

std::wstring make_destination_path(const std::wstring& destination_folder, const std::wstring& entry_name)
{
    std::wstring path = destination_folder;
    path += L'\\';
    path += entry_name;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::wstring parent_folder_of(const std::wstring& destination_path)
{
    // Every one, so that a parent ending in two backslashes loses both.
    const std::wstring_view parent = std::wstring_view(destination_path).substr(0, destination_path.rfind(L'\\') + 1);
    return std::wstring(without_trailing_backslashes(parent));
}

bool path_within_folder(const std::wstring& path, const std::wstring& folder)
{
    // The length test also keeps the comparison below from reading past the end of path.
    if (folder.empty() || path.size() < folder.size())
        return false;
    const int length = static_cast<int>(folder.size());
    if (CompareStringOrdinal(path.c_str(), length, folder.c_str(), length, TRUE) != CSTR_EQUAL)
        return false;
    if (path.size() == folder.size())
        return true;
    std::wstring_view below(path);
    below.remove_prefix(folder.size());
    if (!folder.ends_with(L'\\')) {
        if (below.front() != L'\\')
            return false;
        below.remove_prefix(1);
    }
    // Windows would apply none of these in the form: each must be a name.
    for (;;) {
        const size_t end = below.find(L'\\');
        const std::wstring_view component = below.substr(0, end);
        // A trailing backslash fails here too: beneath "C:\out", "C:\out\a\" yields "a" and then
        // an empty component.
        if (component.empty() || component == L"." || component == L"..")
            return false;
        if (end == std::wstring_view::npos)
            return true;
        below.remove_prefix(end + 1);
    }
}

} // namespace zemra
