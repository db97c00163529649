// The pieces an entry's name is read with: the tool's UTF-8 decoder, which
// must give what the Unicode Standard's substitution of maximal subparts
// gives (as Windows does) and never drop a byte, and the walk through a
// central extra field to a Unicode Path record, which must never read past
// the field. The rule that picks among them is tested through the
// executable (extraction_test).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "extract/read/unicode_path_field.h"
#include "text/utf8_text.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

using namespace std::string_literals;

struct decoding_case {
    std::string bytes;
    std::wstring text;
    bool well_formed;
};

// Each expected text follows the Unicode Standard (chapter 3, "U+FFFD
// Substitution of Maximal Subparts"); Python's decoder with errors="replace"
// agrees with every row.
const decoding_case decoding_cases[] = {
    // Well-formed: one to four bytes, the edges of the ranges, NUL.
    {"", L"", true},
    {"abc", L"abc", true},
    {"a\0b"s, L"a\0b"s, true},
    {"\xc3\xa9", L"\u00e9", true},
    {"\xe2\x82\xac", L"\u20ac", true},
    {"\xed\x9f\xbf", L"\ud7ff", true},
    {"\xee\x80\x80", L"\ue000", true},
    {"\xef\xbf\xbf", L"\uffff", true},
    {"\xf0\x9f\x98\x80", L"\U0001F600", true}, // a surrogate pair
    {"\xf4\x8f\xbf\xbf", L"\U0010FFFF", true},
    // Truncated at the end: one U+FFFD, never nothing.
    {"\xc3", L"\ufffd", false},
    {"\xe6\x97", L"\ufffd", false},
    {"\xf0\x9f\x98", L"\ufffd", false},
    {"\xe6\x97\xa5\xe6\x9c\xac.tx\xf4", L"\u65e5\u672c.tx\ufffd", false},
    // Truncated in the middle: the next character stands.
    {"\xe6\x97" "a", L"\ufffd" L"a", false},
    {"\xf0\x9f\x98\xe6\x97\xa5", L"\ufffd\u65e5", false},
    {"\xc3 \xe2\x82", L"\ufffd \ufffd", false},
    {"\xe1\x80\xe2\xf0\x91\x92\xf1\xbf\x41", L"\ufffd\ufffd\ufffd\ufffd" L"A", false},
    // Overlong forms: the lead byte, or its second byte, begins no
    // sequence, so each byte stands alone.
    {"\xc0\xaf", L"\ufffd\ufffd", false},
    {"\xc1\xbf", L"\ufffd\ufffd", false},
    {"\xe0\x80\xaf", L"\ufffd\ufffd\ufffd", false},
    {"\xe0\x9f\xbf", L"\ufffd\ufffd\ufffd", false},
    {"\xf0\x80\x80\xaf", L"\ufffd\ufffd\ufffd\ufffd", false},
    {"\xf0\x8f\xbf\xbf", L"\ufffd\ufffd\ufffd\ufffd", false},
    // Encoded surrogates, alone and as a pair (CESU-8).
    {"\xed\xa0\x80", L"\ufffd\ufffd\ufffd", false},
    {"\xed\xbf\xbf", L"\ufffd\ufffd\ufffd", false},
    {"\xed\xa0\xbd\xed\xb8\x80", L"\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd", false},
    // Above U+10FFFF, and the bytes F5 to FF, which begin nothing.
    {"\xf4\x90\x80\x80", L"\ufffd\ufffd\ufffd\ufffd", false},
    {"\xf5\x80\x80\x80", L"\ufffd\ufffd\ufffd\ufffd", false},
    {"\xf8\x88\x80\x80\x80", L"\ufffd\ufffd\ufffd\ufffd\ufffd", false},
    {"\xfc\x84\x80\x80\x80\x80", L"\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd", false},
    {"\xfe\xff", L"\ufffd\ufffd", false},
    // Continuation bytes without a lead.
    {"\x80", L"\ufffd", false},
    {"\xbf\xbf", L"\ufffd\ufffd", false},
    {"a\x80" "b", L"a\ufffd" L"b", false},
    // The Standard's own example (table 3-8).
    {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64",
     L"a\ufffd\ufffd\ufffd" L"b\ufffd" L"c\ufffd\ufffd" L"d", false},
};

std::string hex_of(const std::string& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex += digits[static_cast<unsigned char>(byte) >> 4];
        hex += digits[static_cast<unsigned char>(byte) & 15];
        hex += ' ';
    }
    return hex;
}

TEST(Utf8Decoding, EachMaximalSubpartBecomesOneReplacementCharacter)
{
    for (const decoding_case& c : decoding_cases) {
        EXPECT_EQ(decode_utf8(c.bytes), c.text) << hex_of(c.bytes);
        EXPECT_EQ(is_well_formed_utf8(c.bytes), c.well_formed) << hex_of(c.bytes);
    }
}

TEST(UnicodePathField, IsFoundOnlyWhereItIsWholeAndMatchesTheName)
{
    const std::string raw = "caf\xe9.txt";
    const std::uint32_t crc = crc32_of(raw);
    const std::string field = unicode_path_field("caf\xc3\xa9.txt", crc);
    const std::string timestamps = extra_record(0x000a, std::string(32, '\x01'));
    const std::string header_only = extra_record(0x7075, "").substr(0, 3);
    const struct {
        const char* what;
        std::string extra;
        std::optional<std::string> name;
    } cases[] = {
        {"alone", field, "caf\xc3\xa9.txt"},
        {"after another record", timestamps + field, "caf\xc3\xa9.txt"},
        {"before bytes that form no record", field + "\x01\x02\x03", "caf\xc3\xa9.txt"},
        {"an empty name", unicode_path_field("", crc), ""},
        {"a name with a NUL ends there", unicode_path_field("a\0b"s, crc), "a"},
        {"no extra field", "", std::nullopt},
        {"other records only", timestamps, std::nullopt},
        {"the CRC-32 of another name", unicode_path_field("caf\xc3\xa9.txt", crc ^ 1), std::nullopt},
        {"version 2", unicode_path_field("caf\xc3\xa9.txt", crc, 2), std::nullopt},
        {"version 0", unicode_path_field("caf\xc3\xa9.txt", crc, 0), std::nullopt},
        {"an ill-formed name", unicode_path_field("caf\xe9.txt", crc), std::nullopt},
        {"a truncated name", unicode_path_field("caf\xc3", crc), std::nullopt},
        {"data too short for version and CRC-32", extra_record(0x7075, "\x01\x02\x03\x04"), std::nullopt},
        {"a record header cut short", header_only, std::nullopt},
        {"itself running past the end", field.substr(0, field.size() - 1), std::nullopt},
        {"behind a record running past the end", extra_record(0x000a, std::string(200, '\x01')).substr(0, 30) + field,
         std::nullopt},
        {"two fields, the first deciding", unicode_path_field("other.txt", crc ^ 1) + field, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<std::string_view> name = unicode_path_name(c.extra, raw);
        ASSERT_EQ(name.has_value(), c.name.has_value()) << c.what;
        if (name)
            EXPECT_EQ(std::string(*name), *c.name) << c.what;
    }
}

} // namespace
} // namespace zemra::test
