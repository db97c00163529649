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
    std::optional<std::uint32_t> compressed_size; // declared stored size (default: the stored bytes')
    bool zip64 = false; // sizes, and in the directory the offset, in Zip64 extra fields
};

struct zip_options {
    std::string prefix;  // bytes before the archive
    std::string comment; // archive comment
    // Offsets count the prefix, as an archiver writes them; false: they
    // start after it, as when a stub is put before a finished archive.
    bool offsets_count_prefix = true;
};

// The archive's bytes: local headers and data, central directory, end record.
std::string build_zip(const std::vector<zip_entry>& entries, const zip_options& options = {});

// What one central-directory record declares. A forged directory may hold
// any records: several for one local header, out of order, pointing into
// another entry's data.
struct directory_record {
    std::string name;
    std::uint16_t method = 8;
    std::uint16_t flag = 0; // bit 3: the local header leaves CRC and sizes to a data descriptor
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_offset = 0; // as stored, counted as the options say
    bool zip64 = false;
    std::uint16_t version_made_by = 20;
    std::string central_extra; // after the Zip64 field, if any
};

// An archive up to its central directory: the prefix, then each entry's
// local header, stored bytes and data descriptor; and each entry's record,
// in the entries' order.
struct zip_layout {
    std::string bytes;
    std::vector<directory_record> records;
};

zip_layout lay_out_entries(const std::vector<zip_entry>& entries, const zip_options& options = {});

// The local header that matches record, name included.
std::string local_header(const directory_record& record);

// bytes (a layout's, or forged), then a central directory of records in
// their order and the end record, with the Zip64 end record and locator
// before it when a record is zip64. options gives the comment and how
// offsets count the prefix, which bytes begin with.
std::string finish_zip(const std::string& bytes, const std::vector<directory_record>& records,
                       const zip_options& options = {});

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
