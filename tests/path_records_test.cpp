// The run's records of paths: read back whole, forwards and backwards,
// across the blocks they are kept in, whatever UTF-16 units they hold.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "extract/undo/path_records.h"

namespace zemra::test {
namespace {

using record = std::pair<std::uint8_t, std::wstring>;

std::vector<record> read_forwards(const path_records& records)
{
    std::vector<record> read;
    records.for_each([&](std::uint8_t kind, const std::wstring& path) { read.emplace_back(kind, path); });
    return read;
}

std::vector<record> read_backwards(const path_records& records)
{
    std::vector<record> read;
    records.for_each_backwards([&](std::uint8_t kind, const std::wstring& path) { read.emplace_back(kind, path); });
    return std::vector<record>(read.rbegin(), read.rend());
}

TEST(PathRecords, ReadBackAsWrittenInBothOrders)
{
    std::vector<record> written = {
        {0, L"C:\\dest"},
        {1, L"C:\\dest\\a.txt"},
        {1, L"C:\\dest\\a.txt"},           // a repeat: all of it shared
        {2, L"C:\\dest\\a"},               // a prefix of the one before
        {1, L""},                          // empty
        {2, L"D:\\\u65e5\u672c\\\U0001F600.txt"}, // beyond ASCII, a surrogate pair
        {1, std::wstring(L"lone \xD800 surrogate \xDFFF")},
        {255, std::wstring(70000, L'x')},  // longer than any 16-bit count
    };
    // Past several blocks, with paths that share long prefixes.
    for (int i = 0; i < 50; ++i)
        written.push_back({static_cast<std::uint8_t>(i % 3),
                           L"C:\\Program Files\\App\\node_modules\\pkg" + std::to_wstring(i / 7) + L"\\lib\\file" +
                               std::to_wstring(i) + L".js"});
    path_records records;
    for (const auto& [kind, path] : written)
        records.append(kind, path);

    EXPECT_EQ(records.size(), written.size());
    EXPECT_EQ(read_forwards(records), written);
    EXPECT_EQ(read_backwards(records), written);
}

TEST(PathRecords, NoneAreReadFromAnEmptyList)
{
    const path_records records;
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(read_forwards(records).empty());
    EXPECT_TRUE(read_backwards(records).empty());
}

} // namespace
} // namespace zemra::test
