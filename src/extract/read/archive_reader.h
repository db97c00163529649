// How the archive file is read: minizip's file functions over a source of
// bytes, with 64-bit positions throughout, a small cache of what was read,
// and a watch on the one position the library's interface does not give,
// where the central directory starts. Plain C++, so that the fuzz target
// drives the very functions the tool reads its archive with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include <ioapi.h>

namespace zemra {

// Where an archive's bytes come from: a file on disk in the tool, memory in
// the fuzz target and the tests.
class archive_source {
public:
    virtual ~archive_source() = default;

    // Reads up to size bytes from offset into buffer. Returns the count
    // read, fewer than size only at the source's end (0 at or past it), or
    // nullopt when the read failed.
    virtual std::optional<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) = 0;

    // The source's size in bytes as it is now, or nullopt when it cannot
    // be told.
    virtual std::optional<std::uint64_t> size() = 0;
};

// minizip's file functions for unzOpen2_64, reading source. Seeks follow
// the C runtime's 64-bit seek, which the library was written for: the
// offset is signed, a seek may go past the end, where a read yields
// nothing, but not before the start. The library calls these functions
// until the archive is closed, so the reader must outlive it. The path
// given to unzOpen2_64 is not used: the source is open already, and the
// library's close leaves it open for its owner to close.
class archive_reader {
public:
    explicit archive_reader(archive_source& source);
    archive_reader(const archive_reader&) = delete;
    archive_reader& operator=(const archive_reader&) = delete;

    zlib_filefunc64_def* functions() noexcept { return &functions_; }

    // Read right after unzOpen2_64 has returned an archive, which it opens
    // by going to the first entry: the library's last seek from the file's
    // start is then to the first central-directory record, at the
    // directory's offset plus the bytes it found before the archive (a
    // self-extractor's stub).
    std::uint64_t central_directory_start() const noexcept { return last_seek_from_start_; }

    // The library reads a record's fields a byte or two at a time, first in
    // the central directory, then at the entry's local header and data. A
    // window on each region, refilled a whole window at a time, serves
    // those small reads from memory; a read of a window or more goes
    // straight to the source.
    static constexpr std::size_t window_size = 16 * 1024;

private:
    struct window {
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t last_use = 0;
        std::unique_ptr<unsigned char[]> bytes;
    };

    std::size_t read(unsigned char* buffer, std::size_t size);
    std::size_t copy_from_window(unsigned char* buffer, std::size_t size);
    bool refill_window();
    bool seek(std::int64_t offset, int origin);

    static voidpf ZCALLBACK open_file(voidpf reader, const void* path, int mode);
    static uLong ZCALLBACK read_file(voidpf reader, voidpf stream, void* buffer, uLong size);
    static uLong ZCALLBACK write_file(voidpf reader, voidpf stream, const void* buffer, uLong size);
    static ZPOS64_T ZCALLBACK tell_file(voidpf reader, voidpf stream);
    static long ZCALLBACK seek_file(voidpf reader, voidpf stream, ZPOS64_T offset, int origin);
    static int ZCALLBACK close_file(voidpf reader, voidpf stream);
    static int ZCALLBACK error_of_file(voidpf reader, voidpf stream);

    archive_source& source_;
    zlib_filefunc64_def functions_{};
    std::uint64_t position_ = 0;
    bool failed_ = false; // a read of the source failed
    std::array<window, 2> windows_;
    std::uint64_t uses_ = 0; // counts window uses, to refill the one used least lately
    std::uint64_t last_seek_from_start_ = 0;
};

} // namespace zemra
