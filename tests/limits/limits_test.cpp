// Archives past the limits of the classic ZIP records and of MAX_PATH:
// more than 65,535 entries, a name of 65,535 bytes, folder paths of 260
// characters or more. Each run ends in 0 or 1603 with the right line, and
// nothing lands under a shortened name.
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include "expected_lines.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

std::wstring widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// The run's records after its six opening lines.
std::vector<std::wstring> lines_after_opening(const tool_run& run)
{
    if (run.log_lines.size() < 6)
        return {L"(fewer than six lines)"};
    return {run.log_lines.begin() + 6, run.log_lines.end()};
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
// the next, which is not there.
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
        EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{L"Error: Failed to move to the next file in ZIP "})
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
// line shows the whole path, and nothing is made under part of it.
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
        std::wstring line = create_file_failed;
        if (c.name.ends_with('/'))
            line = L"Error: Failed to create directory: " + path + L" ";
        else if (c.shows_parent)
            line = L"Error: Failed to create parent directory: " + path.substr(0, path.rfind(L'\\')) + L" ";
        EXPECT_EQ(run.exit_code, install_failure) << c.what;
        EXPECT_TRUE(lines_after_opening(run) == std::vector<std::wstring>{line}) << c.what;
        EXPECT_EQ(tree_of(scratch / "dest"), std::vector<std::string>{}) << c.what << ": first.txt taken back";
    }
}

// Makes every folder of path, which may be longer than MAX_PATH.
void make_long_folder(const std::wstring& path)
{
    for (size_t at = path.find(L'\\', 3); ; at = path.find(L'\\', at + 1)) {
        const std::wstring folder = L"\\\\?\\" + path.substr(0, at);
        CreateDirectoryW(folder.c_str(), nullptr);
        if (at == std::wstring::npos)
            break;
    }
}

// Every file and folder below root, as tree_of gives them, found through
// "\\?\" paths, which have no MAX_PATH limit.
void add_long_tree(const std::wstring& root, const std::string& prefix, std::vector<std::string>& tree)
{
    WIN32_FIND_DATAW found;
    const unique_find search(FindFirstFileW((L"\\\\?\\" + root + L"\\*").c_str(), &found));
    if (!search)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::string item = prefix + std::string(name.begin(), name.end()); // ASCII names only
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            tree.push_back(item + "/");
            add_long_tree(root + L"\\" + name, item + "/", tree);
        } else {
            tree.push_back(item);
        }
    } while (FindNextFileW(search.get(), &found));
}

std::vector<std::string> long_tree_of(const fs::path& root)
{
    std::vector<std::string> tree;
    add_long_tree(root.wstring(), "", tree);
    std::sort(tree.begin(), tree.end());
    return tree;
}

// Folder paths of 260 characters or more are never created: a folder entry
// fails with its own line, a file with its parent's, whether the folder is
// there already or not, and no folder appears under a shortened path.
TEST(Limits, FolderPathsOf260CharactersOrMoreFail)
{
    // Five levels of 60 characters: the path passes 260 characters at the
    // fourth, and none of the five exists.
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
        const std::wstring dest = (scratch / "dest").wstring();
        std::wstring folder = dest + L"\\" + widen(levels);
        std::replace(folder.begin(), folder.end(), L'/', L'\\');
        ASSERT_GE(folder.size(), 300u);
        std::vector<std::string> tree; // first.txt is taken back
        if (c.exists) {
            make_long_folder(folder.substr(0, folder.size() - 1));
            for (size_t at = levels.find('/'); at != std::string::npos; at = levels.find('/', at + 1))
                tree.push_back(levels.substr(0, at + 1));
        }

        const tool_run run = run_around(scratch, {.name = c.entry, .data = c.entry.ends_with('/') ? "" : "x"});

        const std::wstring line = c.entry.ends_with('/')
                                      ? L"Error: Failed to create directory: " + folder + L" "
                                      : L"Error: Failed to create parent directory: " +
                                            folder.substr(0, folder.size() - 1) + L" ";
        EXPECT_EQ(run.exit_code, install_failure) << c.what;
        EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{line}) << c.what;
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(long_tree_of(scratch / "dest"), tree) << c.what;
    }
}

// The line is drawn at 260 characters: a folder path of 259 is made with
// its missing ancestors, one of 260 is not, and nothing of it appears. A
// folder entry's path counts its closing backslash.
TEST(Limits, FolderPathLimitIs259Characters)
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

            std::vector<std::string> tree; // a failed run takes back first.txt
            if (length < 260) {
                EXPECT_EQ(run.exit_code, 0u) << what;
                EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{}) << what;
                tree.insert(tree.end(), {"first.txt", "later.txt", relative.substr(0, 101), relative + "/"});
                if (!folder_entry)
                    tree.push_back(entry);
            } else {
                EXPECT_EQ(run.exit_code, install_failure) << what;
                const std::wstring line = folder_entry ? L"Error: Failed to create directory: " + path + L" "
                                                       : L"Error: Failed to create parent directory: " + path + L" ";
                EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{line}) << what;
            }
            std::sort(tree.begin(), tree.end());
            EXPECT_EQ(long_tree_of(scratch / "dest"), tree) << what;
        }
    }
}

// A file whose own path passes 260 characters while its parent's stays
// short: Windows refuses such a path in CreateFileW unless long paths are
// enabled; Wine has no such limit. Either way the file is made whole or not
// at all.
TEST(Limits, FilePathOver260CharactersInAShortFolder)
{
    scratch_folder scratch;
    const std::string name = "p/" + std::string(240, 'n');
    const tool_run run = run_around(scratch, {.name = name, .data = "long"});
    ASSERT_GT((scratch / "dest").wstring().size() + 1 + name.size(), 260u);

    if (run.exit_code == 0) {
        EXPECT_EQ(run.log_lines.size(), 6u);
        EXPECT_EQ(tree_of(scratch / "dest"), (std::vector<std::string>{"first.txt", "later.txt", "p/", name}));
        EXPECT_EQ(read_file(scratch / "dest" / name), "long");
        std::printf("made the file of a path of %zu characters, as Wine allows\n",
                    (scratch / "dest" / name).wstring().size());
    } else {
        EXPECT_EQ(run.exit_code, install_failure);
        EXPECT_EQ(lines_after_opening(run), std::vector<std::wstring>{create_file_failed});
        EXPECT_EQ(tree_of(scratch / "dest"), (std::vector<std::string>{"first.txt", "p/"}));
        std::printf("refused the path, as Windows does without long paths\n");
    }
}

} // namespace
} // namespace zemra::test
