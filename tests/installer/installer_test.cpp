// The tool run by a real installer engine: Windows Installer packages,
// built by wixl from examples/package.wxs, install ZemraUnzip.exe and an
// archive and run the tool as a deferred, no-impersonate custom action
// whose exit code is checked; a rollback action removes the folder the
// tool extracted into when this installation made it. Each is installed
// silently by msiexec in this test's own Wine prefix, made fresh for every
// run of the test.
#include <gtest/gtest.h>

#include <regex>

#include "expected_lines.h"
#include "installer_checks.h"
#include "process_run.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// msiexec's answer when the installation failed: Windows' own for a fatal
// error, and what Wine 8's msiexec returns in its place.
constexpr DWORD install_failed_on_windows = 1603;
constexpr DWORD install_failed_on_wine = 1627;

// What one silent installation left: msiexec's exit code, its verbose log,
// the folder it installed into, and the records of the tool's run log.
struct installation {
    DWORD exit_code = 0;
    std::string msi_log;
    fs::path folder; // INSTALLDIR, with its trailing backslash
    std::vector<std::wstring> run_log;
};

std::wstring system_folder()
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// The value msiexec's verbose log gives the property name at the end of
// the installation ("" when it has none).
std::string logged_property(const std::string& log, const std::string& name)
{
    const std::string key = "Property(S): " + name + " = ";
    const size_t start = log.find(key);
    if (start == std::string::npos)
        return {};
    const size_t value = start + key.size();
    return log.substr(value, log.find_first_of("\r\n", value) - value);
}

// The return value the log gives action's last end ("" when it never
// ended). 1 is success; a failure is 3 on Windows, 0 under Wine 8.
std::string last_return_value(const std::string& log, const std::string& action)
{
    const std::regex ended("Action ended [0-9:]+: " + action + "\\. Return value (\\d+)\\.");
    std::string value;
    for (std::sregex_iterator it(log.begin(), log.end(), ended), end; it != end; ++it)
        value = (*it)[1];
    return value;
}

// Installs package silently (msiexec /i PACKAGE /qn /l*v LOG, then
// properties) with TMP and TEMP set to temp. Wine 8's msiexec starts the
// custom action's program itself, in its own environment, so the tool's
// run log lands in temp.
installation install(const std::string& package, const scratch_folder& temp, const std::wstring& properties = L"")
{
    const fs::path msi_log = temp / "msiexec.log";
    std::wstring command_line = L"msiexec.exe /i " + quote_argument((packages_folder() / package).wstring()) +
                                L" /qn /l*v " + quote_argument(msi_log.wstring());
    if (!properties.empty())
        command_line += L" " + properties;
    const auto result = runner::run_process(system_folder() + L"\\msiexec.exe", command_line,
                                            temp.path().wstring(), 300000);
    if (!result.finished)
        throw std::runtime_error("msiexec did not finish");
    installation done;
    done.exit_code = result.exit_code;
    done.msi_log = read_file(msi_log);
    done.folder = fs::path(logged_property(done.msi_log, "INSTALLDIR"));
    done.run_log = run_log_in(temp.path());
    return done;
}

// The six records every run opens with, for a run on the installed
// payload.zip into the installed folder's app.
void expect_opening_records_of(const installation& done)
{
    expect_opening_records(done.run_log, (done.folder / "payload.zip").wstring(), (done.folder / "app").wstring());
}

// What every failed installation shows: msiexec's failure, the custom
// action's, the tool's run with its one failure line and its reason, and
// the installed files rolled back.
void expect_failed_installation(const installation& done, const failing_payload& payload)
{
    EXPECT_TRUE(done.exit_code == install_failed_on_windows || done.exit_code == install_failed_on_wine)
        << done.exit_code;
    const std::string returned = last_return_value(done.msi_log, "ExtractPayload");
    EXPECT_TRUE(returned == "0" || returned == "3") << "ExtractPayload's last end in msiexec's log: " << returned;
    ASSERT_FALSE(done.folder.empty()) << "no INSTALLDIR in msiexec's log";
    EXPECT_FALSE(fs::exists(done.folder / "ZemraUnzip.exe")) << "rollback removes the installed files";
    EXPECT_FALSE(fs::exists(done.folder / "payload.zip")) << "rollback removes the installed files";
    expect_opening_records_of(done);
    expect_failure_records(done.run_log, payload);
}

TEST(Installer, GoodPayloadIsExtractedAndTheInstallationSucceeds)
{
    scratch_folder temp;
    const installation done = install("good.msi", temp);

    EXPECT_EQ(done.exit_code, 0u);
    EXPECT_EQ(last_return_value(done.msi_log, "ExtractPayload"), "1");
    ASSERT_FALSE(done.folder.empty()) << "no INSTALLDIR in msiexec's log";
    EXPECT_TRUE(fs::exists(done.folder / "ZemraUnzip.exe"));
    EXPECT_TRUE(fs::exists(done.folder / "payload.zip"));
    expect_payload_tree(done.folder / "app");
    expect_opening_records_of(done);
    EXPECT_EQ(done.run_log.size(), 6u) << "a run that writes every entry logs nothing more";
}

class FailingPayload : public testing::TestWithParam<failing_payload> {};

// The tool fails in a new folder, before writing anything (unopenable) or
// after writing the whole tree (crc): the rollback leaves nothing behind.
TEST_P(FailingPayload, FailsTheInstallationWhichRollsBackEverything)
{
    const failing_payload& c = GetParam();
    scratch_folder temp;
    const installation done = install(c.name + ".msi", temp);

    expect_failed_installation(done, c);
    EXPECT_FALSE(fs::exists(done.folder / "app")) << "rollback removes the folder the tool extracted into";
    EXPECT_FALSE(fs::exists(done.folder)) << "rollback removes the folder it made";
}

INSTANTIATE_TEST_SUITE_P(Installer, FailingPayload,
                         testing::ValuesIn(failing_payloads()),
                         [](const testing::TestParamInfo<failing_payload>& info) { return info.param.name; });

// A file that was there before the installation, beneath the folder
// installed into (INSTALLDIR, given on msiexec's command line).
struct existing_case {
    std::string name;
    fs::path file; // relative to INSTALLDIR
};

void PrintTo(const existing_case& c, std::ostream* out)
{
    *out << c.name;
}

class FailingPayloadIntoExistingFolder : public testing::TestWithParam<existing_case> {};

// Only a folder that the installation made is removed: a file in the
// chosen folder, or in the folder the tool extracts into, stays, and the
// failing tool leaves nothing of the payload beside it.
TEST_P(FailingPayloadIntoExistingFolder, KeepsWhatWasThere)
{
    const existing_case& c = GetParam();
    scratch_folder temp;
    scratch_folder chosen;
    fs::create_directories((chosen / c.file).parent_path());
    write_file(chosen / c.file, "was here before\r\n");
    const installation done = install("crc.msi", temp, L"INSTALLDIR=" + quote_argument(chosen.path().wstring()));

    expect_failed_installation(done, crc_payload());
    EXPECT_EQ(done.folder.wstring(), chosen.path().wstring() + L"\\") << "INSTALLDIR as given, with its trailing backslash";
    ASSERT_TRUE(fs::exists(chosen / c.file)) << "a file that was there before the installation stays";
    EXPECT_EQ(read_file(chosen / c.file), "was here before\r\n");
    if (c.file.parent_path().empty())
        EXPECT_FALSE(fs::exists(chosen / "app")) << "the folder the tool extracted into was made by the installation";
    else
        EXPECT_EQ(tree_of(chosen / "app"), std::vector<std::string>{"mine.txt"})
            << "the failing tool takes back what it wrote into a folder that was there";
}

INSTANTIATE_TEST_SUITE_P(Installer, FailingPayloadIntoExistingFolder,
                         testing::Values(existing_case{"install_folder_held_a_file", "mine.txt"},
                                         existing_case{"extract_folder_held_a_file", "app/mine.txt"}),
                         [](const testing::TestParamInfo<existing_case>& info) { return info.param.name; });

} // namespace
} // namespace zemra::test
