// holder: a stand-in for another program that holds a file for a moment, as
// an on-access virus scanner holds a file it scans: read access, sharing
// reading only, so that the file cannot be written, renamed or deleted
// while it is held.
//
//   holder.exe PATTERN HOLD_MS [READY_EVENT_NAME]
//
// Waits until a regular file matches PATTERN and can be opened, holds it
// HOLD_MS milliseconds, then closes it and exits 0. PATTERN is a Windows
// path (not in the "\\?\" form) whose components may hold * and ?; the
// first regular file found counts. The named event, when given, is set once
// the hold has begun, so that a test knows it. Exits 1 on a bad command
// line, 2 when no file could be held within a minute.

#include <cwchar>
#include <optional>
#include <string>

#include <windows.h>

#include "win/unique_handle.h"

// The C runtime leaves the pattern as given, never expanding its wildcards.
extern "C" {
int _dowildcard = 0;
}

namespace {

constexpr ULONGLONG give_up_after_ms = 60000;
constexpr DWORD poll_pause_ms = 2;

struct event_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

// An event from CreateEventW.
using unique_event = zemra::unique_handle<event_handle_traits>;

bool has_wildcard(const std::wstring& text)
{
    return text.find_first_of(L"*?") != std::wstring::npos;
}

bool is_regular_file(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The first regular file beneath folder whose path below it matches rest
// (components split by "\"), expanding one component at a time.
std::optional<std::wstring> first_match(const std::wstring& folder, const std::wstring& rest)
{
    if (rest.empty())
        return is_regular_file(folder) ? std::optional(folder) : std::nullopt;
    const std::size_t slash = rest.find(L'\\');
    const std::wstring component = rest.substr(0, slash);
    const std::wstring after = slash == std::wstring::npos ? L"" : rest.substr(slash + 1);
    if (!has_wildcard(component))
        return first_match(folder + L"\\" + component, after);
    WIN32_FIND_DATAW found;
    const zemra::unique_find search(FindFirstFileW((folder + L"\\" + component).c_str(), &found));
    if (!search)
        return std::nullopt;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (auto match = first_match(folder + L"\\" + name, after))
            return match;
    } while (FindNextFileW(search.get(), &found));
    return std::nullopt;
}

// The first regular file that pattern names: the part before the component
// holding its first wildcard is taken as it stands.
std::optional<std::wstring> first_file_of(const std::wstring& pattern)
{
    const std::size_t wildcard = pattern.find_first_of(L"*?");
    if (wildcard == std::wstring::npos)
        return is_regular_file(pattern) ? std::optional(pattern) : std::nullopt;
    const std::size_t slash = pattern.rfind(L'\\', wildcard);
    if (slash == std::wstring::npos)
        return first_match(L".", pattern);
    return first_match(pattern.substr(0, slash), pattern.substr(slash + 1));
}

// Opens the first file pattern names as a scanner does; an empty handle
// when none is there or the one there cannot be opened yet.
zemra::unique_file open_first_file(const std::wstring& pattern)
{
    const std::optional<std::wstring> path = first_file_of(pattern);
    if (!path)
        return {};
    return zemra::unique_file(CreateFileW(path->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Polls until a file pattern names can be opened, or the time to give up.
zemra::unique_file wait_for_file(const std::wstring& pattern)
{
    const ULONGLONG give_up = GetTickCount64() + give_up_after_ms;
    for (;;) {
        zemra::unique_file file = open_first_file(pattern);
        if (file || GetTickCount64() >= give_up)
            return file;
        Sleep(poll_pause_ms);
    }
}

// Sets the event named name, making it if no one has yet.
bool signal_ready(const wchar_t* name)
{
    const unique_event event(CreateEventW(nullptr, TRUE, FALSE, name));
    return event && SetEvent(event.get());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3 || argc > 4) {
        std::fwprintf(stderr, L"usage: holder.exe PATTERN HOLD_MS [READY_EVENT_NAME]\n");
        return 1;
    }
    wchar_t* end = nullptr;
    const unsigned long hold_ms = std::wcstoul(argv[2], &end, 10);
    if (*argv[2] == L'\0' || *end != L'\0') {
        std::fwprintf(stderr, L"holder: HOLD_MS must be a number of milliseconds\n");
        return 1;
    }
    const zemra::unique_file held = wait_for_file(argv[1]);
    if (!held) {
        std::fwprintf(stderr, L"holder: nothing to hold at %ls\n", argv[1]);
        return 2;
    }
    if (argc == 4 && !signal_ready(argv[3])) {
        std::fwprintf(stderr, L"holder: cannot set the event %ls\n", argv[3]);
        return 1;
    }
    Sleep(hold_ms);
    return 0;
}
