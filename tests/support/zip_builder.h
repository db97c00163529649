// Writes ZIP archives byte by byte, so that a test can make exactly the
// archive that shows its case: any name bytes, flags, methods, sizes, CRCs
// and data, right or wrong.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zemra::test {

struct zip_entry {
    std::string name;            // raw name bytes, as stored
    std::string data;            // the entry's content, before compression
    std::uint16_t method = 8;    // 8: deflated here; any other: data stored as given
    std::uint16_t flag = 0;      // general purpose flag (bit 3 adds a data descriptor)
    std::optional<std::uint32_t> crc;               // declared CRC-32 (default: the data's)
    std::optional<std::uint32_t> uncompressed_size; // declared size (default: the data's)
    std::optional<std::string> compressed;          // stored bytes (default: from data and method)
    std::uint16_t version_made_by = 20; // its high byte is the host: 0 DOS, 3 Unix, 10 NTFS, 19 OS X
    std::string central_extra;          // the central header's extra field, as stored
};

struct zip_options {
    std::string prefix;  // bytes before the archive (offsets include them)
    std::string comment; // archive comment
};

// The archive's bytes: local headers and data, central directory, end record.
std::string build_zip(const std::vector<zip_entry>& entries, const zip_options& options = {});

// data compressed with raw deflate, as a ZIP entry stores it.
std::string deflate_raw(const std::string& data);

std::uint32_t crc32_of(const std::string& data);

// One extra-field record: tag, data size and data.
std::string extra_record(std::uint16_t tag, const std::string& data);

// An Info-ZIP Unicode Path extra field (0x7075) giving utf8_name for a
// stored name whose CRC-32 is name_crc.
std::string unicode_path_field(const std::string& utf8_name, std::uint32_t name_crc, std::uint8_t version = 1);

// Bytes that are not easily compressed, the same for the same seed.
std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed);

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

} // namespace zemra::test
