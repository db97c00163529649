// Links planted where the tool writes, through the real executable: in the
// destination folder (a link to a folder, to a file, a second hard link of
// a file) and at the run log's name. Whatever the link names outside stays
// exactly as it was; a folder link stops the run, a file link's name gets
// a plain file of its own, and the run log's records are dropped rather
// than written through a link, with the run's exit code unchanged.
//
// Each case's folder is laid out by plant_links.sh (the links_planted
// fixture). Wine 8 follows a link to a file in every call, even when asked
// to open the link itself (FILE_FLAG_OPEN_REPARSE_POINT) or for its
// attributes, so that such a link is not one to any Windows program there:
// its cases are skipped where the platform shows the link neither by its
// name's attributes nor by opening it itself, as Windows does both.
#include <gtest/gtest.h>

#include <map>

#include <windows.h>

#include "expected_lines.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// The folder plant_links.sh laid out for the named case.
fs::path case_folder(const std::string& name)
{
    return windows_path_of(PLANTED_LINKS_FOLDER) / name;
}

// Every file and folder below root with its bytes ("" for a folder), read
// as any program would; root holds no link.
std::map<std::string, std::string> contents_of(const fs::path& root)
{
    std::map<std::string, std::string> contents;
    for (const std::string& item : tree_of(root))
        contents[item] = item.ends_with('/') ? "" : read_file(root / item);
    return contents;
}

// The handle's information for path, opened itself if it is a link, or
// false when it cannot be opened.
bool information_of(const fs::path& path, BY_HANDLE_FILE_INFORMATION& information)
{
    const unique_file file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file && GetFileInformationByHandle(file.get(), &information);
}

// Whether this platform opens the link to a file at path itself when asked
// to, as Windows does.
bool opens_file_link_itself(const fs::path& path)
{
    BY_HANDLE_FILE_INFORMATION information;
    return information_of(path, information) && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether this platform shows the link to a file at path as a link, either
// in its name's attributes or by opening it itself; the run log is judged
// both ways.
bool shows_file_link(const fs::path& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
           opens_file_link_itself(path);
}

// Whether path is a plain file: no reparse point, one name.
bool is_plain_file(const fs::path& path)
{
    BY_HANDLE_FILE_INFORMATION information;
    return information_of(path, information) &&
           !(information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
           information.nNumberOfLinks == 1;
}

const char* const skipped_here = "a link to a file is followed here even when the link itself or its "
                                 "attributes are asked for (Wine 8): no Windows program can be shown it";

// The reason record's words after the link's path.
const std::wstring link_refused = L" is a link (a reparse point), and the run writes through no link it did not make";

// One link in the destination folder, and an archive that meets it.
struct destination_case {
    const char* name; // the case's folder, laid out by plant_links.sh
    std::vector<zip_entry> entries;
    DWORD exit_code;
    std::vector<std::wstring> lines; // after the opening lines, each failure's with its reason; % is the destination
    std::vector<std::string> tree;   // of the destination, checked after a run that ends 0
    bool file_link;                  // a symbolic link to a file: Windows shows it, Wine 8 does not
};

const destination_case destination_cases[] = {
    {"folder_link", {{.name = "lib/evil.dll", .data = "planted"}}, install_failure,
     {L"Error: Failed to create parent directory: %\\lib ", L"Info: lib/evil.dll: %\\lib" + link_refused}, {}, false},
    {"folder_link_met_by_folder", {{.name = "lib/", .data = ""}, {.name = "lib/evil.dll", .data = "planted"}},
     install_failure, {L"Error: Failed to create directory: %\\lib\\ ", L"Info: lib/: %\\lib" + link_refused}, {}, false},
    {"deeper_folder_link", {{.name = "a/b/c.txt", .data = "planted"}}, install_failure,
     {L"Error: Failed to create parent directory: %\\a\\b ", L"Info: a/b/c.txt: %\\a\\b" + link_refused}, {}, false},
    {"file_link", {{.name = "app.dll", .data = "from the archive"}}, 0, {}, {"app.dll"}, true},
    {"missing_file_link", {{.name = "app.dll", .data = "from the archive"}}, 0, {}, {"app.dll"}, true},
    {"hard_link", {{.name = "app.dll", .data = "from the archive"}}, 0, {}, {"app.dll"}, false},
    // No link: a folder there before, and one the archive makes, are used.
    {"real_folder", {{.name = "a/x", .data = "from the archive"}}, 0, {}, {"a/", "a/x"}, false},
    {"no_link", {{.name = "a/", .data = ""}, {.name = "a/x", .data = "from the archive"}}, 0, {}, {"a/", "a/x"}, false},
};

void PrintTo(const destination_case& c, std::ostream* out)
{
    *out << c.name;
}

class DestinationLink : public ::testing::TestWithParam<destination_case> {};

TEST_P(DestinationLink, NothingOutsideChanges)
{
    const destination_case& c = GetParam();
    const fs::path folder = case_folder(c.name);
    const fs::path dest = folder / "dest";
    if (c.file_link && !opens_file_link_itself(dest / "app.dll"))
        GTEST_SKIP() << skipped_here;
    const auto outside = contents_of(folder / "outside");
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip(c.entries));

    const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(contents_of(folder / "outside"), outside) << "changed outside the destination";
    EXPECT_EQ(run.exit_code, c.exit_code);
    std::vector<std::wstring> lines;
    for (const std::wstring& line : c.lines)
        lines.push_back(with_path(line, dest.wstring()));
    EXPECT_EQ(lines_after_opening(run), lines);
    if (c.exit_code != 0)
        return;
    EXPECT_EQ(tree_of(dest), c.tree);
    for (const zip_entry& entry : c.entries) {
        if (entry.name.ends_with('/'))
            continue;
        EXPECT_EQ(read_file(dest / entry.name), entry.data) << entry.name;
        EXPECT_TRUE(is_plain_file(dest / entry.name)) << entry.name << ": a link, or a second name, still";
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, DestinationLink, ::testing::ValuesIn(destination_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A link at the run log's name: the run's records are dropped, the file it
// names keeps its bytes (or is not made), and each run ends as it would
// with a log.
struct log_case {
    const char* name;
    bool file_link;
};

const log_case log_cases[] = {
    {"log_link", true}, {"missing_log_link", true}, {"log_folder_link", false}, {"log_hard_link", false}};

void PrintTo(const log_case& c, std::ostream* out)
{
    *out << c.name;
}

class LogLink : public ::testing::TestWithParam<log_case> {};

TEST_P(LogLink, RecordsAreDroppedAndTheRunEndsAsItWould)
{
    const log_case& c = GetParam();
    const fs::path folder = case_folder(c.name);
    const fs::path temp = folder / "temp";
    if (c.file_link && !shows_file_link(temp / "ZemraUnzip.log"))
        GTEST_SKIP() << skipped_here;
    const auto outside = contents_of(folder / "outside");
    scratch_folder scratch;
    const fs::path good = scratch / "good.zip";
    const std::string archive = build_zip({{.name = "a/x", .data = "x"}});
    write_file(good, archive);
    const fs::path cut = scratch / "cut.zip";
    write_file(cut, archive.substr(0, archive.size() / 2));

    const tool_run good_run = run_tool(good, (scratch / "good").wstring(), temp);
    const tool_run cut_run = run_tool(cut, (scratch / "cut").wstring(), temp);

    ASSERT_TRUE(good_run.finished);
    ASSERT_TRUE(cut_run.finished);
    EXPECT_EQ(contents_of(folder / "outside"), outside) << "written through the link";
    EXPECT_EQ(good_run.exit_code, 0u);
    EXPECT_EQ(tree_of(scratch / "good"), (std::vector<std::string>{"a/", "a/x"}));
    EXPECT_EQ(cut_run.exit_code, install_failure);
}

INSTANTIATE_TEST_SUITE_P(Planted, LogLink, ::testing::ValuesIn(log_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zemra::test
