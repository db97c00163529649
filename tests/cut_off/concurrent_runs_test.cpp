// Two real runs into one folder at once, started together or up to a
// second apart, by one spelling of the folder or two, into a folder that
// holds an earlier version or one not made yet: the tree afterwards
// is always one that the two runs taken one after the other give, never a
// mix; each run's exit code says whether it wrote; and a run that found the
// other extracting says that it waited and when it went on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// As many files as an installation of some size, so that a run lasts long
// enough under Wine for a second to start while it goes on.
constexpr int file_count = 1200;

std::string file_name(int index)
{
    return "part" + std::to_string(index % 20) + "/file" + std::to_string(index) + ".txt";
}

// Every file's bytes in one version of the tree.
using tree_bytes = std::map<std::string, std::string>;

tree_bytes version(const std::string& label)
{
    tree_bytes tree;
    for (int index = 0; index < file_count; ++index)
        tree[file_name(index)] = label + " of " + file_name(index);
    return tree;
}

// What one run does: a version it writes whole, or a failure (every file
// replaced, then the last entry's CRC-32 wrong), after which it is undone.
struct run_kind {
    std::string label; // the version's
    bool fails = false;
};

std::string archive_of(const run_kind& kind)
{
    std::vector<zip_entry> entries;
    for (const auto& [name, bytes] : version(kind.label))
        entries.push_back({.name = name, .data = bytes});
    if (kind.fails)
        entries.back().crc = 0x12345678;
    return build_zip(entries);
}

// The tree after kind's run on tree, as when it runs alone.
tree_bytes after(const run_kind& kind, const tree_bytes& tree)
{
    return kind.fails ? tree : version(kind.label);
}

// The tree below root, every file's bytes by its relative path; folders
// are named only by the files in them, so any other item (a set-aside
// folder left over) shows as a name of its own.
tree_bytes tree_at(const fs::path& root)
{
    tree_bytes tree;
    if (!fs::exists(root))
        return tree;
    for (const std::string& item : tree_of(root)) {
        if (item.ends_with('/')) {
            if (!item.starts_with("part"))
                tree[item] = "(a folder)";
            continue;
        }
        tree[item] = read_file(root / item);
    }
    return tree;
}

// How many files of found hold expected's bytes.
int matching(const tree_bytes& found, const tree_bytes& expected)
{
    int count = 0;
    for (const auto& [name, bytes] : expected)
        if (const auto at = found.find(name); at != found.end() && at->second == bytes)
            ++count;
    return count;
}

// How the two runs name the folder: as it stands, in upper case, with a
// trailing backslash, or through a link to it.
enum class spelling { plain, upper_case, trailing_backslash, through_link };

struct concurrent_case {
    const char* what;
    run_kind first;  // started first
    run_kind second; // started delay_ms later
    DWORD delay_ms;
    spelling second_spelling = spelling::plain;
    bool fresh = false; // into a folder not made yet, which the first run makes
};

std::wstring spelt(const fs::path& folder, spelling how, const fs::path& link_to_parent)
{
    std::wstring text = folder.wstring();
    switch (how) {
    case spelling::plain:
        break;
    case spelling::upper_case:
        for (wchar_t& unit : text)
            unit = static_cast<wchar_t>(std::towupper(unit));
        break;
    case spelling::trailing_backslash:
        text += L'\\';
        break;
    case spelling::through_link:
        text = (link_to_parent / folder.filename()).wstring();
        break;
    }
    return text;
}

// The run's wait records in its log: whether it began to wait, and whether
// it then went on; false, false when it found no other run.
struct wait_records {
    bool started = false;
    bool went_on = false;
    bool gave_up = false;
};

wait_records waits_in(const fs::path& temp_folder, const std::wstring& dest)
{
    wait_records found;
    for (const std::wstring& record : log_records(read_file(temp_folder / "ZemraUnzip.log"))) {
        found.started = found.started || record.starts_with(L"Info: Another run is extracting into " + dest + L";");
        found.went_on = found.went_on || (record.starts_with(L"Info: Waited ") &&
                                          record.ends_with(L" ms for the other run into " + dest + L"; going on "));
        found.gave_up = found.gave_up || record.starts_with(L"Error: Another run is extracting");
    }
    return found;
}

TEST(ConcurrentRuns, TreeIsOneThatTheRunsInTurnWouldGive)
{
    const run_kind failing{"failing version", true};
    const run_kind good{"version 2"};
    const run_kind other_good{"version 3"};
    const concurrent_case cases[] = {
        {"a failing update and a good one, together", failing, good, 0},
        {"a failing update and a good one, 150 ms apart", failing, good, 150},
        {"a failing update and a good one, 400 ms apart", failing, good, 400},
        {"a failing update and a good one, 800 ms apart", failing, good, 800},
        {"a failing update and a good one, a second apart", failing, good, 1000},
        {"a good update and a failing one, 150 ms apart", good, failing, 150},
        {"two good versions, together", good, other_good, 0},
        {"two good versions, 300 ms apart", good, other_good, 300},
        {"the second in upper case", failing, good, 100, spelling::upper_case},
        {"the second with a trailing backslash", good, other_good, 100, spelling::trailing_backslash},
        {"the second through a link to the folder above", failing, good, 100, spelling::through_link},
        {"two good versions into a folder not made yet", good, other_good, 100, spelling::plain, true},
        {"a failing install and a good one into a folder not made yet", failing, good, 150, spelling::plain,
         true},
    };
    const fs::path links = windows_path_of(LINKS_FOLDER);
    for (const concurrent_case& test : cases) {
        SCOPED_TRACE(test.what);
        // Beneath the folder a link names, so that both spellings reach it.
        const fs::path work = links / "real" / "concurrent";
        remove_tree(work);
        const fs::path dest = work / "App";
        const tree_bytes installed = test.fresh ? tree_bytes{} : version("version 1");
        fs::create_directories(work);
        for (const auto& [name, bytes] : installed)
            write_earlier_file(dest / name, bytes);
        const fs::path temp[2] = {work / "temp-first", work / "temp-second"};
        const run_kind kinds[2] = {test.first, test.second};
        const std::wstring spellings[2] = {dest.wstring(),
                                           spelt(dest, test.second_spelling, links / "alias" / "concurrent")};
        std::vector<suspended_run> runs;
        for (int run = 0; run < 2; ++run) {
            fs::create_directories(temp[run]);
            write_file(temp[run] / "a.zip", archive_of(kinds[run]));
            runs.push_back(start_suspended_tool(
                quote_argument((temp[run] / "a.zip").wstring()) + L" " + quote_argument(spellings[run]), temp[run]));
            ASSERT_TRUE(runs.back().process);
        }
        ResumeThread(runs[0].thread.get());
        Sleep(test.delay_ms);
        ResumeThread(runs[1].thread.get());
        DWORD exit_codes[2] = {};
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(WaitForSingleObject(runs[run].process.get(), 180000), WAIT_OBJECT_0);
            GetExitCodeProcess(runs[run].process.get(), &exit_codes[run]);
            EXPECT_EQ(exit_codes[run], kinds[run].fails ? install_failure : 0u) << "run " << run + 1;
        }

        const tree_bytes found = tree_at(dest);
        const tree_bytes in_turn = after(test.second, after(test.first, installed));
        const tree_bytes in_other_turn = after(test.first, after(test.second, installed));
        EXPECT_TRUE(found == in_turn || found == in_other_turn)
            << "a mix: " << matching(found, in_turn) << " files as in turn, " << matching(found, in_other_turn)
            << " as in the other turn, of " << found.size() << " items found";

        const wait_records waits[2] = {waits_in(temp[0], spellings[0]), waits_in(temp[1], spellings[1])};
        for (int run = 0; run < 2; ++run) {
            EXPECT_EQ(waits[run].started, waits[run].went_on) << "run " << run + 1 << "'s wait records";
            EXPECT_FALSE(waits[run].gave_up);
        }
        EXPECT_FALSE(waits[0].started && waits[1].started) << "both runs waited";
        // Within 150 ms the first has not ended: one run meets the other.
        if (test.delay_ms <= 150)
            EXPECT_TRUE(waits[0].started || waits[1].started) << "neither run waited";
        std::printf("%s: %s\n", test.what,
                    waits[1].started   ? "the second waited"
                    : waits[0].started ? "the first waited"
                                       : "neither waited");
        remove_tree(work);
    }
}

} // namespace
} // namespace zemra::test
