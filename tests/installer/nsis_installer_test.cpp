// The tool run by an NSIS installer built from examples/installer.nsi: the
// installer carries ZemraUnzip.exe, runs it on the payload.zip beside
// itself into the install folder and ends with the tool's exit code; when
// the tool fails, it removes the install folder, but only one that it made.
// Each case runs the installer silently (/S, the folder given with /D=) into
// a folder of the test's own.
#include <gtest/gtest.h>

#include "expected_lines.h"
#include "installer_checks.h"
#include "process_run.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// What one silent installation left: the installer's exit code and the
// records of the tool's run log.
struct installation {
    DWORD exit_code = 0;
    std::vector<std::wstring> run_log;
};

fs::path payload_of(const std::string& payload_case)
{
    return packages_folder() / payload_case / "payload.zip";
}

// Runs the installer beside payload_case's payload as
// "INSTALLER" /S /D=FOLDER, with TMP and TEMP set to temp, where the tool's
// run log lands. /D= comes last and unquoted: the installer takes the rest
// of its command line as the folder, spaces included.
installation install(const std::string& payload_case, const fs::path& folder, const scratch_folder& temp)
{
    const std::wstring installer = (packages_folder() / payload_case / "example-installer.exe").wstring();
    const std::wstring command_line = quote_argument(installer) + L" /S /D=" + folder.wstring();
    const auto result = runner::run_process(installer, command_line, temp.path().wstring(), 120000);
    if (!result.finished)
        throw std::runtime_error("the installer did not finish");
    return {result.exit_code, run_log_in(temp.path())};
}

struct good_case {
    std::string name;
    std::wstring folder; // the install folder's name, made by the installation
};

void PrintTo(const good_case& c, std::ostream* out)
{
    *out << c.name;
}

class GoodPayload : public testing::TestWithParam<good_case> {};

// The folder named outside the ANSI code page reaches the tool intact only
// when the tool reads its wide command line.
TEST_P(GoodPayload, IsExtractedAndTheInstallationSucceeds)
{
    scratch_folder temp;
    scratch_folder parent;
    const fs::path folder = parent / GetParam().folder;
    const installation done = install("good", folder, temp);

    EXPECT_EQ(done.exit_code, 0u);
    expect_opening_records(done.run_log, payload_of("good").wstring(), folder.wstring());
    EXPECT_EQ(records_after_opening(done.run_log), std::vector<std::wstring>{})
        << "a run that writes every entry logs nothing more";
    ASSERT_TRUE(fs::exists(folder));
    expect_payload_tree(folder);
}

INSTANTIATE_TEST_SUITE_P(NsisInstaller, GoodPayload,
                         testing::Values(good_case{"folder_with_spaces", L"Example Application"},
                                         good_case{"folder_outside_the_ansi_code_page",
                                                   L"\u30a2\u30d7\u30ea\u756a\u53f7 \u65e5\u672c"}),
                         [](const testing::TestParamInfo<good_case>& info) { return info.param.name; });

class FailingPayload : public testing::TestWithParam<failing_payload> {};

// The tool fails before writing anything (unopenable) or after writing the
// whole tree (crc): the installer ends with its 1603, and no folder is left,
// since the tool takes back the folder it made.
TEST_P(FailingPayload, FailsTheInstallationAndLeavesNoFolder)
{
    const failing_payload& c = GetParam();
    scratch_folder temp;
    scratch_folder parent;
    const fs::path folder = parent / "Example Application";
    const installation done = install(c.name, folder, temp);

    EXPECT_EQ(done.exit_code, install_failure);
    EXPECT_FALSE(fs::exists(folder)) << "the tool removes the folder it made";
    expect_opening_records(done.run_log, payload_of(c.name).wstring(), folder.wstring());
    expect_failure_records(done.run_log, c);
}

INSTANTIATE_TEST_SUITE_P(NsisInstaller, FailingPayload,
                         testing::ValuesIn(failing_payloads()),
                         [](const testing::TestParamInfo<failing_payload>& info) { return info.param.name; });

// A folder that was there before, whether it held a file or nothing at all,
// is left as it was: a user may have picked one of their own.
TEST(NsisInstaller, FailingPayloadIntoAnExistingFolderKeepsIt)
{
    for (const bool holds_a_file : {true, false}) {
        SCOPED_TRACE(holds_a_file ? "a folder holding a file" : "an empty folder");
        scratch_folder temp;
        scratch_folder chosen;
        if (holds_a_file)
            write_file(chosen / "mine.txt", "was here before\r\n");
        const installation done = install("crc", chosen.path(), temp);

        EXPECT_EQ(done.exit_code, install_failure);
        ASSERT_TRUE(fs::exists(chosen.path())) << "a folder that was there before stays";
        EXPECT_EQ(tree_of(chosen.path()), holds_a_file ? std::vector<std::string>{"mine.txt"}
                                                        : std::vector<std::string>{})
            << "nothing of the payload is left";
        if (holds_a_file)
            EXPECT_EQ(read_file(chosen / "mine.txt"), "was here before\r\n");
        expect_failure_records(done.run_log, crc_payload());
    }
}

} // namespace
} // namespace zemra::test
