#include "extract/chunk_pipe.h"

#include <system_error>
#include <utility>

namespace zemra {
namespace {

// Writes the whole chunk to file; false when the platform fails or writes
// less.
bool write_whole(HANDLE file, std::span<const char> chunk)
{
    DWORD written = 0;
    return WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr) &&
           written == chunk.size();
}

} // namespace

chunk_pipe::chunk_pipe() : buffers_(std::make_unique_for_overwrite<char[]>(buffer_count * chunk_size)) {}

chunk_pipe::~chunk_pipe()
{
    if (!writer_.joinable())
        return;
    {
        const std::lock_guard hold(lock_);
        closing_ = true;
    }
    chunk_queued_.notify_one();
    writer_.join(); // once every chunk queued is done with
}

std::span<char> chunk_pipe::buffer(std::size_t index) const
{
    return {buffers_.get() + index * chunk_size, chunk_size};
}

bool chunk_pipe::start_writer()
{
    if (!writer_tried_) {
        writer_tried_ = true;
        try {
            writer_ = std::thread(&chunk_pipe::write_chunks, this);
        } catch (const std::system_error&) {
            // No thread to be had: every chunk is written where it is handed over.
        }
    }
    return writer_.joinable();
}

std::span<char> chunk_pipe::free_buffer()
{
    std::unique_lock hold(lock_);
    chunk_done_.wait(hold, [this] { return queued_ < buffer_count; });
    return buffer(next_read_);
}

// Queues the chunk read into the current buffer, unless a write of this
// file has failed.
bool chunk_pipe::queue(HANDLE file, std::size_t size)
{
    {
        const std::lock_guard hold(lock_);
        if (failed_)
            return false;
        queue_[next_read_] = {file, size};
        ++queued_;
    }
    next_read_ = (next_read_ + 1) % buffer_count;
    chunk_queued_.notify_one();
    return true;
}

// Waits until the queue is empty; true when every chunk was written. The
// pipe forgets the failure, ready for another file.
bool chunk_pipe::drain()
{
    std::unique_lock hold(lock_);
    chunk_done_.wait(hold, [this] { return queued_ == 0; });
    return !std::exchange(failed_, false);
}

void chunk_pipe::write_chunks()
{
    std::unique_lock hold(lock_);
    for (;;) {
        chunk_queued_.wait(hold, [this] { return queued_ > 0 || closing_; });
        if (queued_ == 0)
            return;
        const queued_chunk chunk = queue_[next_write_];
        const bool skip = failed_;
        hold.unlock();
        const bool written = skip || write_whole(chunk.file, buffer(next_write_).first(chunk.size));
        hold.lock();
        failed_ = failed_ || !written;
        next_write_ = (next_write_ + 1) % buffer_count;
        --queued_;
        chunk_done_.notify_one();
    }
}

piped_file::piped_file(chunk_pipe& pipe, HANDLE file) noexcept : pipe_(pipe), file_(file) {}

piped_file::~piped_file()
{
    finish();
}

std::span<char> piped_file::free_buffer()
{
    return pipe_.free_buffer();
}

bool piped_file::write(std::size_t size)
{
    if (failed_)
        return false;
    if (!threaded_ && size == chunk_pipe::chunk_size)
        threaded_ = pipe_.start_writer();
    if (threaded_)
        failed_ = !pipe_.queue(file_, size);
    else
        failed_ = !write_whole(file_, pipe_.buffer(pipe_.next_read_).first(size));
    return !failed_;
}

bool piped_file::finish()
{
    if (threaded_) {
        failed_ = !pipe_.drain() || failed_;
        threaded_ = false; // nothing is left queued: a later chunk may be written here
    }
    return !failed_;
}

} // namespace zemra
