#include "extract/write/destination.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/exclusive_lock.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// path without any backslash at its end (the destination folder's form
// keeps a drive root's own, which the beneath test must not see).
std::wstring trimmed_of_backslashes(std::wstring path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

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

// Whether folder lies strictly beneath root, the destination folder.
bool beneath(std::wstring_view folder, const std::wstring& root)
{
    return folder.size() > root.size() + 1 && folder.starts_with(root) && folder[root.size()] == L'\\';
}

// Checks the folders between the destination folder and folder, folder
// included, that were there before the run, from the top: none may be a
// link of any kind (a symbolic link, a junction, a mount point), or what
// the run writes beneath it would land wherever the link points. Each
// plain folder found is remembered as checked, and its last-write time
// noted for the undo record, since the run is about to change it. Stops at
// the first that is missing (it and those below will be made) or is not a
// folder (making or creating beneath it fails and says so). Folders the run
// made and folders checked before are not asked again. False at a link,
// and reason then names it.
bool check_and_note_folders_above(const std::wstring& folder, run_destination& destination, std::wstring& reason)
{
    if (destination.journal.within_made_tree(folder))
        return true;
    std::vector<std::wstring_view> unchecked; // the deepest first
    std::wstring_view level = folder;
    while (beneath(level, destination.root) && !destination.checked.contains(level)) {
        unchecked.push_back(level);
        level = level.substr(0, level.rfind(L'\\'));
        while (level.ends_with(L'\\'))
            level.remove_suffix(1);
    }
    for (auto checked = unchecked.rbegin(); checked != unchecked.rend(); ++checked) {
        const std::wstring level(*checked);
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!file_attribute_data_at(level, data))
            return true;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            reason = formatted(lines::link_in_the_way, {shown_form(level)});
            return false;
        }
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return true;
        destination.checked.remember(level);
        destination.journal.folder_found(level, time_value(data.ftLastWriteTime));
    }
    return true;
}

// Makes folder (with its missing ancestors) and records what was made;
// create_folder_tree's answer. A folder on the way that another program
// holds (one it is deleting) is waited for.
int make_folder_tree(const std::wstring& folder, run_destination& destination)
{
    int result = ERROR_SUCCESS;
    destination.waits.call(folder, [&] {
        std::wstring first_made;
        result = create_folder_tree(folder, &first_made);
        destination.journal.folders_made(first_made);
        SetLastError(static_cast<DWORD>(result));
        return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
    });
    return result;
}

// Attributes with which an existing file is not replaced: a folder, and a
// read-only file, which CreateFileW refuses to truncate. A hidden or system
// file is replaced (Wine shows every name that begins with a dot hidden).
constexpr DWORD unreplaceable_attributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;

// How name_on_disk answers for a name its folder's listing lacks: with a
// search, or, when the listing was whole, as missing (a file made since
// the listing is not found).
enum class unlisted_name { searched, missing };

// The path of what has path's name, under the name it has on the disk
// (CreateFileW took path to name it in another case, or by a short name),
// with its attributes; nullopt when nothing has exactly that name. The
// folder's listing answers when it can; a search otherwise.
std::optional<std::wstring> name_on_disk(const std::wstring& path, folder_names& names, DWORD& attributes,
                                         unlisted_name unlisted = unlisted_name::searched)
{
    const std::size_t name_start = path.rfind(L'\\') + 1;
    std::wstring listed;
    if (names.find(path, listed, attributes))
        return path.substr(0, name_start) + listed;
    if (unlisted == unlisted_name::missing && names.listed_whole())
        return std::nullopt;
    WIN32_FIND_DATAW found;
    const unique_find search(find_first_file_at(path, found));
    if (!search)
        return std::nullopt;
    const std::wstring_view name = std::wstring_view(path).substr(name_start);
    const std::wstring_view found_name(found.cFileName);
    // A search pattern's "*" or "?" finds another name; a short name finds
    // its file, as the listing does.
    if (!same_file_name(name, found_name) && !same_file_name(name, found.cAlternateFileName))
        return std::nullopt;
    attributes = found.dwFileAttributes;
    return path.substr(0, name_start) + std::wstring(found_name);
}

// Sets what has path's name aside through the journal, so that a new file
// can take the name. A file of the run's that a closing thread still holds
// is waited for first, and a hold by another program within the bound.
// Returns the path freed, under the name the earlier file had (in its
// case), or nullopt when the name cannot be freed, and reason then says
// why (left empty when nothing has exactly that name).
std::optional<std::wstring> set_aside_existing(const std::wstring& path, run_destination& destination,
                                               close_pool& closes, std::wstring& reason)
{
    DWORD attributes = 0;
    const std::optional<std::wstring> existing = name_on_disk(path, destination.names, attributes);
    if (!existing)
        return std::nullopt;
    if ((attributes & unreplaceable_attributes) != 0) {
        reason = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? lines::folder_in_the_way : lines::read_only_in_the_way;
        return std::nullopt;
    }
    // Asked before the move: a close that ends in between could otherwise
    // leave a sharing violation unexplained.
    const bool closes_pending = closes.closing();
    if (destination.journal.set_aside(*existing))
        return existing;
    if (GetLastError() == ERROR_SHARING_VIOLATION && closes_pending)
        closes.wait_for_closes();
    if (destination.waits.call(*existing, [&] { return destination.journal.set_aside(*existing); }))
        return existing;
    reason = windows_reason(GetLastError());
    return std::nullopt;
}

// Notes the last-write time of the destination folder, or of the folder
// above it that the run would make its first folder in, when it is missing:
// what the run makes beneath either changes it.
void note_highest_folder(const std::wstring& folder_form, run_journal& journal)
{
    for (std::wstring folder = folder_form; !folder.empty(); folder = folder_above(folder)) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (file_attribute_data_at(folder, data)) {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                journal.folder_found(folder, time_value(data.ftLastWriteTime));
            return;
        }
    }
}

} // namespace

run_destination::run_destination(const std::wstring& folder_form, std::uint64_t key)
    : root(trimmed_of_backslashes(folder_form)), checked(key), names(key), journal(root, key)
{
    if (!folder_form.empty())
        note_highest_folder(folder_form, journal);
}

bool create_entry_folder(const entry_place& place, run_destination& destination)
{
    const exclusive_lock hold(destination.lock);
    std::wstring reason;
    const int result = check_and_note_folders_above(place.path, destination, reason) ? make_folder_tree(place.path, destination)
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
    const exclusive_lock hold(destination.lock);
    std::wstring reason;
    if (check_and_note_folders_above(place.folder, destination, reason)) {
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

std::optional<std::wstring> try_set_aside(const entry_place& place, run_destination& destination)
{
    std::wstring reason;
    if (!check_and_note_folders_above(place.folder, destination, reason))
        return std::nullopt;
    // A new file's name, missing from its folder's listing, costs no search
    // (Wine reads the whole folder for one) while the extracting thread may
    // wait for the lock.
    DWORD attributes = 0;
    const std::optional<std::wstring> existing =
        name_on_disk(place.path, destination.names, attributes, unlisted_name::missing);
    if (!existing || (attributes & unreplaceable_attributes) != 0 || !destination.journal.set_aside(*existing))
        return std::nullopt;
    return existing;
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
            std::optional<std::wstring> freed;
            {
                const exclusive_lock hold(destination.lock);
                freed = set_aside_existing(place.path, destination, closes, reason);
            }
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
    if (made_anew) {
        const exclusive_lock hold(destination.lock);
        destination.journal.file_made(place.path);
    }
    destination.recent.remember(place.folder);
    return file;
}

} // namespace zemra
