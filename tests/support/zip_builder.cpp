/*
 * Builds ZIP archives in memory, field by field, so that a test can have sound ones as well as
 * ones whose headers disagree with their data. build_zip works in two steps: lay_out_entries
 * writes the local headers and stored bytes and keeps a record of each entry, and finish_zip turns
 * those records into the central directory and the end records. A caller may run the steps itself
 * and change the records in between. Both steps must get the same options, since each works out
 * offsets from the prefix. write_file and read_file carry the bytes to and from disk.
 */
#include "zip_builder.h"

#include <fstream>
#include <stdexcept>

#include <zlib.h>

namespace zemra::test {
namespace {

// Low byte first, as ZIP stores numbers: 0x1234 goes out as 34 12. Higher bits are dropped, so a
// length must stay within 65535 to be written whole.
void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value)
{
    // Low half first, which makes the signature 0x04034b50 come out as "PK" and the bytes 3 and 4.
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value)
{
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string stored_bytes(const zip_entry& entry)
{
    // Bytes given ready-made win over the method, so an entry can carry a stream that does not
    // match its data.
    if (entry.compressed)
        return *entry.compressed;
    // Only method 8 is compressed here; with another number the data goes in as it is, while the
    // headers still name that number.
    return entry.method == 8 ? deflate_raw(entry.data) : entry.data;
}

bool has_descriptor(const directory_record& record)
{
    return (record.flag & 0x0008) != 0;
}

// What follows the stored bytes of an entry whose flag bit 3 is set.
std::string data_descriptor(const directory_record& record)
{
    std::string descriptor;
    put32(descriptor, 0x08074b50);
    put32(descriptor, record.crc);
    // Zip64 widens both sizes to eight bytes, making the descriptor 24 bytes long, not 16. The
    // compressed size comes first here, unlike in the Zip64 extra field.
    if (record.zip64) {
        put64(descriptor, record.compressed_size);
        put64(descriptor, record.uncompressed_size);
    } else {
        put32(descriptor, static_cast<std::uint32_t>(record.compressed_size));
        put32(descriptor, static_cast<std::uint32_t>(record.uncompressed_size));
    }
    return descriptor;
}

// The central header's Zip64 extra field: both sizes and the local header's
// offset; nothing for a record that is not zip64.
std::string zip64_field(const directory_record& record)
{
    if (!record.zip64)
        return {};
    std::string data;
    // The order is fixed: uncompressed size, compressed size, offset. Together they take 24 bytes,
    // 28 with the tag and length.
    put64(data, record.uncompressed_size);
    put64(data, record.compressed_size);
    put64(data, record.local_offset);
    return extra_record(0x0001, data);
}

// One record of the central directory.
std::string directory_entry(const directory_record& record)
{
    std::string entry;
    put32(entry, 0x02014b50);
    put16(entry, record.version_made_by);
    // The version needed to extract: 45 stands for 4.5, which brought Zip64, and 20 for 2.0.
    put16(entry, record.zip64 ? 45 : 20);
    put16(entry, record.flag);
    put16(entry, record.method);
    put16(entry, 0);
    // The date packs years since 1980, month and day: 0 * 512 + 1 * 32 + 1 = 0x21. A plain 0 would
    // name month 0 and day 0.
    put16(entry, 0x21);
    // Written even when the entry has a descriptor; the local header holds 0 in that case.
    put32(entry, record.crc);
    // All ones tells a reader to take the value from the Zip64 field. Both sizes and the offset
    // are marked together, matching the three values zip64_field writes.
    put32(entry, record.zip64 ? 0xffffffff : static_cast<std::uint32_t>(record.compressed_size));
    put32(entry, record.zip64 ? 0xffffffff : static_cast<std::uint32_t>(record.uncompressed_size));
    put16(entry, static_cast<std::uint32_t>(record.name.size()));
    // Put together before it is written, because its length comes ahead of the name and the field
    // itself after it.
    const std::string extra = zip64_field(record) + record.central_extra;
    put16(entry, static_cast<std::uint32_t>(extra.size()));
    put16(entry, 0); // comment
    put16(entry, 0); // disk
    put16(entry, 0); // internal attributes
    put32(entry, 0); // external attributes
    put32(entry, record.zip64 ? 0xffffffff : static_cast<std::uint32_t>(record.local_offset));
    entry += record.name;
    entry += extra;
    return entry;
}
} // namespace

std::string deflate_raw(const std::string& data)
{
    z_stream stream = {};
    // The negative window size asks for a bare deflate stream without zlib's header and checksum,
    // which is what a ZIP entry holds.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst case, so one call with Z_FINISH has room to end the stream; a
    // result other than Z_STREAM_END is therefore an error. Empty data still gives two bytes, 03
    // 00.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Comes before the check, so that zlib's memory is released when the function throws too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

std::uint32_t crc32_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string extra_record(std::uint16_t tag, const std::string& data)
{
    std::string record;
    put16(record, tag);
    // The length counts the data alone, not the four bytes of tag and length.
    put16(record, static_cast<std::uint32_t>(data.size()));
    return record + data;
}

std::string unicode_path_field(const std::string& utf8_name, std::uint32_t name_crc, std::uint8_t version)
{
    // The data is one version byte, four bytes of CRC-32 and the name: a six-byte name makes 11.
    // The CRC is meant to be that of the header's name, but is taken as given, so a test can also
    // make a field that does not fit.
    std::string data(1, static_cast<char>(version));
    put32(data, name_crc);
    return extra_record(0x7075, data + utf8_name);
}

std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    // The generator would stay at 0 for good once there, so seed 0 is run as 1 and both give the
    // same bytes. From 1 the first state is 0x42021 and the first byte 0x21.
    std::uint32_t state = seed ? seed : 1;
    for (char& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return out;
}

zip_layout lay_out_entries(const std::vector<zip_entry>& entries, const zip_options& options)
{
    // The prefix is part of the bytes from here on, so finish_zip does not add it again.
    zip_layout layout{options.prefix, {}};
    // What to take off a position in the file to get the offset to record. With a prefix of 100
    // bytes the first entry stands at 100 and is recorded as 100 when offsets count the prefix,
    // else as 0.
    const std::uint64_t uncounted = options.offsets_count_prefix ? 0 : options.prefix.size();
    for (const zip_entry& entry : entries) {
        const std::string bytes = stored_bytes(entry);
        // A CRC or size set in the entry replaces the computed one and goes into the headers and
        // descriptor alike. The offset is taken before the header is appended, so it points at the
        // header's first byte.
        const directory_record record{
            .name = entry.name,
            .method = entry.method,
            .flag = entry.flag,
            .crc = entry.crc.value_or(crc32_of(entry.data)),
            .compressed_size = entry.compressed_size.value_or(static_cast<std::uint32_t>(bytes.size())),
            .uncompressed_size = entry.uncompressed_size.value_or(static_cast<std::uint32_t>(entry.data.size())),
            .local_offset = layout.bytes.size() - uncounted,
            .zip64 = entry.zip64,
            .version_made_by = entry.version_made_by,
            .central_extra = entry.central_extra,
        };
        layout.bytes += local_header(record);
        layout.bytes += bytes;
        if (has_descriptor(record))
            layout.bytes += data_descriptor(record);
        // The local header is already written, so a later change to this record reaches the
        // central directory alone.
        layout.records.push_back(record);
    }
    return layout;
}

std::string local_header(const directory_record& record)
{
    const bool descriptor = has_descriptor(record);
    std::string header;
    put32(header, 0x04034b50);
    put16(header, record.zip64 ? 45 : 20);
    put16(header, record.flag);
    put16(header, record.method);
    put16(header, 0);    // time
    put16(header, 0x21); // date: 1980-01-01
    // With a descriptor the CRC and sizes are 0 here and follow the stored bytes instead.
    put32(header, descriptor ? 0 : record.crc);
    if (record.zip64) {
        // The marks stay even with a descriptor; the zeros then go into the extra field below.
        put32(header, 0xffffffff);
        put32(header, 0xffffffff);
    } else {
        put32(header, descriptor ? 0 : static_cast<std::uint32_t>(record.compressed_size));
        put32(header, descriptor ? 0 : static_cast<std::uint32_t>(record.uncompressed_size));
    }
    put16(header, static_cast<std::uint32_t>(record.name.size()));
    // Two bytes of tag, two of length and two sizes of eight make 20. The local field has no
    // offset, and central_extra is not repeated here.
    put16(header, record.zip64 ? 20 : 0);
    header += record.name;
    if (record.zip64) {
        put16(header, 0x0001);
        put16(header, 16);
        put64(header, descriptor ? 0 : record.uncompressed_size);
        put64(header, descriptor ? 0 : record.compressed_size);
    }
    return header;
}

std::string finish_zip(const std::string& bytes, const std::vector<directory_record>& records,
                       const zip_options& options)
{
    const std::uint64_t uncounted = options.offsets_count_prefix ? 0 : options.prefix.size();
    std::string directory;
    bool zip64 = false;
    for (const directory_record& record : records) {
        directory += directory_entry(record);
        // One Zip64 record is enough to give the whole archive the Zip64 end records.
        zip64 = zip64 || record.zip64;
    }
    std::string archive = bytes;
    // Taken before the directory is appended, while the archive's size is still the place where it
    // starts.
    const std::uint64_t directory_offset = archive.size() - uncounted;
    archive += directory;
    if (zip64) {
        const std::uint64_t zip64_end_offset = archive.size() - uncounted;
        put32(archive, 0x06064b50);
        // 2 + 2 + 4 + 4 + 4 * 8 = 44; the signature and this field itself are not counted.
        put64(archive, 44); // the record's size after this field
        put16(archive, 45);
        put16(archive, 45);
        put32(archive, 0); // this disk
        put32(archive, 0); // the directory's disk
        // Written twice: the entries on this disk, then those in the whole archive, which is a
        // single disk.
        put64(archive, records.size());
        put64(archive, records.size());
        put64(archive, directory.size());
        put64(archive, directory_offset);
        // The locator, always 20 bytes, stands right before the end record, so a reader that has
        // found that one can step back to it and on to the Zip64 end record.
        put32(archive, 0x07064b50);
        put32(archive, 0); // the Zip64 end record's disk
        put64(archive, zip64_end_offset);
        put32(archive, 1); // disks
    }
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // As in the directory, all ones sends the reader to the Zip64 record. With no entries, prefix
    // or comment, the archive is this end record alone, 22 bytes.
    put16(archive, zip64 ? 0xffff : static_cast<std::uint32_t>(records.size()));
    put16(archive, zip64 ? 0xffff : static_cast<std::uint32_t>(records.size()));
    put32(archive, zip64 ? 0xffffffff : static_cast<std::uint32_t>(directory.size()));
    put32(archive, zip64 ? 0xffffffff : static_cast<std::uint32_t>(directory_offset));
    put16(archive, static_cast<std::uint32_t>(options.comment.size()));
    archive += options.comment;
    return archive;
}

std::string build_zip(const std::vector<zip_entry>& entries, const zip_options& options)
{
    const zip_layout layout = lay_out_entries(entries, options);
    return finish_zip(layout.bytes, layout.records, options);
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary mode keeps a line feed in the data from being written as CR LF.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Only a file that cannot be opened throws; an empty one gives an empty string.
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace zemra::test
