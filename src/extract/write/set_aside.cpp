// Setting an earlier file aside, once or with the waits.
#include "extract/write/set_aside.h"

#include <windows.h>

#include "log/log_lines.h"
#include "win/error_text.h"

namespace zemra {
namespace {

// Attributes with which an existing file is not replaced: a folder, and a
// read-only file, which CreateFileW refuses to truncate. A hidden or system
// file is replaced (Wine shows every name that begins with a dot hidden).
constexpr DWORD unreplaceable_attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;

} // namespace

std::optional<std::wstring> set_aside_name(const std::wstring& path, shared_destination& destination,
                                           const aside_waits* waits, std::wstring& reason)
{
    // A new file's name, missing from its folder's listing, costs the
    // set-aside thread no search (Wine reads the whole folder for one).
    DWORD attributes = 0;
    const std::optional<std::wstring> existing =
        destination.name_on_disk(path, attributes, waits ? unlisted_name::searched : unlisted_name::missing);
    if (!existing)
        return std::nullopt;
    if ((attributes & unreplaceable_attributes) != 0) {
        reason = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? lines::folder_in_the_way : lines::read_only_in_the_way;
        return std::nullopt;
    }
    // Asked before the move: a close that ends in between could otherwise
    // leave a sharing violation unexplained.
    const bool closes_pending = waits && waits->closes.closing();
    if (destination.set_aside(*existing))
        return existing;
    if (!waits)
        return std::nullopt;
    if (GetLastError() == ERROR_SHARING_VIOLATION && closes_pending)
        waits->closes.wait_for_closes();
    if (waits->holds.call(*existing, [&] { return destination.set_aside(*existing); }))
        return existing;
    reason = windows_reason(GetLastError());
    return std::nullopt;
}

std::optional<std::wstring> set_aside_ahead(const std::wstring& path, const std::wstring& folder,
                                            shared_destination& destination)
{
    std::wstring reason;
    if (!destination.check_folders_above(folder, reason))
        return std::nullopt;
    return set_aside_name(path, destination, nullptr, reason);
}

} // namespace zemra
