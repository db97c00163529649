#include "extract/write/close_pool.h"

#include <utility>

#include "win/exclusive_lock.h"
#include "win/file_flush.h"

namespace zemra {
namespace {

// A closing thread's stack: it only flushes and closes.
constexpr SIZE_T closer_stack_size = 64 << 10;

// How many files must wait with no idle thread for them before another
// thread starts: a close held up once (a large file's, or a moment's
// hiccup) leaves a file or two waiting, and a slow scanner's closes the
// whole queue.
constexpr std::size_t backlog_for_another = 4;

} // namespace

close_pool::~close_pool()
{
    {
        const exclusive_lock hold(lock_);
        ending_ = true;
    }
    WakeAllConditionVariable(&file_queued_);
    // Each thread ends once the queue is empty and its own close is done.
    for (std::size_t index = 0; index < closer_count_; ++index)
        WaitForSingleObject(closers_[index].get(), INFINITE);
}

void close_pool::close(unique_file file) noexcept
{
    if (wants_closer() && !start_closer() && closer_count_ == 0) {
        flush_and_close(std::move(file)); // no thread to hand it to
        return;
    }
    {
        exclusive_lock hold(lock_);
        hold.wait(file_taken_, [this] { return queued_ < queue_size; });
        queue_[(first_ + queued_) % queue_size] = std::move(file);
        ++queued_;
    }
    WakeConditionVariable(&file_queued_);
}

bool close_pool::closing() noexcept
{
    const exclusive_lock hold(lock_);
    return queued_ > 0 || in_progress_ > 0;
}

DWORD close_pool::flush_error() noexcept
{
    const exclusive_lock hold(lock_);
    return flush_error_;
}

void close_pool::wait_for_closes() noexcept
{
    exclusive_lock hold(lock_);
    hold.wait(file_taken_, [this] { return queued_ == 0 && in_progress_ == 0; });
}

bool close_pool::wants_closer() noexcept
{
    if (closer_count_ >= thread_limit_)
        return false;
    const exclusive_lock hold(lock_);
    return closer_count_ == 0 || idle_ + backlog_for_another <= queued_;
}

// A thread counts as idle from its start, so that files handed over while
// it starts do not start more threads than the closes need.
bool close_pool::start_closer() noexcept
{
    {
        const exclusive_lock hold(lock_);
        ++idle_;
    }
    unique_thread closer(CreateThread(nullptr, closer_stack_size, run_closer, this,
                                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!closer) {
        const exclusive_lock hold(lock_);
        --idle_;
        return false;
    }
    closers_[closer_count_++] = std::move(closer);
    return true;
}

// Flushes the file's data and closes it, keeping the first failed flush's
// error: a run must not end as if that file were on the disk.
void close_pool::flush_and_close(unique_file file) noexcept
{
    const DWORD error = flush_file_data(file.get()) ? ERROR_SUCCESS : GetLastError();
    file.reset();
    if (error == ERROR_SUCCESS)
        return;
    const exclusive_lock hold(lock_);
    if (flush_error_ == ERROR_SUCCESS)
        flush_error_ = error;
}

DWORD WINAPI close_pool::run_closer(void* pool)
{
    static_cast<close_pool*>(pool)->close_files();
    return 0;
}

void close_pool::close_files()
{
    for (;;) {
        unique_file file;
        {
            exclusive_lock hold(lock_);
            hold.wait(file_queued_, [this] { return queued_ > 0 || ending_; });
            if (queued_ == 0)
                return;
            file = std::move(queue_[first_]);
            first_ = (first_ + 1) % queue_size;
            --queued_;
            --idle_;
            ++in_progress_;
        }
        WakeConditionVariable(&file_taken_);
        flush_and_close(std::move(file));
        {
            const exclusive_lock hold(lock_);
            --in_progress_;
            ++idle_;
        }
        WakeConditionVariable(&file_taken_);
    }
}

} // namespace zemra
