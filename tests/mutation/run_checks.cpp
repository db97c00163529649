/*
 * Judges one finished run of the tool from its exit code and the bytes of its run log. judge_run
 * hands the bytes to read_log, which cuts them into records by backtracking over the formats in
 * catalogue(), and then checks the order of the format indexes it gets back. Those indexes are the
 * shared language here: the named constants, the opening-record check and the failure loop all
 * depend on the order of the list in catalogue().
 */
#include "run_checks.h"

#include <cstdio>
#include <string_view>

#include "log/log_lines.h"

namespace zemra::test {
namespace {

// Positions in catalogue(), counted from 0; they must move with the list whenever a format is
// added or reordered.
constexpr std::size_t first_error = 6;
constexpr std::size_t read_failed = 13;
constexpr std::size_t write_failed = 14;
constexpr std::size_t reason = 17;

// True when text from pos matches pattern, "%s" standing for any text, and
// ends exactly at the end of text.
bool matches_from(std::wstring_view text, std::size_t pos, std::wstring_view pattern)
{
    // Only the first hole is handled here; later ones fall to the recursive call. Without a hole,
    // literal is the whole pattern.
    const std::size_t hole = pattern.find(L"%s");
    const std::wstring_view literal = pattern.substr(0, hole);
    if (text.substr(pos, literal.size()) != literal)
        return false;
    pos += literal.size();
    if (hole == std::wstring_view::npos)
        return pos == text.size();
    const std::wstring_view rest = pattern.substr(hole + 2);
    // start may equal text.size(), so a hole can match empty text and a pattern ending in "%s" can
    // take everything left.
    for (std::size_t start = pos; start <= text.size(); ++start)
        if (matches_from(text, start, rest))
            return true;
    return false;
}

// Splits text from pos into records, each a catalogue format followed by
// CR LF; a %s may hold a CR LF of its own, so every split is tried.
// dead[pos] remembers positions from which no split exists.
bool split_records(std::wstring_view text, std::size_t pos, std::vector<char>& dead, log_reading& reading)
{
    if (pos == text.size())
        return true;
    if (dead[pos])
        return false;
    const auto& formats = catalogue();
    // A record ends only at a CR LF, so text left after the last one makes the split fail.
    for (std::size_t end = text.find(L"\r\n", pos); end != std::wstring_view::npos;
         end = text.find(L"\r\n", end + 1)) {
        const std::wstring_view record = text.substr(pos, end - pos);
        for (std::size_t f = 0; f < formats.size(); ++f) {
            if (!matches_from(record, 0, formats[f]))
                continue;
            // Kept only if the rest splits too; otherwise both lists are popped together, so they
            // stay the same length.
            reading.formats.push_back(f);
            reading.records.emplace_back(record);
            if (split_records(text, end + 2, dead, reading))
                return true;
            reading.formats.pop_back();
            reading.records.pop_back();
        }
    }
    // Whether the rest can be split depends on pos alone, so one failure settles it for every path
    // that arrives here and keeps the search from repeating work.
    dead[pos] = 1;
    return false;
}

std::string hex(unsigned long value)
{
    char text[16];
    // Pads to eight digits: 3 becomes 0x00000003.
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

} // namespace

const std::vector<std::wstring>& catalogue()
{
    static const std::vector<std::wstring> formats{
        lines::separator,        lines::starting,         lines::parameters,
        lines::start_unzip,      lines::original_zip,     lines::original_folder,
        lines::open_zip_failed,  lines::global_info_failed, lines::file_info_failed,
        lines::create_directory_failed, lines::create_parent_failed, lines::open_entry_failed,
        lines::create_file_failed, lines::read_data_failed, lines::write_data_failed,
        lines::next_entry_failed, lines::no_room,          lines::reason};
    return formats;
}

log_reading read_log(const std::string& log_bytes)
{
    log_reading reading;
    // A wchar_t is two bytes on Windows, so an odd count cannot be whole characters.
    if (log_bytes.size() % 2) {
        reading.why = "odd number of bytes";
        return reading;
    }
    const std::wstring text(reinterpret_cast<const wchar_t*>(log_bytes.data()), log_bytes.size() / 2);
    std::vector<char> dead(text.size() + 1, 0);
    // An empty log splits into no records and leaves why empty; judge_run then rejects it for
    // having fewer than six.
    if (!split_records(text, 0, dead, reading)) {
        reading.formats.clear();
        reading.records.clear();
        reading.why = "not a sequence of whole catalogue records";
    }
    return reading;
}

std::string judge_run(const tool_run& run, const std::wstring& archive, const std::wstring& destination)
{
    if (!run.finished)
        return "did not end by itself in time";
    if (run.exit_code != 0 && run.exit_code != install_failure)
        return "exit code " + hex(run.exit_code);
    const log_reading reading = read_log(run.log_bytes);
    if (!reading.why.empty())
        return "run log: " + reading.why;
    const auto& records = reading.records;
    if (reading.formats.size() < first_error)
        return "run log: fewer than the six opening records";
    // The opening formats are catalogue entries 0 to 5 in the order they must appear, so index and
    // position must be equal.
    for (std::size_t i = 0; i < first_error; ++i)
        if (reading.formats[i] != i)
            return "run log: opening record " + std::to_string(i + 1) + " out of place";
    // A hole matches any text, so the format check alone would accept wrong arguments; the whole
    // records are compared, trailing space included.
    if (records[2] != L"Debug: The paras are " + archive + L", " + destination ||
        records[4] != L"Info: original zip file is: " + archive + L" " ||
        records[5] != L"Info: original folder is: " + destination + L" ")
        return "run log: opening records do not show the arguments";
    // Each failure line is followed by its one reason record; after a line
    // that stops the run and its reason, nothing.
    bool error = false;
    // Steps by pairs, a failure line at i and its reason at i + 1.
    for (std::size_t i = first_error; i < reading.formats.size(); i += 2) {
        const std::size_t format = reading.formats[i];
        if (format < first_error)
            return "run log: a second opening record in one run";
        if (format == reason)
            return "run log: a reason record without a failure line before it";
        if (i + 1 == reading.formats.size() || reading.formats[i + 1] != reason)
            return "run log: a failure line without its reason record";
        error = true;
        // Only a failed read or write of data may be followed by more failures. With eight
        // records, any failure may stand at 6; with ten, the one at 6 must be 13 or 14.
        const bool data_failure = format == read_failed || format == write_failed;
        if (!data_failure && i + 2 != reading.formats.size())
            return "run log: a record follows a line that stops the run";
    }
    // The exit code can only be 0 or 1603 by now, so a mismatch has just these two forms.
    if (error != (run.exit_code == install_failure))
        return error ? "logged an error but exited 0" : "exited 1603 without an error line";
    return "";
}

} // namespace zemra::test
