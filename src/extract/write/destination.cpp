#include "extract/write/destination.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "extract/write/set_aside.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// Creates path as a new file for writing, shared with no one; fails with
// ERROR_FILE_EXISTS when anything has that name, a link included. A name
// whose earlier file another program is still deleting is waited for.
unique_file create_new_file(const std::wstring& path, hold_waits& waits)
{
    unique_file file;
    waits.call(path, [&] {
        file.reset(create_file_at(path, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
        return static_cast<bool>(file);
    });
    return file;
}

// Makes folder (with its missing ancestors), recording what was made;
// create_folder_tree's answer. A folder on the way that another program
// holds (one it is deleting) is waited for, each try under the shared
// state's lock and each pause without it.
int make_folder_tree(const std::wstring& folder, run_destination& destination)
{
    int result = ERROR_SUCCESS;
    destination.waits.call(folder, [&] {
        result = destination.shared.make_folder_tree(folder);
        return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
    });
    return result;
}

} // namespace

run_destination::run_destination(const std::wstring& folder_form, std::uint64_t key, std::uint64_t digits_key)
    : shared(std::wstring(without_trailing_backslashes(folder_form)), key, digits_key)
{
    if (!folder_form.empty())
        shared.note_highest_folder(folder_form);
}

bool create_entry_folder(const entry_place& place, run_destination& destination)
{
    std::wstring reason;
    const int result = destination.shared.check_folders_above(place.path, reason)
                           ? make_folder_tree(place.path, destination)
                           : ERROR_CANT_ACCESS_FILE;
    if (result == ERROR_SUCCESS)
        destination.recent.remember(place.path);
    if (result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS)
        return true;
    if (reason.empty())
        reason = windows_reason(static_cast<DWORD>(result));
    log_failure(lines::create_directory_failed, {place.shown_path}, place.name, reason);
    return false;
}

bool ensure_parent_folder(const entry_place& place, run_destination& destination)
{
    std::wstring reason;
    if (destination.shared.check_folders_above(place.folder, reason)) {
        if (path_exists(place.folder))
            return true;
        // The search found nothing there, so only a folder made just now counts.
        const int result = make_folder_tree(place.folder, destination);
        if (result == ERROR_SUCCESS)
            return true;
        reason = windows_reason(static_cast<DWORD>(result));
    }
    log_failure(lines::create_parent_failed, {place.shown_folder}, place.name, reason);
    return false;
}

unique_file create_destination_file(const entry_place& place, run_destination& destination, close_pool& closes)
{
    const std::optional<std::wstring> freed_ahead = std::exchange(destination.freed_ahead, std::nullopt);
    unique_file file = create_new_file(freed_ahead ? *freed_ahead : place.path, destination.waits);
    bool made_anew = file && !freed_ahead;
    std::wstring reason;
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
            const aside_waits waits{destination.waits, closes};
            const std::optional<std::wstring> freed = set_aside_name(place.path, destination.shared, &waits, reason);
            if (freed) {
                destination.replaced_any = true;
                file = create_new_file(*freed, destination.waits);
            } else if (reason.empty()) {
                // Nothing has exactly that name any more: the set-aside
                // thread moved the file under another of its names.
                file = create_new_file(place.path, destination.waits);
                made_anew = static_cast<bool>(file);
            }
            if (!file && reason.empty())
                reason = windows_reason(GetLastError());
        } else if (error == ERROR_PATH_NOT_FOUND && destination.recent.contains(place.folder)) {
            destination.recent.forget_all();
            if (!ensure_parent_folder(place, destination))
                return file;
            file = create_new_file(place.path, destination.waits);
            made_anew = static_cast<bool>(file);
            if (!file)
                reason = windows_reason(GetLastError());
        }
        if (!file && reason.empty())
            reason = windows_reason(error);
    }
    if (!file) {
        log_failure(lines::create_file_failed, {}, place.name, reason);
        return file;
    }
    // A file set aside is put back over the new one: it needs no record.
    if (made_anew)
        destination.shared.file_made(place.path);
    destination.recent.remember(place.folder);
    return file;
}

} // namespace zemra
