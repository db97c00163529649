#include "win/temp_folder.h"

#include <windows.h>

namespace zemra {
namespace {

// GetTempPathW's folder, with its trailing backslash; "" when it reports
// none.
std::wstring reported_temp_folder()
{
    std::wstring folder;
    for (DWORD size = MAX_PATH + 1;;) {
        folder.assign(size, L'\0');
        const DWORD length = GetTempPathW(size, folder.data());
        if (length < size) {
            folder.resize(length);
            return folder;
        }
        size = length + 1; // the folder changed in between: ask again
    }
}

// The variable's value, whole; "" when it is not set or empty.
std::wstring environment_value(const wchar_t* name)
{
    std::wstring value;
    for (DWORD size = MAX_PATH;;) {
        value.assign(size, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
        if (length < size) {
            value.resize(length);
            return value;
        }
        size = length + 1; // the value changed in between: ask again
    }
}

} // namespace

std::wstring temp_folder()
{
    std::wstring folder = reported_temp_folder();
    for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
        if (!folder.empty())
            break;
        folder = environment_value(name);
    }
    return folder;
}

} // namespace zemra
