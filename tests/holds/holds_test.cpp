// A file that another program holds for a moment, as a virus scanner holds
// a file it scans, is waited out: the run goes on once it is let go, ends
// as it would have, and names the file once in the run log. A hold past the
// bound fails the run, a read-only file fails it at once, and a failed run
// leaves the tree as it found it. The real tool runs beside holder.exe, a
// second program under the same Wine server; where the holder waits for a
// file the run makes, the stand-in scanner, which ctest preloads, keeps the
// run going until the holder has taken hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <regex>
#include <set>

#include <windows.h>

#include "expected_lines.h"
#include "process_run.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

struct event_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};

// An event from CreateEventW.
using unique_event = unique_handle<event_handle_traits>;

// How long a holder may take, past its hold, to end by itself.
constexpr DWORD holder_grace_ms = 60000;

// A name for a holder's ready event that no other holder has.
std::wstring new_event_name()
{
    static std::atomic<unsigned> counter{0};
    return L"zemra-holder-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

// holder.exe, beside this program, holding the first file that pattern
// names for hold_ms from the moment it can open it. One still running when
// the object goes is let finish its hold, or ended if its hold never began.
class holder_run {
public:
    holder_run(const fs::path& pattern, DWORD hold_ms) : hold_ms_(hold_ms)
    {
        const std::wstring event_name = new_event_name();
        ready_.reset(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
        const std::wstring program = (fs::path(runner::program_folder()) / "holder.exe").wstring();
        std::wstring command_line = quote_argument(program) + L" " + quote_argument(pattern.wstring()) + L" " +
                                    std::to_wstring(hold_ms) + L" " + event_name;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (!ready_ || !CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                       nullptr, &startup, &info))
            return;
        process_.reset(info.hProcess);
        const unique_file thread(info.hThread);
    }
    ~holder_run() { finish(); }
    holder_run(const holder_run&) = delete;
    holder_run& operator=(const holder_run&) = delete;

    bool started() const { return static_cast<bool>(process_); }

    // Whether the hold has begun, waiting up to timeout_ms for it.
    bool hold_began(DWORD timeout_ms = 0) const
    {
        return WaitForSingleObject(ready_.get(), timeout_ms) == WAIT_OBJECT_0;
    }

    // Waits for the holder to end after its hold; its exit code, or nullopt
    // when it had to be ended.
    std::optional<DWORD> finish()
    {
        if (!process_)
            return std::nullopt;
        std::optional<DWORD> exit_code;
        DWORD code = 0;
        if (WaitForSingleObject(process_.get(), hold_began() ? hold_ms_ + holder_grace_ms : 0) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(process_.get(), &code)) {
            exit_code = code;
        } else {
            TerminateProcess(process_.get(), 1);
            WaitForSingleObject(process_.get(), INFINITE);
        }
        process_.reset();
        return exit_code;
    }

private:
    DWORD hold_ms_;
    unique_event ready_;
    unique_file process_;
};

// The installed version, each file of which the archive replaces.
const std::vector<std::string> installed_files = {"readme.txt", "lib/one.txt", "lib/two.txt", "bin/app.exe"};

std::string earlier_bytes(const std::string& name)
{
    return "earlier " + name;
}

zip_entry later_file(const std::string& name)
{
    return {.name = name, .data = "later " + name + ", longer than the earlier"};
}

// Entries that replace every installed file, then more.
std::vector<zip_entry> replacing_every_file(const std::vector<zip_entry>& more = {})
{
    std::vector<zip_entry> entries;
    for (const std::string& name : installed_files)
        entries.push_back(later_file(name));
    entries.insert(entries.end(), more.begin(), more.end());
    return entries;
}

// A new file whose close the stand-in scanner holds up (half a second, as
// ctest runs this program): the run goes on for a moment after the entries
// before it.
const zip_entry slow_file = later_file("slow/last.txt");

// Whose wait the run log records.
enum class wait_kind {
    none,
    held_file,      // the file the holder holds, once
    set_aside_copy, // a file beneath a folder the run set earlier files aside in, once
    unchecked       // any
};

struct hold_case {
    const char* name;
    std::vector<zip_entry> entries;
    std::string held;             // the holder's pattern beneath the destination ("" for no holder)
    DWORD hold_ms = 1500;         // how long it holds
    bool held_before_run = false; // the hold begins before the tool starts; else once the run makes the file
    std::string read_only;        // an installed file made read-only before the run ("" for none)
    DWORD exit_code = 0;
    std::vector<std::wstring> lines; // the run's records after the opening ones, the waits left out
    wait_kind waits = wait_kind::none;
};

void PrintTo(const hold_case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<hold_case> hold_cases()
{
    return {
        {.name = "InstalledFileHeldDuringTheUpdate",
         .entries = replacing_every_file(),
         .held = "lib/one.txt",
         .held_before_run = true,
         .waits = wait_kind::held_file},
        {.name = "SetAsideCopyHeldAsTheRunSucceeds",
         .entries = replacing_every_file({slow_file}),
         .held = ".~zemra-*/*/*",
         .waits = wait_kind::set_aside_copy},
        {.name = "NewFileHeldAsTheFailedRunIsUndone",
         .entries = {later_file("readme.txt"), later_file("lib/new.txt"), slow_file,
                     {.name = "bad.txt", .data = "bad", .crc = 1}},
         .held = "lib/new.txt",
         .exit_code = install_failure,
         .lines = {read_failed, reason_record(L"bad.txt", L"CRC-32 0x00000001 expected, 0x822b39fb found")},
         .waits = wait_kind::held_file},
        // A hold past the bound may or may not be recorded as a wait.
        {.name = "InstalledFileHeldPastTheBound",
         .entries = replacing_every_file(),
         .held = "lib/one.txt",
         .hold_ms = 25000,
         .held_before_run = true,
         .exit_code = install_failure,
         .lines = {create_file_failed, reason_record(L"lib/one.txt", windows_reason(ERROR_SHARING_VIOLATION))},
         .waits = wait_kind::unchecked},
        {.name = "ReadOnlyInstalledFile",
         .entries = replacing_every_file(),
         .read_only = "lib/one.txt",
         .exit_code = install_failure,
         .lines = {create_file_failed,
                   reason_record(L"lib/one.txt",
                                 L"the file there is read-only, and a read-only file is not replaced")}},
    };
}

// The records of lines that say the run waited for a file held by
// another program; one that begins as such a record but is not in its form
// is a failure.
std::vector<std::wstring> wait_records(const std::vector<std::wstring>& lines)
{
    static const std::wregex wait_record(LR"(Info: Waited [0-9]+ ms for .+, which another program held )");
    std::vector<std::wstring> records;
    for (const std::wstring& line : lines) {
        if (!line.starts_with(L"Info: Waited"))
            continue;
        EXPECT_TRUE(std::regex_match(line, wait_record)) << "not in a wait's form: " << line;
        records.push_back(line);
    }
    return records;
}

// The records of lines other than waits.
std::vector<std::wstring> besides_waits(const std::vector<std::wstring>& lines)
{
    std::vector<std::wstring> others;
    for (const std::wstring& line : lines)
        if (!line.starts_with(L"Info: Waited"))
            others.push_back(line);
    return others;
}

// Checks that the waits the run log records are the ones kind names.
void expect_waits(const std::vector<std::wstring>& lines, wait_kind kind, const fs::path& held, const fs::path& dest)
{
    const std::vector<std::wstring> records = wait_records(lines);
    const std::wstring tail = L", which another program held ";
    switch (kind) {
    case wait_kind::none:
        EXPECT_EQ(records, std::vector<std::wstring>{});
        break;
    case wait_kind::held_file:
        ASSERT_EQ(records.size(), 1u) << "one record of the wait for the held file";
        EXPECT_TRUE(records[0].ends_with(L" ms for " + held.wstring() + tail)) << records[0];
        break;
    case wait_kind::set_aside_copy:
        ASSERT_EQ(records.size(), 1u) << "one record of the wait for the held copy";
        EXPECT_NE(records[0].find(L" ms for " + dest.wstring() + L"\\.~zemra-"), std::wstring::npos) << records[0];
        break;
    case wait_kind::unchecked:
        break;
    }
}

// Checks that dest holds the archive's tree and nothing else: every file
// replaced, no earlier copy left.
void expect_archive_tree(const fs::path& dest, const std::vector<zip_entry>& entries)
{
    std::set<std::string> expected;
    for (const zip_entry& entry : entries)
        add_with_folders(expected, entry.name);
    const std::vector<std::string> tree = tree_of(dest);
    EXPECT_EQ(std::set<std::string>(tree.begin(), tree.end()), expected);
    for (const std::string& item : tree)
        EXPECT_EQ(item.find(".~zemra-"), std::string::npos) << item << " left";
    for (const zip_entry& entry : entries)
        EXPECT_EQ(read_file(dest / entry.name), entry.data) << entry.name;
}

class HeldFile : public ::testing::TestWithParam<hold_case> {};

TEST_P(HeldFile, OnlyAPassingHoldIsWaitedOut)
{
    const hold_case& c = GetParam();
    const char* scanned = std::getenv("SCANNER_FOLDER");
    ASSERT_EQ(std::string(scanned ? scanned : ""), HOLDS_FOLDER "/app/slow") << "run by ctest, with the scanner";
    const fs::path root = windows_path_of(HOLDS_FOLDER);
    const fs::path dest = root / "app";
    remove_tree(root);
    for (const std::string& name : installed_files)
        write_earlier_file(dest / name, earlier_bytes(name));
    if (!c.read_only.empty())
        ASSERT_TRUE(SetFileAttributesW((dest / c.read_only).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::vector<std::string> before = state_of(root);
    scratch_folder outside;
    write_file(outside / "a.zip", build_zip(c.entries));
    const fs::path held = fs::path(dest / c.held).make_preferred();

    std::optional<holder_run> holder;
    if (!c.held.empty()) {
        holder.emplace(held, c.hold_ms);
        ASSERT_TRUE(holder->started());
        if (c.held_before_run)
            ASSERT_TRUE(holder->hold_began(holder_grace_ms)) << "the holder never held " << c.held;
    }
    const tool_run run = run_tool(outside / "a.zip", dest.wstring(), outside.path());

    ASSERT_TRUE(run.finished);
    if (holder)
        EXPECT_TRUE(holder->hold_began()) << "the holder never held " << c.held << " while the tool ran";
    EXPECT_EQ(run.exit_code, c.exit_code);
    const std::vector<std::wstring> lines = lines_after_opening(run);
    EXPECT_EQ(besides_waits(lines), c.lines);
    expect_waits(lines, c.waits, held, dest);
    if (c.exit_code == 0)
        expect_archive_tree(dest, c.entries);
    else
        EXPECT_EQ(state_of(root), before);
    if (holder && holder->hold_began()) {
        const std::optional<DWORD> holder_exit = holder->finish();
        ASSERT_TRUE(holder_exit.has_value()) << "the holder did not end by itself";
        EXPECT_EQ(*holder_exit, 0u);
    }
    remove_tree(root);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldFile, ::testing::ValuesIn(hold_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zemra::test
