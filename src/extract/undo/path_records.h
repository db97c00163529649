// A run's growing list of records, each a kind and a path, kept small:
// consecutive paths share most of their text, so each record keeps only
// what differs from the one before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zemra {

// Records are appended and read back in either order. A record keeps the
// length of the text its path shares with the record before it and the
// rest, its UTF-16 units each as one to three bytes (a unit below 0x80 as
// one), so that thousands of paths of one tree cost some tens of bytes
// each. Every block_size records the whole path is kept once more, so that
// the records can be read backwards a block at a time.
class path_records {
public:
    // Adds a record of kind (any byte the caller chooses) and path.
    void append(std::uint8_t kind, std::wstring_view path);

    bool empty() const noexcept { return count_ == 0; }
    std::size_t size() const noexcept { return count_; }

    // Calls visit(kind, path) for each record, last first.
    void for_each_backwards(const std::function<void(std::uint8_t, const std::wstring&)>& visit) const;

    // Calls visit(kind, path) for each record, first first.
    void for_each(const std::function<void(std::uint8_t, const std::wstring&)>& visit) const;

private:
    static constexpr std::size_t block_size = 16;

    // The bytes are kept in chunks of chunk_size, so that the list grows
    // without ever copying itself (a vector that doubles holds its old
    // bytes and its new ones at once).
    static constexpr std::size_t chunk_bits = 16;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;

    void put_byte(std::uint8_t byte);
    std::uint8_t byte_at(std::size_t offset) const;
    void put_number(std::uint32_t number);
    // Decodes the record at offset into kind and path (which holds the
    // record before it); returns the offset past it.
    std::size_t read_record(std::size_t offset, std::uint8_t& kind, std::wstring& path) const;
    std::uint32_t get_number(std::size_t& offset) const;

    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::size_t size_ = 0; // bytes used
    std::vector<std::size_t> block_starts_; // offset of each block's first record
    std::wstring last_path_;
    std::size_t count_ = 0;
};

} // namespace zemra
