// The run log's failure lines as a test expects to read them, typed here
// independently of the tool's own catalogue.
#pragma once

#include <string>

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

} // namespace zemra::test
