// Writing a file's chunks on a second thread while the next chunk is read,
// with every effect on the file as if each chunk were written before the
// next one is read.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include <windows.h>

namespace zemra {

// The buffers a run reads its chunks into, allocated once: two, so that one
// chunk can be read while the one before it is written.
class chunk_buffers {
public:
    static constexpr std::size_t chunk_size = 1 << 20;
    static constexpr std::size_t count = 2;

    chunk_buffers();
    std::span<char> operator[](std::size_t index) const;

private:
    std::unique_ptr<char[]> storage_;
};

// Writes one file's chunks in the order they are handed over. The first
// chunk that fills its buffer starts a thread, which writes each chunk
// while the caller reads the next; until then, or when no thread can be
// started, chunks are written on the caller's thread, so a small file costs
// no thread. Once a write has failed, nothing more is written to the file.
// The pipe does not end before its thread: no write outlives it, so the
// file may be closed once the pipe is gone.
class chunk_pipe {
public:
    chunk_pipe(HANDLE file, const chunk_buffers& buffers);
    ~chunk_pipe();
    chunk_pipe(const chunk_pipe&) = delete;
    chunk_pipe& operator=(const chunk_pipe&) = delete;

    // The buffer to read the next chunk into, once no write is using it.
    std::span<char> free_buffer();

    // Hands over the first size bytes of the buffer free_buffer gave last,
    // to be written after every chunk before them. False when a write has
    // failed: then this chunk and every later one stay unwritten.
    bool write(std::size_t size);

    // Waits until every chunk handed over is written or skipped after a
    // failed write. True when all were written.
    bool finish();

private:
    void start_writer(); // leaves writer_ empty when no thread can be had
    void write_chunks(); // the writer thread

    HANDLE file_;
    const chunk_buffers& buffers_;
    std::array<std::size_t, chunk_buffers::count> sizes_{};
    std::size_t next_read_ = 0;  // the caller's buffer
    std::size_t next_write_ = 0; // the writer's buffer
    std::size_t queued_ = 0;     // chunks handed over and not yet done with
    bool writer_tried_ = false;
    bool failed_ = false;
    bool closing_ = false;
    std::mutex lock_;
    std::condition_variable chunk_queued_;
    std::condition_variable chunk_done_;
    std::thread writer_;
};

} // namespace zemra
