/*
 * Retries a caller's attempt while its error looks temporary, and charges the time spent to a
 * budget that later calls on the same object share.
 */
#include "extract/wait/hold_waits.h"

#include <algorithm>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {

bool is_passing_hold(DWORD error, const std::wstring& path)
{
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_DELETE_PENDING)
        return true;
    if (error != ERROR_ACCESS_DENIED)
        return false;
    // Attributes that cannot be read for another reason than a missing
    // name (a file whose deletion is pending answers so) say nothing
    // permanent either.
    const DWORD attributes = file_attributes_at(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD why = GetLastError();
        return why != ERROR_FILE_NOT_FOUND && why != ERROR_PATH_NOT_FOUND;
    }
    return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

bool hold_waits::call(const std::wstring& path, const std::function<bool()>& attempt,
                      const std::function<bool(DWORD)>& also_passes)
{
    const ULONGLONG first_try = GetTickCount64();
    DWORD pause = first_pause_ms;
    bool done = attempt();
    // Saved at once, since is_passing_hold makes calls of its own that can replace the last error.
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    while (!done) {
        const ULONGLONG waited = GetTickCount64() - first_try;
        const bool passing = is_passing_hold(error, path) || (also_passes && also_passes(error));
        if (!passing || waited >= longest_wait_ms || waited >= budget_left_)
            break;
        // The test above leaves both remainders positive, so neither subtraction wraps, and the
        // sleep asked for ends within both bounds.
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>({pause, longest_wait_ms - waited, budget_left_ - waited})));
        // The pauses run 10, 20, 40 and so on to 640, then stay at 1000.
        pause = std::min(pause * 2, longest_pause_ms);
        done = attempt();
        error = done ? ERROR_SUCCESS : GetLastError();
    }
    const ULONGLONG waited = GetTickCount64() - first_try;
    // Each sleep raises the pause above its first value, so this holds only after a retry.
    if (pause != first_pause_ms) {
        // The last attempt can overrun the budget; the clamp stops the unsigned value from
        // wrapping.
        budget_left_ -= std::min(waited, budget_left_);
        log_message(lines::waited_for_hold, std::to_wstring(waited), shown_form(path));
    }
    SetLastError(error);
    return done;
}

} // namespace zemra
