// Archives written by real archivers (Python's zipfile, Info-ZIP's zip,
// bsdtar, 7-Zip, the JDK's jar), each the way it writes them: stored and
// deflated entries, data descriptors, Zip64 records, a stub before the
// archive, folder entries, an empty file, non-ASCII names (flagged UTF-8,
// or Info-ZIP's UTF-8 from a Unix host without the flag). Each must give
// back exactly the tree it was made from, names included.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

struct reference_case {
    std::string archive; // file name in the reference folder
    std::string source;  // the folder it was made from, beside it
};

// cases.txt: one line per archive, its name, a tab and its source folder.
std::vector<reference_case> reference_cases(const fs::path& folder)
{
    std::vector<reference_case> cases;
    std::ifstream listing(folder / "cases.txt");
    for (std::string line; std::getline(listing, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return cases;
}

TEST(RealArchivers, EveryArchiveGivesBackItsTree)
{
    const fs::path folder = windows_path_of(REFERENCE_FOLDER);
    const std::vector<reference_case> cases = reference_cases(folder);
    ASSERT_GE(cases.size(), 17u) << "made by the archivers_reference fixture";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        scratch_folder scratch;
        const fs::path dest = scratch / "dest";
        const fs::path source = folder / c.source;

        const tool_run run = run_tool(folder / c.archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_EQ(run.log_lines.size(), 6u);
        const std::vector<std::string> tree = tree_of(source);
        ASSERT_EQ(tree_of(dest), tree);
        for (const std::string& item : tree)
            if (!item.ends_with('/'))
                EXPECT_TRUE(read_file(dest / fs::u8path(item)) == read_file(source / fs::u8path(item))) << item;
    }
}

} // namespace
} // namespace zemra::test
