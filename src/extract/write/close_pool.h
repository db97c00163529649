// Flushing and closing finished files on a few background threads, so that
// what putting a file's data on the disk and closing it cost (on Windows,
// an on-access virus scanner scans a written file when its handle is
// closed) is paid while the next entries are read.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include <windows.h>

#include "win/threads.h"
#include "win/unique_handle.h"

namespace zemra {

// The run's closing threads and their bounded queue of files. Each file's
// data is flushed (flush_file_data) before it is closed. The first
// thread starts with the first file handed over, and another, up to
// max_threads, when a file is handed over while a few already wait with no
// idle thread for them: closes that keep up (no slow scanner) seldom need
// a second thread, which under Wine costs a MiB or more of memory. When
// queue_size files wait to be taken, the one handing over waits. When no
// thread can be started, a file is closed where it is handed over. The
// pool ends after every file handed over is closed, so a run that destroys
// it, on whatever path, leaves no file open.
class close_pool {
public:
    static constexpr std::size_t max_threads = 3;
    static constexpr std::size_t queue_size = 32;

    close_pool() noexcept = default;
    ~close_pool();
    close_pool(const close_pool&) = delete;
    close_pool& operator=(const close_pool&) = delete;

    // Hands over a file whose writes are finished, to be closed soon.
    void close(unique_file file) noexcept;

    // True when a file handed over may still be open.
    bool closing() noexcept;

    // Waits until every file handed over is closed.
    void wait_for_closes() noexcept;

    // The error of the first flush that failed, ERROR_SUCCESS while none
    // has: that file's data may not be on the disk.
    DWORD flush_error() noexcept;

    // Starts no thread beyond count from now on (those running go on), so
    // that another of the run's threads can take a closing thread's place
    // in memory.
    void limit_threads(std::size_t count) noexcept { thread_limit_ = count; }

private:
    bool wants_closer() noexcept; // the first file, or a few wait with no idle thread
    bool start_closer() noexcept; // true when a thread was started
    void close_files(); // each thread
    void flush_and_close(unique_file file) noexcept;

    work_queue<unique_file, queue_size> queue_; // outlives the threads
    std::array<worker_thread, max_threads> closers_;
    std::size_t closer_count_ = 0;
    std::size_t thread_limit_ = max_threads;
    std::atomic<DWORD> flush_error_{ERROR_SUCCESS}; // the first failed flush's, set once by any thread
};

} // namespace zemra
