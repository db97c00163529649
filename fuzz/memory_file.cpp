#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace zemra::fuzz {
namespace {

memory_file& file_of(voidpf stream)
{
    return *static_cast<memory_file*>(stream);
}

voidpf ZCALLBACK open_file(voidpf opaque, const void*, int)
{
    file_of(opaque).position = 0;
    return opaque;
}

uLong ZCALLBACK read_file(voidpf, voidpf stream, void* buffer, uLong size)
{
    memory_file& file = file_of(stream);
    if (file.position >= file.size || size == 0)
        return 0;
    const uLong count = static_cast<uLong>(std::min<std::uint64_t>(size, file.size - file.position));
    std::memcpy(buffer, file.data + file.position, count);
    file.position += count;
    return count;
}

uLong ZCALLBACK write_file(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tell_file(voidpf, voidpf stream)
{
    return file_of(stream).position;
}

// The offset is taken as the C runtime's 64-bit seek takes it, signed: an
// offset minizip computed as a negative number moves back.
long ZCALLBACK seek_file(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    memory_file& file = file_of(stream);
    std::int64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = static_cast<std::int64_t>(file.position);
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = static_cast<std::int64_t>(file.size);
        break;
    default:
        return -1;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, static_cast<std::int64_t>(offset), &target) || target < 0)
        return -1;
    file.position = static_cast<std::uint64_t>(target);
    return 0;
}

int ZCALLBACK close_file(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK file_error(voidpf, voidpf)
{
    return 0;
}

} // namespace

zlib_filefunc64_def memory_file_functions(memory_file& file)
{
    return {open_file, read_file, write_file, tell_file, seek_file, close_file, file_error, &file};
}

} // namespace zemra::fuzz
