#include "extract/undo/path_records.h"

#include <algorithm>

namespace zemra {

void path_records::put_byte(std::uint8_t byte)
{
    if (size_ % chunk_size == 0)
        chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(chunk_size));
    chunks_[size_ >> chunk_bits][size_ % chunk_size] = byte;
    ++size_;
}

std::uint8_t path_records::byte_at(std::size_t offset) const
{
    return chunks_[offset >> chunk_bits][offset % chunk_size];
}

// A number as seven bits a byte, lowest first, the top bit set on every
// byte but the last: a UTF-16 unit takes one to three bytes.
void path_records::put_number(std::uint32_t number)
{
    while (number >= 0x80) {
        put_byte(static_cast<std::uint8_t>(number | 0x80));
        number >>= 7;
    }
    put_byte(static_cast<std::uint8_t>(number));
}

std::uint32_t path_records::get_number(std::size_t& offset) const
{
    std::uint32_t number = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = byte_at(offset++);
        number |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return number;
    }
}

void path_records::append(std::uint8_t kind, std::wstring_view path)
{
    std::size_t shared = 0;
    if (count_ % block_size == 0) {
        block_starts_.push_back(size_);
    } else {
        const std::size_t most = std::min(path.size(), last_path_.size());
        while (shared < most && path[shared] == last_path_[shared])
            ++shared;
    }
    put_byte(kind);
    put_number(static_cast<std::uint32_t>(shared));
    put_number(static_cast<std::uint32_t>(path.size() - shared));
    for (std::size_t i = shared; i < path.size(); ++i)
        put_number(path[i]);
    last_path_.assign(path);
    ++count_;
}

std::size_t path_records::read_record(std::size_t offset, std::uint8_t& kind, std::wstring& path) const
{
    kind = byte_at(offset++);
    const std::uint32_t shared = get_number(offset);
    const std::uint32_t rest = get_number(offset);
    path.resize(shared);
    for (std::uint32_t i = 0; i < rest; ++i)
        path += static_cast<wchar_t>(get_number(offset));
    return offset;
}

void path_records::for_each(const std::function<void(std::uint8_t, const std::wstring&)>& visit) const
{
    std::wstring path;
    std::uint8_t kind = 0;
    std::size_t offset = 0;
    for (std::size_t index = 0; index < count_; ++index) {
        offset = read_record(offset, kind, path);
        visit(kind, path);
    }
}

void path_records::for_each_backwards(const std::function<void(std::uint8_t, const std::wstring&)>& visit) const
{
    std::vector<std::uint8_t> kinds;
    std::vector<std::wstring> paths;
    for (std::size_t block = block_starts_.size(); block-- > 0;) {
        const std::size_t first = block * block_size;
        const std::size_t count = std::min(block_size, count_ - first);
        kinds.assign(count, 0);
        paths.assign(count, std::wstring());
        std::wstring path;
        std::size_t offset = block_starts_[block];
        for (std::size_t i = 0; i < count; ++i) {
            offset = read_record(offset, kinds[i], path);
            paths[i] = path;
        }
        for (std::size_t i = count; i-- > 0;)
            visit(kinds[i], paths[i]);
    }
}

} // namespace zemra
