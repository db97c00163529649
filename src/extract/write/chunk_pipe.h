// Writing each chunk of a file on a second thread while the next chunk is
// read, with every effect on the file as if each chunk were written before
// the next one is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include <windows.h>

#include "win/threads.h"

namespace zemra {

// The run's two chunk buffers and its writing thread. The thread starts
// with the first file of more than one chunk, so an archive of small files
// never needs one, and ends with the pipe, after its last write. When no
// thread can be started, every chunk is written where it is handed over.
// The threads meet on a work_queue, whose slim lock and condition
// variables make a round trip between them cost about 40 µs under Wine,
// against some 400 µs on the C++ library's mutex and condition variable
// (semaphores, which the Wine server serves).
class chunk_pipe {
public:
    static constexpr std::size_t chunk_size = 1 << 19;

    chunk_pipe();
    ~chunk_pipe();
    chunk_pipe(const chunk_pipe&) = delete;
    chunk_pipe& operator=(const chunk_pipe&) = delete;

private:
    friend class piped_file;
    static constexpr std::size_t buffer_count = 2;

    struct queued_chunk {
        HANDLE file = nullptr;
        std::size_t size = 0;
        std::size_t buffer = 0; // the index of the buffer it was read into
    };

    // What the writes of the file now piped came to, beside the queue.
    struct write_outcome {
        bool failed = false;
        DWORD error = ERROR_SUCCESS; // the failed write's error
    };

    std::span<char> buffer(std::size_t index) const;
    bool start_writer() noexcept; // true when the thread runs
    std::span<char> free_buffer();
    bool queue(HANDLE file, std::size_t size);
    bool drain(DWORD& error);
    void write_chunks(); // the thread

    std::unique_ptr<char[]> buffers_;
    std::size_t next_read_ = 0; // the buffer the next chunk is read into
    bool writer_tried_ = false;
    // A chunk holds its buffer until written, so at most buffer_count are
    // held at once.
    work_queue<queued_chunk, buffer_count, write_outcome> queue_; // outlives the thread
    worker_thread writer_;
};

// One file's chunks through the pipe, written in the order they are handed
// over: by the pipe's thread when the file is declared larger than one
// chunk, so that there is a next chunk to read meanwhile; here otherwise.
// Once a write has failed, nothing more is written to the file. A
// piped_file does not end before the writes handed over, so its file may be
// closed once it is gone.
class piped_file {
public:
    piped_file(chunk_pipe& pipe, HANDLE file, std::uint64_t declared_size) noexcept;
    ~piped_file();
    piped_file(const piped_file&) = delete;
    piped_file& operator=(const piped_file&) = delete;

    // The buffer to read the next chunk into, once no write is using it.
    std::span<char> free_buffer();

    // Hands over the first size bytes of the buffer free_buffer gave last,
    // to be written after every chunk before them. False when a write has
    // failed: then this chunk and every later one stay unwritten.
    bool write(std::size_t size);

    // Waits until every chunk handed over is written or skipped after a
    // failed write. True when all were written.
    bool finish();

    // After a failed write and finish: Windows' error for it, or
    // ERROR_SUCCESS when WriteFile wrote nothing without failing.
    DWORD error() const noexcept { return error_; }

private:
    chunk_pipe& pipe_;
    HANDLE file_;
    bool threaded_; // the chunks go to the pipe's thread
    bool failed_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

} // namespace zemra
