// zemra-run: runs ZemraUnzip.exe (beside it) with the command line tail held
// in ZEMRA_ARGUMENTS, exactly, and prints the full exit code and the lines
// the run added to the run log. Wine re-quotes the arguments of a program it
// starts and gives Unix only the exit code modulo 256; this program sees
// neither problem.

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "process_run.h"
#include "win/unique_handle.h"

namespace {

std::wstring environment_variable(const wchar_t* name)
{
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

std::wstring run_log_path()
{
    wchar_t temp_folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp_folder);
    return std::wstring(temp_folder) + L"ZemraUnzip.log";
}

// The run log's bytes from offset on ("" when it cannot be read).
std::string read_log_from(const std::wstring& path, LONGLONG offset)
{
    const zemra::unique_file log(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    if (!log || !GetFileSizeEx(log.get(), &size) || size.QuadPart <= offset)
        return {};
    LARGE_INTEGER start{};
    start.QuadPart = offset;
    SetFilePointerEx(log.get(), start, nullptr, FILE_BEGIN);
    std::string bytes(static_cast<size_t>(size.QuadPart - offset), '\0');
    DWORD read = 0;
    ReadFile(log.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

LONGLONG log_size(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void print_utf16(const std::string& bytes)
{
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

} // namespace

int main()
{
    const std::wstring tool = zemra::runner::program_folder() + L"\\ZemraUnzip.exe";
    const std::wstring command_line = L"\"" + tool + L"\" " + environment_variable(L"ZEMRA_ARGUMENTS");
    const std::wstring log = run_log_path();
    const LONGLONG before = log_size(log);

    const auto result = zemra::runner::run_process(tool, command_line, L"", INFINITE);
    if (!result.started) {
        std::fprintf(stderr, "could not start %ls\n", tool.c_str());
        return 2;
    }
    std::printf("Exit code: %lu\nRun log (%ls), lines added by this run:\n", result.exit_code, log.c_str());
    std::fflush(stdout);
    print_utf16(read_log_from(log, before));
    return 0;
}
