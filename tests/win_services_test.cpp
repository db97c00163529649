// Two services of the Windows layer for the run log's records: Windows' own
// text for an error code, on one line; and the bytes free on the volume of
// a folder that may not be there yet, asked of the nearest folder that is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "tool_harness.h"
#include "win/error_text.h"
#include "win/free_space.h"
#include "win/path_calls.h"
#include "win/windows_path.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

// A code of an application's own (bit 29 set), for which Windows has no
// text.
constexpr DWORD code_without_text = 0x20000001;

TEST(ErrorText, AKnownCodeGivesWindowsSentenceAndTheReasonQuotesIt)
{
    const std::wstring sharing = error_text(ERROR_SHARING_VIOLATION);
    ASSERT_FALSE(sharing.empty());
    EXPECT_TRUE(sharing.ends_with(L'.')) << "the closing period is kept: " << testing::PrintToString(sharing);
    EXPECT_EQ(windows_reason(ERROR_SHARING_VIOLATION), L"error 32, " + sharing);
    // "%1" has no insert to take, and stays as written.
    EXPECT_NE(error_text(ERROR_BAD_EXE_FORMAT).find(L"%1"), std::wstring::npos) << "error 193";
}

TEST(ErrorText, ACodeWithoutTextGivesNone)
{
    EXPECT_EQ(error_text(code_without_text), L"");
    EXPECT_EQ(windows_reason(code_without_text), L"error 536870913");
}

// Whether text fits in one record as one line: no CR, LF or tab, no blank
// at either end, no two blanks in a row.
bool is_one_line(const std::wstring& text)
{
    return text.find_first_of(L"\r\n\t") == std::wstring::npos && !text.starts_with(L' ') &&
           !text.ends_with(L' ') && text.find(L"  ") == std::wstring::npos;
}

TEST(ErrorText, EverySystemTextIsOneLine)
{
    size_t with_text = 0;
    std::vector<DWORD> not_one_line;
    for (DWORD code = 0; code < 16000; ++code) {
        const std::wstring text = error_text(code);
        with_text += text.empty() ? 0 : 1;
        if (!is_one_line(text))
            not_one_line.push_back(code);
    }
    EXPECT_EQ(not_one_line, std::vector<DWORD>{});
    EXPECT_GT(with_text, 100u) << "hardly any code has a text";
}

// Records the path of each GetDiskFreeSpaceExW of the process, and fails
// every one with fail_with when that is not ERROR_SUCCESS.
class disk_space_calls final : public path_call_observer {
public:
    explicit disk_space_calls(DWORD fail_with = ERROR_SUCCESS) : fail_with_(fail_with)
    {
        set_path_call_observer(this);
    }
    ~disk_space_calls() override { set_path_call_observer(nullptr); }
    disk_space_calls(const disk_space_calls&) = delete;
    disk_space_calls& operator=(const disk_space_calls&) = delete;

    DWORD before_call(std::string_view call, std::wstring_view path) override
    {
        if (call != "GetDiskFreeSpaceExW")
            return ERROR_SUCCESS;
        paths.emplace_back(path);
        return fail_with_;
    }

    std::vector<std::wstring> paths;

private:
    DWORD fail_with_;
};

// A path on a drive letter that names no drive here.
std::wstring path_on_no_drive()
{
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Z'; letter >= L'D'; --letter)
        if ((drives & (1u << (letter - L'A'))) == 0)
            return std::wstring(L"\\\\?\\") + letter + L":\\nothing\\here";
    return {};
}

class FreeSpace : public ::testing::Test {
protected:
    // The scratch folder in the "\\?\" form, as the tool hands paths on.
    std::wstring folder() const { return windows_form(scratch_.path().wstring()); }

    scratch_folder scratch_;
};

// The folder itself, a folder not made yet beneath it, and a path through
// a file there are all answered for by the folder, with its volume's free
// bytes.
TEST_F(FreeSpace, TheNearestFolderThatIsThereAnswers)
{
    write_file(scratch_ / "file.txt", "a file");
    for (const wchar_t* below : {L"", L"\\missing\\deeper", L"\\missing\\deeper\\", L"\\file.txt\\below"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(below)));
        disk_space_calls calls;
        const std::optional<std::uint64_t> free_bytes = free_bytes_for_caller(folder() + below);
        ASSERT_TRUE(free_bytes.has_value());
        EXPECT_GT(*free_bytes, 0u);
        EXPECT_EQ(calls.paths, std::vector<std::wstring>{folder() + L"\\"}) << "asked of another folder";
        EXPECT_FALSE(is_compressed_folder(folder() + below));
    }
}

TEST_F(FreeSpace, NothingAnswersForAPathOnNoDriveNorForAVolumeThatFails)
{
    const std::wstring nowhere = path_on_no_drive();
    ASSERT_FALSE(nowhere.empty()) << "every drive letter is taken";
    {
        disk_space_calls calls;
        EXPECT_EQ(free_bytes_for_caller(nowhere), std::nullopt);
        EXPECT_FALSE(is_compressed_folder(nowhere));
        EXPECT_EQ(calls.paths, std::vector<std::wstring>{}) << "asked of a folder that is not there";
    }
    disk_space_calls failing(ERROR_NOT_READY);
    EXPECT_EQ(free_bytes_for_caller(folder() + L"\\missing"), std::nullopt);
    EXPECT_EQ(failing.paths.size(), 1u);
}

} // namespace
} // namespace zemra::test
