// Every line the tool writes to its run log, as the format text handed to
// log_message. Each %s takes a wide string; a trailing blank is part of the
// line.
#pragma once

namespace zemra::lines {

// The run driver's opening lines.
inline constexpr wchar_t separator[] = L"=========================================";
inline constexpr wchar_t starting[] = L"Info: %s  Starting Unzip";
inline constexpr wchar_t parameters[] = L"Debug: The paras are %s, %s";

// The extraction run's start lines.
inline constexpr wchar_t start_unzip[] = L"Info: Start to unzip zip file";
inline constexpr wchar_t original_zip[] = L"Info: original zip file is: %s ";
inline constexpr wchar_t original_folder[] = L"Info: original folder is: %s ";

// Failures; each is the last line of its run, except the two data failures.
inline constexpr wchar_t open_zip_failed[] = L"Error: Fail to open the zip file ";
inline constexpr wchar_t global_info_failed[] = L"Error: Fail to get ZIP file Global Info ";
inline constexpr wchar_t file_info_failed[] = L"Error: Failed to get currnt file info ";
inline constexpr wchar_t create_directory_failed[] = L"Error: Failed to create directory: %s ";
inline constexpr wchar_t create_parent_failed[] = L"Error: Failed to create parent directory: %s ";
inline constexpr wchar_t open_entry_failed[] = L"Error: Failed to open file-in-ZIP ";
inline constexpr wchar_t create_file_failed[] = L"Error: Failed to create file from zip ";
inline constexpr wchar_t read_data_failed[] = L"Error: Failed to read filedata from file-in-ZIP ";
inline constexpr wchar_t write_data_failed[] = L"Error: Failed to write filedata to file-on-disk ";
inline constexpr wchar_t next_entry_failed[] = L"Error: Failed to move to the next file in ZIP ";

// Undoing a failed run: each thing it made or set aside that could not be
// taken back, one line each, after the failure's own line.
inline constexpr wchar_t undo_remove_failed[] = L"Error: Failed to remove %s ";
inline constexpr wchar_t undo_put_back_failed[] = L"Error: Failed to put back %s from %s ";

// Tidying a run that succeeded: an earlier copy of a replaced file that
// could not be removed; the run still succeeded.
inline constexpr wchar_t earlier_copy_left[] = L"Info: Failed to remove the earlier copy %s ";

// A file or folder that another program held for a moment, waited out: the
// milliseconds waited and the path. Not a failure: a run that succeeds may
// log it.
inline constexpr wchar_t waited_for_hold[] = L"Info: Waited %s ms for %s, which another program held ";

} // namespace zemra::lines
