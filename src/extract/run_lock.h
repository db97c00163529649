// One run at a time in a destination folder: a run takes the folder's lock
// before it changes anything and holds it until its undo or its tidying is
// done, so that two runs into one folder never undo each other's work.
#pragma once

#include <optional>
#include <string>

#include <windows.h>

#include "win/named_mutex.h"

namespace zemra {

// The name of the lock of the destination folder folder_form (as
// destination_folder_form gives it), without a namespace: the same for
// every spelling of the folder (folder_identity), hashed so that any path
// makes a name of one length.
std::wstring run_lock_name(const std::wstring& folder_form);

// The lock of one destination folder, held by this thread from take until
// the object goes.
class run_lock {
public:
    // How long a run waits for another into the same folder. That run may
    // take minutes (a large payload, then its undo or tidying, each with up
    // to a minute of waits for files other programs hold); ten minutes
    // covers a run several times the largest measured, and still ends the
    // wait for a run that hangs before an installer's user would give up.
    static constexpr DWORD longest_wait_ms = 10 * 60 * 1000;

    // Takes the lock of folder_form, waiting at most wait_ms for a run that
    // holds it, with one record when the wait starts and one when the run
    // goes on; destination_folder is the folder as the arguments gave it,
    // for the log. A lock whose holder ended without letting it go (killed)
    // is taken as any other: the run puts right whatever that run left, as
    // it does after a power cut, which takes the lock with the machine.
    // False, with the failure line and its reason record logged, when the
    // run must end without changing anything.
    bool take(const std::wstring& folder_form, const std::wstring& destination_folder,
              DWORD wait_ms = longest_wait_ms);

private:
    std::optional<named_mutex> mutex_;
};

} // namespace zemra
