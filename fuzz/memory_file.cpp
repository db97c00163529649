#include "memory_file.h"

#include <algorithm>
#include <cstring>

namespace zemra::fuzz {

// Reads at or past the end yield nothing, as a file's do.
std::optional<std::size_t> memory_file::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    if (offset >= size_ || size == 0)
        return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - offset));
    std::memcpy(buffer, data_ + offset, count);
    return count;
}

} // namespace zemra::fuzz
