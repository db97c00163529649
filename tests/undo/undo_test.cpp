// A run that fails leaves the disk as it found it: whatever the failure,
// and whether the destination held an earlier version, did not exist or
// was an empty folder, what the run made is removed and what it replaced is
// put back, names, bytes, times and attributes. A run that succeeds leaves
// no name it set a file aside under. A run cut off part-way loses no file
// that was there before, and what an undo cannot take back is named in the
// run log, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>

#include <windows.h>

#include "expected_lines.h"
#include "extract/extraction_run.h"
#include "tool_harness.h"
#include "win/path_calls.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// A name a file is set aside under beside itself, where it cannot move to
// the run's own folder: its own name, ".~zemra-" and 16 hexadecimal digits
// of the run's own.
const std::regex set_aside_name(R"((.*)\.~zemra-([0-9a-f]{16}))");

// The run's own folder for the files it sets aside, beneath the destination.
const std::regex set_aside_folder_name(R"(\.~zemra-[0-9a-f]{16})");

// The bytes of a file of the installed version, and of the archive's.
std::string earlier_bytes(const std::string& name)
{
    return "version 1 of " + name;
}

std::string later_bytes(const std::string& name)
{
    if (name.ends_with(".exe")) // several chunks of the writer's
        return pseudo_random_bytes(3 << 20, 5);
    return "version 2 of " + name + ", longer than version 1";
}

zip_entry later_file(const std::string& name)
{
    return {.name = name, .data = later_bytes(name)};
}

// The files of the installed version, each of which the archive replaces.
const std::vector<std::string> installed_files = {"readme.txt", "bin/app.exe", "lib/one.txt", "lib/core.dll",
                                                  "blocker",    "lib/two.txt", "last.txt"};

// The user's own files, which the archive does not name; one is read-only.
const fs::path user_settings = "settings.ini";
const fs::path user_notes = fs::path("user-data") / "notes.txt";

// Where a run goes, beneath the folder compared before and after it.
enum class start_state { earlier_version, new_nested_folder, empty_folder };

constexpr start_state start_states[] = {start_state::earlier_version, start_state::new_nested_folder,
                                        start_state::empty_folder};

const char* name_of(start_state state)
{
    switch (state) {
    case start_state::earlier_version:
        return "over an earlier version";
    case start_state::new_nested_folder:
        return "into a new nested folder";
    case start_state::empty_folder:
        return "into an empty folder";
    }
    return "";
}

// Lays out state beneath root; returns the destination folder.
fs::path lay_out(start_state state, const fs::path& root)
{
    fs::create_directories(root);
    switch (state) {
    case start_state::earlier_version: {
        const fs::path dest = root / "app";
        for (const std::string& name : installed_files)
            write_earlier_file(dest / name, earlier_bytes(name));
        write_earlier_file(dest / user_notes, "the user's notes");
        write_earlier_file(dest / user_settings, "the user's settings");
        EXPECT_TRUE(SetFileAttributesW((dest / user_settings).c_str(), FILE_ATTRIBUTE_READONLY));
        return dest;
    }
    case start_state::new_nested_folder:
        return root / "new" / "a" / "b";
    case start_state::empty_folder:
        fs::create_directory(root / "empty");
        return root / "empty";
    }
    return {};
}

// The archive: files that replace the installed ones, a new file in a
// folder that is there, a new tree and a new empty folder, with middle
// among them and last at the end.
std::vector<zip_entry> payload(const std::vector<zip_entry>& middle, const std::vector<zip_entry>& last)
{
    std::vector<zip_entry> entries = {later_file("readme.txt"), {.name = "bin/", .data = ""},
                                      later_file("bin/app.exe"), later_file("bin/new.dll"),
                                      later_file("lib/one.txt")};
    entries.insert(entries.end(), middle.begin(), middle.end());
    for (const char* name : {"lib/two.txt", "plugins/extra/x.txt"})
        entries.push_back(later_file(name));
    entries.push_back({.name = "docs/", .data = ""});
    entries.insert(entries.end(), last.begin(), last.end());
    return entries;
}

const std::vector<zip_entry> whole_middle = {later_file("lib/core.dll"), later_file("blocker")};
const std::vector<zip_entry> whole_last = {later_file("last.txt")};

// What is done to the archive's bytes once built.
enum class damage {
    none,
    cut,            // cut short after some entries, before lib/two.txt's local header
    short_directory // the end record counts one entry more than the directory holds
};

std::string archive_bytes(const std::vector<zip_entry>& entries, damage kind)
{
    std::string bytes = build_zip(entries);
    if (kind == damage::cut)
        bytes.resize(bytes.find("lib/two.txt") - 30);
    if (kind == damage::short_directory) {
        const std::size_t end_record = bytes.size() - 22;
        ++bytes[end_record + 8];  // entries on this disk
        ++bytes[end_record + 10]; // entries in all
    }
    return bytes;
}

// Runs the tool on bytes as an archive, into dest; the archive and the run
// log lie in outside.
tool_run run_archive(const std::string& bytes, const fs::path& dest, const fs::path& outside)
{
    fs::create_directories(outside);
    write_file(outside / "a.zip", bytes);
    tool_run run = run_tool(outside / "a.zip", dest.wstring(), outside);
    EXPECT_TRUE(run.finished);
    return run;
}

struct failure_case {
    const char* what;
    std::vector<zip_entry> middle = whole_middle;
    std::vector<zip_entry> last = whole_last;
    damage archive_damage = damage::none;
    std::wstring line;      // the run's one failure line; "%" stands for the destination
    std::wstring named;     // what its reason record names; "" for the archive's path
    std::wstring reason;    // and why
};

// A reason for data whose CRC-32 was declared 1.
std::wstring crc_reason(const std::string& data)
{
    wchar_t found[16];
    std::swprintf(found, 16, L"0x%08x", static_cast<unsigned>(crc32_of(data)));
    return L"CRC-32 0x00000001 expected, " + std::wstring(found) + L" found";
}

std::vector<failure_case> failure_cases()
{
    return {
        {.what = "CRC-32 failure in the middle",
         .middle = {{.name = "lib/core.dll", .data = later_bytes("lib/core.dll"), .crc = 1}, later_file("blocker")},
         .line = read_failed,
         .named = L"lib/core.dll",
         .reason = crc_reason(later_bytes("lib/core.dll"))},
        {.what = "CRC-32 failure in the last entry",
         .last = {{.name = "last.txt", .data = later_bytes("last.txt"), .crc = 1}},
         .line = read_failed,
         .named = L"last.txt",
         .reason = crc_reason(later_bytes("last.txt"))},
        {.what = "traversal entry",
         .middle = {later_file("lib/core.dll"), {.name = "../x.txt", .data = "outside"}, later_file("blocker")},
         .line = create_file_failed,
         .named = L"../x.txt",
         .reason = L"its \"..\" components lead out of the destination folder"},
        {.what = "undecodable method",
         .middle = {{.name = "lib/core.dll", .data = "x", .method = 12, .compressed = "opaque bytes"},
                    later_file("blocker")},
         .line = open_entry_failed,
         .named = L"lib/core.dll",
         .reason = L"compression method 12; only stored (0) and deflate (8) are decoded"},
        {.what = "folder that cannot be made (a file stands there)",
         .middle = {later_file("lib/core.dll"), later_file("blocker"), later_file("blocker/sub/x.txt")},
         .line = L"Error: Failed to create parent directory: %\\blocker\\sub ",
         .named = L"blocker/sub/x.txt",
         .reason = windows_reason(ERROR_PATH_NOT_FOUND)},
        {.what = "archive cut after some entries",
         .archive_damage = damage::cut,
         .line = open_zip_failed,
         .reason = L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or "
                   L"damaged, or one part of a split archive"},
        // The payload's 11 entries, and a 12th that the end record counts.
        {.what = "directory that ends before its count, after every entry",
         .archive_damage = damage::short_directory,
         .line = L"Error: Failed to move to the next file in ZIP ",
         .reason = L"minizip error -103, a record of the archive is damaged or contradicts another "
                   L"(UNZ_BADZIPFILE); at entry 12 of 12 in the central directory"},
    };
}

TEST(FailedRun, LeavesTheTreeAsItFoundIt)
{
    for (const failure_case& failure : failure_cases()) {
        for (const start_state state : start_states) {
            SCOPED_TRACE(std::string(failure.what) + ", " + name_of(state));
            scratch_folder scratch;
            const fs::path root = scratch / "root";
            const fs::path dest = lay_out(state, root);
            const std::vector<std::string> before = state_of(root);

            const tool_run run = run_archive(archive_bytes(payload(failure.middle, failure.last),
                                                           failure.archive_damage),
                                             dest, scratch / "outside");

            const std::wstring line = with_path(failure.line, dest.wstring());
            const std::wstring named = failure.named.empty() ? (scratch / "outside" / "a.zip").wstring() : failure.named;
            EXPECT_EQ(run.exit_code, install_failure);
            EXPECT_EQ(lines_after_opening(run),
                      (std::vector<std::wstring>{line, reason_record(named, failure.reason)}));
            EXPECT_EQ(state_of(root), before);
        }
    }
}

// The lines of state that describe item (a path relative to the compared
// folder, with "/"), or anything beneath it.
std::vector<std::string> state_lines_of(const std::vector<std::string>& state, const std::string& item)
{
    std::vector<std::string> lines;
    for (const std::string& line : state)
        if (line.starts_with(item + " ") || line.starts_with(item + "/"))
            lines.push_back(line);
    return lines;
}

// The lines of state other than those of item and what is beneath it, or
// of a name set aside from it.
std::vector<std::string> state_lines_besides(const std::vector<std::string>& state, const std::string& item)
{
    std::vector<std::string> lines;
    for (const std::string& line : state)
        if (!line.starts_with(item + " ") && !line.starts_with(item + "/") && !line.starts_with(item + ".~zemra-") &&
            line.find("/.~zemra-") == std::string::npos)
            lines.push_back(line);
    return lines;
}

// The lines of state that describe the copy set aside as copy, as though
// it had the name it was set aside from: the earlier file's lines.
std::vector<std::string> state_as(const std::vector<std::string>& state, const std::string& copy,
                                  const std::string& name)
{
    std::vector<std::string> lines = state_lines_of(state, copy);
    for (std::string& line : lines)
        line.replace(0, copy.size(), name);
    return lines;
}

// The copies that a run set aside into its own folder beneath dest, read
// from that folder's list as a person putting them back would: by the name
// each was set aside from, the copy's path, both relative to dest with "/".
// A copy listed that is not there (the run stopped before its move) is left
// out.
std::map<std::string, std::string> copies_listed(const fs::path& dest)
{
    std::map<std::string, std::string> copies;
    for (const auto& item : fs::directory_iterator(dest)) {
        const std::string folder = item.path().filename().string();
        if (!std::regex_match(folder, set_aside_folder_name))
            continue;
        if (!fs::exists(item.path() / "set-aside.txt"))
            continue; // stopped before the list was made: nothing set aside yet
        const std::string bytes = read_file(item.path() / "set-aside.txt");
        std::vector<std::wstring> lines = log_records(bytes.substr(std::min<std::size_t>(2, bytes.size())));
        const std::wstring dest_prefix = dest.wstring() + L"\\";
        for (std::size_t index = 1; index < lines.size(); ++index) { // the first says what the list is
            const std::size_t tab = lines[index].find(L'\t');
            if (tab == std::wstring::npos || !lines[index].substr(tab + 1).starts_with(dest_prefix)) {
                ADD_FAILURE() << "a line of the list that names no file beneath the destination";
                continue;
            }
            const fs::path copy = fs::path(folder) / fs::path(lines[index].substr(0, tab));
            const fs::path name = fs::path(lines[index].substr(tab + 1 + dest_prefix.size()));
            if (fs::exists(dest / copy))
                copies[name.generic_string()] = copy.generic_string();
        }
    }
    return copies;
}

TEST(SucceededRun, WritesTheArchiveAndLeavesNoSetAsideName)
{
    const std::vector<zip_entry> entries = payload(whole_middle, whole_last);
    for (const start_state state : start_states) {
        SCOPED_TRACE(name_of(state));
        scratch_folder scratch;
        const fs::path root = scratch / "root";
        const fs::path dest = lay_out(state, root);
        const std::vector<std::string> before = state_of(root);
        const std::string dest_in_root = dest.lexically_relative(root).generic_string() + "/";
        std::set<std::string> expected_tree;
        for (const std::string& item : tree_of(root))
            expected_tree.insert(item);
        add_with_folders(expected_tree, dest_in_root);
        for (const zip_entry& entry : entries)
            add_with_folders(expected_tree, dest_in_root + entry.name);

        const tool_run run = run_archive(archive_bytes(entries, damage::none), dest, scratch / "outside");

        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{});
        const std::vector<std::string> tree = tree_of(root);
        EXPECT_EQ(std::set<std::string>(tree.begin(), tree.end()), expected_tree);
        for (const std::string& item : tree)
            EXPECT_EQ(item.find(".~zemra-"), std::string::npos) << item;
        for (const zip_entry& entry : entries)
            if (!entry.name.ends_with('/'))
                EXPECT_TRUE(read_file(dest / entry.name) == entry.data) << entry.name;
        const std::vector<std::string> after = state_of(root);
        for (const fs::path& user_file : {user_settings, user_notes}) {
            const std::string item = dest_in_root + user_file.generic_string();
            EXPECT_EQ(state_lines_of(after, item), state_lines_of(before, item));
        }
    }
}

// The size of the file at path; nullopt when there is none.
std::optional<ULONGLONG> size_at(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// An installed version of many files, each replaced by the archive: a
// long one after a quarter of them, and a new file, marker.txt, after the
// last. The tool is stopped the moment the file a case watches changes:
// as the long file is replaced (the stop most likely finds it half
// written), or as the marker appears (the run is closing its files or
// tidying up). Wherever the stop lands, each installed file is at its own
// name, with its earlier or later bytes, or set aside with its earlier
// bytes, time and attributes where the run's list of copies says.
TEST(KilledRun, LosesNoFileThatWasThereBefore)
{
    constexpr int file_count = 600;
    constexpr DWORD stopped_code = 9; // the tool ends 0 or 1603 by itself
    for (const char* watched : {"big.bin", "marker.txt"}) {
        SCOPED_TRACE(std::string("stopped as ") + watched + " changes");
        scratch_folder scratch;
        const fs::path dest = scratch / "root" / "app";
        const fs::path outside = scratch / "outside";
        std::map<std::string, std::pair<std::string, std::string>> installed; // earlier and later bytes
        std::vector<zip_entry> entries;
        for (int index = 0; index < file_count; ++index) {
            const std::string name = "part" + std::to_string(index % 12) + "/file" + std::to_string(index) + ".bin";
            installed[name] = {pseudo_random_bytes(2000, index), pseudo_random_bytes(3000, index + file_count)};
            entries.push_back({.name = name, .data = installed[name].second});
            if (index + 1 == file_count / 4) {
                installed["big.bin"] = {pseudo_random_bytes(100, 1), pseudo_random_bytes(16 << 20, 2)};
                entries.push_back({.name = "big.bin", .data = installed["big.bin"].second, .method = 0});
            }
        }
        entries.push_back({.name = "marker.txt", .data = "marker"});
        for (const auto& [name, bytes] : installed)
            write_earlier_file(dest / name, bytes.first);
        write_earlier_file(dest / user_settings, "the user's settings");
        ASSERT_TRUE(SetFileAttributesW((dest / user_settings).c_str(), FILE_ATTRIBUTE_READONLY));
        const std::vector<std::string> before = state_of(dest);
        fs::create_directories(outside);
        write_file(outside / "a.zip", build_zip(entries));
        const std::optional<ULONGLONG> watched_size = size_at(dest / watched);

        const suspended_run run = start_suspended_tool(
            quote_argument((outside / "a.zip").wstring()) + L" " + quote_argument(dest.wstring()), outside);
        ASSERT_TRUE(run.process);
        ResumeThread(run.thread.get());
        // Watched without pause, so that the stop follows the change closely.
        const ULONGLONG give_up = GetTickCount64() + 120000; // a run that hangs
        while (WaitForSingleObject(run.process.get(), 0) == WAIT_TIMEOUT) {
            if (size_at(dest / watched) != watched_size || GetTickCount64() > give_up) {
                TerminateProcess(run.process.get(), stopped_code);
                break;
            }
        }
        ASSERT_EQ(WaitForSingleObject(run.process.get(), 120000), WAIT_OBJECT_0);
        DWORD exit_code = 0;
        ASSERT_TRUE(GetExitCodeProcess(run.process.get(), &exit_code));
        ASSERT_LT(GetTickCount64(), give_up) << "the run hung";
        const bool ended_by_itself = exit_code != stopped_code;
        if (ended_by_itself)
            EXPECT_EQ(exit_code, 0u);

        const std::vector<std::string> after = state_of(dest);
        // By the name it was set aside from, the copy's path.
        std::map<std::string, std::string> set_aside = copies_listed(dest);
        std::set<std::string> run_digits;
        for (const std::string& item : tree_of(dest)) {
            std::smatch parts;
            if (std::regex_match(item, parts, set_aside_name)) {
                set_aside[parts[1]] = item;
                run_digits.insert(parts[2]);
            }
        }
        EXPECT_LE(run_digits.size(), 1u) << "set aside under the names of one run";
        int aside_count = 0;
        int at_earlier = 0;
        int at_later = 0;
        for (const auto& [name, bytes] : installed) {
            if (const auto aside = set_aside.find(name); aside != set_aside.end()) {
                EXPECT_EQ(state_as(after, aside->second, name), state_lines_of(before, name));
                set_aside.erase(aside);
                ++aside_count;
                continue;
            }
            if (!fs::exists(dest / name)) {
                ADD_FAILURE() << name << " lost";
                continue;
            }
            const std::string found = read_file(dest / name);
            EXPECT_TRUE(found == bytes.first || found == bytes.second) << name << " holds neither version";
            at_earlier += found == bytes.first;
            at_later += found == bytes.second;
        }
        for (const auto& [name, aside] : set_aside)
            ADD_FAILURE() << aside << " set aside from a file that was not there before";
        EXPECT_EQ(state_lines_of(after, user_settings.generic_string()),
                  state_lines_of(before, user_settings.generic_string()));
        std::printf("%s: of %zu installed files, %d set aside, %d at their earlier bytes, %d at their later\n",
                    ended_by_itself ? "the run ended before the stop" : "stopped", installed.size(), aside_count,
                    at_earlier, at_later);
    }
}

// Fails chosen path calls of this process for good: with
// ERROR_WRITE_PROTECT, a cause that does not pass by itself, so the run
// does not wait for it. The rule sees every call, in order, from whichever
// thread makes it.
class failing_calls final : public path_call_observer {
public:
    using rule = std::function<bool(std::string_view call, std::wstring_view path)>;

    explicit failing_calls(rule fails) : fails_(std::move(fails)) {}

    DWORD before_call(std::string_view call, std::wstring_view path) override
    {
        const std::lock_guard lock(mutex_);
        return fails_(call, path) ? ERROR_WRITE_PROTECT : ERROR_SUCCESS;
    }

private:
    std::mutex mutex_;
    rule fails_;
};

// Runs the extraction of entries into dest in this process, with the run
// log in outside and fails watching the path calls. Returns the run's
// result; lines gets its records after the three start lines.
int run_in_process(const std::vector<zip_entry>& entries, const fs::path& dest, const fs::path& outside,
                   failing_calls& fails, std::vector<std::wstring>& lines)
{
    fs::create_directories(outside);
    write_file(outside / "a.zip", build_zip(entries));
    const environment_setting tmp(L"TMP", outside.wstring());
    const environment_setting temp(L"TEMP", outside.wstring());
    set_path_call_observer(&fails);
    const int result = run_extraction((outside / "a.zip").wstring(), dest.wstring());
    set_path_call_observer(nullptr);
    const std::vector<std::wstring> records = log_records(read_file(outside / "ZemraUnzip.log"));
    lines.assign(records.begin() + std::min<std::size_t>(3, records.size()), records.end());
    return result;
}

// The line an undo gives for what it could not remove, and its reason
// record; path is relative to root.
std::vector<std::wstring> not_removed_lines(const fs::path& root, const std::string& path, DWORD error)
{
    const std::wstring shown = (root / path).make_preferred().wstring();
    return {L"Error: Failed to remove " + shown + L" ", reason_record(shown, windows_reason(error))};
}

// A file the run made that cannot be removed while the run is undone: it
// is named once, with the error the removal met, and so is each folder the
// run made that holds it, from its own up to the first the run made, which
// cannot be removed while it is there (not empty). Everything else is
// undone.
TEST(UndoThatCannotFinish, FileThatCannotBeRemovedIsNamedOnce)
{
    const struct {
        const char* what;
        const char* destination;                     // beneath root
        const char* stuck;                           // the entry whose file stays
        std::vector<std::string> not_removed; // beneath root, in the log's order: the file, then folders
    } cases[] = {
        {"in a folder that was there before", "app", "lib/stuck.txt", {"app/lib/stuck.txt"}},
        {"in a folder the run made",
         "app",
         "plugins/extra/stuck.txt",
         {"app/plugins/extra/stuck.txt", "app/plugins/extra", "app/plugins"}},
        {"in a destination the run made", "new/a", "stuck.txt", {"new/a/stuck.txt", "new/a", "new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder scratch;
        const fs::path root = scratch / "root";
        fs::create_directories(root);
        write_earlier_file(root / "app" / "lib" / "one.txt", earlier_bytes("lib/one.txt"));
        const std::vector<std::string> before_tree = tree_of(root);
        const std::vector<std::string> before = state_of(root);
        failing_calls fails([&](std::string_view call, std::wstring_view path) {
            return call == "DeleteFileW" && path.ends_with(L"\\stuck.txt");
        });

        std::vector<std::wstring> lines;
        const int result = run_in_process({later_file("lib/one.txt"), later_file(c.stuck), later_file("other.txt"),
                                           {.name = "bad.txt", .data = "bad", .crc = 1}},
                                          root / c.destination, scratch / "outside", fails, lines);

        EXPECT_EQ(result, 1603);
        std::vector<std::wstring> expected_lines{read_failed, reason_record(L"bad.txt", crc_reason("bad"))};
        std::set<std::string> expected_tree(before_tree.begin(), before_tree.end());
        for (const std::string& path : c.not_removed) {
            const bool is_file = path == c.not_removed.front();
            for (const std::wstring& line :
                 not_removed_lines(root, path, is_file ? ERROR_WRITE_PROTECT : ERROR_DIR_NOT_EMPTY))
                expected_lines.push_back(line);
            expected_tree.insert(is_file ? path : path + "/");
        }
        EXPECT_EQ(lines, expected_lines);
        const std::vector<std::string> tree = tree_of(root);
        EXPECT_EQ(std::set<std::string>(tree.begin(), tree.end()), expected_tree);
        EXPECT_EQ(state_lines_besides(state_of(root), c.not_removed.back()), before)
            << "all but what was not removed is as it was";
    }
}

// A file set aside that the run cannot take back out of the way: on a run
// that failed, it cannot be put back; on one that succeeded, it cannot be
// removed. Either way it is named once, under the name it is set aside
// with, where it stays whole, with its earlier bytes, time and attributes:
// the earlier file is not lost, and the run ends as it would have. The
// run's file stays at the name; on a failed run everything else is undone.
// A failed put-back is an error, with the reason the move met; a copy
// left after a success is told, and needs none.
TEST(UndoThatCannotFinish, FileSetAsideThatCannotBeMovedStaysWhole)
{
    const struct {
        const char* what;
        const char* blocked_call; // fails on the name set aside, once it is there
        bool run_fails;           // a later entry's data fail their check
        std::wstring line;        // "%" stands for the file, "&" for its name set aside
    } cases[] = {
        {"put back after a failure", "MoveFileExW", true, L"Error: Failed to put back % from & "},
        {"removed after a success", "DeleteFileW", false, L"Info: Failed to remove the earlier copy & "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder scratch;
        const fs::path root = scratch / "root";
        const fs::path dest = root / "app";
        const fs::path file = dest / "lib" / "one.txt";
        for (const char* name : {"lib/one.txt", "lib/two.txt"})
            write_earlier_file(dest / name, earlier_bytes(name));
        const std::vector<std::string> before = state_of(root);
        // The copy set aside (the run's first, 0\0 in its own folder) is met
        // first as the target of the move that sets the file aside; each
        // later call on it is the one blocked.
        std::set<std::wstring> set_aside_seen;
        failing_calls fails([&](std::string_view call, std::wstring_view path) {
            if (!path.starts_with(long_form(dest) + L"\\.~zemra-") || !path.ends_with(L"\\0\\0"))
                return false;
            const bool seen_before = !set_aside_seen.insert(std::wstring(path)).second;
            return call == c.blocked_call && seen_before;
        });
        std::vector<zip_entry> entries = {later_file("lib/one.txt"), later_file("lib/two.txt"),
                                          later_file("new/x.txt")};
        if (c.run_fails)
            entries.push_back({.name = "bad.txt", .data = "bad", .crc = 1});

        std::vector<std::wstring> lines;
        const int result = run_in_process(entries, dest, scratch / "outside", fails, lines);

        EXPECT_EQ(result, c.run_fails ? 1603 : 0);
        ASSERT_EQ(set_aside_seen.size(), 1u);
        const std::wstring aside = set_aside_seen.begin()->substr(4); // as the log shows it, without "\\?\"
        std::wstring line = with_path(c.line, file.wstring());
        line.replace(line.find(L'&'), 1, aside);
        std::vector<std::wstring> expected_lines{line};
        if (c.run_fails)
            expected_lines = {read_failed, reason_record(L"bad.txt", crc_reason("bad")), line,
                              reason_record(file.wstring(), windows_reason(ERROR_WRITE_PROTECT))};
        EXPECT_EQ(lines, expected_lines);
        const std::vector<std::string> after = state_of(root);
        const std::string aside_in_root = fs::path(aside).lexically_relative(root).generic_string();
        EXPECT_EQ(state_as(after, aside_in_root, "app/lib/one.txt"), state_lines_of(before, "app/lib/one.txt"));
        EXPECT_EQ(read_file(file), later_bytes("lib/one.txt"));
        if (c.run_fails)
            EXPECT_EQ(state_lines_besides(after, "app/lib/one.txt"), state_lines_besides(before, "app/lib/one.txt"));
        else
            EXPECT_EQ(read_file(dest / "new" / "x.txt"), later_bytes("new/x.txt"));
    }
}

} // namespace
} // namespace zemra::test
