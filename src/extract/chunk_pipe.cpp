#include "extract/chunk_pipe.h"

#include <system_error>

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

chunk_buffers::chunk_buffers() : storage_(std::make_unique_for_overwrite<char[]>(count * chunk_size)) {}

std::span<char> chunk_buffers::operator[](std::size_t index) const
{
    return {storage_.get() + index * chunk_size, chunk_size};
}

chunk_pipe::chunk_pipe(HANDLE file, const chunk_buffers& buffers) : file_(file), buffers_(buffers) {}

chunk_pipe::~chunk_pipe()
{
    if (!writer_.joinable())
        return;
    {
        const std::lock_guard hold(lock_);
        closing_ = true;
    }
    chunk_queued_.notify_one();
    writer_.join(); // after every chunk queued is done with
}

std::span<char> chunk_pipe::free_buffer()
{
    std::unique_lock hold(lock_);
    chunk_done_.wait(hold, [this] { return queued_ < chunk_buffers::count; });
    return buffers_[next_read_];
}

bool chunk_pipe::write(std::size_t size)
{
    if (!writer_tried_ && size == chunk_buffers::chunk_size)
        start_writer();
    if (!writer_.joinable()) {
        if (!failed_)
            failed_ = !write_whole(file_, buffers_[next_read_].first(size));
        return !failed_;
    }
    {
        const std::lock_guard hold(lock_);
        if (failed_)
            return false;
        sizes_[next_read_] = size;
        next_read_ = (next_read_ + 1) % chunk_buffers::count;
        ++queued_;
    }
    chunk_queued_.notify_one();
    return true;
}

bool chunk_pipe::finish()
{
    std::unique_lock hold(lock_);
    chunk_done_.wait(hold, [this] { return queued_ == 0; });
    return !failed_;
}

void chunk_pipe::start_writer()
{
    writer_tried_ = true;
    try {
        writer_ = std::thread(&chunk_pipe::write_chunks, this);
    } catch (const std::system_error&) {
        // No thread to be had: the chunks are written here, as they are read.
    }
}

void chunk_pipe::write_chunks()
{
    std::unique_lock hold(lock_);
    for (;;) {
        chunk_queued_.wait(hold, [this] { return queued_ > 0 || closing_; });
        if (queued_ == 0)
            return;
        const std::span<char> chunk = buffers_[next_write_].first(sizes_[next_write_]);
        const bool skip = failed_;
        hold.unlock();
        const bool written = skip || write_whole(file_, chunk);
        hold.lock();
        failed_ = failed_ || !written;
        next_write_ = (next_write_ + 1) % chunk_buffers::count;
        --queued_;
        chunk_done_.notify_one();
    }
}

} // namespace zemra
