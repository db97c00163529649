#include "extract/write/entry_copy.h"

#include <utility>

#include <windows.h>

#include "extract/read/entry_info.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/unique_handle.h"

namespace zemra {
namespace {

// Closes the entry and checks what was read against what the archive
// declares: the library's CRC-32 check, and the byte count, which catches
// data that ends early (the CRC is compared only after every declared byte).
bool entry_verified(unzFile archive, std::uint64_t bytes_read, const entry_data_info& entry)
{
    const int closed = unzCloseCurrentFile(archive);
    return closed == UNZ_OK && bytes_read == entry.uncompressed_size;
}

// Logs line for the entry's failed data; the run goes on.
copy_outcome data_failed(const wchar_t* line)
{
    log_message(line);
    return copy_outcome::data_failed;
}

// Streams the open entry into output, a chunk of at most the buffer's size
// at a time, and verifies it at its end. Each chunk is written while the
// next one is read, yet the outcome is that of reading and writing in turn:
// a failed write is the entry's failure unless a read before it failed.
copy_outcome stream_entry(unzFile archive, piped_file& output, const entry_data_info& entry)
{
    std::uint64_t bytes_read = 0;
    int count;
    for (;;) {
        const std::span<char> buffer = output.free_buffer();
        count = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count <= 0)
            break;
        if (!output.write(static_cast<std::size_t>(count)))
            return data_failed(lines::write_data_failed);
        bytes_read += static_cast<std::uint64_t>(count);
    }
    // Every write handed over comes before this read in turn.
    if (!output.finish())
        return data_failed(lines::write_data_failed);
    if (count < 0 || !entry_verified(archive, bytes_read, entry))
        return data_failed(lines::read_data_failed);
    return copy_outcome::copied;
}

// Streams the open entry into file through pipe; every write is done on
// return.
copy_outcome write_entry(unzFile archive, chunk_pipe& pipe, HANDLE file, const entry_data_info& entry)
{
    piped_file output(pipe, file, entry.uncompressed_size);
    return stream_entry(archive, output, entry);
}

} // namespace

copy_outcome copy_entry_data(unzFile archive, const copy_tools& tools, const entry_place& place,
                             const entry_data_info& entry)
{
    if (!can_decode(entry.compression_method, entry.general_purpose_flag) || unzOpenCurrentFile(archive) != UNZ_OK ||
        !tools.spans.visit_open_entry(archive, entry.raw_name_size, entry.compressed_size, entry.name)) {
        log_message(lines::open_entry_failed);
        return copy_outcome::stop_run;
    }
    unique_file file = create_destination_file(place, tools.destination, tools.closes);
    if (!file)
        return copy_outcome::stop_run;
    const copy_outcome outcome = write_entry(archive, tools.pipe, file.get(), entry);
    tools.closes.close(std::move(file));
    return outcome;
}

} // namespace zemra
