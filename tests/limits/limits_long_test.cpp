// An entry of more than 4 GiB, whose sizes only Zip64 records can hold:
// long to run, so it is left out of the default test run (label "long").
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <windows.h>

#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// As make_limit_archives.py writes huge.bin: 1 MiB blocks, each starting
// with its index as 8 little-endian bytes and zero after that.
constexpr std::uint64_t block_size = 1 << 20;
constexpr std::uint64_t huge_size = (4ull << 30) + block_size + 123;

// Up to count bytes of file from offset.
std::string read_at(HANDLE file, std::uint64_t offset, std::uint64_t count)
{
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    std::string bytes(count, '\0');
    DWORD read = 0;
    if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN) ||
        !ReadFile(file, bytes.data(), static_cast<DWORD>(count), &read, nullptr))
        return {};
    bytes.resize(read);
    return bytes;
}

std::string expected_block(std::uint64_t index)
{
    std::string block(std::min(block_size, huge_size - index * block_size), '\0');
    for (int i = 0; i < 8 && i < static_cast<int>(block.size()); ++i)
        block[i] = static_cast<char>((index >> (8 * i)) & 0xff);
    return block;
}

TEST(LongLimits, EntryOfMoreThan4GiBArrivesWhole)
{
    const fs::path archive = windows_path_of(LIMIT_ARCHIVES) / "huge-entry.zip";
    ASSERT_TRUE(fs::exists(archive)) << "made by the limits_huge_archive fixture";
    scratch_folder scratch; // removes the 4 GiB file at the end
    const fs::path dest = scratch / "dest";

    const tool_run run = run_tool_with_line(L"\"" + archive.wstring() + L"\" \"" + dest.wstring() + L"\"",
                                            scratch.path(), 30 * 60 * 1000);

    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);
    EXPECT_EQ(run.log_lines.size(), 6u);
    EXPECT_EQ(read_file(dest / "after.txt"), "after the huge entry");
    const unique_file huge(CreateFileW((dest / "huge.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(huge);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(huge.get(), &size));
    EXPECT_EQ(static_cast<std::uint64_t>(size.QuadPart), huge_size);

    // Every block starts with its own index, so a chunk lost, repeated or
    // written out of order shows; the blocks around 4 GiB and the last are
    // compared whole.
    const std::uint64_t blocks = (huge_size + block_size - 1) / block_size;
    for (std::uint64_t index = 0; index < blocks; ++index) {
        const bool whole = index == 0 || index == 4095 || index == 4096 || index == blocks - 1;
        const std::string expected = expected_block(index);
        const std::string found = read_at(huge.get(), index * block_size, whole ? expected.size() : 8);
        ASSERT_TRUE(found == expected.substr(0, found.size()) && found.size() == (whole ? expected.size() : 8))
            << "block " << index;
    }
}

} // namespace
} // namespace zemra::test
