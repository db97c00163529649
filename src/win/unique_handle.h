// Owning wrappers for handles that must be closed exactly once.
#pragma once

#include <utility>

#include <windows.h>

namespace zemra {

// Owns one handle described by Traits (its type, its invalid value and how
// to close it). Move-only, so no path can close a handle twice or leak it.
template <typename Traits>
class unique_handle {
public:
    using pointer = typename Traits::pointer;

    unique_handle() noexcept = default;
    explicit unique_handle(pointer value) noexcept : value_(value) {}
    unique_handle(unique_handle&& other) noexcept : value_(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    ~unique_handle() { reset(); }

    pointer get() const noexcept { return value_; }
    explicit operator bool() const noexcept { return value_ != Traits::invalid(); }

    // Gives up ownership without closing.
    pointer release() noexcept { return std::exchange(value_, Traits::invalid()); }

    // Closes the handle held, if any, and takes value instead.
    void reset(pointer value = Traits::invalid()) noexcept
    {
        const pointer old = std::exchange(value_, value);
        if (old != Traits::invalid())
            Traits::close(old);
    }

private:
    pointer value_ = Traits::invalid();
};

struct file_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

struct find_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(pointer handle) noexcept { FindClose(handle); }
};

struct thread_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

struct kernel_object_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

struct local_memory_traits {
    using pointer = HLOCAL;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer memory) noexcept { LocalFree(memory); }
};

// A file from CreateFileW.
using unique_file = unique_handle<file_handle_traits>;
// A search from FindFirstFileW.
using unique_find = unique_handle<find_handle_traits>;
// A thread from CreateThread. Closing the handle leaves the thread running:
// its owner waits for it first.
using unique_thread = unique_handle<thread_handle_traits>;
// A named kernel object from CreateMutexExW and the like, which gives
// nullptr on failure.
using unique_object = unique_handle<kernel_object_traits>;
// Memory that a Windows call allocated for its caller to free with
// LocalFree (FormatMessageW's buffer, among others).
using unique_local = unique_handle<local_memory_traits>;

} // namespace zemra
