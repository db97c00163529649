// What the installer tests read and check after an installation: the
// packages that make_packages.py built, the tool's run log and the tree the
// tool extracted.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace zemra::test {

// The folder holding the packages, their payloads and the payload's tree,
// as Windows programs see it.
const std::filesystem::path& packages_folder();

// The records of the run log in temp; none when the tool never ran there.
std::vector<std::wstring> run_log_in(const std::filesystem::path& temp);

// Checks the six records every run opens with, for a run on archive into
// destination.
void expect_opening_records(const std::vector<std::wstring>& run_log, const std::wstring& archive,
                            const std::wstring& destination);

// The records after the six opening ones: a run's failure lines.
std::vector<std::wstring> records_after_opening(const std::vector<std::wstring>& run_log);

// Checks that root holds exactly the good payload's tree, names and bytes.
void expect_payload_tree(const std::filesystem::path& root);

// A payload that makes the tool fail, by the name of its case in the
// packages folder, the one failure line the tool's run logs for it, and
// what its reason record must match (the archive's path and the CRC-32
// values are the run's own).
struct failing_payload {
    std::string name;
    std::wstring failure;
    std::wstring reason_pattern;
};

void PrintTo(const failing_payload& payload, std::ostream* out);

// The failing payloads every engine is tried with: one the tool fails on
// before writing anything (unopenable), one after writing the whole tree
// (crc).
const std::vector<failing_payload>& failing_payloads();

// The crc payload of failing_payloads.
const failing_payload& crc_payload();

// Checks that a run's records after the opening ones are payload's failure
// line and its reason record.
void expect_failure_records(const std::vector<std::wstring>& run_log, const failing_payload& payload);

} // namespace zemra::test
