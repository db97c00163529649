#include "zip_builder.h"

#include <fstream>
#include <stdexcept>

#include <zlib.h>

namespace zemra::test {
namespace {

void put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

std::string stored_bytes(const zip_entry& entry)
{
    if (entry.compressed)
        return *entry.compressed;
    return entry.method == 8 ? deflate_raw(entry.data) : entry.data;
}

} // namespace

std::string deflate_raw(const std::string& data)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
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
    put16(record, static_cast<std::uint32_t>(data.size()));
    return record + data;
}

std::string unicode_path_field(const std::string& utf8_name, std::uint32_t name_crc, std::uint8_t version)
{
    std::string data(1, static_cast<char>(version));
    put32(data, name_crc);
    return extra_record(0x7075, data + utf8_name);
}

std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed)
{
    std::string out(size, '\0');
    std::uint32_t state = seed ? seed : 1;
    for (char& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xff);
    }
    return out;
}

std::string build_zip(const std::vector<zip_entry>& entries, const zip_options& options)
{
    std::string archive = options.prefix;
    std::string directory;
    for (const zip_entry& entry : entries) {
        const std::string bytes = stored_bytes(entry);
        const std::uint32_t crc = entry.crc.value_or(crc32_of(entry.data));
        const std::uint32_t size = entry.uncompressed_size.value_or(static_cast<std::uint32_t>(entry.data.size()));
        const bool descriptor = (entry.flag & 0x0008) != 0;
        const std::uint32_t offset = static_cast<std::uint32_t>(archive.size());

        put32(archive, 0x04034b50);
        put16(archive, 20);
        put16(archive, entry.flag);
        put16(archive, entry.method);
        put16(archive, 0);      // time
        put16(archive, 0x21);   // date: 1980-01-01
        put32(archive, descriptor ? 0 : crc);
        put32(archive, descriptor ? 0 : static_cast<std::uint32_t>(bytes.size()));
        put32(archive, descriptor ? 0 : size);
        put16(archive, static_cast<std::uint32_t>(entry.name.size()));
        put16(archive, 0);
        archive += entry.name;
        archive += bytes;
        if (descriptor) {
            put32(archive, 0x08074b50);
            put32(archive, crc);
            put32(archive, static_cast<std::uint32_t>(bytes.size()));
            put32(archive, size);
        }

        put32(directory, 0x02014b50);
        put16(directory, entry.version_made_by);
        put16(directory, 20);
        put16(directory, entry.flag);
        put16(directory, entry.method);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(bytes.size()));
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, static_cast<std::uint32_t>(entry.central_extra.size()));
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += entry.name;
        directory += entry.central_extra;
    }
    const std::uint32_t directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put16(archive, static_cast<std::uint32_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, static_cast<std::uint32_t>(options.comment.size()));
    archive += options.comment;
    return archive;
}

void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace zemra::test
