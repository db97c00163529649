/*
 * Starts a child process and waits for it, recording in process_result how far it got: neither
 * flag when it never started, started alone when time ran out or the exit code could not be read,
 * both when exit_code holds. A given temporary folder reaches the child through a rebuilt
 * environment block, so this process's own variables stay unchanged. Finding the program's folder
 * is independent of any run.
 */
#include "process_run.h"

#include <cwctype>
#include <vector>

#include "win/unique_handle.h"

namespace zemra::runner {
namespace {

bool starts_with_no_case(const wchar_t* text, const wchar_t* prefix)
{
    // A text shorter than the prefix fails at its terminator, so nothing past its end is read.
    for (; *prefix; ++text, ++prefix)
        if (std::towupper(*text) != std::towupper(*prefix))
            return false;
    return true;
}

// This process's environment with TMP and TEMP replaced by temp_folder, as
// a block of terminated strings ending in an empty one.
std::vector<wchar_t> environment_with_temp(const std::wstring& temp_folder)
{
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        // The equals sign in the prefix lets names such as TMPDIR through.
        if (starts_with_no_case(entry, L"TMP=") || starts_with_no_case(entry, L"TEMP="))
            continue;
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    for (const wchar_t* name : {L"TMP=", L"TEMP="}) {
        const std::wstring entry = name + temp_folder;
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

} // namespace

process_result run_process(const std::wstring& application, const std::wstring& command_line,
                           const std::wstring& temp_folder, DWORD timeout_ms)
{
    // CreateProcessW may write to its command line, so it gets a writable, terminated copy.
    std::vector<wchar_t> line(command_line.begin(), command_line.end());
    line.push_back(L'\0');
    std::vector<wchar_t> environment;
    if (!temp_folder.empty())
        environment = environment_with_temp(temp_folder);

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    process_result result;
    // Under load Wine now and then fails to start a program that starts
    // fine a moment later; a few tries tell that from a real failure.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(500);
        // A null environment makes the child inherit this process's own; the flag marks a given
        // block as UTF-16.
        started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                                 CREATE_UNICODE_ENVIRONMENT, environment.empty() ? nullptr : environment.data(),
                                 nullptr, &startup, &info) != 0;
    }
    if (!started)
        return result;
    result.started = true;
    const unique_file process(info.hProcess);
    const unique_file thread(info.hThread);
    if (WaitForSingleObject(process.get(), timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        // TerminateProcess returns before the process has ended, hence this second wait.
        WaitForSingleObject(process.get(), INFINITE);
        return result;
    }
    result.finished = GetExitCodeProcess(process.get(), &result.exit_code) != 0;
    return result;
}

std::wstring program_folder()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    // C:\t\run.exe gives C:\t, without a trailing backslash.
    return path.substr(0, path.rfind(L'\\'));
}

} // namespace zemra::runner
