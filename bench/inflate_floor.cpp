// bench-inflate-floor [--zlib] ARCHIVE
//
// Reads every entry's record (as the tool does) and data into a 1 MiB
// buffer and writes nothing: what decompression alone costs, the floor
// under the tool's time for large entries. By default through the tool's own reader (extract/read/
// entry_data: a deflated entry's bytes read raw by minizip and inflated by
// ISA-L, the tool's floor); with --zlib through minizip's own inflating by
// zlib, the floor the tool had before. Exits 0 when every entry read back
// whole with its CRC-32 matching, 1 otherwise, 2 on a wrong command line.

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "extract/read/entry_data.h"
#include "unzip.h"

namespace {

constexpr unsigned buffer_size = 1u << 20;

// Reads the current entry to its end through minizip and zlib. True when
// the library found its data whole and its CRC-32 right (checked when the
// entry is closed).
bool read_entry_by_zlib(unzFile archive, char* buffer)
{
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return false;
    int count;
    do
        count = unzReadCurrentFile(archive, buffer, buffer_size);
    while (count > 0);
    const int closed = unzCloseCurrentFile(archive);
    return count == 0 && closed == UNZ_OK;
}

// Reads the current entry, whose record is info, to its end through the
// tool's reader. True when its data came whole, of their declared size,
// with their CRC-32 right.
bool read_entry_by_tool(unzFile archive, const unz_file_info64& info, char* buffer,
                        zemra::inflate_buffers& inflating)
{
    zemra::entry_data data(archive, inflating, info.compression_method, info.uncompressed_size,
                           static_cast<std::uint32_t>(info.crc));
    if (data.open() != UNZ_OK)
        return false;
    std::uint64_t total = 0;
    int count;
    while ((count = data.read(std::span<char>(buffer, buffer_size))) > 0)
        total += static_cast<std::uint64_t>(count);
    return count == 0 && data.close() == UNZ_OK && total == info.uncompressed_size;
}

// Reads every entry's record, as the tool does, and its data, in directory
// order. True when all were read whole.
bool read_all_entries(unzFile archive, bool by_zlib)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    zemra::inflate_buffers inflating;
    bool all_read = true;
    int moved = unzGoToFirstFile(archive);
    while (moved == UNZ_OK) {
        unz_file_info64 info;
        const bool read = unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
                          (by_zlib ? read_entry_by_zlib(archive, buffer.get())
                                   : read_entry_by_tool(archive, info, buffer.get(), inflating));
        all_read = read && all_read;
        moved = unzGoToNextFile(archive);
    }
    return all_read && moved == UNZ_END_OF_LIST_OF_FILE;
}

} // namespace

int main(int argc, char** argv)
{
    const bool by_zlib = argc == 3 && std::strcmp(argv[1], "--zlib") == 0;
    if (argc != (by_zlib ? 3 : 2))
        return 2;
    const unzFile archive = unzOpen(argv[argc - 1]);
    if (archive == nullptr)
        return 1;
    const bool all_read = read_all_entries(archive, by_zlib);
    unzClose(archive);
    return all_read ? 0 : 1;
}
