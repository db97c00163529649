// The run log's failure lines and reason records as a test expects to read
// them, typed here independently of the tool's own catalogue.
#pragma once

#include <string>

#include <windows.h>

namespace zemra::test {

inline const std::wstring open_zip_failed = L"Error: Fail to open the zip file ";
inline const std::wstring open_entry_failed = L"Error: Failed to open file-in-ZIP ";
inline const std::wstring create_file_failed = L"Error: Failed to create file from zip ";
inline const std::wstring read_failed = L"Error: Failed to read filedata from file-in-ZIP ";
inline const std::wstring write_failed = L"Error: Failed to write filedata to file-on-disk ";

// line with its first "%", if any, replaced by path: the tables of
// expected lines write "%" where a path known only at run time stands.
inline std::wstring with_path(std::wstring line, const std::wstring& path)
{
    if (const auto at = line.find(L'%'); at != std::wstring::npos)
        line.replace(at, 1, path);
    return line;
}

// The reason record that follows a failure line: what failed (an entry's
// name, the archive's path, an undo line's path) and why.
inline std::wstring reason_record(const std::wstring& what, const std::wstring& reason)
{
    return L"Info: " + what + L": " + reason;
}

// Windows' reason for code, as the tool must give it: "error N, " and the
// system's message for code (US English where there is one), each run of
// white space made one blank and none at either end.
inline std::wstring windows_reason(DWORD code)
{
    wchar_t* buffer = nullptr;
    DWORD length = 0;
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        if (length > 0)
            break;
    }
    std::wstring text;
    for (DWORD i = 0; i < length; ++i) {
        const bool space = buffer[i] == L' ' || buffer[i] == L'\t' || buffer[i] == L'\r' || buffer[i] == L'\n';
        if (!space)
            text += buffer[i];
        else if (!text.empty() && text.back() != L' ')
            text += L' ';
    }
    LocalFree(buffer);
    while (!text.empty() && text.back() == L' ')
        text.pop_back();
    return L"error " + std::to_wstring(code) + (text.empty() ? L"" : L", " + text);
}

} // namespace zemra::test
