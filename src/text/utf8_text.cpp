#include "text/utf8_text.h"

#include <cstddef>

namespace zemra {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// What a lead byte promises: the length of its sequence and the range its
// second byte must lie in (narrower than 80..BF where that keeps out
// overlong forms, surrogates and values above U+10FFFF). Length 0: the byte
// begins no sequence at all (80..C1, F5..FF).
struct sequence_shape {
    std::size_t length;
    unsigned char second_low;
    unsigned char second_high;
};

sequence_shape shape_of(unsigned char lead)
{
    if (lead < 0x80)
        return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// One step through the bytes: a whole character, or the maximal subpart of
// an ill-formed sequence (at least its first byte), which stands for one
// U+FFFD.
struct utf8_step {
    char32_t code_point;
    std::size_t length;
    bool well_formed;
};

utf8_step step_at(std::string_view bytes, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    const sequence_shape shape = shape_of(lead);
    if (shape.length == 1)
        return {lead, 1, true};
    if (shape.length == 0)
        return {replacement_character, 1, false};
    char32_t value = lead & (0x7F >> shape.length);
    unsigned char low = shape.second_low;
    unsigned char high = shape.second_high;
    for (std::size_t taken = 1; taken < shape.length; ++taken) {
        if (at + taken >= bytes.size())
            return {replacement_character, taken, false};
        const unsigned char next = static_cast<unsigned char>(bytes[at + taken]);
        if (next < low || next > high)
            return {replacement_character, taken, false};
        value = (value << 6) | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, shape.length, true};
}

void append_utf16(std::wstring& text, char32_t code_point)
{
    if (code_point < 0x10000) {
        text += static_cast<wchar_t>(code_point);
        return;
    }
    code_point -= 0x10000;
    text += static_cast<wchar_t>(0xD800 + (code_point >> 10));
    text += static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF));
}

} // namespace

std::wstring decode_utf8(std::string_view bytes)
{
    std::wstring text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const utf8_step step = step_at(bytes, at);
        append_utf16(text, step.code_point);
        at += step.length;
    }
    return text;
}

bool is_well_formed_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const utf8_step step = step_at(bytes, at);
        if (!step.well_formed)
            return false;
        at += step.length;
    }
    return true;
}

std::string_view up_to_nul(std::string_view text) noexcept
{
    return text.substr(0, text.find('\0'));
}

} // namespace zemra
