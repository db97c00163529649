// Faults of the machine met during a run, through the real executable, and
// the reason record after each failure line: a disk too small for the
// payload, refused before anything is made, or filled partway, a
// destination file that cannot be opened for writing, a folder
// that cannot be made, a run log that cannot be written, a run log that a
// viewer follows, and several runs appending to one run log at the same
// moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <map>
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

// The run's records after its six opening lines; the opening lines must be
// the six a run on archive and destination writes.
std::vector<std::wstring> lines_after_opening(const tool_run& run, const fs::path& archive,
                                              const std::wstring& destination)
{
    if (run.log_lines.size() < 6)
        return {L"(fewer than six lines)"};
    EXPECT_EQ(run.log_lines[0], std::wstring(41, L'='));
    EXPECT_EQ(run.log_lines[2], L"Debug: The paras are " + archive.wstring() + L", " + destination);
    const std::vector<std::wstring> start(run.log_lines.begin() + 3, run.log_lines.begin() + 6);
    EXPECT_EQ(start, start_lines(archive.wstring(), destination));
    return {run.log_lines.begin() + 6, run.log_lines.end()};
}

// Opens path the way another process holding it would: no sharing at all.
unique_file hold_without_sharing(const fs::path& path, DWORD disposition)
{
    return unique_file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The reason record of the entry name whose data, data, were declared with
// a CRC-32 of 0.
std::wstring crc_reason_record(const std::string& name, const std::string& data)
{
    wchar_t found[16];
    std::swprintf(found, 16, L"0x%08x", static_cast<unsigned>(crc32_of(data)));
    return reason_record(std::wstring(name.begin(), name.end()), L"CRC-32 0x00000000 expected, " + std::wstring(found) + L" found");
}

std::string utf16_records(const std::vector<std::wstring>& records)
{
    std::wstring text;
    for (const auto& record : records)
        text += record + L"\r\n";
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The bytes free to this caller on the volume of folder.
ULONGLONG free_bytes_at(const fs::path& folder)
{
    ULARGE_INTEGER free_to_caller{};
    EXPECT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &free_to_caller, nullptr, nullptr));
    return free_to_caller.QuadPart;
}

// The bytes an archive of entries declares.
std::uint64_t payload_bytes(const std::vector<zip_entry>& entries)
{
    std::uint64_t total = 0;
    for (const zip_entry& entry : entries)
        total += entry.data.size();
    return total;
}

enum class disk_outcome { refused, fills, fits };

// A disk of 2 MiB holding an earlier version, and a payload for it. One
// larger than the room free is refused before anything is made: the one
// line that gives both figures, its reason, and the tree as it was. One
// whose sizes fit but whose files do not (each takes a page of the disk at
// least, which no size declares) fills the disk partway: every write that
// does not fit fails for want of space, the run goes on and ends 1603, and
// then takes back all it wrote. Either way the disk holds what it held
// before, and its space is free again. One that fits is extracted.
TEST(MachineFaults, SmallDiskTakesWhatFitsAndIsLeftAsItWasOtherwise)
{
    const fs::path disk = windows_path_of(SMALL_DISK_FOLDER);
    if (!fs::exists(disk / ".mounted"))
        GTEST_SKIP() << "no small disk: mounting a tmpfs needs root";
    std::vector<zip_entry> many_small = {{.name = "lib/before.txt", .data = "version 2 before"}};
    for (int index = 0; index < 700; ++index)
        many_small.push_back({.name = "many/file" + std::to_string(index) + ".txt", .data = std::string(100, 'm')});
    const struct {
        const char* what;
        const char* destination; // beneath the disk
        std::vector<zip_entry> entries;
        disk_outcome outcome;
    } cases[] = {
        {"larger than the room free, into the earlier version",
         "app",
         {{.name = "lib/before.txt", .data = "version 2 before"},
          {.name = "new/big.bin", .data = pseudo_random_bytes(3 << 20, 7), .method = 0},
          {.name = "after.txt", .data = "version 2 after"}},
         disk_outcome::refused},
        {"larger than the room free, into a folder still to be made",
         "app/new/deeper",
         {{.name = "big.bin", .data = pseudo_random_bytes(3 << 20, 7), .method = 0}},
         disk_outcome::refused},
        {"sizes that fit in files that do not", "app", many_small, disk_outcome::fills},
        {"a payload that fits", "app",
         {{.name = "lib/before.txt", .data = "version 2 before"}, {.name = "new/big.bin", .data = std::string(900000, 'b')}},
         disk_outcome::fits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path app = disk / "app";
        remove_tree(app);
        fs::create_directories(app / "lib");
        write_file(app / "lib" / "before.txt", "version 1 before");
        write_file(app / "after.txt", "version 1 after");
        write_file(app / "user.txt", "the user's own");
        const fs::path dest = disk / c.destination;
        const std::vector<std::string> before = state_of(disk);
        const ULONGLONG free_before = free_bytes_at(disk);
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        write_file(archive, build_zip(c.entries));

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished);
        const std::vector<std::wstring> lines = lines_after_opening(run, archive, dest.wstring());
        if (c.outcome == disk_outcome::fits) {
            EXPECT_EQ(run.exit_code, 0u);
            EXPECT_EQ(lines, std::vector<std::wstring>{});
            for (const zip_entry& entry : c.entries)
                EXPECT_TRUE(read_file(dest / entry.name) == entry.data) << entry.name;
            remove_tree(app);
            continue;
        }
        EXPECT_EQ(run.exit_code, install_failure);
        if (c.outcome == disk_outcome::refused) {
            EXPECT_EQ(lines, (std::vector<std::wstring>{
                                 L"Error: Not enough room on the destination's drive: " +
                                     std::to_wstring(payload_bytes(c.entries)) + L" bytes needed, " +
                                     std::to_wstring(free_before) + L" free ",
                                 reason_record(archive.wstring(), windows_reason(ERROR_DISK_FULL))}));
        } else {
            ASSERT_FALSE(lines.empty());
            ASSERT_EQ(lines.size() % 2, 0u);
            for (std::size_t i = 0; i < lines.size(); i += 2) {
                EXPECT_EQ(lines[i], write_failed);
                EXPECT_TRUE(lines[i + 1].starts_with(L"Info: many/file") &&
                            lines[i + 1].ends_with(L".txt: " + windows_reason(ERROR_DISK_FULL)))
                    << testing::PrintToString(lines[i + 1]);
            }
        }
        EXPECT_EQ(state_of(disk), before);
        EXPECT_EQ(free_bytes_at(disk), free_before);
        remove_tree(app);
    }
}

// A destination file that cannot be replaced stops the run: later entries
// are not written, the files of earlier ones are taken back, and the
// blocked file keeps its content.
class BlockedDestinationFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_file(archive_, build_zip({{.name = "first.txt", .data = "first"},
                                        {.name = "blocked.txt", .data = "new content"},
                                        {.name = "later/", .data = ""},
                                        {.name = "later.txt", .data = "later"}}));
        fs::create_directory(dest_);
        write_file(blocked_, "old content");
    }

    // waited: the run waits for the file (held by another program) before
    // it gives up, and says so first; reason: the reason record's reason.
    void expect_run_stopped_at_blocked_file(bool waited, const std::wstring& reason)
    {
        const tool_run run = run_tool(archive_, dest_.wstring(), scratch_.path());
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, install_failure);
        std::vector<std::wstring> lines = lines_after_opening(run, archive_, dest_.wstring());
        if (waited) {
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(lines.front().starts_with(L"Info: Waited ") &&
                        lines.front().ends_with(L" ms for " + blocked_.wstring() + L", which another program held "))
                << lines.front();
            lines.erase(lines.begin());
        }
        EXPECT_EQ(lines, (std::vector<std::wstring>{create_file_failed, reason_record(L"blocked.txt", reason)}));
        EXPECT_EQ(tree_of(dest_), std::vector<std::string>{"blocked.txt"}) << "first.txt taken back";
    }

    void expect_blocked_file_untouched()
    {
        SetFileAttributesW(blocked_.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(read_file(blocked_), "old content");
    }

    scratch_folder scratch_;
    fs::path archive_ = scratch_ / "a.zip";
    fs::path dest_ = scratch_ / "dest";
    fs::path blocked_ = dest_ / "blocked.txt";
};

TEST_F(BlockedDestinationFile, HeldOpenWithoutSharing)
{
    {
        const unique_file held = hold_without_sharing(blocked_, OPEN_EXISTING);
        ASSERT_TRUE(held);
        // held past the longest wait
        expect_run_stopped_at_blocked_file(true, windows_reason(ERROR_SHARING_VIOLATION));
    }
    expect_blocked_file_untouched();
}

TEST_F(BlockedDestinationFile, ReadOnly)
{
    ASSERT_TRUE(SetFileAttributesW(blocked_.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine keeps the read-only attribute as the Unix write permission, which
    // a process run as root passes by: there the file opens for writing.
    if (unique_file(CreateFileW(blocked_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)))
        GTEST_SKIP() << "read-only files open for writing here (Wine run as root)";
    expect_run_stopped_at_blocked_file(false, L"the file there is read-only, and a read-only file is not replaced");
    expect_blocked_file_untouched();
}

// A file named "blocker" stands where a folder is needed: Windows finds no
// path through it, and the reason says so, naming the entry.
TEST(MachineFaults, FolderThatCannotBeMadeStopsTheRun)
{
    const struct {
        const char* entry;
        std::wstring line; // after the destination folder
    } cases[] = {
        {"blocker/sub/", L"Error: Failed to create directory: %\\blocker\\sub\\ "},
        {"blocker/sub/x.txt", L"Error: Failed to create parent directory: %\\blocker\\sub "},
        // The parent's path names the file: it is found, so no folder is
        // made, and the file cannot be created beneath it.
        {"blocker/x.txt", create_file_failed},
    };
    for (const auto& c : cases) {
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        const fs::path dest = scratch / "dest";
        write_file(archive, build_zip({{.name = "first.txt", .data = "first"},
                                       {.name = c.entry, .data = std::string(c.entry).ends_with('/') ? "" : "x"},
                                       {.name = "later.txt", .data = "later"}}));
        fs::create_directory(dest);
        write_file(dest / "blocker", "a file");

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        const std::wstring line = with_path(c.line, dest.wstring());
        const std::wstring reason = reason_record(std::wstring(c.entry, c.entry + std::strlen(c.entry)),
                                                  windows_reason(ERROR_PATH_NOT_FOUND));
        ASSERT_TRUE(run.finished) << c.entry;
        EXPECT_EQ(run.exit_code, install_failure) << c.entry;
        EXPECT_EQ(lines_after_opening(run, archive, dest.wstring()), (std::vector<std::wstring>{line, reason}))
            << c.entry;
        EXPECT_EQ(tree_of(dest), std::vector<std::string>{"blocker"}) << c.entry << ": first.txt taken back";
        EXPECT_EQ(read_file(dest / "blocker"), "a file") << c.entry;
    }
}

// The destination folder itself cannot be made when a file stands where one
// of its parents should be.
TEST(MachineFaults, DestinationFolderThatCannotBeMadeStopsTheRun)
{
    const struct {
        const char* entry;
        std::wstring line; // after the destination folder
    } cases[] = {
        {"a.txt", L"Error: Failed to create parent directory: % "},
        {"sub/", L"Error: Failed to create directory: %\\sub\\ "},
    };
    for (const auto& c : cases) {
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        const fs::path dest = scratch / "blocker" / "dest";
        write_file(archive, build_zip({{.name = c.entry, .data = ""}, {.name = "later.txt", .data = "later"}}));
        write_file(scratch / "blocker", "a file");

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        const std::wstring line = with_path(c.line, dest.wstring());
        const std::wstring reason = reason_record(std::wstring(c.entry, c.entry + std::strlen(c.entry)),
                                                  windows_reason(ERROR_PATH_NOT_FOUND));
        ASSERT_TRUE(run.finished) << c.entry;
        EXPECT_EQ(run.exit_code, install_failure) << c.entry;
        EXPECT_EQ(lines_after_opening(run, archive, dest.wstring()), (std::vector<std::wstring>{line, reason}))
            << c.entry;
        EXPECT_EQ(read_file(scratch / "blocker"), "a file") << c.entry;
    }
}

// A run log that cannot be written loses its lines and changes nothing
// else: the same exit code, the same files.
TEST(MachineFaults, RunLogThatCannotBeWrittenLeavesTheOutcomeAlone)
{
    const struct {
        const char* what;
        std::vector<zip_entry> entries;
        DWORD exit_code;
        std::vector<std::string> tree;
    } archives[] = {
        {"clean run", {{.name = "a/b.txt", .data = "b"}, {.name = "c.txt", .data = "c"}}, 0, {"a/", "a/b.txt", "c.txt"}},
        {"data failure",
         {{.name = "bad.txt", .data = "bad", .crc = 1}, {.name = "c.txt", .data = "c"}},
         install_failure,
         {}},
        {"stopped run", {{.name = "../out.txt", .data = "x"}, {.name = "c.txt", .data = "c"}}, install_failure, {}},
    };
    enum class log_fault { folder_missing, held_by_another_process, disk_full };
    for (const auto& a : archives) {
        for (const log_fault fault : {log_fault::folder_missing, log_fault::held_by_another_process,
                                      log_fault::disk_full}) {
            const std::string what = std::string(a.what) + ", log fault " + std::to_string(static_cast<int>(fault));
            scratch_folder scratch;
            const fs::path archive = scratch / "a.zip";
            const fs::path dest = scratch / "dest";
            write_file(archive, build_zip(a.entries));
            const std::string earlier = utf16_records({L"an earlier run's line"});
            fs::path temp = scratch / "missing" / "temp";
            unique_file held;
            if (fault == log_fault::held_by_another_process) {
                temp = scratch / "temp";
                fs::create_directory(temp);
                write_file(temp / "ZemraUnzip.log", earlier);
                held = hold_without_sharing(temp / "ZemraUnzip.log", OPEN_EXISTING);
                ASSERT_TRUE(held);
            } else if (fault == log_fault::disk_full) {
                // There ZemraUnzip.log is a link to /dev/full.
                temp = windows_path_of(FULL_DISK_FOLDER) / "log";
            }

            // Run directly: the harness would read the log while it is held.
            const std::wstring line = L"\"" + tool_path().wstring() + L"\" \"" + archive.wstring() + L"\" \"" +
                                      dest.wstring() + L"\"";
            const auto run = runner::run_process(tool_path().wstring(), line, temp.wstring(), 120000);
            held.reset();

            ASSERT_TRUE(run.finished) << what;
            EXPECT_EQ(run.exit_code, a.exit_code) << what;
            EXPECT_EQ(fs::exists(dest) ? tree_of(dest) : std::vector<std::string>{}, a.tree) << what;
            if (fault == log_fault::held_by_another_process)
                EXPECT_EQ(read_file(temp / "ZemraUnzip.log"), earlier) << what;
            if (fault == log_fault::folder_missing)
                EXPECT_FALSE(fs::exists(scratch / "missing")) << what;
        }
    }
}

// Records are appended after the last byte as found, even when an earlier
// writer left the file at an odd length.
TEST(MachineFaults, RunLogOfOddLengthKeepsItsBytes)
{
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    const fs::path dest = scratch / "dest";
    write_file(archive, build_zip({{.name = "a.txt", .data = "a"}}));
    const std::string earlier = "\x01\x02\x03\x04\x05";
    write_file(scratch / "ZemraUnzip.log", earlier);

    const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_GT(run.log_bytes.size(), earlier.size());
    EXPECT_EQ(run.log_bytes.substr(0, earlier.size()), earlier);
    const std::vector<std::wstring> records = log_records(run.log_bytes.substr(earlier.size()));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[2], L"Debug: The paras are " + archive.wstring() + L", " + dest.wstring());
    EXPECT_EQ(std::vector<std::wstring>(records.begin() + 3, records.end()),
              start_lines(archive.wstring(), dest.wstring()));
}

// Several runs started at the same moment append to one run log. A run
// that meets the file held by another waits its turn, so every record of
// every run is there, whole (one of the lines some run wrote, never two
// mixed or one written over another) and in its run's order.
TEST(MachineFaults, ConcurrentRunsKeepEveryRecordInOrder)
{
    constexpr int rounds = 8;
    constexpr int runs_per_round = 4;
    constexpr int bad_entries = 24; // each logs a line and a reason of its own
    scratch_folder scratch;
    std::vector<zip_entry> entries;
    for (int i = 0; i < bad_entries; ++i)
        entries.push_back({.name = "bad" + std::to_string(i) + ".txt", .data = "data", .crc = 0});
    entries.push_back({.name = "blocked/sub/", .data = ""});
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip(entries));

    // The runs add to a log that holds an earlier run's line.
    write_file(scratch / "ZemraUnzip.log", utf16_records({L"an earlier run's line"}));
    // Each run's own records, in the order it writes them: its arguments,
    // its folder, and (a file stands where the last entry's folder goes
    // beneath) a closing line with a path of its own.
    std::vector<std::vector<std::wstring>> own_records;
    for (int round = 0; round < rounds; ++round) {
        std::vector<suspended_run> started;
        for (int i = 0; i < runs_per_round; ++i) {
            const fs::path dest = scratch / ("dest" + std::to_string(own_records.size()));
            fs::create_directory(dest);
            write_file(dest / "blocked", "");
            own_records.push_back({L"Debug: The paras are " + archive.wstring() + L", " + dest.wstring(),
                                   L"Info: original folder is: " + dest.wstring() + L" ",
                                   L"Error: Failed to create directory: " + dest.wstring() + L"\\blocked\\sub\\ "});
            started.push_back(start_suspended_tool(L"\"" + archive.wstring() + L"\" \"" + dest.wstring() + L"\"",
                                                   scratch.path()));
            ASSERT_TRUE(started.back().process);
        }
        for (const auto& run : started)
            ResumeThread(run.thread.get());
        for (const auto& run : started) {
            ASSERT_EQ(WaitForSingleObject(run.process.get(), 120000), WAIT_OBJECT_0);
            DWORD exit_code = 0;
            GetExitCodeProcess(run.process.get(), &exit_code);
            EXPECT_EQ(exit_code, install_failure);
        }
    }
    const size_t runs = own_records.size();

    const std::string bytes = read_file(scratch / "ZemraUnzip.log");
    ASSERT_EQ(bytes.size() % 2, 0u);
    const std::vector<std::wstring> records = log_records(bytes);
    ASSERT_EQ(utf16_records(records), bytes) << "the file ends inside a record";
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), L"an earlier run's line");
    const size_t written_by_all = runs * (6 + 2 * bad_entries + 2);
    std::printf("%zu concurrent runs: %zu of their %zu records in the log\n", runs, records.size() - 1,
                written_by_all);

    // The lines every run writes alike, counted; each run's own, placed.
    const std::wregex stamp_line(L"Info: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d  Starting Unzip");
    std::map<std::wstring, size_t> shared_counts;
    std::map<std::wstring, size_t> position_of_own;
    for (size_t i = 1; i < records.size(); ++i) {
        const std::wstring& record = records[i];
        if (std::regex_match(record, stamp_line))
            ++shared_counts[L"(start time)"];
        else if (record.starts_with(L"Debug: ") || record.starts_with(L"Info: original folder") ||
                 record.starts_with(L"Error: Failed to create directory: "))
            EXPECT_TRUE(position_of_own.emplace(record, i).second) << "twice: " << testing::PrintToString(record);
        else
            ++shared_counts[record];
    }
    std::map<std::wstring, size_t> expected_shared = {
        {std::wstring(41, L'='), runs},
        {L"(start time)", runs},
        {L"Info: Start to unzip zip file", runs},
        {L"Info: original zip file is: " + archive.wstring() + L" ", runs},
        {read_failed, runs * bad_entries},
        {reason_record(L"blocked/sub/", windows_reason(ERROR_PATH_NOT_FOUND)), runs},
    };
    for (int i = 0; i < bad_entries; ++i)
        expected_shared[crc_reason_record("bad" + std::to_string(i) + ".txt", "data")] = runs;
    EXPECT_EQ(shared_counts, expected_shared);
    for (const auto& own : own_records) {
        size_t previous = 0;
        for (const auto& record : own) {
            const auto found = position_of_own.find(record);
            ASSERT_NE(found, position_of_own.end()) << "missing: " << testing::PrintToString(record);
            EXPECT_GT(found->second, previous) << "out of its run's order: " << testing::PrintToString(record);
            previous = found->second;
        }
    }
    EXPECT_EQ(position_of_own.size(), runs * 3) << "a record of no run";
    // Each failure line is followed at once by a reason record, never by
    // another run's record: the two are one append.
    std::set<std::wstring> reasons = {reason_record(L"blocked/sub/", windows_reason(ERROR_PATH_NOT_FOUND))};
    for (int i = 0; i < bad_entries; ++i)
        reasons.insert(crc_reason_record("bad" + std::to_string(i) + ".txt", "data"));
    for (size_t i = 1; i < records.size(); ++i) {
        if (!records[i].starts_with(L"Error: "))
            continue;
        ASSERT_LT(i + 1, records.size()) << "the last record is a failure line";
        EXPECT_TRUE(reasons.contains(records[i + 1]))
            << testing::PrintToString(records[i]) << " followed by " << testing::PrintToString(records[i + 1]);
    }
}

// How long a record waits for a held log, in seconds: the tool's bound.
constexpr double held_log_wait = 0.5;

// An archive of bad_entries entries whose data fail their check (each logs a
// line and a reason record of its own), and one good entry after them.
std::string archive_of_data_failures(int bad_entries)
{
    std::vector<zip_entry> entries;
    for (int i = 0; i < bad_entries; ++i)
        entries.push_back({.name = "bad" + std::to_string(i) + ".txt", .data = "data", .crc = 0});
    entries.push_back({.name = "c.txt", .data = "c"});
    return build_zip(entries);
}

// Runs the tool on archive and destination with its run log in temp_folder,
// without reading the log afterwards (another opener may hold it), and
// times the whole run, the process's start included.
struct timed_run {
    runner::process_result result;
    double seconds = 0;
};

timed_run run_tool_timed(const fs::path& archive, const fs::path& dest, const fs::path& temp_folder)
{
    const std::wstring line = L"\"" + tool_path().wstring() + L"\" \"" + archive.wstring() + L"\" \"" +
                              dest.wstring() + L"\"";
    const auto began = std::chrono::steady_clock::now();
    timed_run run;
    run.result = runner::run_process(tool_path().wstring(), line, temp_folder.wstring(), 120000);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    return run;
}

// Opens path for reading only, as a log viewer does, sharing what share says.
unique_file open_for_reading(const fs::path& path, DWORD share)
{
    return unique_file(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Every byte of file from its start, read through the given handle.
std::string read_whole(const unique_file& file)
{
    std::string bytes;
    if (SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) != 0)
        return bytes;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    return bytes;
}

// A viewer that follows the log, reading it and sharing reading and writing,
// keeps it open through a run: every record of the run reaches the file,
// whole and in order, and the viewer sees it there through its own handle.
// The viewer never lets go, so a record that had to wait for it would have
// waited in vain and been dropped; each one there went in at its first try.
TEST(MachineFaults, LogFollowedByAViewerGetsEveryRecordWithoutWaiting)
{
    constexpr int bad_entries = 5;
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    const fs::path dest = scratch / "dest";
    write_file(archive, archive_of_data_failures(bad_entries));
    const std::string earlier = utf16_records({L"an earlier run's line"});
    write_file(scratch / "ZemraUnzip.log", earlier);
    const unique_file viewer = open_for_reading(scratch / "ZemraUnzip.log", FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(viewer);

    const timed_run run = run_tool_timed(archive, dest, scratch.path());
    const std::string seen = read_whole(viewer);

    ASSERT_TRUE(run.result.finished);
    EXPECT_EQ(run.result.exit_code, install_failure);
    EXPECT_FALSE(fs::exists(dest)) << "the failed run takes back the folder it made";
    ASSERT_EQ(seen.substr(0, earlier.size()), earlier);
    tool_run as_seen;
    as_seen.log_bytes = seen.substr(earlier.size());
    as_seen.log_lines = log_records(as_seen.log_bytes);
    EXPECT_EQ(utf16_records(as_seen.log_lines), as_seen.log_bytes) << "the file ends inside a record";
    std::vector<std::wstring> expected;
    for (int i = 0; i < bad_entries; ++i) {
        expected.push_back(read_failed);
        expected.push_back(crc_reason_record("bad" + std::to_string(i) + ".txt", "data"));
    }
    EXPECT_EQ(lines_after_opening(as_seen, archive, dest.wstring()), expected);
    std::printf("run beside a viewer sharing writing: %zu records seen, %.2f s\n", as_seen.log_lines.size(),
                run.seconds);
    // A run without waits ends in well under the 2 s on a loaded
    // machine; one waiting for each of its 16 records takes 8 s or more.
    EXPECT_LT(run.seconds, 2.0) << "a record waited";
}

// A log that another opener holds through the whole run, either written to
// (no sharing) or read by a viewer that shares only reading: the records
// cannot be written and are dropped, the file keeps its bytes, and the run
// ends as it would have. The first record waits for the log in vain; the
// run's later records try it once each, so the run costs that one wait and
// not one for each of its 86 records (43 s).
TEST(MachineFaults, LogHeldThroughTheRunCostsItOneWait)
{
    constexpr int bad_entries = 40;
    const struct {
        const char* holder;
        DWORD access;
        DWORD share;
    } holders[] = {
        {"writer sharing nothing", GENERIC_READ | GENERIC_WRITE, 0},
        {"viewer sharing reading only", GENERIC_READ, FILE_SHARE_READ},
    };
    for (const auto& h : holders) {
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        const fs::path dest = scratch / "dest";
        write_file(archive, archive_of_data_failures(bad_entries));
        const std::string earlier = utf16_records({L"an earlier run's line"});
        write_file(scratch / "ZemraUnzip.log", earlier);
        unique_file held(CreateFileW((scratch / "ZemraUnzip.log").c_str(), h.access, h.share, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held) << h.holder;

        const timed_run run = run_tool_timed(archive, dest, scratch.path());
        held.reset();

        ASSERT_TRUE(run.result.finished) << h.holder;
        EXPECT_EQ(run.result.exit_code, install_failure) << h.holder;
        EXPECT_FALSE(fs::exists(dest)) << h.holder << ": the failed run takes back the folder it made";
        EXPECT_EQ(read_file(scratch / "ZemraUnzip.log"), earlier) << h.holder;
        std::printf("log held by a %s through a run of %d data failures: %.2f s\n", h.holder, bad_entries,
                    run.seconds);
        EXPECT_GE(run.seconds, held_log_wait * 0.9) << h.holder << ": the first record waited";
        // The run's own work takes well under 2 s, even on a loaded machine.
        EXPECT_LT(run.seconds, 2.0 + held_log_wait) << h.holder << ": more than one record waited";
    }
}

} // namespace
} // namespace zemra::test
