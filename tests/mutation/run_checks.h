// The promises the tool keeps on any input, checked after one run: it ends
// by itself with 0 or 1603, its run log holds only whole records of its own
// catalogue, each failure line followed by its reason record, its exit code
// agrees with the log, and it writes nothing outside the destination folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace zemra::test {

// The catalogue format that each record of a run log matches, in order, or
// an empty list with why when the log is not a sequence of whole records
// of the catalogue.
struct log_reading {
    std::vector<std::size_t> formats;  // indexes into catalogue()
    std::vector<std::wstring> records; // the records' texts, without CR LF
    std::string why;
};

// Every format text the tool writes, in the catalogue's order.
const std::vector<std::wstring>& catalogue();

// Splits log bytes into catalogue records; %s stands for any text.
log_reading read_log(const std::string& log_bytes);

// What is wrong with one run on archive into destination, or "" when
// nothing is: the end, the exit code, the log's records and their order
// (each failure line's reason record right after it).
std::string judge_run(const tool_run& run, const std::wstring& archive, const std::wstring& destination);

} // namespace zemra::test
