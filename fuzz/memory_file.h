// An archive held in memory: the source that the tool's archive reader
// reads in the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extract/read/archive_reader.h"

namespace zemra::fuzz {

class memory_file final : public archive_source {
public:
    memory_file(const unsigned char* data, std::uint64_t size) noexcept : data_(data), size_(size) {}

    std::optional<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) override;
    std::optional<std::uint64_t> size() override { return size_; }

private:
    const unsigned char* data_;
    std::uint64_t size_;
};

} // namespace zemra::fuzz
