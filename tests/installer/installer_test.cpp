// The tool run by a real installer engine: Windows Installer packages,
// built by wixl from package.wxs, install ZemraUnzip.exe and an archive and
// run the tool as a deferred, no-impersonate custom action whose exit code
// is checked. Each is installed silently by msiexec in this test's own Wine
// prefix, made fresh for every run of the test.
#include <gtest/gtest.h>

#include <regex>

#include "expected_lines.h"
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

const fs::path packages = windows_path_of(PACKAGES_FOLDER);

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

// Installs package silently (msiexec /i PACKAGE /qn /l*v LOG) with TMP and
// TEMP set to temp. Wine 8's msiexec starts the custom action's program
// itself, in its own environment, so the tool's run log lands in temp.
installation install(const std::string& package, const scratch_folder& temp)
{
    const fs::path msi_log = temp / "msiexec.log";
    const std::wstring command_line = L"msiexec.exe /i " + quote_argument((packages / package).wstring()) +
                                      L" /qn /l*v " + quote_argument(msi_log.wstring());
    const auto result = runner::run_process(system_folder() + L"\\msiexec.exe", command_line,
                                            temp.path().wstring(), 300000);
    if (!result.finished)
        throw std::runtime_error("msiexec did not finish");
    installation done;
    done.exit_code = result.exit_code;
    done.msi_log = read_file(msi_log);
    done.folder = fs::path(logged_property(done.msi_log, "INSTALLDIR"));
    try {
        done.run_log = log_records(read_file(temp / "ZemraUnzip.log"));
    } catch (const std::exception&) {
        // the tool never ran: no records
    }
    return done;
}

// The six records every run opens with, for a run on the installed
// payload.zip into the installed folder's app.
void expect_opening_records(const installation& done)
{
    ASSERT_GE(done.run_log.size(), 6u);
    const std::wstring archive = (done.folder / "payload.zip").wstring();
    const std::wstring destination = (done.folder / "app").wstring();
    EXPECT_EQ(done.run_log[0], std::wstring(41, L'='));
    EXPECT_TRUE(std::regex_match(done.run_log[1],
                                 std::wregex(LR"(Info: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d  Starting Unzip)")))
        << done.run_log[1];
    EXPECT_EQ(done.run_log[2], L"Debug: The paras are " + archive + L", " + destination);
    EXPECT_EQ(std::vector<std::wstring>(done.run_log.begin() + 3, done.run_log.begin() + 6),
              start_lines(archive, destination));
}

// Every file and folder below root, compared by name and content with the
// tree the payload was made from.
void expect_payload_tree(const fs::path& root)
{
    const fs::path source = packages / "tree";
    const std::vector<std::string> tree = tree_of(source);
    ASSERT_EQ(tree_of(root), tree);
    for (const std::string& item : tree)
        if (!item.ends_with('/'))
            EXPECT_TRUE(read_file(root / fs::u8path(item)) == read_file(source / fs::u8path(item))) << item;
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
    expect_opening_records(done);
    EXPECT_EQ(done.run_log.size(), 6u) << "a run that writes every entry logs nothing more";
}

struct failing_case {
    std::string package;
    std::wstring failure; // the run log's one failure line
    bool leaves_tree;     // the tool wrote the whole tree despite the failure (else none of it)
};

void PrintTo(const failing_case& c, std::ostream* out)
{
    *out << c.package;
}

class FailingPayload : public testing::TestWithParam<failing_case> {};

TEST_P(FailingPayload, FailsTheInstallationWhichRollsBackAllButTheExtractedTree)
{
    const failing_case& c = GetParam();
    scratch_folder temp;
    const installation done = install(c.package, temp);

    EXPECT_TRUE(done.exit_code == install_failed_on_windows || done.exit_code == install_failed_on_wine)
        << done.exit_code;
    const std::string returned = last_return_value(done.msi_log, "ExtractPayload");
    EXPECT_TRUE(returned == "0" || returned == "3") << "ExtractPayload's last end in msiexec's log: " << returned;
    ASSERT_FALSE(done.folder.empty()) << "no INSTALLDIR in msiexec's log";
    EXPECT_FALSE(fs::exists(done.folder / "ZemraUnzip.exe")) << "rollback removes the installed files";
    EXPECT_FALSE(fs::exists(done.folder / "payload.zip")) << "rollback removes the installed files";
    if (c.leaves_tree) {
        ASSERT_TRUE(fs::exists(done.folder / "app")) << "rollback leaves what the tool made";
        EXPECT_EQ(tree_of(done.folder / "app"), tree_of(packages / "tree"));
    } else {
        EXPECT_FALSE(fs::exists(done.folder / "app"));
    }
    expect_opening_records(done);
    EXPECT_EQ(std::vector<std::wstring>(done.run_log.begin() + std::min<size_t>(6, done.run_log.size()),
                                        done.run_log.end()),
              std::vector<std::wstring>{c.failure});
}

INSTANTIATE_TEST_SUITE_P(Installer, FailingPayload,
                         testing::Values(failing_case{"unopenable.msi", open_zip_failed, false},
                                         failing_case{"crc.msi", read_failed, true}),
                         [](const testing::TestParamInfo<failing_case>& info) {
                             return info.param.package.substr(0, info.param.package.find('.'));
                         });

} // namespace
} // namespace zemra::test
