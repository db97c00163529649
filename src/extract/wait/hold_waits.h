// Waiting out a file or folder that another program holds for a moment: an
// on-access virus scanner, the search indexer or a backup agent opens a
// file the run is about to replace, remove or put back, and lets go within
// seconds. A call that such a hold stops is tried again, with pauses that
// grow, within a bound for each call and a budget for the whole run.
#pragma once

#include <functional>
#include <string>

#include <windows.h>

namespace zemra {

// Whether error, met on path, may pass by itself when another program lets
// go: a sharing or lock violation, a delete still pending, or access denied
// on something that is neither read-only nor a folder (a file being
// deleted answers so). A read-only file, a folder at a file's name, a
// missing path or a name Windows refuses never pass.
bool is_passing_hold(DWORD error, const std::wstring& path);

// The waiting of one part of a run (the extraction, or what follows it:
// the tidying after success or the undo after a failure), each part with
// a budget of its own.
class hold_waits {
public:
    // How long one call may wait for one hold. Scanners have been seen to
    // hold a large file for several seconds; updaters that wait far less
    // (a second) were found to fail on real machines, and those that wait
    // about twenty seconds do not.
    static constexpr ULONGLONG longest_wait_ms = 20000;
    // How long all the calls of one part may wait together, so that a run
    // meeting files held for good still ends in bounded time. Once it is
    // spent, each later call is tried once.
    static constexpr ULONGLONG budget_ms = 60000;
    // The first pause, doubled after each try up to the longest pause.
    static constexpr DWORD first_pause_ms = 10;
    static constexpr DWORD longest_pause_ms = 1000;

    // Makes attempt, which acts on path, until it succeeds, fails for a
    // reason that does not pass (is_passing_hold, or also passes when
    // given), or the wait's bound or the budget is spent. A call that had
    // to wait is logged by one record naming path and the time waited.
    // GetLastError tells the last failure's cause.
    bool call(const std::wstring& path, const std::function<bool()>& attempt,
              const std::function<bool(DWORD)>& also_passes = {});

    // The time still left to the budget, in milliseconds.
    ULONGLONG budget_left() const noexcept { return budget_left_; }

private:
    ULONGLONG budget_left_ = budget_ms;
};

} // namespace zemra
