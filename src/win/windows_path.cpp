/*
 * Adds and removes the "\\?\" prefixes by looking only at a path's leading characters;
 * windows_form_of alone goes further and makes the path full through full_path_of before handing
 * it to windows_form. The order of the tests carries the logic, since the other three prefixes all
 * begin with the two backslashes of share_prefix.
 */
#include "win/windows_path.h"

#include "win/file_system.h"

namespace zemra {
namespace {

constexpr std::wstring_view long_prefix = L"\\\\?\\";
constexpr std::wstring_view long_unc_prefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view device_prefix = L"\\\\.\\";
constexpr std::wstring_view share_prefix = L"\\\\";

bool is_ascii_letter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "C:\..." : a drive letter, a colon and a backslash.
bool is_full_drive_path(std::wstring_view path)
{
    return path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == L':' && path[2] == L'\\';
}

} // namespace

std::wstring windows_form(std::wstring_view full_path)
{
    if (full_path.starts_with(long_prefix) || full_path.starts_with(device_prefix))
        return std::wstring(full_path);
    if (is_full_drive_path(full_path))
        return std::wstring(long_prefix) + std::wstring(full_path);
    if (full_path.starts_with(share_prefix))
        return std::wstring(long_unc_prefix) + std::wstring(full_path.substr(share_prefix.size()));
    return std::wstring(full_path);
}

std::wstring shown_form(std::wstring_view path)
{
    // Tested first because this prefix itself begins with long_prefix.
    if (path.starts_with(long_unc_prefix))
        return std::wstring(share_prefix) + std::wstring(path.substr(long_unc_prefix.size()));
    // The drive check keeps the prefix on a path such as "\\?\Volume{...}\x", which would not be
    // full without it.
    if (path.starts_with(long_prefix) && is_full_drive_path(path.substr(long_prefix.size())))
        return std::wstring(path.substr(long_prefix.size()));
    return std::wstring(path);
}

std::wstring windows_form_of(const std::wstring& path)
{
    const std::wstring full = full_path_of(path);
    return full.empty() ? full : windows_form(full);
}

} // namespace zemra
