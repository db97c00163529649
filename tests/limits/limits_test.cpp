// Archives past the limits of the classic ZIP records and of MAX_PATH:
// more than 65,535 entries, a name of 65,535 bytes, paths of 260
// characters or more, which are made. Each run ends in 0 or 1603 with the
// right line, and nothing lands under a shortened name.
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include "expected_lines.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// Made on the Linux side: 70,000 entries, so that only the Zip64 end record
// holds the count. Every 4,096th is a file f/NNNNN holding its index, the
// rest the folder entry d/, and the last the file last.txt.
TEST(Limits, MoreThan65535EntriesAreAllVisited)
{
    const fs::path archive = windows_path_of(LIMIT_ARCHIVES) / "many-entries.zip";
    ASSERT_TRUE(fs::exists(archive)) << "made by the limits_archives fixture";
    scratch_folder scratch;
    const fs::path dest = scratch / "dest";

    const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.log_lines.size(), 6u);
    std::vector<std::string> expected = {"d/", "f/", "last.txt"};
    for (int index = 0; index < 70000 - 1; index += 4096) {
        char name[16];
        std::snprintf(name, sizeof name, "f/%05d", index);
        expected.push_back(name);
        EXPECT_EQ(read_file(dest / name), std::to_string(index));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree_of(dest), expected);
    EXPECT_EQ(read_file(dest / "last.txt"), "the last of 70000 entries");
}

// An entry count past 32 bits is taken whole, never cut to its low bits: a
// Zip64 end record that counts 2^32 or 2^32 + 1 entries where the central
// directory holds one gets that one extracted, then the failure to move to
// the next, which is not there: the second of that count.
TEST(Limits, EntryCountPast32BitsIsTakenWhole)
{
    for (const char* name : {"count-2p32.zip", "count-2p32p1.zip"}) {
        const fs::path archive = windows_path_of(LIMIT_ARCHIVES) / name;
        ASSERT_TRUE(fs::exists(archive)) << "made by the limits_archives fixture";
        scratch_folder scratch;
        const fs::path dest = scratch / "dest";

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished) << name;
        EXPECT_EQ(run.exit_code, install_failure) << name;
        const std::wstring count = std::string_view(name) == "count-2p32.zip" ? L"4294967296" : L"4294967297";
        EXPECT_EQ(lines_after_opening(run),
                  (std::vector<std::wstring>{
                      L"Error: Failed to move to the next file in ZIP ",
                      reason_record(archive.wstring(), L"minizip error -103, a record of the archive is damaged or "
                                                       L"contradicts another (UNZ_BADZIPFILE); at entry 2 of " +
                                                           count + L" in the central directory")}))
            << name;
        EXPECT_FALSE(fs::exists(dest)) << name << ": the failed run takes back only.txt and its folder";
    }
}

// Runs the tool on first.txt, then the entry, then later.txt, into
// scratch/dest, which exists beforehand.
tool_run run_around(const scratch_folder& scratch, const zip_entry& entry)
{
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip({{.name = "first.txt", .data = "first"}, entry,
                                   {.name = "later.txt", .data = "later"}}));
    fs::create_directories(scratch / "dest");
    tool_run run = run_tool(archive, (scratch / "dest").wstring(), scratch.path());
    EXPECT_TRUE(run.finished);
    return run;
}

// A name of the greatest length a ZIP header can declare is read whole: the
// line shows the whole path, and nothing is made under part of it. Each
// path passes the 32,767 characters Windows takes, and is refused (with
// the line of the file, or of the folder that passes it) before any call;
// the reason gives the length of the path up to the component that passes.
TEST(Limits, NameOf65535BytesIsReadWhole)
{
    std::string folders;
    while (folders.size() + 100 <= 65500)
        folders += std::string(99, 'd') + "/";
    const struct {
        const char* what;
        std::string name;
        bool shows_parent; // the line names the parent folder
    } cases[] = {
        {"one component", std::string(65535, 'n'), false},
        {"file under folders", folders + std::string(65535 - folders.size(), 'f'), true},
        {"folder entry", folders + std::string(65534 - folders.size(), 'e') + "/", true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.name.size(), 65535u) << c.what;
        scratch_folder scratch;
        const tool_run run = run_around(scratch, {.name = c.name, .data = c.name.ends_with('/') ? "" : "x"});

        std::wstring path = (scratch / "dest").wstring() + L"\\" + widen(c.name);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        // In the "\\?\" form, component by component, until past 32,767.
        std::size_t length = 4 + (scratch / "dest").wstring().size();
        for (std::size_t start = 0; length <= 32767;) {
            const std::size_t end = std::min(c.name.find('/', start), c.name.size());
            length += 1 + end - start;
            start = end + 1;
        }
        const std::wstring reason =
            reason_record(widen(c.name), L"its path would be " + std::to_wstring(length) +
                                             L" characters or more, past the 32,767 that Windows takes");
        std::wstring line = create_file_failed;
        if (c.name.ends_with('/'))
            line = L"Error: Failed to create directory: " + path + L" ";
        else if (c.shows_parent)
            line = L"Error: Failed to create parent directory: " + path.substr(0, path.rfind(L'\\')) + L" ";
        EXPECT_EQ(run.exit_code, install_failure) << c.what;
        EXPECT_TRUE(lines_after_opening(run) == (std::vector<std::wstring>{line, reason})) << c.what;
        EXPECT_EQ(tree_of(scratch / "dest"), std::vector<std::string>{}) << c.what << ": first.txt taken back";
    }
}

// Folder paths of 260 characters or more are made as any other, whether
// the folder is there already or not: the tool hands Windows every path in
// the "\\?\" form, which has no MAX_PATH limit. Nothing lands under a
// shortened path.
TEST(Limits, FolderPathsOf260CharactersOrMoreAreMade)
{
    // Five levels of 60 characters: the path passes 260 characters at the
    // fourth.
    std::string levels;
    for (char level = '1'; level <= '5'; ++level)
        levels += std::string(59, 'L') + level + "/";
    const struct {
        const char* what;
        std::string entry;
        bool exists; // the folder is made before the run
    } cases[] = {
        {"missing folder entry", levels, false},
        {"file in a missing folder", levels + "f.txt", false},
        {"existing folder entry", levels, true},
        {"file in an existing folder", levels + "f.txt", true},
    };
    for (const auto& c : cases) {
        scratch_folder scratch;
        const fs::path dest = scratch / "dest";
        ASSERT_GE(dest.wstring().size() + 1 + levels.size(), 300u);
        if (c.exists)
            make_long_folder(dest / levels.substr(0, levels.size() - 1));

        const tool_run run = run_around(scratch, {.name = c.entry, .data = c.entry.ends_with('/') ? "" : "x"});

        std::vector<std::string> tree = {"first.txt", "later.txt"};
        for (size_t at = levels.find('/'); at != std::string::npos; at = levels.find('/', at + 1))
            tree.push_back(levels.substr(0, at + 1));
        if (!c.entry.ends_with('/')) {
            tree.push_back(c.entry);
            EXPECT_EQ(read_long_file(dest / c.entry), "x") << c.what;
        }
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(run.exit_code, 0u) << c.what;
        EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{}) << c.what;
        EXPECT_EQ(long_tree_of(dest), tree) << c.what;
    }
}

// No line is drawn at 260 characters any more: a folder path of 259 and
// one of 260 are both made with their missing ancestors, a folder entry's
// path counting its closing backslash.
TEST(Limits, NoFolderPathLimitAt260Characters)
{
    for (const bool folder_entry : {true, false}) {
        for (const size_t length : {259u, 260u}) {
            const std::string what = std::string(folder_entry ? "folder entry" : "file's parent") + " of " +
                                     std::to_string(length) + " characters";
            scratch_folder scratch;
            const std::wstring dest = (scratch / "dest").wstring();
            // dest, "\", 100 x's, "\", y's, and for a folder entry "\".
            const size_t ys = length - dest.size() - 102 - (folder_entry ? 1 : 0);
            const std::string relative = std::string(100, 'x') + "/" + std::string(ys, 'y');
            const std::string entry = folder_entry ? relative + "/" : relative + "/f.txt";
            std::wstring path = dest + L"\\" + widen(folder_entry ? entry : relative);
            std::replace(path.begin(), path.end(), L'/', L'\\');
            ASSERT_EQ(path.size(), length) << what;

            const tool_run run = run_around(scratch, {.name = entry, .data = folder_entry ? "" : "f"});

            std::vector<std::string> tree = {"first.txt", "later.txt", relative.substr(0, 101), relative + "/"};
            if (!folder_entry)
                tree.push_back(entry);
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(run.exit_code, 0u) << what;
            EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{}) << what;
            EXPECT_EQ(long_tree_of(scratch / "dest"), tree) << what;
        }
    }
}

// A file whose own path passes 260 characters while its parent's stays
// short is made whole: Windows gets its path in the "\\?\" form, which it
// takes without long paths enabled on the machine.
TEST(Limits, FilePathOver260CharactersInAShortFolder)
{
    scratch_folder scratch;
    const std::string name = "p/" + std::string(240, 'n');
    const tool_run run = run_around(scratch, {.name = name, .data = "long"});
    ASSERT_GT((scratch / "dest").wstring().size() + 1 + name.size(), 260u);

    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.log_lines.size(), 6u);
    EXPECT_EQ(long_tree_of(scratch / "dest"), (std::vector<std::string>{"first.txt", "later.txt", "p/", name}));
    EXPECT_EQ(read_long_file(scratch / "dest" / name), "long");
}

// The shipped executable with a destination of 1,200 characters and a
// temporary folder of 300: every entry is made, and the run log lands in
// the long temporary folder. What each call gets is shown in
// path_form_test.
TEST(Limits, LongDestinationAndLongTemporaryFolder)
{
    scratch_folder scratch;
    fs::path temp = scratch / "temp";
    while (temp.wstring().size() < 300)
        temp /= std::string(60, 't');
    fs::path dest = scratch / "dest";
    while (dest.wstring().size() < 1200)
        dest /= std::string(100, 'd');
    make_long_folder(temp);
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip({{.name = "a.txt", .data = "alpha"}, {.name = "b/c.txt", .data = "gamma"}}));

    const tool_run run = run_tool(archive, dest.wstring(), temp);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.log_lines.size(), 6u) << "the log, read from the long temporary folder";
    EXPECT_EQ(run.log_lines[5], L"Info: original folder is: " + dest.wstring() + L" ");
    EXPECT_EQ(long_tree_of(dest), (std::vector<std::string>{"a.txt", "b/", "b/c.txt"}));
    EXPECT_EQ(read_long_file(dest / "b" / "c.txt"), "gamma");
}

} // namespace
} // namespace zemra::test
