// bench-call-costs DESTFOLDER COUNT
//
// Times, in microseconds per call, each platform call that extracting one
// file entry costs, COUNT times on fresh names beneath DESTFOLDER: what
// bounds the time of an archive of many small files under Wine. Prints one
// line per call, "name microseconds". Exits 0, or 1 when a call fails, 2 on
// a wrong command line.

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Microseconds per call of step(i) for i in [0, count); false if any failed.
bool time_calls(const char* name, int count, const std::function<bool(int)>& step)
{
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < count; ++i)
        if (!step(i))
            return false;
    QueryPerformanceCounter(&end);
    const double micros = double(end.QuadPart - start.QuadPart) * 1e6 / double(frequency.QuadPart);
    std::printf("%s %.1f\n", name, micros / count);
    return true;
}

std::wstring numbered(const std::wstring& folder, const wchar_t* stem, int i)
{
    return folder + L'\\' + stem + std::to_wstring(i);
}

bool create_file(const std::wstring& path, const char* data, DWORD size)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, data, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;
    const std::wstring dest = argv[1];
    const int count = std::max(1, _wtoi(argv[2]));
    static char data[4096];
    bool ok = true;
    ok = ok && time_calls("CreateDirectoryW", count, [&](int i) {
        return CreateDirectoryW(numbered(dest, L"cd", i).c_str(), nullptr) != 0;
    });
    ok = ok && time_calls("SHCreateDirectory", count, [&](int i) {
        return SHCreateDirectory(nullptr, numbered(dest, L"sh", i).c_str()) == ERROR_SUCCESS;
    });
    ok = ok && time_calls("FindFirstFileW+FindClose(folder)", count, [&](int i) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(numbered(dest, L"cd", i).c_str(), &found);
        return search != INVALID_HANDLE_VALUE && FindClose(search);
    });
    ok = ok && time_calls("GetFullPathNameW", count, [&](int i) {
        wchar_t full[MAX_PATH];
        return GetFullPathNameW(numbered(dest, L"cd", i).c_str(), MAX_PATH, full, nullptr) != 0;
    });
    ok = ok && time_calls("CreateFileW+WriteFile(4 KiB)+CloseHandle", count, [&](int i) {
        return create_file(numbered(numbered(dest, L"cd", i), L"f", 0), data, sizeof data);
    });
    ok = ok && time_calls("CreateFileW+CloseHandle(existing file)", count, [&](int i) {
        const HANDLE file = CreateFileW(numbered(numbered(dest, L"cd", i), L"f", 0).c_str(),
                                        GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return file != INVALID_HANDLE_VALUE && CloseHandle(file);
    });
    // Replacing a file without opening it: what has its name is first
    // renamed aside in its folder, the new file made, and the copy set
    // aside deleted once the run has succeeded.
    ok = ok && time_calls("CreateFileW(CREATE_NEW, existing file): fails", count, [&](int i) {
        const HANDLE file = CreateFileW(numbered(numbered(dest, L"cd", i), L"f", 0).c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS;
    });
    ok = ok && time_calls("FindFirstFileW+FindClose(file)", count, [&](int i) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(numbered(numbered(dest, L"cd", i), L"f", 0).c_str(), &found);
        return search != INVALID_HANDLE_VALUE && FindClose(search);
    });
    ok = ok && time_calls("GetFileAttributesW(file)", count, [&](int i) {
        return GetFileAttributesW(numbered(numbered(dest, L"cd", i), L"f", 0).c_str()) != INVALID_FILE_ATTRIBUTES;
    });
    ok = ok && time_calls("MoveFileExW(file, aside)", count, [&](int i) {
        const std::wstring file = numbered(numbered(dest, L"cd", i), L"f", 0);
        return MoveFileExW(file.c_str(), (file + L".aside").c_str(), 0) != 0;
    });
    ok = ok && time_calls("DeleteFileW(aside)", count, [&](int i) {
        return DeleteFileW((numbered(numbered(dest, L"cd", i), L"f", 0) + L".aside").c_str()) != 0;
    });
    return ok ? 0 : 1;
}
