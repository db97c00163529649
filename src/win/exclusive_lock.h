// Holding a slim reader/writer lock for a scope, and waiting on a condition
// variable under it.
#pragma once

#include <windows.h>

namespace zemra {

// Holds an SRW lock exclusively for its scope.
class exclusive_lock {
public:
    explicit exclusive_lock(SRWLOCK& lock) noexcept : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~exclusive_lock() { ReleaseSRWLockExclusive(&lock_); }
    exclusive_lock(const exclusive_lock&) = delete;
    exclusive_lock& operator=(const exclusive_lock&) = delete;

    // Waits on condition, the lock let go meanwhile, until ready() holds.
    template <typename Ready>
    void wait(CONDITION_VARIABLE& condition, Ready ready) noexcept
    {
        while (!ready())
            SleepConditionVariableSRW(&condition, &lock_, INFINITE, 0);
    }

private:
    SRWLOCK& lock_;
};

} // namespace zemra
