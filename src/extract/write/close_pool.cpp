#include "extract/write/close_pool.h"

#include <optional>
#include <utility>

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
    queue_.end();
    // Each thread ends once the queue is empty and its own close is done.
    for (std::size_t index = 0; index < closer_count_; ++index)
        closers_[index].join();
}

void close_pool::close(unique_file file) noexcept
{
    if (wants_closer() && !start_closer() && closer_count_ == 0) {
        flush_and_close(std::move(file)); // no thread to hand it to
        return;
    }
    queue_.put(std::move(file));
}

bool close_pool::closing() noexcept
{
    const auto held = queue_.held();
    return held.queued > 0 || held.in_progress > 0;
}

DWORD close_pool::flush_error() noexcept
{
    return flush_error_.load();
}

void close_pool::wait_for_closes() noexcept
{
    queue_.wait_until_all_done();
}

// A thread started and not closing a file counts as idle even before it
// first waits, so that files handed over while it starts do not start
// more threads than the closes need.
bool close_pool::wants_closer() noexcept
{
    if (closer_count_ >= thread_limit_)
        return false;
    const auto held = queue_.held();
    const std::size_t idle = closer_count_ - held.in_progress;
    return closer_count_ == 0 || idle + backlog_for_another <= held.queued;
}

bool close_pool::start_closer() noexcept
{
    if (!closers_[closer_count_].start<close_pool, &close_pool::close_files>(*this, closer_stack_size))
        return false;
    ++closer_count_;
    return true;
}

// Flushes the file's data and closes it, keeping the first failed flush's
// error: a run must not end as if that file were on the disk.
void close_pool::flush_and_close(unique_file file) noexcept
{
    const DWORD error = flush_file_data(file.get()) ? ERROR_SUCCESS : GetLastError();
    file.reset();
    if (error != ERROR_SUCCESS) {
        DWORD none = ERROR_SUCCESS;
        flush_error_.compare_exchange_strong(none, error);
    }
}

void close_pool::close_files()
{
    while (std::optional<unique_file> file = queue_.take()) {
        flush_and_close(std::move(*file));
        queue_.done();
    }
}

} // namespace zemra
