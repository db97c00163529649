// Paths reach the tool whole: arguments from the wide command line, split
// as the C runtime splits the narrow one, and the archive opened by its
// wide path. Run under an ANSI code page (1252) that lacks most of the
// characters used here, and whose best-fit mapping would turn some into a
// quote, a slash or a dot.
#include <gtest/gtest.h>

#include <sstream>

#include "expected_lines.h"
#include "process_run.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

const std::string archive_bytes =
    build_zip({{.name = "docs/", .data = ""}, {.name = "docs/a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}});
const std::vector<std::string> extracted_tree = {"b.txt", "docs/", "docs/a.txt"};

// Every case puts the archive in a folder of its own and extracts it into a
// destination, both named with characters outside the ANSI code page.
TEST(WidePaths, ArchiveAndDestinationAreUsedExactlyAsNamed)
{
    ASSERT_EQ(GetACP(), 1252u) << "the cases need a prefix whose ANSI code page is 1252";
    const struct {
        const char* what;
        std::wstring folder;      // holds a.zip
        std::wstring destination; // relative to the scratch folder
        std::wstring escape;      // where the ANSI command line sent the tree
    } cases[] = {
        {"CJK folders", L"\u30e6\u30fc\u30b6\u30fc", L"\u30e6\u30fc\u30b6\u30fc\\\u51fa\u529b", L""},
        {"a division-slash traversal", L"big", L"big\\\u0141\u00f3d\u017a\u2215..\u2215x", L"big\\x"},
        {"full-width solidus and full stops", L"w", L"w\\q\uff0f\uff0e\uff0e\uff0fr", L"w\\r"},
        {"full-width quotes", L"q", L"q\\dest\uff02 extra \uff02end", L"q\\dest\" extra \"end"},
        {"a soft hyphen", L"soft\u00adhyphen", L"soft\u00adhyphen\\out", L""},
        {"an emoji, a surrogate pair", L"emoji \U0001F600", L"emoji \U0001F600\\out \U0001F600", L""},
    };
    for (const auto& c : cases) {
        scratch_folder scratch;
        fs::create_directories(scratch / c.folder);
        const fs::path archive = scratch / c.folder / L"a.zip";
        write_file(archive, archive_bytes);
        const fs::path destination = scratch / c.destination;

        const tool_run run = run_tool(archive, destination.wstring(), scratch.path());

        EXPECT_EQ(run.exit_code, 0u) << c.what;
        std::vector<std::wstring> expected_log = {L"Debug: The paras are " + archive.wstring() + L", " +
                                                  destination.wstring()};
        for (const std::wstring& line : start_lines(archive.wstring(), destination.wstring()))
            expected_log.push_back(line);
        const std::vector<std::wstring> logged(run.log_lines.begin() + std::min<std::size_t>(2, run.log_lines.size()),
                                               run.log_lines.end());
        EXPECT_EQ(logged, expected_log) << c.what;
        EXPECT_TRUE(fs::is_directory(destination)) << c.what;
        if (fs::is_directory(destination))
            EXPECT_EQ(tree_of(destination), extracted_tree) << c.what;
        if (!c.escape.empty())
            EXPECT_FALSE(fs::exists(scratch / c.escape)) << c.what << ": the tree left the folder named";
    }
}

// The arguments the probe, a program started as the tool is but with the
// C runtime's narrow start-up, got from command line tail: "" for one
// that is missing.
std::pair<std::string, std::string> narrow_arguments(const std::wstring& tail, const fs::path& temp_folder)
{
    const fs::path probe = fs::path(runner::program_folder()) / "argument_probe.exe";
    const auto result =
        runner::run_process(probe.wstring(), L"\"" + probe.wstring() + L"\" " + tail, temp_folder.wstring(), 60000);
    if (!result.finished || result.exit_code != 0)
        throw std::runtime_error("the argument probe failed");
    std::istringstream lines(read_file(temp_folder / "arguments.txt"));
    int count = 0;
    lines >> count;
    lines.ignore(1);
    std::string arguments[2];
    for (int index = 0; index < std::min(count, 2); ++index)
        std::getline(lines, arguments[index]);
    return {arguments[0], arguments[1]};
}

std::wstring widened(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// Quotes, backslashes before quotes and empty arguments give the tool the
// same two arguments as the runtime's narrow splitting of the same (ASCII)
// command line gives the probe.
TEST(WidePaths, ArgumentsAreSplitAsTheNarrowCommandLineWas)
{
    const std::wstring tails[] = {
        LR"(plain.zip out)",
        LR"("with space.zip" "out folder")",
        LR"(half" "quoted.zip out)",
        LR"("quote\"inside.zip" out)",
        LR"(two\\"open quoted" out)",
        LR"(three\\\"literal out)",
        LR"("ends\\" out)",
        LR"(x "dest\" tail)",
        LR"("" out)",
        LR"(x "")",
        LR"("" "")",
        LR"("doubled""quote" out)",
        LR"("tripled"""quote out)",
        LR"(a\b\ c\)",
        L"\ttabbed\t\tspaced   out  ",
        LR"("unterminated x)",
        LR"(a"b"c"" d)",
        LR"("C:\no such\\" "C:\out\\" more)",
    };
    for (const std::wstring& tail : tails) {
        scratch_folder scratch;
        const auto [archive, destination] = narrow_arguments(tail, scratch.path());
        const tool_run run = run_tool_with_line(tail, scratch.path());
        ASSERT_GE(run.log_lines.size(), 6u) << tail.c_str();
        EXPECT_EQ(run.log_lines[4], L"Info: original zip file is: " + widened(archive) + L" ") << tail.c_str();
        EXPECT_EQ(run.log_lines[5], L"Info: original folder is: " + widened(destination) + L" ") << tail.c_str();
    }
}

// Another program holds the archive open for writing and shares reading
// and writing, as a download manager or an unpacking installer may.
TEST(WidePaths, ArchiveHeldOpenForWritingStillOpens)
{
    scratch_folder scratch;
    const fs::path archive = scratch / "held.zip";
    write_file(archive, archive_bytes);
    const unique_file holder(CreateFileW(archive.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const tool_run run = run_tool(archive, (scratch / "out").wstring(), scratch.path());
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(tree_of(scratch / "out"), extracted_tree);
}

} // namespace
} // namespace zemra::test
