// Files are closed on background threads while later entries are read, and
// a folder the run made or wrote into is not searched again. Neither may
// change what the run leaves: here the closes are slowed by a stand-in for
// a virus scanner (SCANNER_LIBRARY, preloaded into the tool), so that a
// later entry meets the run's own earlier file while it is still open.
#include <gtest/gtest.h>

#include <windows.h>

#include "expected_lines.h"
#include "extract/place/destination_path.h"
#include "extract/write/close_pool.h"
#include "extract/write/destination.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// How long the stand-in scanner holds up each close of a file written
// beneath SCANNED_FOLDER.
constexpr const wchar_t* scan_delay_ms = L"20";

// The environment the tool inherits: the scanner preloaded, watching
// SCANNED_FOLDER; restored when the object goes.
class scanner_environment {
public:
    scanner_environment()
    {
        SetEnvironmentVariableA("LD_PRELOAD", SCANNER_LIBRARY);
        SetEnvironmentVariableA("SCANNER_FOLDER", SCANNED_FOLDER);
        SetEnvironmentVariableW(L"SCANNER_DELAY_MS", scan_delay_ms);
    }
    ~scanner_environment()
    {
        SetEnvironmentVariableW(L"LD_PRELOAD", nullptr);
        SetEnvironmentVariableW(L"SCANNER_FOLDER", nullptr);
        SetEnvironmentVariableW(L"SCANNER_DELAY_MS", nullptr);
    }
    scanner_environment(const scanner_environment&) = delete;
    scanner_environment& operator=(const scanner_environment&) = delete;
};

// Entries that keep every closing thread busy before the case's own.
std::vector<zip_entry> with_fillers(const std::vector<zip_entry>& entries)
{
    std::vector<zip_entry> all;
    for (int index = 0; index < 8; ++index)
        all.push_back({.name = "filler" + std::to_string(index) + ".txt", .data = "filler"});
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

struct pending_close_case {
    const char* what;
    std::vector<zip_entry> entries;
    DWORD exit_code;
    std::vector<std::wstring> lines; // after the opening lines: a failure's, with its reason record
    std::string name;                // the file the run leaves, as found in the tree ("" for none)
    std::string content;             // and what it holds
};

std::vector<pending_close_case> pending_close_cases()
{
    const std::string big = pseudo_random_bytes(3 << 20, 11); // several chunks
    return {
        {"same name", {{.name = "x.txt", .data = "first"}, {.name = "x.txt", .data = "second"}},
         0, {}, "x.txt", "second"},
        {"same name, first of several chunks",
         {{.name = "x.bin", .data = big}, {.name = "x.bin", .data = "second"}}, 0, {}, "x.bin", "second"},
        {"same name, second of several chunks",
         {{.name = "x.bin", .data = "first"}, {.name = "x.bin", .data = big}}, 0, {}, "x.bin", big},
        {"other case", {{.name = "x.txt", .data = "first"}, {.name = "X.TXT", .data = "second"}},
         0, {}, "x.txt", "second"},
        {"folder entry of that name", {{.name = "x.txt", .data = "first"}, {.name = "x.txt/", .data = ""}},
         0, {}, "x.txt", "first"},
        {"a file beneath it", {{.name = "x.txt", .data = "first"}, {.name = "x.txt/y.txt", .data = "second"}},
         install_failure, {create_file_failed, reason_record(L"x.txt/y.txt", windows_reason(ERROR_PATH_NOT_FOUND))},
         "", ""},
    };
}

// The file names in the destination other than the fillers'.
std::vector<std::string> case_files(const fs::path& destination)
{
    std::vector<std::string> names;
    for (const std::string& name : tree_of(destination))
        if (name.rfind("filler", 0) != 0)
            names.push_back(name);
    return names;
}

TEST(PendingClose, LaterEntryOfTheSameFileReplacesItAsInTurn)
{
    const fs::path scanned = windows_path_of(SCANNED_FOLDER);
    fs::create_directories(scanned);
    const scanner_environment scanner;
    int number = 0;
    for (const pending_close_case& test : pending_close_cases()) {
        SCOPED_TRACE(test.what);
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        write_file(archive, build_zip(with_fillers(test.entries)));
        const fs::path destination = scanned / ("case" + std::to_string(number++));
        remove_tree(destination);
        fs::create_directory(destination);

        const tool_run run = run_tool(archive, destination.wstring(), scratch.path());

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, test.exit_code);
        EXPECT_EQ(lines_after_opening(run), test.lines);
        if (test.name.empty()) {
            EXPECT_EQ(case_files(destination), std::vector<std::string>{}) << "the failed run takes back its files";
        } else {
            EXPECT_EQ(case_files(destination), std::vector<std::string>{test.name});
            EXPECT_TRUE(read_file(destination / test.name) == test.content);
        }
        remove_tree(destination);
    }
}

// A folder the run remembers, removed by something outside the run before
// its next file: the file's creation finds it missing, and the folder is
// made again, as a run that searched for it would.
TEST(KnownFolders, RemovedFolderIsMadeAgain)
{
    scratch_folder scratch;
    const std::wstring form = destination_folder_form(scratch.path().wstring());
    const entry_place folder = place_entry(form, scratch.path().wstring(), L"made/");
    run_destination destination(form, 1, 2);
    close_pool closes;
    ASSERT_TRUE(create_entry_folder(folder, destination));
    ASSERT_TRUE(destination.recent.contains(folder.path));
    fs::remove(scratch / "made");

    unique_file file =
        create_destination_file(place_entry(form, scratch.path().wstring(), L"made/a.txt"), destination, closes);

    EXPECT_TRUE(file);
    file.reset();
    EXPECT_TRUE(fs::is_regular_file(scratch / "made" / "a.txt"));
    EXPECT_TRUE(destination.recent.contains(folder.path));
}

// A folder entry whose name was there before: the entry passes, whether a
// folder or a file has the name (both answer that it exists), and is not
// taken for a folder the run knows. A file beneath a file of that name
// then fails as any file whose parent is a file does, and the failed run
// leaves the earlier file as it found it; beneath a folder it is made.
TEST(KnownFolders, FolderFoundExistingIsNotRemembered)
{
    const std::vector<zip_entry> entries = {
        {.name = "plain/", .data = ""}, {.name = "plain/a.txt", .data = "new"}, {.name = "later.txt", .data = "2"}};
    {
        SCOPED_TRACE("a file has the name");
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        const fs::path dest = scratch / "dest";
        write_file(archive, build_zip(entries));
        fs::create_directory(dest);
        write_file(dest / "plain", "a file");
        const std::vector<std::string> before = state_of(dest);

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, install_failure);
        EXPECT_EQ(lines_after_opening(run),
                  (std::vector<std::wstring>{create_file_failed,
                                             reason_record(L"plain/a.txt", windows_reason(ERROR_PATH_NOT_FOUND))}));
        EXPECT_EQ(state_of(dest), before);
    }
    {
        SCOPED_TRACE("a folder has the name");
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        const fs::path dest = scratch / "dest";
        write_file(archive, build_zip(entries));
        fs::create_directories(dest / "plain");
        write_file(dest / "plain" / "old.txt", "old");

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{});
        EXPECT_EQ(tree_of(dest), (std::vector<std::string>{"later.txt", "plain/", "plain/a.txt", "plain/old.txt"}));
        EXPECT_EQ(read_file(dest / "plain" / "a.txt"), "new");
    }
}

} // namespace
} // namespace zemra::test
