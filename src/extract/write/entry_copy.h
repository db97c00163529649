// Copying one file entry's data to its destination file, and saying why
// when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <unzip.h>

#include "extract/read/entry_data.h"
#include "extract/read/entry_spans.h"
#include "extract/write/chunk_pipe.h"
#include "extract/write/close_pool.h"
#include "extract/write/destination.h"

namespace zemra {

// What became of one file entry, and what the run does about it.
enum class copy_outcome {
    copied,      // every byte read, verified and written: go on
    data_failed, // a read, verification or write failed after the file was made: go on, end 1603
    stop_run,    // the entry could not be opened or the file not created: stop, 1603
};

// What the central directory declares of an entry's data.
struct entry_data_info {
    unsigned long compression_method;
    unsigned long general_purpose_flag;
    std::uint64_t uncompressed_size;
    std::uint64_t compressed_size;
    std::uint64_t raw_name_size; // as the local header's, which the library checks
    std::wstring_view name;      // the name the entry is extracted under
    std::uint32_t crc;           // the data's CRC-32
};

// What the run lends every copy: the chunk buffers and their writing
// thread, its destination (the folders known to be there, the record of
// what it made), the threads that close files, the spans of the entries
// visited, and the buffers that deflated entries are inflated in.
struct copy_tools {
    chunk_pipe& pipe;
    run_destination& destination;
    close_pool& closes;
    entry_spans& spans;
    inflate_buffers& inflating;
};

// value as "0x" and eight hexadecimal digits, as a CRC-32 is written in the
// reason record of an entry whose data do not match it.
std::wstring crc_text(std::uint32_t value);

// Writes the archive's current entry to its place's file: the entry is
// opened first, and visited in the spans, so one that cannot be read or
// shares bytes with an entry visited before leaves an existing file
// untouched; then the file is created or replaced and the data streamed
// into it through the pipe. Logs its own failure line and its reason
// record. On return every write is done and the file handed to the closing
// threads.
copy_outcome copy_entry_data(unzFile archive, const copy_tools& tools, const entry_place& place,
                             const entry_data_info& entry);

} // namespace zemra
