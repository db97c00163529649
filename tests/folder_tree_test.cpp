// Folder trees made by the Windows layer: every missing folder above the
// one asked for, roots walked past, and the answers the extraction acts on
// (0 made, 183 there already, any other code a failure).
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include "tool_harness.h"
#include "win/file_system.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

class FolderTree : public ::testing::Test {
protected:
    std::wstring in_scratch(const std::wstring& relative) const { return scratch_.path().wstring() + L"\\" + relative; }
    bool is_folder(const std::wstring& relative) const { return fs::is_directory(scratch_ / relative); }

    scratch_folder scratch_;
};

TEST_F(FolderTree, MakesEveryMissingFolderAndFindsExistingOnes)
{
    EXPECT_EQ(create_folder_tree(in_scratch(L"a\\b\\c")), ERROR_SUCCESS);
    EXPECT_TRUE(is_folder(L"a\\b\\c"));
    EXPECT_EQ(create_folder_tree(in_scratch(L"a\\b\\c")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(create_folder_tree(in_scratch(L"a\\b")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(create_folder_tree(in_scratch(L"a\\b\\d")), ERROR_SUCCESS) << "one level, its parent there";

    // Trailing backslashes, one or two, as folder entries and a destination
    // folder ending in one give them.
    EXPECT_EQ(create_folder_tree(in_scratch(L"t\\u\\")), ERROR_SUCCESS);
    EXPECT_TRUE(is_folder(L"t\\u"));
    EXPECT_EQ(create_folder_tree(in_scratch(L"t\\u\\\\")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(create_folder_tree(in_scratch(L"t\\\\v\\")), ERROR_SUCCESS) << "a doubled separator inside";
    EXPECT_TRUE(is_folder(L"t\\v"));
}

TEST_F(FolderTree, FileInThePathGivesThePlatformsAnswer)
{
    write_file(scratch_ / "f", "a file");
    // A folder of the file's name "is there": a folder entry over a file
    // succeeds, and the file entries beneath it fail when their file is made.
    EXPECT_EQ(create_folder_tree(in_scratch(L"f")), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(create_folder_tree(in_scratch(L"f\\")), ERROR_ALREADY_EXISTS);
    // A folder beneath the file cannot be made.
    const int beneath = create_folder_tree(in_scratch(L"f\\sub\\deeper"));
    EXPECT_NE(beneath, ERROR_SUCCESS);
    EXPECT_NE(beneath, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(read_file(scratch_ / "f"), "a file");
}

// A path is handed to Windows as it stands, whatever its length: in the
// "\\?\" form, paths of 260 characters and far more are made with their
// missing ancestors.
TEST_F(FolderTree, LongPathsInTheLongFormAreMade)
{
    for (const size_t length : {260u, 1000u}) {
        std::wstring path = L"\\\\?\\" + in_scratch(L"long");
        while (path.size() < length)
            path += L"\\" + std::wstring(std::min<size_t>(100, length - path.size() - 1), L'x');
        ASSERT_EQ(path.size(), length);
        EXPECT_EQ(create_folder_tree(path), ERROR_SUCCESS) << length;
        EXPECT_TRUE(path_exists(path)) << length;
        EXPECT_EQ(create_folder_tree(path + L"\\"), ERROR_ALREADY_EXISTS) << length;
        remove_tree(scratch_ / "long");
    }
}

TEST_F(FolderTree, RootsAreWalkedPastNeverMade)
{
    EXPECT_EQ(create_folder_tree(L"C:\\"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(create_folder_tree(L"Z:\\"), ERROR_ALREADY_EXISTS);
    // A drive that is not there: its folders cannot be made, and the walk
    // up ends at its root.
    for (const wchar_t* missing : {L"Q:\\a\\b", L"Q:\\"}) {
        const int result = create_folder_tree(missing);
        EXPECT_NE(result, ERROR_SUCCESS) << missing;
        EXPECT_NE(result, ERROR_ALREADY_EXISTS) << missing;
    }
    // The long-path form is handed to the platform as it stands; its root
    // ("\\?\Z:\") is walked past like a drive's.
    EXPECT_EQ(create_folder_tree(L"\\\\?\\" + in_scratch(L"p\\q\\r")), ERROR_SUCCESS);
    EXPECT_TRUE(is_folder(L"p\\q\\r"));
    EXPECT_EQ(create_folder_tree(L"\\\\?\\" + in_scratch(L"p\\q\\r\\")), ERROR_ALREADY_EXISTS);
    // A root is found by its attributes, which a search cannot name.
    EXPECT_TRUE(path_exists(L"\\\\?\\Z:\\"));
    EXPECT_TRUE(path_exists(L"Z:\\"));
    EXPECT_FALSE(path_exists(L"\\\\?\\Q:\\"));
}

TEST_F(FolderTree, RelativePathsAreMadeBeneathTheCurrentFolder)
{
    const fs::path previous = fs::current_path();
    fs::current_path(scratch_.path());
    const int nested = create_folder_tree(L"rel\\x\\y");
    const int again = create_folder_tree(L"rel\\x\\y\\");
    fs::current_path(previous);
    EXPECT_EQ(nested, ERROR_SUCCESS);
    EXPECT_EQ(again, ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(is_folder(L"rel\\x\\y"));
}

} // namespace
} // namespace zemra::test
