/*
 * Converts bytes to UTF-16 in two passes, one to measure and one to fill, returning an empty
 * string on any failure.
 */
#include "win/wide_text.h"

#include <climits>

namespace zemra {

std::wstring widen(std::string_view text, UINT code_page)
{
    // MultiByteToWideChar takes the length as an int and fails on 0, so both cases are settled
    // before the cast.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
        return {};
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
    if (size <= 0)
        return {};
    std::wstring wide(static_cast<size_t>(size), L'\0');
    const int written = MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), size);
    if (written <= 0)
        return {};
    wide.resize(static_cast<size_t>(written));
    return wide;
}

} // namespace zemra
