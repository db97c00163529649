// bench-replace-floor TREE ASIDE WAY
//
// What replacing every file of an installed tree costs a file, written
// one way, with nothing read from an archive: the floor under an update.
// Each file beneath TREE gets 4 KiB of new data; ASIDE (a folder beneath
// TREE, made here) takes the earlier files where a way keeps them, 32 to a
// subfolder. WAY is one of
//   in-place  opens each file with CREATE_ALWAYS (nothing kept: no undo);
//   aside     moves each file into ASIDE, then creates the new one
//             (CREATE_NEW) under its name;
//   ahead     the same, the moves made by a second thread that runs ahead
//             of the writes;
//   link      keeps each file as a hard link in ASIDE, writes the new data
//             to a new file there and renames it over the file's name;
// and every way that keeps the earlier files then deletes them, as a run
// that succeeded does. Prints the microseconds a file of each step.
// Exits 0, 1 when a call fails, 2 on a wrong command line.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> files;        // every file beneath TREE, found before any is touched
std::wstring aside;                      // ASIDE
volatile LONG moved_ahead = 0;           // files the second thread has moved
volatile LONG failed = 0;

// Adds every file beneath folder to files.
void find_files(const std::wstring& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            find_files(folder + L"\\" + name);
        else
            files.push_back(folder + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Where the index-th file is kept.
std::wstring kept_name(std::size_t index)
{
    return aside + L"\\" + std::to_wstring(index / 32) + L"\\" + std::to_wstring(index % 32);
}

// Writes 4 KiB into a file just opened, and closes it; false on failure.
bool fill(HANDLE file)
{
    static char data[4096];
    DWORD written = 0;
    const bool wrote = file != INVALID_HANDLE_VALUE && WriteFile(file, data, sizeof data, &written, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return wrote && written == sizeof data;
}

bool create_new(const std::wstring& path)
{
    return fill(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD WINAPI move_ahead(void*)
{
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!MoveFileExW(files[i].c_str(), kept_name(i).c_str(), 0))
            InterlockedExchange(&failed, 1);
        InterlockedIncrement(&moved_ahead);
    }
    return 0;
}

double seconds_now()
{
    LARGE_INTEGER frequency, count;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

// Replaces the index-th file the way named; false on failure.
bool replace(const std::wstring& way, std::size_t index)
{
    const std::wstring& file = files[index];
    if (way == L"in-place")
        return fill(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (way == L"aside")
        return MoveFileExW(file.c_str(), kept_name(index).c_str(), 0) && create_new(file);
    if (way == L"ahead") {
        while (moved_ahead <= static_cast<LONG>(index))
            Sleep(0);
        return create_new(file);
    }
    const std::wstring fresh = kept_name(index) + L".new";
    return CreateHardLinkW(kept_name(index).c_str(), file.c_str(), nullptr) && create_new(fresh) &&
           MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4)
        return 2;
    const std::wstring way = argv[3];
    if (way != L"in-place" && way != L"aside" && way != L"ahead" && way != L"link")
        return 2;
    aside = argv[2];
    find_files(argv[1]);
    if (!CreateDirectoryW(aside.c_str(), nullptr))
        return 1;
    for (std::size_t group = 0; group * 32 < files.size(); ++group)
        if (!CreateDirectoryW((aside + L"\\" + std::to_wstring(group)).c_str(), nullptr))
            return 1;

    const double start = seconds_now();
    if (way == L"ahead")
        CloseHandle(CreateThread(nullptr, 0, move_ahead, nullptr, 0, nullptr));
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!replace(way, i) || failed)
            return 1;
    const double written = seconds_now();
    if (way != L"in-place")
        for (std::size_t i = 0; i < files.size(); ++i)
            if (!DeleteFileW(kept_name(i).c_str()))
                return 1;
    const double end = seconds_now();
    const double count = double(files.size());
    std::printf("%s: %zu files, replacing %.0f us a file, deleting the earlier ones %.0f us a file\n",
                way == L"in-place" ? "in-place" : way == L"aside" ? "aside" : way == L"ahead" ? "ahead" : "link",
                files.size(), (written - start) * 1e6 / count, (end - written) * 1e6 / count);
    return 0;
}
