// Removals for the undo and the tidying, each failure logged as its caller
// asks.
#include "extract/undo/logged_removal.h"

#include <functional>

#include <windows.h>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// A folder that is not empty yet because a file in it is still being
// deleted may empty by itself (a folder another program holds answers as
// any held file does, which the wait knows already).
bool folder_may_empty(DWORD error)
{
    return error == ERROR_DIR_NOT_EMPTY;
}

// Writes report for path, whose removal failed with error.
void report_removal_failure(removal_report report, const std::wstring& path, DWORD error)
{
    switch (report) {
    case removal_report::none:
        break;
    case removal_report::earlier_copy_left:
        log_message(lines::earlier_copy_left, shown_form(path));
        break;
    case removal_report::undo_failure:
        log_failure(lines::undo_remove_failed, {shown_form(path)}, shown_form(path), windows_reason(error));
        break;
    }
}

} // namespace

bool remove_logged(const std::wstring& path, bool is_folder, removal_report report, bool something_stayed,
                   hold_waits& waits)
{
    const bool removed = waits.call(
        path, [&] { return is_folder ? remove_directory_at(path) : delete_file_at(path); },
        is_folder && !something_stayed ? folder_may_empty : std::function<bool(DWORD)>());
    if (!removed)
        report_removal_failure(report, path, GetLastError());
    return removed;
}

bool remove_tree_logged(const std::wstring& folder, removal_report files_report, removal_report folders_report,
                        hold_waits& waits)
{
    bool something_stayed = false;
    remove_folder_tree(folder, [&](const std::wstring& item, bool is_folder) {
        const bool removed =
            remove_logged(item, is_folder, is_folder ? folders_report : files_report, something_stayed, waits);
        something_stayed = something_stayed || !removed;
        return removed;
    });
    return !something_stayed;
}

} // namespace zemra
