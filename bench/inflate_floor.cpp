// bench-inflate-floor ARCHIVE
//
// Reads every entry's data through minizip into a 1 MiB buffer and writes
// nothing: what decompression alone costs, the floor under the tool's time
// for large entries. Exits 0 when every entry read back whole with its
// CRC-32 matching, 1 otherwise, 2 on a wrong command line.

#include <memory>

#include "unzip.h"

namespace {

constexpr unsigned buffer_size = 1u << 20;

// Reads the current entry to its end. True when the library found its data
// whole and its CRC-32 right (checked when the entry is closed).
bool read_entry(unzFile archive, char* buffer)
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

// Reads every entry in directory order. True when all were read whole.
bool read_all_entries(unzFile archive)
{
    const auto buffer = std::make_unique_for_overwrite<char[]>(buffer_size);
    bool all_read = true;
    int moved = unzGoToFirstFile(archive);
    while (moved == UNZ_OK) {
        all_read = read_entry(archive, buffer.get()) && all_read;
        moved = unzGoToNextFile(archive);
    }
    return all_read && moved == UNZ_END_OF_LIST_OF_FILE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const unzFile archive = unzOpen(argv[1]);
    if (archive == nullptr)
        return 1;
    const bool all_read = read_all_entries(archive);
    unzClose(archive);
    return all_read ? 0 : 1;
}
