// The run log writer, in process: formatting, the record's bytes, appending
// after whatever the file holds, and dropping a line it cannot write.
#include <gtest/gtest.h>

#include <string>

#include <windows.h>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

TEST(FormatLine, ReplacesEachPercentSWithItsArgumentWhole)
{
    const std::wstring long_path = L"C:\\" + std::wstring(5000, L'x') + L"\\\U0001F600\u00e9";
    const struct {
        const wchar_t* format;
        std::initializer_list<std::wstring_view> arguments;
        std::wstring expected;
    } cases[] = {
        {L"Info: Start to unzip zip file", {}, L"Info: Start to unzip zip file"},
        {L"Info: original folder is: %s ", {L""}, L"Info: original folder is:  "},
        {L"Debug: The paras are %s, %s", {L"a.zip", L"C:\\out"}, L"Debug: The paras are a.zip, C:\\out"},
        {L"Debug: The paras are %s, %s", {L"%s", L"100%"}, L"Debug: The paras are %s, 100%"},
        {L"Info: original zip file is: %s ", {long_path}, L"Info: original zip file is: " + long_path + L" "},
    };
    for (const auto& c : cases) {
        std::wstring line = L"left over from an earlier, longer line";
        format_line(line, c.format, c.arguments);
        EXPECT_EQ(line, c.expected) << c.format;
    }
}

// Points this process's temporary folder at a scratch folder for one test.
class RunLog : public ::testing::Test {
protected:
    void SetUp() override { point_temp_at(scratch_.path().wstring()); }
    void TearDown() override { point_temp_at(saved_temp_); }

    void point_temp_at(const std::wstring& folder)
    {
        SetEnvironmentVariableW(L"TMP", folder.c_str());
        SetEnvironmentVariableW(L"TEMP", folder.c_str());
    }
    std::filesystem::path log_path() const { return scratch_ / "ZemraUnzip.log"; }

    scratch_folder scratch_;
    std::wstring saved_temp_ = std::filesystem::temp_directory_path().wstring();
};

std::string utf16_record(const std::wstring& text)
{
    const std::wstring record = text + L"\r\n";
    return std::string(reinterpret_cast<const char*>(record.data()), record.size() * 2);
}

TEST_F(RunLog, FirstLineCreatesTheFileWithoutByteOrderMark)
{
    log_message(lines::start_unzip);
    const std::string bytes = read_file(log_path());
    EXPECT_EQ(bytes.size(), 62u);
    EXPECT_EQ(bytes, utf16_record(L"Info: Start to unzip zip file"));
}

TEST_F(RunLog, AppendsAfterTheLastByteAsFoundAndEachRecordOnce)
{
    const std::string earlier = "odd length, no line end";
    write_file(log_path(), earlier);
    log_message(lines::original_zip, L"C:\\a.zip");
    log_message(lines::parameters, L"C:\\a.zip", L"C:\\\u03a9\U0001F600");
    EXPECT_EQ(read_file(log_path()), earlier + utf16_record(L"Info: original zip file is: C:\\a.zip ") +
                                         utf16_record(L"Debug: The paras are C:\\a.zip, C:\\\u03a9\U0001F600"));
}

TEST_F(RunLog, LineIsDroppedWhileAnotherOpenerHoldsTheFile)
{
    log_message(lines::separator);
    {
        const unique_file holder(CreateFileW(log_path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        log_message(lines::start_unzip);
    }
    log_message(lines::open_zip_failed);
    EXPECT_EQ(read_file(log_path()),
              utf16_record(std::wstring(41, L'=')) + utf16_record(L"Error: Fail to open the zip file "));
}

// Lets go of the unique_file it is given after 100 ms, on a thread of its own.
DWORD WINAPI let_go_after_a_moment(void* holder)
{
    Sleep(100);
    static_cast<unique_file*>(holder)->reset();
    return 0;
}

// A log held for good costs the run one wait: after a line has been dropped
// at the end of it, the next lines try once and are dropped too. A line that
// gets through restores the wait, so a log held for a moment after that is
// waited for again and the line kept.
TEST_F(RunLog, LineThatGetsThroughRestoresTheWaitForAHeldLog)
{
    log_message(lines::separator);
    {
        const unique_file holder(CreateFileW(log_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holder);
        log_message(lines::start_unzip);
        log_message(lines::open_zip_failed);
    }
    log_message(lines::original_zip, L"C:\\a.zip");
    unique_file holder(CreateFileW(log_path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    const unique_file letting_go(CreateThread(nullptr, 0, let_go_after_a_moment, &holder, 0, nullptr));
    ASSERT_TRUE(letting_go);
    log_message(lines::original_folder, L"C:\\out");
    ASSERT_EQ(WaitForSingleObject(letting_go.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(read_file(log_path()), utf16_record(std::wstring(41, L'=')) +
                                         utf16_record(L"Info: original zip file is: C:\\a.zip ") +
                                         utf16_record(L"Info: original folder is: C:\\out "));
}

// A second name of another file at the log's name: that file never takes
// a record, and once the name is gone the next line starts the log.
TEST_F(RunLog, LineIsDroppedWhileTheLogIsASecondNameOfAnotherFile)
{
    const std::filesystem::path other = scratch_ / "other.txt";
    write_file(other, "kept");
    ASSERT_TRUE(CreateHardLinkW(log_path().c_str(), other.c_str(), nullptr));
    log_message(lines::start_unzip);
    EXPECT_EQ(read_file(other), "kept");

    ASSERT_TRUE(DeleteFileW(log_path().c_str()));
    log_message(lines::open_zip_failed);
    EXPECT_EQ(read_file(other), "kept");
    EXPECT_EQ(read_file(log_path()), utf16_record(L"Error: Fail to open the zip file "));
}

TEST_F(RunLog, MissingTemporaryFolderDropsTheLine)
{
    point_temp_at((scratch_ / "missing").wstring());
    log_message(lines::start_unzip);
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "missing"));
}

} // namespace
} // namespace zemra::test
