// A folder's identity from the handle of the nearest folder that is there.
#include "win/folder_identity.h"

#include <optional>

#include <windows.h>

#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"

namespace zemra {
namespace {

// The final path of the open folder, as Windows resolves it (every link,
// junction and mount point on the way followed, each name in its long
// form): on its volume's GUID path where Windows gives one, else on its
// drive; nullopt when neither can be had.
std::optional<std::wstring> final_path_of(HANDLE folder)
{
    for (const DWORD volume_form : {DWORD{VOLUME_NAME_GUID}, DWORD{VOLUME_NAME_DOS}}) {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length = GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                                           FILE_NAME_NORMALIZED | volume_form);
            if (length == 0)
                break;
            if (length < path.size()) {
                path.resize(length);
                return path;
            }
            path.resize(length + 1); // the size needed, with the terminating null
        }
    }
    return std::nullopt;
}

// The final path of the folder at path, opened following any link on the
// way; nullopt when it is not there or is not a folder.
std::optional<std::wstring> resolved_folder(const std::wstring& path)
{
    const unique_file folder(create_file_at(path, FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder || !GetFileInformationByHandle(folder.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    return final_path_of(folder.get());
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
        if (std::optional<std::wstring> identity = resolved_folder(nearest)) {
            // The rest, the folders not made yet, joined with one backslash.
            std::wstring_view rest = std::wstring_view(folder).substr(nearest.size());
            while (rest.starts_with(L'\\'))
                rest.remove_prefix(1);
            while (identity->ends_with(L'\\'))
                identity->pop_back();
            if (!rest.empty())
                *identity += L'\\' + std::wstring(rest);
            return upper_cased(*identity);
        }
    }
    return upper_cased(folder);
}

} // namespace zemra
