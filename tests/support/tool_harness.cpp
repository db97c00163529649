#include "tool_harness.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "process_run.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {

scratch_folder::scratch_folder()
{
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("zemra-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path_))
            break;
    }
}

namespace {

// Removes a tree named by a "\\?\" path, whose components the platform
// does not interpret. Links are removed, never followed.
void remove_literal_tree(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); // read-only files too
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    if (const unique_find search(FindFirstFileW((path + L"\\*").c_str(), &found)); search) {
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..")
                remove_literal_tree(path + L"\\" + name);
        } while (FindNextFileW(search.get(), &found));
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

void remove_tree(const std::filesystem::path& path)
{
    std::wstring full = std::filesystem::absolute(path).wstring();
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    remove_literal_tree(L"\\\\?\\" + full);
}

scratch_folder::~scratch_folder()
{
    remove_tree(path_);
}

std::filesystem::path windows_path_of(std::string_view unix_path)
{
    std::string path = "Z:";
    for (const char c : unix_path)
        path += c == '/' ? '\\' : c;
    return std::filesystem::path(path);
}

std::filesystem::path tool_path()
{
    return std::filesystem::path(runner::program_folder()) / "ZemraUnzip.exe";
}

tool_run run_tool_with_line(const std::wstring& arguments, const std::filesystem::path& temp_folder,
                            DWORD timeout_ms)
{
    const std::wstring tool = tool_path().wstring();
    const std::wstring command_line = L"\"" + tool + L"\" " + arguments;
    const auto result = runner::run_process(tool, command_line, temp_folder.wstring(), timeout_ms);
    if (!result.started)
        throw std::runtime_error("cannot start ZemraUnzip.exe");
    tool_run run;
    run.finished = result.finished;
    run.exit_code = result.exit_code;
    try {
        run.log_bytes = read_file(temp_folder / "ZemraUnzip.log");
    } catch (const std::exception&) {
        // no log, or one that another opener holds: no records
    }
    run.log_lines = log_records(run.log_bytes);
    return run;
}

tool_run run_tool(const std::filesystem::path& archive, const std::wstring& destination,
                  const std::filesystem::path& temp_folder)
{
    return run_tool_with_line(quote_argument(archive.wstring()) + L" " + quote_argument(destination), temp_folder);
}

std::wstring quote_argument(const std::wstring& argument)
{
    // Backslashes before the closing quote are doubled, so that they stay.
    size_t trailing = 0;
    while (trailing < argument.size() && argument[argument.size() - 1 - trailing] == L'\\')
        ++trailing;
    return L"\"" + argument + std::wstring(trailing, L'\\') + L"\"";
}

std::vector<std::wstring> log_records(const std::string& bytes)
{
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    std::vector<std::wstring> records;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        records.push_back(text.substr(start, end - start));
    if (start < text.size())
        records.push_back(text.substr(start));
    return records;
}

std::vector<std::wstring> start_lines(const std::wstring& archive, const std::wstring& destination)
{
    return {L"Info: Start to unzip zip file", L"Info: original zip file is: " + archive + L" ",
            L"Info: original folder is: " + destination + L" "};
}

std::vector<std::string> tree_of(const std::filesystem::path& root)
{
    std::vector<std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::u8string relative_u8 = item.path().lexically_relative(root).generic_u8string();
        std::string relative(relative_u8.begin(), relative_u8.end());
        if (item.is_directory())
            relative += '/';
        tree.push_back(relative);
    }
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::vector<std::string> state_of(const std::filesystem::path& root)
{
    std::vector<std::string> state;
    for (const std::string& item : tree_of(root)) {
        const std::filesystem::path path = root / item;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
        std::string line = item + " attributes " + std::to_string(data.dwFileAttributes);
        if (!item.ends_with('/')) {
            const ULONGLONG written =
                (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
            const std::string bytes = read_file(path);
            line += " written " + std::to_string(written);
            line += bytes.size() <= 256 ? " bytes " + bytes
                                        : " " + std::to_string(bytes.size()) + " bytes, CRC-32 " +
                                              std::to_string(crc32_of(bytes));
        }
        state.push_back(line);
    }
    return state;
}

suspended_run start_suspended_tool(const std::wstring& arguments, const std::filesystem::path& temp_folder)
{
    std::wstring environment;
    for (const wchar_t* name : {L"TMP=", L"TEMP="})
        environment += name + temp_folder.wstring() + L'\0';
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
        if (_wcsnicmp(entry, L"TMP=", 4) != 0 && _wcsnicmp(entry, L"TEMP=", 5) != 0)
            environment += std::wstring(entry) + L'\0';
    FreeEnvironmentStringsW(strings);
    environment += L'\0';

    std::wstring command_line = L"\"" + tool_path().wstring() + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(tool_path().c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(), nullptr, &startup,
                        &info))
        return {};
    return {unique_file(info.hProcess), unique_file(info.hThread)};
}

} // namespace zemra::test
