// Windows' message texts for error codes, read with FormatMessageW and made
// one line.
#include "win/error_text.h"

#include "win/unique_handle.h"

namespace zemra {
namespace {

// Whether c is white space as a message text holds it: a blank, a tab, a
// CR or an LF.
bool is_message_space(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Windows' message for code in language, as FormatMessageW gives it (with
// its closing CR LF); "" when Windows has none in that language. The
// buffer Windows allocates is freed on every way out.
std::wstring system_message(DWORD code, DWORD language)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
        language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const unique_local allocated(buffer);
    if (length == 0 || buffer == nullptr)
        return {};
    return std::wstring(buffer, length);
}

// text as one line: each run of white space made one blank, none at
// either end.
std::wstring as_one_line(const std::wstring& text)
{
    std::wstring line;
    line.reserve(text.size());
    bool space_pending = false;
    for (const wchar_t c : text) {
        if (is_message_space(c)) {
            space_pending = !line.empty();
            continue;
        }
        if (space_pending)
            line += L' ';
        space_pending = false;
        line += c;
    }
    return line;
}

} // namespace

std::wstring error_text(DWORD code)
{
    std::wstring message = system_message(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (message.empty())
        message = system_message(code, 0);
    return as_one_line(message);
}

std::wstring windows_reason(DWORD code)
{
    std::wstring reason = L"error " + std::to_wstring(code);
    const std::wstring text = error_text(code);
    if (!text.empty())
        reason += L", " + text;
    return reason;
}

} // namespace zemra
