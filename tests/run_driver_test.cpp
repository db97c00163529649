// The run driver and the run log through the real executable: the opening
// lines, the arguments as an installer's command line delivers them, and the
// exit code.
#include <gtest/gtest.h>

#include <regex>

#include "expected_lines.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

// Runs the real executable on a one-file archive and checks its exit code, the log it leaves in
// its temporary folder and the extracted file. The fixture gives each test a fresh scratch folder,
// so no log carries over between tests. Arguments go in either as two values or as a raw command
// line, where the quoting itself is under test. The 41 equals signs here are the line that opens
// each run's block in the log.
const std::wstring separator(41, L'=');

// A scratch folder holding a small valid archive; TMP is the folder itself.
class RunDriver : public ::testing::Test {
protected:
    void SetUp() override { write_file(archive_, build_zip({{.name = "a.txt", .data = "hello"}})); }

    std::wstring archive() const { return archive_.wstring(); }
    std::wstring destination() const { return (scratch_ / "out").wstring(); }
    // Takes the command line as raw text, so the caller does all the quoting and can also pass
    // missing, extra or oddly quoted arguments.
    tool_run run(const std::wstring& arguments) const { return run_tool_with_line(arguments, scratch_.path()); }

    // Must stay declared before archive_, whose initializer uses it: members are initialized in
    // declaration order.
    scratch_folder scratch_;
    std::filesystem::path archive_ = scratch_ / "a.zip";
};

TEST_F(RunDriver, SuccessfulRunLogsExactlyTheSixOpeningLines)
{
    const tool_run run = run_tool(archive(), destination(), scratch_.path());

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    // An assertion that ends the test, because the indexing and the begin() + 3 below need all six
    // lines to be there.
    ASSERT_EQ(run.log_lines.size(), 6u);
    EXPECT_EQ(run.log_lines[0], separator);
    // The time differs from run to run, so only its shape is matched; regex_match has to cover the
    // whole line, which also pins the two spaces before "Starting".
    EXPECT_TRUE(std::regex_match(run.log_lines[1],
                                 std::wregex(LR"(Info: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d  Starting Unzip)")))
        << run.log_lines[1];
    EXPECT_EQ(run.log_lines[2], L"Debug: The paras are " + archive() + L", " + destination());
    const auto start = start_lines(archive(), destination());
    EXPECT_EQ(std::vector<std::wstring>(run.log_lines.begin() + 3, run.log_lines.end()), start);
    EXPECT_EQ(read_file(scratch_ / "out" / "a.txt"), "hello");
}

TEST_F(RunDriver, EachRunAppendsItsBlockAfterWhatTheLogHolds)
{
    // Three bytes put the UTF-16 records that follow at an odd offset, so appending must neither
    // pad nor align.
    write_file(scratch_ / "ZemraUnzip.log", "xyz"); // odd length, no line end
    run_tool(archive(), destination(), scratch_.path());
    const tool_run second = run_tool(archive(), destination(), scratch_.path());

    EXPECT_EQ(second.log_bytes.substr(0, 3), "xyz");
    // The three foreign bytes are cut off before decoding, or every two-byte unit after them would
    // be read shifted by one byte. Two runs of six lines give 12 records, with the second block's
    // separator at index 6.
    const auto records = log_records(second.log_bytes.substr(3));
    ASSERT_EQ(records.size(), 12u);
    EXPECT_EQ(records[0], separator);
    EXPECT_EQ(records[6], separator);
}

// Control characters in the arguments are shown as their control pictures
// in every line that carries them.
TEST_F(RunDriver, ControlCharactersInArgumentsAreShownNotObeyed)
{
    const std::wstring missing = (scratch_ / L"no\tsuch\r\nInfo: forged\x1b.zip").wstring();
    const std::wstring shown = (scratch_ / L"no\u2409such\u240D\u240AInfo: forged\u241B.zip").wstring();
    const tool_run result = run(quote_argument(missing) + L" " + quote_argument(destination()));

    EXPECT_EQ(result.exit_code, install_failure);
    // Six opening lines, the error and its reason make eight. A line break written as it came
    // would split the path over several lines and raise the count.
    ASSERT_EQ(result.log_lines.size(), 8u);
    EXPECT_EQ(result.log_lines[2], L"Debug: The paras are " + shown + L", " + destination());
    EXPECT_EQ(result.log_lines[4], L"Info: original zip file is: " + shown + L" ");
    EXPECT_EQ(result.log_lines[6], open_zip_failed);
    // Windows file names cannot hold characters 1 to 31, so the open fails on the name itself and
    // not because the file is missing.
    EXPECT_EQ(result.log_lines[7], reason_record(shown, windows_reason(ERROR_INVALID_NAME)));
}

// How the command line's arguments reach the run: the arguments line, the
// last lines (a failure's with its reason record) and the exit code.
TEST_F(RunDriver, ArgumentsAreTheFirstTwoOfTheCommandLine)
{
    const std::wstring a = archive(), d = destination();
    const std::wstring no_path = windows_reason(ERROR_PATH_NOT_FOUND);
    // Expected where a name holds an asterisk or a double quote, neither of which Windows allows
    // in file names.
    const std::wstring bad_name = windows_reason(ERROR_INVALID_NAME);
    const struct {
        const char* what;
        std::wstring arguments;
        std::wstring paras;
        DWORD exit_code;
        std::vector<std::wstring> last_lines;
    } cases[] = {
        {"extra arguments are ignored", L"\"" + a + L"\" \"" + d + L"\" more \"and more\"", a + L", " + d, 0,
         {L"Info: original folder is: " + d + L" "}},
        {"an empty archive argument", L"\"\" \"" + d + L"\"", L", " + d, 1603,
         {open_zip_failed, reason_record(L"", no_path)}},
        {"no arguments", L"", L", ", 1603, {open_zip_failed, reason_record(L"", no_path)}},
        {"no destination: every entry is refused", L"\"" + a + L"\"", a + L", ", 1603,
         {create_file_failed, reason_record(L"a.txt", L"the destination folder \"\" cannot be made a full path")}},
        {"wildcards are passed on literally", L"\"" + scratch_.path().wstring() + L"\\*.zip\" \"" + d + L"\"",
         scratch_.path().wstring() + L"\\*.zip, " + d, 1603,
         {open_zip_failed, reason_record(scratch_.path().wstring() + L"\\*.zip", bad_name)}},
        {"a backslash before the closing quote escapes it", L"\"" + a + L"\" \"" + d + L"\\\" tail",
         a + L", " + d + L"\" tail", 1603,
         {L"Error: Failed to create parent directory: " + d + L"\" tail ", reason_record(L"a.txt", bad_name)}},
    };
    for (const auto& c : cases) {
        const tool_run result = run(c.arguments);
        // A successful case lists one last line, which is itself the sixth opening line, so 6 + 1
        // - 1 = 6 are required; a failure lists two and needs at least 7. This keeps index 2 and
        // the range counted back from the end within bounds.
        ASSERT_GE(result.log_lines.size(), 6u + c.last_lines.size() - 1) << c.what;
        EXPECT_EQ(result.log_lines[2], L"Debug: The paras are " + c.paras) << c.what;
        EXPECT_EQ(std::vector<std::wstring>(result.log_lines.end() - c.last_lines.size(), result.log_lines.end()),
                  c.last_lines)
            << c.what;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
        // Runs append to the log, so without this index 2 would still show the first case's
        // arguments.
        std::filesystem::remove(scratch_ / "ZemraUnzip.log");
    }
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "a.txt")) << "nothing lands beside the destination";
}

TEST_F(RunDriver, NonAsciiArgumentsArriveWhole)
{
    // The spaces matter as much as the accents: a path split at the first one would be logged as
    // ending in "café".
    const std::wstring d = (scratch_ / L"caf\u00e9 \u00e0 la carte").wstring();
    const tool_run run = run_tool(archive(), d, scratch_.path());
    EXPECT_EQ(run.exit_code, 0u);
    ASSERT_EQ(run.log_lines.size(), 6u);
    EXPECT_EQ(run.log_lines[2], L"Debug: The paras are " + archive() + L", " + d);
    EXPECT_EQ(read_file(std::filesystem::path(d) / "a.txt"), "hello");
}

// Failures of the log never change the outcome.
TEST_F(RunDriver, ExitCodeDoesNotDependOnTheLog)
{
    {
        const tool_run run = run_tool_with_line(L"\"" + archive() + L"\" \"" + destination() + L"\"",
                                                scratch_ / "missing folder");
        EXPECT_EQ(run.exit_code, 0u);
        EXPECT_FALSE(std::filesystem::exists(scratch_ / "missing folder"));
    }
    const auto log = scratch_ / "ZemraUnzip.log";
    write_file(log, "kept");
    // Share mode 0 keeps every other open of the log out for as long as this handle lives.
    unique_file holder(CreateFileW(log.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    const tool_run held = run_tool(scratch_ / "no such.zip", destination(), scratch_.path());
    // Released before the log is read back, since the exclusive handle would shut out this
    // process's own read too.
    holder.reset();
    EXPECT_EQ(held.exit_code, install_failure);
    EXPECT_EQ(read_file(log), "kept") << "every line of the run was dropped, none written over";
}

} // namespace
} // namespace zemra::test
