#include "extract/read/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace zemra {
namespace {

archive_reader& reader_of(voidpf opaque)
{
    return *static_cast<archive_reader*>(opaque);
}

} // namespace

archive_reader::archive_reader(archive_source& source) : source_(source)
{
    for (window& w : windows_)
        w.bytes = std::make_unique_for_overwrite<unsigned char[]>(window_size);
    functions_ = {open_file, read_file, write_file, tell_file, seek_file, close_file, error_of_file, this};
}

// Copies what a window holds at the position, up to size bytes; 0 when no
// window holds it.
std::size_t archive_reader::copy_from_window(unsigned char* buffer, std::size_t size)
{
    for (window& w : windows_) {
        if (position_ < w.start || position_ - w.start >= w.length)
            continue;
        const std::size_t offset = static_cast<std::size_t>(position_ - w.start);
        const std::size_t count = std::min(size, w.length - offset);
        std::memcpy(buffer, w.bytes.get() + offset, count);
        w.last_use = ++uses_;
        return count;
    }
    return 0;
}

// Fills the window used least lately from the position on. False when the
// source failed or has nothing there.
bool archive_reader::refill_window()
{
    window& w = *std::min_element(windows_.begin(), windows_.end(),
                                  [](const window& a, const window& b) { return a.last_use < b.last_use; });
    w.length = 0; // empty until the read succeeds
    const std::optional<std::size_t> count = source_.read_at(position_, w.bytes.get(), window_size);
    if (!count) {
        failed_ = true;
        return false;
    }
    w.start = position_;
    w.length = *count;
    w.last_use = ++uses_;
    return w.length > 0;
}

// Reads up to size bytes at the position and moves past them; fewer only
// at the end of the source or when a read failed.
std::size_t archive_reader::read(unsigned char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        if (const std::size_t copied = copy_from_window(buffer + done, size - done); copied > 0) {
            done += copied;
            position_ += copied;
            continue;
        }
        if (size - done >= window_size) {
            const std::optional<std::size_t> count = source_.read_at(position_, buffer + done, size - done);
            if (!count) {
                failed_ = true;
                break;
            }
            done += *count;
            position_ += *count;
            if (*count == 0)
                break;
            continue;
        }
        if (!refill_window())
            break;
    }
    return done;
}

// Moves the position as the C runtime's 64-bit seek does. False for an
// unknown origin, a target before the start or past 2^63 - 1, or an end
// the source cannot tell.
bool archive_reader::seek(std::int64_t offset, int origin)
{
    std::int64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        if (position_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        base = static_cast<std::int64_t>(position_);
        break;
    case ZLIB_FILEFUNC_SEEK_END: {
        const std::optional<std::uint64_t> size = source_.size();
        if (!size || *size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        base = static_cast<std::int64_t>(*size);
        break;
    }
    default:
        return false;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return false;
    position_ = static_cast<std::uint64_t>(target);
    return true;
}

voidpf ZCALLBACK archive_reader::open_file(voidpf reader, const void*, int)
{
    return reader;
}

uLong ZCALLBACK archive_reader::read_file(voidpf reader, voidpf, void* buffer, uLong size)
{
    return static_cast<uLong>(reader_of(reader).read(static_cast<unsigned char*>(buffer), size));
}

uLong ZCALLBACK archive_reader::write_file(voidpf, voidpf, const void*, uLong)
{
    return 0; // the archive is only read
}

ZPOS64_T ZCALLBACK archive_reader::tell_file(voidpf reader, voidpf)
{
    return reader_of(reader).position_;
}

// The library hands the offset over unsigned; a negative one, as it
// computes for a seek back, is taken as the signed number it stands for.
long ZCALLBACK archive_reader::seek_file(voidpf reader, voidpf, ZPOS64_T offset, int origin)
{
    archive_reader& self = reader_of(reader);
    if (origin == ZLIB_FILEFUNC_SEEK_SET)
        self.last_seek_from_start_ = offset;
    return self.seek(static_cast<std::int64_t>(offset), origin) ? 0 : -1;
}

int ZCALLBACK archive_reader::close_file(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK archive_reader::error_of_file(voidpf reader, voidpf)
{
    return reader_of(reader).failed_ ? 1 : 0;
}

} // namespace zemra
