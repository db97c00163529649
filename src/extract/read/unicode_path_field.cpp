#include "extract/read/unicode_path_field.h"

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "text/utf8_text.h"

namespace zemra {
namespace {

constexpr std::uint32_t unicode_path_tag = 0x7075;
constexpr std::size_t record_header_size = 4;     // tag, data size
constexpr std::size_t unicode_path_head_size = 5; // version, CRC-32 of the stored name
constexpr unsigned char unicode_path_version = 1;

// count bytes at bytes[at], least significant first.
std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t i = count; i > 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
    return value;
}

// The data of the first Unicode Path record of an extra field. Records are
// walked by their declared sizes; the walk gives up at a record that runs
// past the end, and never reads beyond it.
std::optional<std::string_view> unicode_path_record(std::string_view extra)
{
    std::size_t at = 0;
    while (extra.size() - at >= record_header_size) {
        const std::uint32_t tag = little_endian(extra, at, 2);
        const std::size_t size = little_endian(extra, at + 2, 2);
        at += record_header_size;
        if (size > extra.size() - at)
            return std::nullopt;
        if (tag == unicode_path_tag)
            return extra.substr(at, size);
        at += size;
    }
    return std::nullopt;
}

std::uint32_t crc32_of(std::string_view bytes)
{
    // A name has at most 65,535 bytes, so one call takes it whole.
    return static_cast<std::uint32_t>(
        crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

} // namespace

std::optional<std::string_view> unicode_path_name(std::string_view central_extra, std::string_view raw_name)
{
    const std::optional<std::string_view> record = unicode_path_record(central_extra);
    if (!record || record->size() < unicode_path_head_size)
        return std::nullopt;
    if (static_cast<unsigned char>((*record)[0]) != unicode_path_version)
        return std::nullopt;
    if (little_endian(*record, 1, 4) != crc32_of(raw_name))
        return std::nullopt;
    const std::string_view name = up_to_nul(record->substr(unicode_path_head_size));
    if (!is_well_formed_utf8(name))
        return std::nullopt;
    return name;
}

} // namespace zemra
