// What a run cut off part-way left is put right by the next run into the
// folder, before its first entry: a killed update's earlier files go back
// under their names, and the next run then writes its archive or, failing,
// leaves the earlier version exactly as it was; a finished run's copies
// (its list ends with the commit mark) are removed. A planted set-aside
// folder moves nothing its rules refuse: a path outside the destination, a
// ".." path, a device name, a link on the way, a folder that is a link;
// each skipped line has its record. What cannot be put back ends the run
// before anything else changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <windows.h>

#include "expected_lines.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

const std::regex set_aside_folder_name(R"(\.~zemra-[0-9a-f]{16}/)");

const std::wstring list_heading = L"Each line: a copy in this folder, a tab, the file it was.";
const std::wstring commit_mark = L"Committed: every new file is on the disk; these copies may be removed.";

// A set-aside list as the tool writes one: UTF-16LE with a byte-order
// mark, its heading, then lines, each ended by CR LF.
std::string list_bytes(const std::vector<std::wstring>& lines)
{
    std::wstring text = L"\ufeff" + list_heading + L"\r\n";
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Writes bytes to path, with the folders above it.
void write_planted(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
}

// The records of the run log in temp_folder.
std::vector<std::wstring> records_in(const fs::path& temp_folder)
{
    return log_records(read_file(temp_folder / "ZemraUnzip.log"));
}

std::size_t count_of(const std::vector<std::wstring>& records, const std::wstring& record)
{
    return static_cast<std::size_t>(std::count(records.begin(), records.end(), record));
}

// The set-aside folders in dest, by name.
std::vector<std::string> set_aside_folders(const fs::path& dest)
{
    std::vector<std::string> found;
    for (const std::string& item : tree_of(dest))
        if (std::regex_match(item, set_aside_folder_name))
            found.push_back(item.substr(0, item.size() - 1));
    return found;
}

// The state lines of the files only: a folder's last-write time moves when
// a name in it is made or removed, and a run cut off part-way cannot take
// that back.
std::vector<std::string> files_state(const fs::path& root)
{
    std::vector<std::string> files;
    for (const std::string& line : state_of(root))
        if (line.find("/ attributes ") == std::string::npos)
            files.push_back(line);
    return files;
}

std::optional<ULONGLONG> size_at(const fs::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// An installed version of many files, every one replaced by the archive,
// a long one after a quarter of them. The tool is killed the moment the
// long file changes, most likely half written, with the earlier files
// before it set aside.
struct killed_update {
    scratch_folder scratch;
    fs::path dest = scratch / "root" / "app";
    fs::path outside = scratch / "outside";
    std::vector<zip_entry> entries;
    bool killed = false;

    killed_update()
    {
        constexpr int file_count = 300;
        for (int index = 0; index < file_count; ++index) {
            const std::string name = "part" + std::to_string(index % 12) + "/file" + std::to_string(index) + ".bin";
            write_earlier_file(dest / name, pseudo_random_bytes(2000, index));
            entries.push_back({.name = name, .data = pseudo_random_bytes(3000, index + file_count)});
            if (index + 1 == file_count / 4) {
                write_earlier_file(dest / "big.bin", pseudo_random_bytes(100, 1));
                entries.push_back({.name = "big.bin", .data = pseudo_random_bytes(16 << 20, 2), .method = 0});
            }
        }
        write_earlier_file(dest / "settings.ini", "the user's settings");
        fs::create_directories(outside);
        write_file(outside / "a.zip", build_zip(entries));
    }

    // Runs the tool and kills it as big.bin changes.
    void run_and_kill()
    {
        constexpr DWORD stopped_code = 9; // the tool ends 0 or 1603 by itself
        const std::optional<ULONGLONG> earlier_size = size_at(dest / "big.bin");
        const suspended_run run = start_suspended_tool(
            quote_argument((outside / "a.zip").wstring()) + L" " + quote_argument(dest.wstring()), outside);
        ASSERT_TRUE(run.process);
        ResumeThread(run.thread.get());
        const ULONGLONG give_up = GetTickCount64() + 120000;
        while (WaitForSingleObject(run.process.get(), 0) == WAIT_TIMEOUT) {
            if (size_at(dest / "big.bin") != earlier_size || GetTickCount64() > give_up) {
                TerminateProcess(run.process.get(), stopped_code);
                break;
            }
        }
        ASSERT_EQ(WaitForSingleObject(run.process.get(), 120000), WAIT_OBJECT_0);
        DWORD exit_code = 0;
        ASSERT_TRUE(GetExitCodeProcess(run.process.get(), &exit_code));
        killed = exit_code == stopped_code;
        fs::remove(outside / "ZemraUnzip.log");
    }
};

TEST(KilledRun, IsPutRightByTheNextRun)
{
    for (const bool next_fails : {false, true}) {
        SCOPED_TRACE(next_fails ? "then a failing archive" : "then the same archive");
        killed_update update;
        const std::vector<std::string> before = files_state(update.dest);
        update.run_and_kill();
        if (!update.killed) {
            std::printf("the run ended before the kill: nothing to put right\n");
            continue;
        }
        const std::vector<std::string> folders = set_aside_folders(update.dest);
        ASSERT_EQ(folders.size(), 1u) << "the killed run's set-aside folder";
        const std::size_t copies = tree_of(update.dest / folders.front()).size();
        ASSERT_GT(copies, 2u) << "copies set aside before the kill";

        std::vector<zip_entry> entries = update.entries;
        if (next_fails)
            entries.back().crc = 0x12345678;
        write_file(update.outside / "a.zip", build_zip(entries));
        const tool_run rerun = run_tool(update.outside / "a.zip", update.dest.wstring(), update.outside);
        ASSERT_TRUE(rerun.finished);
        EXPECT_EQ(rerun.exit_code, next_fails ? install_failure : 0u);
        EXPECT_EQ(set_aside_folders(update.dest), std::vector<std::string>{}) << "no set-aside folder left";

        const std::vector<std::wstring> records = records_in(update.outside);
        std::size_t put_back_records = 0;
        const std::wstring folder_shown = (update.dest / folders.front()).wstring();
        const std::wregex put_back(L"Info: Put back (\\d+) earlier files from (.*), left by a run cut off part-way ");
        for (const std::wstring& record : records) {
            std::wsmatch parts;
            if (std::regex_match(record, parts, put_back)) {
                ++put_back_records;
                EXPECT_EQ(parts[2].str(), folder_shown);
                // The copies less the list and the GROUP folders.
                const std::size_t groups = std::stoul(parts[1].str()) / 32 + 1;
                EXPECT_EQ(std::stoul(parts[1].str()) + groups + 1, copies);
            }
        }
        EXPECT_EQ(put_back_records, 1u);

        if (next_fails) {
            EXPECT_EQ(files_state(update.dest), before) << "the earlier version exactly as it was";
            continue;
        }
        std::map<std::string, std::string> expected{{"settings.ini", "the user's settings"}};
        for (const zip_entry& entry : update.entries)
            expected[entry.name] = entry.data;
        std::map<std::string, std::string> found;
        for (const std::string& item : tree_of(update.dest))
            if (!item.ends_with('/'))
                found[item] = read_file(update.dest / item);
        EXPECT_TRUE(found == expected) << "the tree exactly the new version";
    }
}

TEST(FinishedRun, ItsCopiesAreRemoved)
{
    scratch_folder scratch;
    const fs::path dest = scratch / "app";
    write_earlier_file(dest / "a.txt", "version 2 of a");
    write_earlier_file(dest / "lib" / "b.txt", "version 2 of b");
    const fs::path folder = dest / ".~zemra-00112233445566ff";
    write_planted(folder / "0" / "0", "version 1 of a");
    write_planted(folder / "0" / "1", "version 1 of b");
    write_planted(folder / "set-aside.txt", list_bytes({L"0\\0\t" + (dest / "a.txt").wstring(),
                                                     L"0\\1\t" + (dest / "lib" / "b.txt").wstring(), commit_mark}));
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    write_file(outside / "a.zip", build_zip({{.name = "new.txt", .data = "new"}}));
    const tool_run run = run_tool(outside / "a.zip", dest.wstring(), outside);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(tree_of(dest), (std::vector<std::string>{"a.txt", "lib/", "lib/b.txt", "new.txt"}));
    EXPECT_EQ(read_file(dest / "a.txt"), "version 2 of a");
    EXPECT_EQ(read_file(dest / "lib" / "b.txt"), "version 2 of b");
    EXPECT_EQ(count_of(records_in(outside), L"Info: Removed 2 earlier copies from " + folder.wstring() +
                                                L", left by a run that had finished "),
              1u);
}

// The planted folders live beside links made on the Linux side: dest holds
// linkdir, a link to outside, and a link under a set-aside folder's name
// to outside/aside.
TEST(PlantedList, MovesNothingItsRulesRefuse)
{
    const fs::path planted = windows_path_of(LINKS_FOLDER) / "planted";
    const fs::path dest = planted / "dest";
    const fs::path outside = planted / "outside";
    const fs::path folder = dest / ".~zemra-0123456789abcdef";
    const fs::path temp = planted / "temp";
    for (const fs::path& left : {folder, dest / "good.txt", dest / "new.txt", temp, outside / "aside" / "0"})
        remove_tree(left);
    fs::remove(outside / "aside" / "set-aside.txt");
    fs::create_directories(temp);

    const std::wstring in_dest = dest.wstring() + L"\\";
    const std::vector<std::pair<std::wstring, std::wstring>> lines = {
        {L"0\\0\t" + (outside / "victim.txt").wstring(), L"it does not lie beneath the destination folder"},
        {L"0\\1\t" + in_dest + L"..\\outside\\victim.txt",
         L"its \"..\" components lead out of the destination folder"},
        {L"0\\2\t" + in_dest + L"NUL", L"\"NUL\" is a device name that Windows reserves"},
        {L"0\\3\t" + in_dest + L"linkdir\\victim.txt",
         (dest / "linkdir").wstring() + L" is a link (a reparse point), and the run writes through no link it did "
                                        L"not make"},
        {L"0\\4\t" + in_dest + L"sub\\..\\good.txt",
         L"Windows would not take its path as it stands (an empty, \".\" or \"..\" component, or trailing dots)"},
        {L"a line the tool never writes", L"not a copy of this folder, a tab and a full path"},
        {L"0\\6\t" + in_dest + L"good.txt:stream", L"\"good.txt:stream\" holds \":\" (U+003A), which Windows "
                                                   L"refuses in a name"},
        {L"0\\5\t" + in_dest + L"good.txt", L""}, // the one line that is put back
    };
    std::vector<std::wstring> list;
    for (const auto& [line, reason] : lines)
        list.push_back(line);
    for (int copy = 0; copy <= 6; ++copy)
        write_planted(folder / "0" / std::to_string(copy), "planted copy " + std::to_string(copy));
    write_planted(folder / "set-aside.txt", list_bytes(list));
    write_file(dest / "good.txt", "half written");
    // Behind the link that bears a set-aside folder's name.
    write_planted(outside / "aside" / "0" / "0", "planted copy behind a link");
    write_planted(outside / "aside" / "set-aside.txt", list_bytes({L"0\\0\t" + in_dest + L"behind.txt"}));
    const std::vector<std::string> outside_before = state_of(outside);

    write_file(temp / "a.zip", build_zip({{.name = "new.txt", .data = "new"}}));
    const tool_run run = run_tool(temp / "a.zip", dest.wstring(), temp);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(state_of(outside), outside_before) << "nothing outside the destination is touched";
    EXPECT_EQ(read_file(dest / "good.txt"), "planted copy 5");
    EXPECT_FALSE(fs::exists(dest / "behind.txt"));
    EXPECT_FALSE(fs::exists(dest / "NUL"));
    EXPECT_EQ(read_file(dest / "new.txt"), "new");
    for (const int copy : {0, 1, 2, 3, 4, 6})
        EXPECT_EQ(read_file(folder / "0" / std::to_string(copy)), "planted copy " + std::to_string(copy));
    EXPECT_TRUE(fs::exists(folder / "set-aside.txt")) << "the folder stays for a person";

    const std::vector<std::wstring> records = records_in(temp);
    const std::wstring list_shown = (folder / "set-aside.txt").wstring();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto& [line, reason] = lines[index];
        if (reason.empty())
            continue;
        const std::size_t tab = line.find(L'\t');
        const std::wstring named = tab == std::wstring::npos ? line : line.substr(tab + 1);
        EXPECT_EQ(count_of(records, L"Info: Skipped line " + std::to_wstring(index + 2) + L" of " + list_shown +
                                        L", which names " + named + L": " + reason + L" "),
                  1u)
            << "line " << index + 2;
    }
    EXPECT_EQ(count_of(records, L"Info: Put back 1 earlier files from " + folder.wstring() +
                                    L", left by a run cut off part-way "),
              1u);
    EXPECT_EQ(count_of(records, L"Info: Left " + folder.wstring() + L" as it is: a line of its list was skipped, "
                                                                    L"and what it names stays for a person "),
              1u);
    EXPECT_EQ(count_of(records, L"Info: Left " + (dest / ".~zemra-00000000000000aa").wstring() +
                                    L" as it is: a link (a reparse point), not a folder of this tool's "),
              1u);
    for (const fs::path& left : {folder, dest / "good.txt", dest / "new.txt", temp})
        remove_tree(left);
}

TEST(CutOffRunThatCannotBePutBack, EndsTheRunBeforeItChangesAnything)
{
    scratch_folder scratch;
    const fs::path dest = scratch / "app";
    write_earlier_file(dest / "a.txt", "half written a");
    fs::create_directories(dest / "in the way");
    const fs::path folder = dest / ".~zemra-00112233445566ff";
    write_planted(folder / "0" / "0", "version 1 of a");
    write_planted(folder / "0" / "1", "version 1 of what a folder now stands at");
    write_planted(folder / "set-aside.txt", list_bytes({L"0\\0\t" + (dest / "a.txt").wstring(),
                                                     L"0\\1\t" + (dest / "in the way").wstring()}));
    const std::vector<std::string> before = state_of(dest);
    const fs::path outside = scratch / "outside";
    fs::create_directories(outside);
    write_file(outside / "a.zip", build_zip({{.name = "new.txt", .data = "new"}}));
    const tool_run run = run_tool(outside / "a.zip", dest.wstring(), outside);
    EXPECT_EQ(run.exit_code, install_failure);
    // The last listed goes back first: nothing has moved when it fails.
    EXPECT_EQ(state_of(dest), before);
    const std::vector<std::wstring> lines = lines_after_opening(run);
    ASSERT_EQ(lines.size(), 2u);
    const std::wstring failed = (dest / "in the way").wstring();
    EXPECT_EQ(lines[0], L"Error: Failed to put back " + failed + L" from " + (folder / "0" / "1").wstring() +
                            L", left by a run cut off part-way ");
    EXPECT_TRUE(lines[1].starts_with(L"Info: " + failed + L": error ")) << fs::path(lines[1]).string();
}

} // namespace
} // namespace zemra::test
