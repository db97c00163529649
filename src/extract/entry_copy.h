// Copying one file entry's data to its destination file.
#pragma once

#include <cstdint>
#include <string>

#include <unzip.h>

#include "extract/chunk_pipe.h"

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
};

// Writes the archive's current entry to destination_path through pipe:
// the entry is opened first, so one that cannot be read leaves an existing
// file untouched; then the file is created or replaced and the data
// streamed into it. Logs its own failure line. The file is complete and
// closed on return.
copy_outcome copy_entry_data(unzFile archive, chunk_pipe& pipe,
                             const std::wstring& destination_path, const entry_data_info& entry);

} // namespace zemra
