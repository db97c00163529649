#include "win/wide_text.h"

#include <climits>

namespace zemra {

std::wstring widen(std::string_view text, UINT code_page)
{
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

std::string to_ansi(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1,
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string narrow(static_cast<size_t>(size), '\0');
    const int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1,
                                            narrow.data(), size, nullptr, nullptr);
    if (written <= 1)
        return {};
    narrow.resize(static_cast<size_t>(written) - 1);
    return narrow;
}

} // namespace zemra
