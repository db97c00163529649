#include "extract/write/chunk_pipe.h"

#include <optional>
#include <utility>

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
    if (!writer_.running())
        return;
    queue_.end();
    writer_.join(); // ends once every chunk queued is done with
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
        writer_.start<chunk_pipe, &chunk_pipe::write_chunks>(*this, writer_stack_size);
    }
    return writer_.running();
}

std::span<char> chunk_pipe::free_buffer()
{
    queue_.wait_until_fewer_held(buffer_count);
    return buffer(next_read_);
}

// Queues the chunk read into the current buffer, unless a write of this
// file has failed. Only the writer records a failure, and it skips every
// chunk after one, so a failure recorded just after the test skips this
// chunk as well.
bool chunk_pipe::queue(HANDLE file, std::size_t size)
{
    if (queue_.with_state([](const write_outcome& outcome) { return outcome.failed; }))
        return false;
    queue_.put({file, size, next_read_});
    next_read_ = (next_read_ + 1) % buffer_count;
    return true;
}

// Waits until the queue is empty; true when every chunk was written, else
// error gets the failed write's. The pipe forgets the failure, ready for
// another file.
bool chunk_pipe::drain(DWORD& error)
{
    queue_.wait_until_all_done();
    return queue_.with_state([&error](write_outcome& outcome) {
        error = std::exchange(outcome.error, ERROR_SUCCESS);
        return !std::exchange(outcome.failed, false);
    });
}

void chunk_pipe::write_chunks()
{
    while (const std::optional<queued_chunk> chunk = queue_.take()) {
        const bool skip = queue_.with_state([](const write_outcome& outcome) { return outcome.failed; });
        DWORD error = ERROR_SUCCESS;
        const bool written = skip || write_whole(chunk->file, buffer(chunk->buffer).first(chunk->size), error);
        queue_.done([written, error](write_outcome& outcome) {
            if (!written)
                outcome = {true, error};
        });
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
