/*
 * Settles how an entry's name is encoded by taking what the archive states outright first, then
 * the evidence of the bytes themselves, and the code page last.
 */
#include "extract/read/entry_name.h"

#include <algorithm>
#include <optional>

#include "extract/read/unicode_path_field.h"
#include "text/utf8_text.h"
#include "win/wide_text.h"

namespace zemra {
namespace {

constexpr unsigned long utf8_name_flag = 1ul << 11;
constexpr unsigned long host_unix = 3;
constexpr unsigned long host_os_x = 19;

bool made_on_unix(const unz_file_info64& info)
{
    // The high byte is the host: 0x031E gives 3, Unix.
    const unsigned long host = (info.version >> 8) & 0xff;
    return host == host_unix || host == host_os_x;
}

bool holds_non_ascii(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char byte) { return static_cast<unsigned char>(byte) > 0x7f; });
}

} // namespace

std::wstring entry_name(const unz_file_info64& info, std::string_view raw_name, std::string_view central_extra)
{
    const std::string_view name = up_to_nul(raw_name);
    if (info.flag & utf8_name_flag)
        return decode_utf8(name);
    // The whole raw name goes in, not the part before a NUL, because the field's CRC-32 is
    // compared with that of every byte passed.
    if (const std::optional<std::string_view> unicode_name = unicode_path_name(central_extra, raw_name))
        return decode_utf8(*unicode_name);
    if (made_on_unix(info) && holds_non_ascii(name) && is_well_formed_utf8(name))
        return decode_utf8(name);
    return widen(name, CP_THREAD_ACP);
}

} // namespace zemra
