// Removing what a run made or set aside, a hold waited out, and the line
// each removal that fails leaves in the run log: the undo's and the
// tidying's one way to remove.
#pragma once

#include <string>

#include "extract/wait/hold_waits.h"

namespace zemra {

// What a removal that fails writes to the run log.
enum class removal_report {
    none,              // nothing: a folder that stays with what it holds
    earlier_copy_left, // the tidying's Info line: the run still succeeded
    undo_failure,      // the undo's failure line and its reason record
};

// Removes one file or empty folder, waiting out a hold through waits; a
// removal that fails writes report with the path. A folder not yet empty
// is waited for only while nothing in it stayed (something_stayed false):
// a file being deleted may linger a moment. True when it is gone.
bool remove_logged(const std::wstring& path, bool is_folder, removal_report report, bool something_stayed,
                   hold_waits& waits);

// Removes the tree at folder, each item through remove_logged, writing
// files_report for each file that stays and folders_report for each folder
// that stays. True when nothing stayed.
bool remove_tree_logged(const std::wstring& folder, removal_report files_report, removal_report folders_report,
                        hold_waits& waits);

} // namespace zemra
