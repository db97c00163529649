// Runs ZemraUnzip.exe the way an installer does and reads what it left:
// the exit code, the run log's records and the destination tree.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "win/unique_handle.h"

namespace zemra::test {

inline constexpr DWORD install_failure = 1603;

// Removes path and everything below it. Every name is taken literally (a
// folder called "C:" or "NUL" is just that), so a tree the tool made from
// hostile names is removed without ever reaching outside it.
void remove_tree(const std::filesystem::path& path);

// A fresh, empty folder of the test's own, removed with everything in it
// when the object goes.
class scratch_folder {
public:
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    std::filesystem::path path_;
};

struct tool_run {
    bool finished = false; // ended by itself in time
    DWORD exit_code = 0;
    std::string log_bytes; // the whole run log as found after the run
    std::vector<std::wstring> log_lines; // its records, without CR LF
};

// A Unix path as Windows programs under Wine see it, on drive Z:.
std::filesystem::path windows_path_of(std::string_view unix_path);

// The tool's path, beside the test program.
std::filesystem::path tool_path();

// Runs the tool with arguments appended to its quoted path, exactly as
// given, and with TMP and TEMP set to temp_folder; collects the run log
// written there.
tool_run run_tool_with_line(const std::wstring& arguments, const std::filesystem::path& temp_folder,
                            DWORD timeout_ms = 120000);

// argument in double quotes, as the command line's rules need it to arrive
// unchanged (it holds no double quote).
std::wstring quote_argument(const std::wstring& argument);

// Runs the tool on archive and destination, each quoted.
tool_run run_tool(const std::filesystem::path& archive, const std::wstring& destination,
                  const std::filesystem::path& temp_folder);

// The records of a run log: its text split at CR LF. A last record without
// CR LF is returned as it stands.
std::vector<std::wstring> log_records(const std::string& bytes);

// The run's records after its six opening lines (the run driver's three
// and the extraction's three start lines).
std::vector<std::wstring> lines_after_opening(const tool_run& run);

// The lines a run writes before its first entry, for a run on archive and
// destination: the extraction's three start lines (the run driver's three
// come before them).
std::vector<std::wstring> start_lines(const std::wstring& archive, const std::wstring& destination);

// Every file and folder below root, as relative paths with "/" (folders end
// in "/"), sorted.
std::vector<std::string> tree_of(const std::filesystem::path& root);

// relative and each folder above it, as tree_of names them, into tree.
void add_with_folders(std::set<std::string>& tree, const std::string& relative);

// path, a full path of any length, in the "\\?\" form, through which a
// test reads what lies past MAX_PATH: the C runtime's file functions under
// Wine do not reach it.
std::wstring long_form(const std::filesystem::path& path);

// tree_of, for a tree that may lie past MAX_PATH (names in UTF-8).
std::vector<std::string> long_tree_of(const std::filesystem::path& root);

// The bytes of the file at path, which may lie past MAX_PATH.
std::string read_long_file(const std::filesystem::path& path);

// Makes the folder path with every missing folder above it; path may lie
// past MAX_PATH.
void make_long_folder(const std::filesystem::path& path);

// The tree below root, one line for each item of tree_of: each file and
// folder with its attributes and last-write time, each file with its bytes
// (past 256 bytes, their count and CRC-32, so that a difference reads
// well). What a failed run must leave as it found it. The names must be
// ASCII.
std::vector<std::string> state_of(const std::filesystem::path& root);

// Writes a file of an earlier version, or of the user's, with the folders
// above it, and gives it a last-write time years back, so that a file
// written again, even with the same bytes, shows in its state.
void write_earlier_file(const std::filesystem::path& path, const std::string& bytes);

// A tool process made suspended, so that a test can let it go when it is
// ready to watch it, or let several go together.
struct suspended_run {
    unique_file process;
    unique_file thread;
};

// Starts the tool suspended with arguments appended to its quoted path, and
// with TMP and TEMP at temp_folder; the rest of the environment is this
// process's. Empty handles when it cannot be started.
suspended_run start_suspended_tool(const std::wstring& arguments, const std::filesystem::path& temp_folder);

// Sets an environment variable of this process for as long as it lives.
class environment_setting {
public:
    environment_setting(const wchar_t* name, const std::wstring& value) : name_(name)
    {
        std::wstring earlier(32768, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, earlier.data(), static_cast<DWORD>(earlier.size()));
        if (length > 0 && length < earlier.size())
            earlier_ = earlier.substr(0, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~environment_setting() { SetEnvironmentVariableW(name_, earlier_ ? earlier_->c_str() : nullptr); }
    environment_setting(const environment_setting&) = delete;
    environment_setting& operator=(const environment_setting&) = delete;

private:
    const wchar_t* name_;
    std::optional<std::wstring> earlier_;
};

} // namespace zemra::test
