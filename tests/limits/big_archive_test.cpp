// Archives past 2 GiB and 4 GiB (make_limit_archives.py big): a stored
// entry of zeros, then a small entry whose local header lies past the
// limit, so that it is found only when every offset the archive is read at
// is 64-bit.
// Archives and output are on the fastest place the machine has.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <windows.h>
#include <zlib.h>

#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

const fs::path big_folder = windows_path_of(BIG_ARCHIVES);

struct file_summary {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool read = false;
};

// The size and CRC-32 of the file at path, read whole.
file_summary summary_of(const fs::path& path)
{
    file_summary summary;
    const unique_file file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file)
        return summary;
    constexpr DWORD chunk = 8 << 20;
    const auto buffer = std::make_unique<unsigned char[]>(chunk);
    uLong crc = crc32(0, nullptr, 0);
    for (DWORD count = 0;; summary.size += count) {
        if (!ReadFile(file.get(), buffer.get(), chunk, &count, nullptr))
            return summary;
        if (count == 0)
            break;
        crc = crc32(crc, buffer.get(), count);
    }
    summary.crc = static_cast<std::uint32_t>(crc);
    summary.read = true;
    return summary;
}

TEST(BigArchives, EntriesPastTwoAndFourGiBArriveWhole)
{
    std::ifstream expected(big_folder / "expected.txt");
    ASSERT_TRUE(expected) << "made by the big_archives fixture";
    std::string name;
    std::uint64_t big_size = 0;
    std::uint32_t big_crc = 0;
    int archives = 0;
    while (expected >> name >> big_size >> big_crc) {
        ++archives;
        const fs::path destination = big_folder / ("out-" + std::to_string(GetCurrentProcessId()));
        scratch_folder temp;
        const tool_run run = run_tool(big_folder / name, destination.wstring(), temp.path());
        EXPECT_TRUE(run.finished) << name;
        EXPECT_EQ(run.exit_code, 0u) << name;
        EXPECT_EQ(run.log_lines.size(), 6u) << name;
        EXPECT_EQ(read_file(destination / "small.txt"), "the small entry after the big one") << name;
        const file_summary big = summary_of(destination / "big.bin");
        EXPECT_TRUE(big.read) << name;
        EXPECT_EQ(big.size, big_size) << name;
        EXPECT_EQ(big.crc, big_crc) << name;
        remove_tree(destination); // before the next, to hold one output at a time
    }
    EXPECT_EQ(archives, 2);
}

} // namespace
} // namespace zemra::test
