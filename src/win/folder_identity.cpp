// A folder's identity from the handle of the nearest folder that is there.
#include "win/folder_identity.h"

#include <cstdint>
#include <optional>

#include <windows.h>

#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"

namespace zemra {
namespace {

std::wstring hex_of(std::uint64_t value, int digits)
{
    static constexpr wchar_t hex[] = L"0123456789ABCDEF";
    std::wstring text(static_cast<std::size_t>(digits), L'0');
    for (int i = digits; i-- > 0; value >>= 4)
        text[static_cast<std::size_t>(i)] = hex[value & 0xf];
    return text;
}

// The volume serial number and file index of the folder at path, opened
// following any link on the way (what it names is the folder); nullopt
// when it is not there or is not a folder.
std::optional<std::wstring> handle_identity(const std::wstring& path)
{
    const unique_file folder(create_file_at(path, FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder || !GetFileInformationByHandle(folder.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    const std::uint64_t index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return hex_of(information.dwVolumeSerialNumber, 8) + L':' + hex_of(index, 16);
}

} // namespace

std::wstring upper_cased(const std::wstring& text)
{
    if (text.empty())
        return text;
    std::wstring upper(text.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                                     static_cast<int>(text.size()), upper.data(), static_cast<int>(upper.size()),
                                     nullptr, nullptr, 0);
    // Upper-casing keeps the length of every UTF-16 text; a failure keeps
    // the text as it is, which only makes two spellings two folders.
    return length == static_cast<int>(text.size()) ? upper : text;
}

std::wstring folder_identity(const std::wstring& folder)
{
    for (std::wstring nearest = folder; !nearest.empty(); nearest = folder_above(nearest)) {
        if (const std::optional<std::wstring> identity = handle_identity(nearest)) {
            std::wstring rest = folder.substr(nearest.size());
            while (!rest.empty() && rest.front() == L'\\')
                rest.erase(0, 1);
            return *identity + L'\\' + upper_cased(rest);
        }
    }
    return upper_cased(folder);
}

} // namespace zemra
