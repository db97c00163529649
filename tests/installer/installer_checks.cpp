/*
 * Compares what an installation left, the tool's run log and the extracted tree, with what is
 * expected. run_log_in turns the log into records; expect_opening_records judges the first six,
 * and expect_failure_records takes the rest through records_after_opening. A failed ASSERT ends
 * only the helper it stands in, so the calling test goes on.
 */
#include "installer_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "expected_lines.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {

namespace fs = std::filesystem;

const fs::path& packages_folder()
{
    static const fs::path folder = windows_path_of(PACKAGES_FOLDER);
    return folder;
}

std::vector<std::wstring> run_log_in(const fs::path& temp)
{
    try {
        return log_records(read_file(temp / "ZemraUnzip.log"));
    } catch (const std::exception&) {
        return {}; // the tool never ran
    }
}

void expect_opening_records(const std::vector<std::wstring>& run_log, const std::wstring& archive,
                            const std::wstring& destination)
{
    // Stops on a short log, including the empty one run_log_in gives, because the lines below
    // index records 0 to 5 unchecked.
    ASSERT_GE(run_log.size(), 6u);
    EXPECT_EQ(run_log[0], std::wstring(41, L'='));
    EXPECT_TRUE(std::regex_match(run_log[1], std::wregex(LR"(Info: \d{4}/\d\d/\d\d \d\d:\d\d:\d\d  Starting Unzip)")))
        << run_log[1];
    EXPECT_EQ(run_log[2], L"Debug: The paras are " + archive + L", " + destination);
    EXPECT_EQ(std::vector<std::wstring>(run_log.begin() + 3, run_log.begin() + 6), start_lines(archive, destination));
}

std::vector<std::wstring> records_after_opening(const std::vector<std::wstring>& run_log)
{
    // The clamp keeps the start inside the vector: 4 records give an empty result, 8 give records
    // 6 and 7.
    return std::vector<std::wstring>(run_log.begin() + std::min<size_t>(6, run_log.size()), run_log.end());
}

void expect_payload_tree(const fs::path& root)
{
    const fs::path source = packages_folder() / "tree";
    const std::vector<std::string> tree = tree_of(source);
    ASSERT_EQ(tree_of(root), tree);
    // Names ending in a slash are folders, with no bytes to compare. EXPECT_TRUE on == keeps file
    // contents out of the failure message.
    for (const std::string& item : tree)
        if (!item.ends_with('/'))
            EXPECT_TRUE(read_file(root / fs::u8path(item)) == read_file(source / fs::u8path(item))) << item;
}

void PrintTo(const failing_payload& payload, std::ostream* out)
{
    *out << payload.name;
}

const std::vector<failing_payload>& failing_payloads()
{
    // The order matters: crc_payload takes index 1.
    static const std::vector<failing_payload> payloads = {
        {"unopenable", open_zip_failed,
         LR"(Info: .*\\payload\.zip: minizip finds no usable end of central directory record: not a ZIP archive, )"
         LR"(one cut short or damaged, or one part of a split archive)"},
        {"crc", read_failed, LR"(Info: docs/manual\.txt: CRC-32 0x[0-9a-f]{8} expected, 0x[0-9a-f]{8} found)"},
    };
    return payloads;
}

const failing_payload& crc_payload()
{
    return failing_payloads()[1];
}

void expect_failure_records(const std::vector<std::wstring>& run_log, const failing_payload& payload)
{
    const std::vector<std::wstring> records = records_after_opening(run_log);
    ASSERT_EQ(records.size(), 2u) << "the failure line and its reason record";
    EXPECT_EQ(records[0], payload.failure);
    // regex_match must cover the whole record, so patterns also span the parts that vary between
    // runs.
    EXPECT_TRUE(std::regex_match(records[1], std::wregex(payload.reason_pattern))) << records[1];
}

} // namespace zemra::test
