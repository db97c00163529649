// An archive held in memory, read through minizip's file functions.
#pragma once

#include <cstdint>

#include <ioapi.h>

namespace zemra::fuzz {

// The bytes and the read position. Seeks follow the C runtime's rules, which
// the tool reads its archive with: a seek may go past the end, where a read
// yields nothing, but not before the start.
struct memory_file {
    const unsigned char* data;
    std::uint64_t size;
    std::uint64_t position;
};

// File functions for unzOpen2_64 that read file; the archive's path is
// ignored, and opening rewinds it.
zlib_filefunc64_def memory_file_functions(memory_file& file);

} // namespace zemra::fuzz
