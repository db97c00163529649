#include "extract/write/chunk_pipe.h"

#include <utility>

#include "win/exclusive_lock.h"

namespace zemra {
namespace {

// The writer's stack: it only hands chunks to WriteFile.
constexpr SIZE_T writer_stack_size = 64 << 10;

// Writes the whole chunk to file, its rest again after a write that wrote
// less, as WriteFile may; false when the platform fails, or writes nothing
// of what is left. error gets Windows' error for a failed WriteFile,
// ERROR_SUCCESS for one that wrote nothing without failing.
bool write_whole(HANDLE file, std::span<const char> chunk, DWORD& error)
{
    error = ERROR_SUCCESS;
    while (!chunk.empty()) {
        DWORD written = 0;
        if (!WriteFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        if (written == 0)
            return false;
        chunk = chunk.subspan(written);
    }
    return true;
}

} // namespace

chunk_pipe::chunk_pipe() : buffers_(std::make_unique_for_overwrite<char[]>(buffer_count * chunk_size)) {}

chunk_pipe::~chunk_pipe()
{
    if (!writer_)
        return;
    {
        const exclusive_lock hold(lock_);
        closing_ = true;
    }
    WakeConditionVariable(&chunk_queued_);
    WaitForSingleObject(writer_.get(), INFINITE); // ends once every chunk queued is done with
}

std::span<char> chunk_pipe::buffer(std::size_t index) const
{
    return {buffers_.get() + index * chunk_size, chunk_size};
}

bool chunk_pipe::start_writer() noexcept
{
    if (!writer_tried_) {
        writer_tried_ = true;
        // Without a thread every chunk is written where it is handed over.
        writer_.reset(CreateThread(nullptr, writer_stack_size, run_writer, this,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    }
    return static_cast<bool>(writer_);
}

std::span<char> chunk_pipe::free_buffer()
{
    exclusive_lock hold(lock_);
    hold.wait(chunk_done_, [this] { return queued_ < buffer_count; });
    return buffer(next_read_);
}

// Queues the chunk read into the current buffer, unless a write of this
// file has failed.
bool chunk_pipe::queue(HANDLE file, std::size_t size)
{
    {
        const exclusive_lock hold(lock_);
        if (failed_)
            return false;
        queue_[next_read_] = {file, size};
        ++queued_;
    }
    next_read_ = (next_read_ + 1) % buffer_count;
    WakeConditionVariable(&chunk_queued_);
    return true;
}

// Waits until the queue is empty; true when every chunk was written, else
// error gets the failed write's. The pipe forgets the failure, ready for
// another file.
bool chunk_pipe::drain(DWORD& error)
{
    exclusive_lock hold(lock_);
    hold.wait(chunk_done_, [this] { return queued_ == 0; });
    error = std::exchange(write_error_, ERROR_SUCCESS);
    return !std::exchange(failed_, false);
}

DWORD WINAPI chunk_pipe::run_writer(void* pipe)
{
    static_cast<chunk_pipe*>(pipe)->write_chunks();
    return 0;
}

void chunk_pipe::write_chunks()
{
    for (;;) {
        queued_chunk chunk;
        std::size_t index;
        bool skip;
        {
            exclusive_lock hold(lock_);
            hold.wait(chunk_queued_, [this] { return queued_ > 0 || closing_; });
            if (queued_ == 0)
                return;
            index = next_write_;
            chunk = queue_[index];
            skip = failed_;
        }
        DWORD error = ERROR_SUCCESS;
        const bool written = skip || write_whole(chunk.file, buffer(index).first(chunk.size), error);
        {
            const exclusive_lock hold(lock_);
            if (!written)
                write_error_ = error;
            failed_ = failed_ || !written;
            next_write_ = (next_write_ + 1) % buffer_count;
            --queued_;
        }
        WakeConditionVariable(&chunk_done_);
    }
}

piped_file::piped_file(chunk_pipe& pipe, HANDLE file, std::uint64_t declared_size) noexcept
    : pipe_(pipe), file_(file), threaded_(declared_size > chunk_pipe::chunk_size && pipe.start_writer())
{
}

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
    if (threaded_)
        failed_ = !pipe_.queue(file_, size);
    else
        failed_ = !write_whole(file_, pipe_.buffer(pipe_.next_read_).first(size), error_);
    return !failed_;
}

bool piped_file::finish()
{
    if (threaded_) {
        DWORD error = ERROR_SUCCESS;
        if (!pipe_.drain(error)) {
            failed_ = true;
            error_ = error;
        }
        threaded_ = false; // nothing is left queued: a later chunk may be written here
    }
    return !failed_;
}

} // namespace zemra
