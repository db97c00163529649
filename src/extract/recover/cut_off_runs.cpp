// Reading a cut-off run's list of copies, checking each line as input, and
// putting its copies back or removing them.
#include "extract/recover/cut_off_runs.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <windows.h>

#include "extract/place/destination_path.h"
#include "extract/place/entry_place.h"
#include "extract/place/refusal_reason.h"
#include "extract/undo/aside_format.h"
#include "extract/wait/hold_waits.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_owner.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// A list line longer than this names no path Windows takes.
constexpr std::size_t longest_line = longest_windows_path + 64;

// Whether attributes are a real folder's, not a link's.
bool is_plain_folder(DWORD attributes)
{
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY;
}

bool is_lower_hex(wchar_t unit)
{
    return (unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f');
}

// Whether name is the tool's name for a run's folder of copies: the prefix
// and 16 lower-case hexadecimal digits.
bool is_aside_folder_name(std::wstring_view name)
{
    const std::wstring_view prefix = aside_format::folder_prefix;
    if (name.size() != prefix.size() + aside_format::digit_count || !name.starts_with(prefix))
        return false;
    for (const wchar_t unit : name.substr(prefix.size()))
        if (!is_lower_hex(unit))
            return false;
    return true;
}

// A decimal number as the list writes one, no leading zero but for 0
// itself, below limit; nullopt otherwise.
std::optional<std::uint64_t> decimal_below(std::wstring_view text, std::uint64_t limit)
{
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == L'0'))
        return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t unit : text) {
        if (unit < L'0' || unit > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(unit - L'0');
    }
    return value < limit ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The copy part of a line, GROUP\INDEX, as the path beneath the folder;
// nullopt when it is not one the tool writes.
std::optional<std::wstring> copy_of(std::wstring_view text)
{
    const std::size_t separator = text.find(L'\\');
    if (separator == std::wstring_view::npos ||
        !decimal_below(text.substr(0, separator), UINT64_MAX / aside_format::copies_per_group) ||
        !decimal_below(text.substr(separator + 1), aside_format::copies_per_group))
        return std::nullopt;
    return std::wstring(text);
}

// The complete lines of the list file (each ended by CR LF, without it),
// read a block at a time and handed to each with their numbers from 1; a
// last line without CR LF is one the run was cut off writing, and is left
// out. A line past longest_line is handed over as empty, marked too long.
// False when reading fails.
template <typename Each>
bool read_lines(HANDLE list, Each each)
{
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(list, start, nullptr, FILE_BEGIN))
        return false;
    std::vector<char> block(64 * 1024);
    std::wstring line;
    bool too_long = false;
    bool after_cr = false; // the unit before was a CR, not yet in line
    std::uint64_t number = 0;
    std::optional<unsigned char> low_byte;
    const auto add = [&](wchar_t unit) {
        if (line.size() < longest_line)
            line += unit;
        else
            too_long = true;
    };
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(list, block.data(), static_cast<DWORD>(block.size()), &read, nullptr))
            return false;
        if (read == 0)
            return true;
        for (DWORD at = 0; at < read; ++at) {
            const unsigned char byte = static_cast<unsigned char>(block[at]);
            if (!low_byte) {
                low_byte = byte;
                continue;
            }
            const wchar_t unit = static_cast<wchar_t>(*low_byte | (byte << 8));
            low_byte.reset();
            if (after_cr && unit == L'\n') {
                each(++number, line, too_long);
                line.clear();
                too_long = false;
                after_cr = false;
                continue;
            }
            if (after_cr)
                add(L'\r');
            after_cr = unit == L'\r';
            if (!after_cr)
                add(unit);
        }
    }
}

// One line that names a copy to put back: the copy, and the file it was in
// the Windows form.
struct listed_copy {
    std::uint64_t number; // the line's
    std::wstring copy;
    std::wstring path;
    bool present = false; // its copy was there when the folder was checked
};

// What the lines of one folder's list say.
struct list_reading {
    bool is_tools = false;  // its first line is the tool's heading
    bool committed = false; // its last line is the commit mark
    bool skipped_any = false;
    std::vector<listed_copy> copies; // in the list's order
};

// The folders between the destination folder and path's folder that are
// there, from the top: the first that is a link, shown; nullopt when none
// is.
std::optional<std::wstring> link_on_the_way(const std::wstring& path, const std::wstring& folder_form)
{
    std::size_t at = folder_form.size() + (folder_form.ends_with(L'\\') ? 0 : 1);
    for (std::size_t end; (end = path.find(L'\\', at)) != std::wstring::npos; at = end + 1) {
        const std::wstring level = path.substr(0, end);
        const DWORD attributes = file_attributes_at(level);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return std::nullopt;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return shown_form(level);
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return std::nullopt;
    }
    return std::nullopt;
}

// One cut-off run's folder of copies in the destination folder.
class cut_off_folder {
public:
    cut_off_folder(const std::wstring& folder_form, const std::wstring& destination_folder, std::wstring folder)
        : folder_form_(folder_form), destination_folder_(destination_folder), folder_(std::move(folder)),
          list_path_(joined_path(folder_, aside_format::list_name))
    {
    }

    // Puts the folder right; false, with the failure logged, when the run
    // must end.
    bool put_right()
    {
        // Only a folder and list of this run's own owner, or of Windows'
        // own accounts, are the tool's: anyone who may make folders here
        // could have made them.
        if (const std::optional<std::wstring> why = not_trusted_at(folder_))
            return leave(*why);
        unique_file list(create_file_at(list_path_, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN));
        if (!list) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND)
                return leave(lines::list_missing);
            return read_failed(error);
        }
        BY_HANDLE_FILE_INFORMATION information;
        if (!GetFileInformationByHandle(list.get(), &information))
            return read_failed(GetLastError());
        if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
            return leave(lines::list_not_tools);
        if (const std::optional<std::wstring> why = not_trusted(list.get(), list_path_))
            return leave(*why);
        list_reading reading;
        if (!read_lines(list.get(), [&](std::uint64_t number, const std::wstring& line, bool too_long) {
                take_line(reading, number, line, too_long);
            }))
            return read_failed(GetLastError());
        if (!reading.is_tools)
            return leave(lines::list_not_tools);
        if (const std::optional<std::wstring> why = untrusted_copy(reading, !reading.committed))
            return leave(*why);
        return reading.committed ? tidy(list, reading) : put_back(list, reading);
    }

private:
    // Reads one line into reading: the heading, the commit mark (which
    // counts only as the last line), or a copy and its path.
    void take_line(list_reading& reading, std::uint64_t number, const std::wstring& line, bool too_long)
    {
        if (number == 1) {
            reading.is_tools = line == std::wstring(L"\ufeff") + aside_format::list_heading;
            return;
        }
        if (!reading.is_tools)
            return;
        if (reading.committed) {
            // The mark was not the last line after all.
            reading.committed = false;
            skip(reading, number - 1, aside_format::commit_mark, lines::not_a_list_line);
        }
        if (too_long)
            return skip(reading, number, L"", lines::list_too_long);
        if (line == aside_format::commit_mark) {
            reading.committed = true;
            return;
        }
        const std::size_t tab = line.find(L'\t');
        const std::optional<std::wstring> copy =
            tab == std::wstring::npos ? std::nullopt : copy_of(std::wstring_view(line).substr(0, tab));
        if (!copy)
            return skip(reading, number, line, lines::not_a_list_line);
        const std::wstring shown = line.substr(tab + 1);
        if (const std::optional<std::wstring> refused = refusal_of(shown))
            return skip(reading, number, shown, *refused);
        reading.copies.push_back({number, *copy, windows_form(shown)});
    }

    // Why the path a line names, as the log shows it, may not be put back
    // to; nullopt when it may. It must be the destination folder's, then a
    // name an entry could have, placed by the same rules, unchanged by
    // them; no folder of copies; and no link on the way.
    std::optional<std::wstring> refusal_of(const std::wstring& shown) const
    {
        std::wstring prefix = shown_form(folder_form_);
        if (!prefix.ends_with(L'\\'))
            prefix += L'\\';
        const int length = static_cast<int>(prefix.size());
        if (shown.size() <= prefix.size() ||
            CompareStringOrdinal(shown.c_str(), length, prefix.c_str(), length, TRUE) != CSTR_EQUAL)
            return std::wstring(lines::not_beneath_destination);
        const std::wstring name = shown.substr(prefix.size());
        const entry_place place = place_entry(folder_form_, destination_folder_, name);
        if (place.refusal != place_refusal::none || !path_within_folder(place.path, folder_form_))
            return refusal_reason(place, folder_form_, destination_folder_);
        if (place.is_folder || place.path != joined_path(folder_form_, name))
            return std::wstring(lines::not_as_it_stands);
        const std::wstring_view prefix_of_aside = aside_format::folder_prefix;
        if (name.size() >= prefix_of_aside.size() &&
            CompareStringOrdinal(name.c_str(), static_cast<int>(prefix_of_aside.size()), prefix_of_aside.data(),
                                 static_cast<int>(prefix_of_aside.size()), TRUE) == CSTR_EQUAL)
            return std::wstring(lines::within_aside_folder);
        if (const std::optional<std::wstring> link = link_on_the_way(place.path, folder_form_))
            return formatted(lines::link_in_the_way, {*link});
        return std::nullopt;
    }

    // Why the object open as handle at path is not to be trusted, as a
    // reason record says it; nullopt when its owner is this run's own or
    // one of Windows' privileged accounts, which no other standard user
    // can give an object it makes (a run as LocalSystem, cut off, leaves
    // its folder to an elevated run).
    static std::optional<std::wstring> not_trusted(HANDLE handle, const std::wstring& path)
    {
        switch (ownership_of(handle)) {
        case ownership::own:
            return std::nullopt;
        case ownership::foreign:
            return formatted(lines::owner_not_trusted, {shown_form(path)});
        case ownership::unknown:
            break;
        }
        return formatted(lines::owner_unknown, {shown_form(path)});
    }

    // Opens path itself (a link as a link) to read its owner and
    // attributes: not_trusted's answer, or why it cannot be, for it.
    static std::optional<std::wstring> not_trusted_at(const std::wstring& path, DWORD* attributes = nullptr)
    {
        constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        const unique_file handle(create_file_at(path, READ_CONTROL | FILE_READ_ATTRIBUTES, share_all, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
        BY_HANDLE_FILE_INFORMATION information;
        if (!handle || !GetFileInformationByHandle(handle.get(), &information))
            return formatted(lines::owner_unknown, {shown_form(path)});
        if (attributes != nullptr)
            *attributes = information.dwFileAttributes;
        return not_trusted(handle.get(), path);
    }

    // Why the folder may not be acted on for what its copies are: a GROUP
    // folder of a listed copy that is not a real folder owned as the list
    // must be (a link there would lead the moves elsewhere), or, with
    // copies_too, a copy to be put back that is owned by neither this
    // run's owners nor one of Windows' privileged accounts (a file dropped
    // into a slot listed ahead). Checked for every copy before anything
    // moves, so that nothing of an untrusted folder is moved; each copy
    // there is marked present, and only those are acted on, so that none
    // dropped in after the check is.
    std::optional<std::wstring> untrusted_copy(list_reading& reading, bool copies_too) const
    {
        std::vector<std::wstring> groups_checked;
        for (listed_copy& listed : reading.copies) {
            const std::wstring group = joined_path(folder_, listed.copy.substr(0, listed.copy.find(L'\\')));
            if (std::find(groups_checked.begin(), groups_checked.end(), group) == groups_checked.end()) {
                if (file_attributes_at(group) == INVALID_FILE_ATTRIBUTES)
                    continue; // no copy of this group is there
                DWORD attributes = 0;
                if (std::optional<std::wstring> why = not_trusted_at(group, &attributes))
                    return why;
                if (!is_plain_folder(attributes))
                    return formatted(lines::group_not_folder, {shown_form(group)});
                groups_checked.push_back(group);
            }
            const std::wstring copy = joined_path(folder_, listed.copy);
            const DWORD attributes = file_attributes_at(copy);
            listed.present = attributes != INVALID_FILE_ATTRIBUTES;
            if (!copies_too || !listed.present || is_plain_folder(attributes))
                continue; // nothing there to put back
            if (std::optional<std::wstring> why = not_trusted_at(copy))
                return why;
        }
        return std::nullopt;
    }

    void skip(list_reading& reading, std::uint64_t number, std::wstring_view named, std::wstring_view why)
    {
        reading.skipped_any = true;
        log_message(lines::cut_off_line_skipped, std::to_wstring(number), shown_form(list_path_), named, why);
    }

    // Each copy back under its name, the last listed first, so that a name
    // set aside twice ends with the file that was there before the run.
    bool put_back(unique_file& list, const list_reading& reading)
    {
        std::uint64_t count = 0;
        for (auto listed = reading.copies.rbegin(); listed != reading.copies.rend(); ++listed) {
            const std::wstring copy = joined_path(folder_, listed->copy);
            const DWORD attributes = listed->present ? file_attributes_at(copy) : INVALID_FILE_ATTRIBUTES;
            // Listed before it was moved: a run cut off in between left it
            // at its name; and one put back before has gone from here.
            if (attributes == INVALID_FILE_ATTRIBUTES)
                continue;
            if (is_plain_folder(attributes)) {
                log_message(lines::cut_off_line_skipped, std::to_wstring(listed->number), shown_form(list_path_),
                            shown_form(copy), lines::copy_is_folder);
                continue;
            }
            if (!waits_.call(listed->path,
                             [&] { return move_file_at(copy, listed->path, MOVEFILE_REPLACE_EXISTING); })) {
                const DWORD error = GetLastError();
                log_failure(lines::cut_off_put_back_failed, {shown_form(listed->path), shown_form(copy)},
                            shown_form(listed->path), windows_reason(error));
                return false;
            }
            ++count;
        }
        log_message(lines::cut_off_put_back, std::to_wstring(count), shown_form(folder_));
        list.reset();
        remove_folder(reading);
        return true;
    }

    // Each copy of a finished run removed; one that stays is named, and the
    // run goes on.
    bool tidy(unique_file& list, const list_reading& reading)
    {
        std::uint64_t count = 0;
        for (const listed_copy& listed : reading.copies) {
            const std::wstring copy = joined_path(folder_, listed.copy);
            const DWORD attributes = listed.present ? file_attributes_at(copy) : INVALID_FILE_ATTRIBUTES;
            if (attributes == INVALID_FILE_ATTRIBUTES || is_plain_folder(attributes))
                continue;
            const bool is_link_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (waits_.call(copy, [&] { return is_link_folder ? remove_directory_at(copy) : delete_file_at(copy); }))
                ++count;
            else
                log_message(lines::earlier_copy_left, shown_form(copy));
        }
        log_message(lines::cut_off_tidied, std::to_wstring(count), shown_form(folder_));
        list.reset();
        remove_folder(reading);
        return true;
    }

    // The list, the emptied GROUP folders and the folder itself, unless a
    // line was skipped: then everything stays for a person. A folder that
    // still holds anything stays too.
    void remove_folder(const list_reading& reading)
    {
        if (reading.skipped_any) {
            log_message(lines::cut_off_folder_left, shown_form(folder_), lines::lines_skipped);
            return;
        }
        waits_.call(list_path_, [&] { return delete_file_at(list_path_); });
        WIN32_FIND_DATAW found;
        std::vector<std::wstring> groups;
        if (const unique_find search(find_first_file_at(joined_path(folder_, L"*"), found)); search) {
            do {
                if (is_plain_folder(found.dwFileAttributes) && decimal_below(found.cFileName, UINT64_MAX))
                    groups.push_back(joined_path(folder_, found.cFileName));
            } while (FindNextFileW(search.get(), &found));
        }
        for (const std::wstring& group : groups)
            remove_directory_at(group); // only when empty
        if (!waits_.call(folder_, [&] { return remove_directory_at(folder_); }))
            log_message(lines::cut_off_folder_left, shown_form(folder_), lines::folder_not_empty);
    }

    bool leave(std::wstring_view why)
    {
        log_message(lines::cut_off_folder_left, shown_form(folder_), why);
        return true;
    }

    bool read_failed(DWORD error)
    {
        log_failure(lines::cut_off_read_failed, {shown_form(list_path_)}, shown_form(list_path_),
                    windows_reason(error));
        return false;
    }

    const std::wstring& folder_form_;
    const std::wstring& destination_folder_;
    const std::wstring folder_;
    const std::wstring list_path_;
    hold_waits waits_;
};

} // namespace

bool put_right_cut_off_runs(const std::wstring& folder_form, const std::wstring& destination_folder)
{
    if (folder_form.empty())
        return true;
    std::vector<std::wstring> folders;
    WIN32_FIND_DATAW found;
    if (const unique_find search(find_first_file_at(joined_path(folder_form, aside_format::folder_prefix) + L'*', found));
        search) {
        do {
            if (!is_aside_folder_name(found.cFileName))
                continue;
            const std::wstring folder = joined_path(folder_form, found.cFileName);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                log_message(lines::cut_off_folder_left, shown_form(folder), lines::folder_is_link);
            else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                log_message(lines::cut_off_folder_left, shown_form(folder), lines::folder_is_file);
            else
                folders.push_back(folder);
        } while (FindNextFileW(search.get(), &found));
    }
    for (const std::wstring& folder : folders)
        if (!cut_off_folder(folder_form, destination_folder, folder).put_right())
            return false;
    return true;
}

} // namespace zemra
