// A mutex known by name to every process of the machine, so that processes
// of any session and any account can take turns at something they share.
#pragma once

#include <string>

#include <windows.h>

#include "win/unique_handle.h"

namespace zemra {

// One named mutex, opened (or made, when no process has it yet) first in
// the namespace that every session shares ("Global\"), else in the
// session's own ("Local\"). Whoever makes it lets every account wait for
// it and release it, and nothing more, so that a run as LocalSystem and
// one as a standard user can both use it. Released, when owned, and closed
// when the object goes.
class named_mutex {
public:
    // What a wait gave.
    enum class outcome {
        taken,     // owned now; the owner before released it
        abandoned, // owned now; the owner before ended without releasing it
        timed_out, // another owns it still
        failed,    // the wait itself failed; GetLastError tells why
    };

    // name: the mutex's name without a namespace, free of backslashes.
    explicit named_mutex(const std::wstring& name);
    ~named_mutex();
    named_mutex(const named_mutex&) = delete;
    named_mutex& operator=(const named_mutex&) = delete;

    // Whether the mutex could be opened in either namespace; error() then
    // tells why not.
    bool is_open() const noexcept { return static_cast<bool>(mutex_); }
    DWORD error() const noexcept { return error_; }

    // Whether the shared namespace refused it (global_error() says why)
    // and the session's own holds it: only runs of this session then take
    // turns at it.
    bool session_only() const noexcept { return session_only_; }
    DWORD global_error() const noexcept { return global_error_; }

    // Waits at most timeout_ms for the mutex; owned on taken and abandoned.
    outcome wait(DWORD timeout_ms);

private:
    std::wstring name_; // with its namespace, as Windows got it
    unique_object mutex_;
    DWORD error_ = ERROR_SUCCESS;
    DWORD global_error_ = ERROR_SUCCESS;
    bool session_only_ = false;
    bool owned_ = false;
};

} // namespace zemra
