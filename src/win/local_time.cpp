/*
 * Formats one clock reading as local time through a fixed buffer.
 */
#include "win/local_time.h"

#include <ctime>

namespace zemra {

std::wstring local_time_text(const wchar_t* format)
{
    const __time64_t now = _time64(nullptr);
    if (now == -1)
        return {};
    // The result points into storage the C runtime owns, so it is formatted at once and never
    // freed.
    const std::tm* local = _localtime64(&now);
    if (local == nullptr)
        return {};
    wchar_t text[128];
    const size_t length = wcsftime(text, 128, format, local);
    return std::wstring(text, length);
}

} // namespace zemra
