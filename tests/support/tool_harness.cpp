/*
 * Starts the tool as a child process, reads back its log, and builds, lists and removes the
 * folders a test works in. run_tool quotes its two paths for run_tool_with_line, which loads the
 * log through read_long_file once the run is over and cuts it into records, from which
 * lines_after_opening takes the later ones. start_suspended_tool instead hands back a process that
 * has not begun to run. tree_of and state_of go through std::filesystem, while long_tree_of,
 * read_long_file and make_long_folder go through long_form; both listings name items alike. The
 * one piece of static state is the counter behind scratch folder names.
 */
#include "tool_harness.h"

#include <gtest/gtest.h>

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
    // Shared by the objects of this process, and atomic so that two threads never draw the same
    // number; the process id keeps test programs running side by side apart.
    static std::atomic<unsigned> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("zemra-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        // False means that the folder was already there, perhaps left by an earlier process with
        // the same id, so the next number is tried: after "zemra-4321-0" comes "zemra-4321-1".
        // Other failures throw, which keeps the loop from spinning.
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
    // A link to a folder carries both attributes and must be caught here, or the search below
    // would list and delete what it points to. DeleteFileW refuses a folder link; RemoveDirectoryW
    // then removes the link itself.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (!DeleteFileW(path.c_str()))
            RemoveDirectoryW(path.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    // search lives only as long as this if statement, so its handle is gone before the folder is
    // removed; an open search can keep a folder from going away.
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
    // The "\\?\" form needs a full path and does no tidying, so trailing backslashes go here.
    // Stopping at three characters keeps a root such as "C:\" whole.
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    remove_literal_tree(L"\\\\?\\" + full);
}

scratch_folder::~scratch_folder()
{
    remove_tree(path_);
}

// "/tmp/a" becomes "Z:\tmp\a". The path must start with "/", or the result would be relative to
// the current folder of Z:.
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
    // The path is passed twice: once as the program to start and once, quoted, as the first word
    // of the command line, where a program expects its own name. Running out of time does not
    // throw; it shows in finished, and the log is still collected.
    const auto result = runner::run_process(tool, command_line, temp_folder.wstring(), timeout_ms);
    if (!result.started)
        throw std::runtime_error("cannot start ZemraUnzip.exe");
    tool_run run;
    run.finished = result.finished;
    run.exit_code = result.exit_code;
    try {
        run.log_bytes = read_long_file(temp_folder / "ZemraUnzip.log");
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
    // The log is read as UTF-16, two bytes to a character; an odd last byte is dropped by the
    // division.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    std::vector<std::wstring> records;
    size_t start = 0;
    // Each turn steps over the two characters of CR LF. An empty line is kept as an empty record:
    // "a", CR LF, CR LF, "b" gives "a", "" and "b".
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        records.push_back(text.substr(start, end - start));
    if (start < text.size())
        records.push_back(text.substr(start));
    return records;
}

std::vector<std::wstring> lines_after_opening(const tool_run& run)
{
    // A short log gives a marker that shows up in a failed comparison, where begin() + 6 would run
    // past the end. Exactly six lines give an empty list.
    if (run.log_lines.size() < 6)
        return {L"(fewer than six lines)"};
    return {run.log_lines.begin() + 6, run.log_lines.end()};
}

std::vector<std::wstring> start_lines(const std::wstring& archive, const std::wstring& destination)
{
    // The blank after each path is part of the record and must stay for an exact comparison.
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
    // The iterator promises no order. Sorting by bytes puts a folder ahead of its contents, "a/"
    // before "a/b", but "a.txt" before "a/".
    std::sort(tree.begin(), tree.end());
    return tree;
}

void add_with_folders(std::set<std::string>& tree, const std::string& relative)
{
    // For "a/b/c.txt" this adds "a/" and "a/b/", and the line after the loop adds the file. For a
    // folder, "a/b/", the last insert repeats one already made, which the set absorbs.
    for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
        tree.insert(relative.substr(0, slash + 1));
    tree.insert(relative);
}

std::wstring long_form(const std::filesystem::path& path)
{
    std::wstring full = std::filesystem::absolute(path).wstring();
    // A path already in the long form passes through, so callers may hand in either kind.
    if (full.starts_with(L"\\\\?\\"))
        return full;
    std::replace(full.begin(), full.end(), L'/', L'\\'); // the form takes no "/"
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    return L"\\\\?\\" + full;
}

namespace {

std::string utf8_of(const std::wstring& text)
{
    // The first call only measures and the second fills. As the length is given, no ending null is
    // counted; empty text measures 0 and gives an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), length, nullptr,
                        nullptr);
    return utf8;
}

// Adds every file and folder below folder (in the long form) to tree, each
// after prefix.
void add_long_tree(const std::wstring& folder, const std::string& prefix, std::vector<std::string>& tree)
{
    WIN32_FIND_DATAW found;
    const unique_find search(FindFirstFileW((folder + L"\\*").c_str(), &found));
    // A folder that is missing or cannot be listed adds nothing and raises no error.
    if (!search)
        return;
    // FindFirstFileW has already filled found with the first item, so the body must run before
    // FindNextFileW is asked for another.
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::string item = prefix + utf8_of(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree.push_back(item + "/");
            add_long_tree(folder + L"\\" + name, item + "/", tree);
        } else {
            tree.push_back(item);
        }
    } while (FindNextFileW(search.get(), &found));
}

} // namespace

std::vector<std::string> long_tree_of(const std::filesystem::path& root)
{
    std::vector<std::string> tree;
    add_long_tree(long_form(root), "", tree);
    std::sort(tree.begin(), tree.end());
    return tree;
}

std::string read_long_file(const std::filesystem::path& path)
{
    // Shared as the C runtime's fopen shares a file.
    const unique_file file(CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // run_tool_with_line relies on this exception to tell a log it cannot open from an empty one
    // it can.
    if (!file)
        throw std::runtime_error("cannot open " + utf8_of(path.wstring()));
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    // At the end of the file ReadFile succeeds with a count of 0, which ends the loop. The last
    // chunk is seldom full, so read, not the buffer's size, says how much to append.
    while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    return bytes;
}

void make_long_folder(const std::filesystem::path& path)
{
    const std::wstring folder = long_form(path);
    // Tries the folder itself first and climbs only when that fails. The error code is read
    // straight after the call that set it. A root is its own parent, which ends the recursion:
    // with only \a there, \a\b\c fails, \a\b is made one level down, and then \a\b\c succeeds.
    if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS ||
        path.parent_path() == path)
        return;
    make_long_folder(path.parent_path());
    CreateDirectoryW(folder.c_str(), nullptr);
}

std::vector<std::string> state_of(const std::filesystem::path& root)
{
    std::vector<std::string> state;
    for (const std::string& item : tree_of(root)) {
        const std::filesystem::path path = root / item;
        // Zeroed, so that an item whose attributes cannot be read shows 0 for both values, not
        // chance ones.
        WIN32_FILE_ATTRIBUTE_DATA data{};
        GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
        // The high half is widened to 64 bits before the shift; a 32-bit value cannot be shifted
        // by 32.
        const ULONGLONG written =
            (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
        std::string line = item + " attributes " + std::to_string(data.dwFileAttributes) + " written " +
                           std::to_string(written);
        if (!item.ends_with('/')) {
            const std::string bytes = read_file(path);
            // A file of 256 bytes is shown whole; one of 257 reads " 257 bytes, CRC-32 " and the
            // sum.
            line += bytes.size() <= 256 ? " bytes " + bytes
                                        : " " + std::to_string(bytes.size()) + " bytes, CRC-32 " +
                                              std::to_string(crc32_of(bytes));
        }
        state.push_back(line);
    }
    return state;
}

namespace {

// Gives path a last-write time years back.
void date_in_the_past(const std::filesystem::path& path)
{
    const unique_file file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // On failure ASSERT_TRUE records it and returns from this function alone, which is why the
    // function must return void; the caller carries on.
    ASSERT_TRUE(file);
    // Counted in units of 100 ns, so the last seven digits are 0.1234567 s: a time put back in
    // whole seconds would not match.
    const ULONGLONG time = 132223104001234567ull; // 2020-01-01, and a fraction of a second
    const FILETIME written{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &written));
}

} // namespace

void write_earlier_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
    // Must come last, since writing the file sets its last-write time to now.
    date_in_the_past(path);
}

suspended_run start_suspended_tool(const std::wstring& arguments, const std::filesystem::path& temp_folder)
{
    std::wstring environment;
    for (const wchar_t* name : {L"TMP=", L"TEMP="})
        environment += name + temp_folder.wstring() + L'\0';
    wchar_t* strings = GetEnvironmentStringsW();
    // The block is a run of null-ended strings closed by an empty one. This process's own TMP and
    // TEMP are left out, whatever their case, as Windows ignores case in these names and the child
    // would otherwise have two values for each.
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1)
        if (_wcsnicmp(entry, L"TMP=", 4) != 0 && _wcsnicmp(entry, L"TEMP=", 5) != 0)
            environment += std::wstring(entry) + L'\0';
    FreeEnvironmentStringsW(strings);
    // The second null in a row marks the end of the block.
    environment += L'\0';

    // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
    // changed.
    std::wstring command_line = L"\"" + tool_path().wstring() + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // The block holds wide characters, which CREATE_UNICODE_ENVIRONMENT must announce. The main
    // thread stays suspended until the caller resumes it through the returned thread handle.
    if (!CreateProcessW(tool_path().c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(), nullptr, &startup,
                        &info))
        return {};
    return {unique_file(info.hProcess), unique_file(info.hThread)};
}

} // namespace zemra::test
