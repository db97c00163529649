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

// Failures; each is the last line of its run but for its reason record (and
// the undo's lines), except the two data failures, after which the run goes
// on.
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
// Before anything is made: the entries' uncompressed sizes add up to more
// than the bytes free to the caller on the destination's volume (the two
// figures, in bytes).
inline constexpr wchar_t no_room[] = L"Error: Not enough room on the destination's drive: %s bytes needed, %s free ";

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

// One run at a time in a destination folder: a run that finds another
// extracting into the same folder waits for it (the folder as the
// arguments gave it, the longest wait in seconds), and says when it goes
// on (the milliseconds waited, the folder). Past the longest wait, or when
// the lock cannot be had at all, the run ends with the failure line (the
// folder) and its reason record, having changed nothing.
inline constexpr wchar_t lock_wait_started[] =
    L"Info: Another run is extracting into %s; waiting for it to end, for at most %s seconds ";
inline constexpr wchar_t lock_wait_ended[] = L"Info: Waited %s ms for the other run into %s; going on ";
inline constexpr wchar_t lock_wait_failed[] = L"Error: Another run is extracting into %s ";
inline constexpr wchar_t lock_failed[] = L"Error: Failed to take the lock of the destination folder %s ";
// Where the namespace that every session shares refuses the lock (the
// folder, Windows' reason): runs of other sessions are not kept out.
inline constexpr wchar_t lock_session_only[] =
    L"Info: The lock of %s holds only in this session, since the shared one is refused: %s ";

// A run cut off part-way (killed, power lost) and found by the next run,
// before its first entry. Put back: the count of earlier files, the run's
// folder. Tidied, when its list ends with the commit mark: the count of
// copies removed, the folder. A line of its list that breaks the run's
// rules is skipped (the line's number, the list, the path it names and
// why), and a folder of the tool's name that is no folder of its own is
// left (the folder, why). The failure line (the file, the copy) and its
// reason record; the run then ends and the folder stays.
inline constexpr wchar_t cut_off_put_back[] = L"Info: Put back %s earlier files from %s, left by a run cut off part-way ";
inline constexpr wchar_t cut_off_tidied[] = L"Info: Removed %s earlier copies from %s, left by a run that had finished ";
inline constexpr wchar_t cut_off_line_skipped[] = L"Info: Skipped line %s of %s, which names %s: %s ";
inline constexpr wchar_t cut_off_folder_left[] = L"Info: Left %s as it is: %s ";
inline constexpr wchar_t cut_off_put_back_failed[] =
    L"Error: Failed to put back %s from %s, left by a run cut off part-way ";
inline constexpr wchar_t cut_off_read_failed[] = L"Error: Failed to read %s, left by a run cut off part-way ";

// The reason record: written right after each "Error:" line, one for each,
// saying why, as exactly as the run knows it. The first %s names what
// failed: the entry as the archive names it (its decoded name, not the
// destination path); the archive's path where there is no entry yet (the
// archive, its directory, the room check); the path as the line shows it
// for an undo line. The second %s is the reason: Windows' own
// ("error N, TEXT"), the library's (library_error) or one of the texts
// below.
inline constexpr wchar_t reason[] = L"Info: %s: %s";

// Reasons from minizip or zlib: the library, the code, what it means and
// the code's name.
inline constexpr wchar_t library_error[] = L"%s error %s, %s (%s)";
// Where in the central directory a record could not be read: the
// library's reason, the entry's number counted from 1, the count.
inline constexpr wchar_t at_directory_entry[] = L"%s; at entry %s of %s in the central directory";
// The archive did not open as a ZIP archive (minizip gives no code).
inline constexpr wchar_t not_an_archive[] =
    L"minizip finds no usable end of central directory record: not a ZIP archive, one cut short or damaged, "
    L"or one part of a split archive";
// The archive's path names a device or a pipe: the number GetFileType gave.
inline constexpr wchar_t not_a_disk_file[] =
    L"not a file on a disk (GetFileType gives %s); an archive is read by seeking";

// Why another run still holds the folder's lock: the seconds waited.
inline constexpr wchar_t lock_still_held[] =
    L"another run still held the folder's lock after %s seconds; nothing was changed";
// Why a line of a cut-off run's list, or its folder, is not acted on.
inline constexpr wchar_t not_a_list_line[] = L"not a copy of this folder, a tab and a full path";
inline constexpr wchar_t not_beneath_destination[] = L"it does not lie beneath the destination folder";
inline constexpr wchar_t not_as_it_stands[] =
    L"Windows would not take its path as it stands (an empty, \".\" or \"..\" component, or trailing dots)";
inline constexpr wchar_t within_aside_folder[] = L"it lies within a folder of set-aside copies";
inline constexpr wchar_t copy_is_folder[] = L"the copy is a folder";
inline constexpr wchar_t folder_is_link[] = L"a link (a reparse point), not a folder of this tool's";
inline constexpr wchar_t folder_is_file[] = L"a file, not a folder of this tool's";
inline constexpr wchar_t list_missing[] = L"it holds no list of copies";
inline constexpr wchar_t list_not_tools[] = L"its list is not one this tool writes";
inline constexpr wchar_t lines_skipped[] = L"a line of its list was skipped, and what it names stays for a person";
inline constexpr wchar_t folder_not_empty[] = L"it still holds what its list does not name";
inline constexpr wchar_t list_too_long[] = L"a line longer than any path Windows takes";
// Why a cut-off run's folder is not acted on for who owns what is in it:
// what another account could have made moves nothing. Each %s is the path.
inline constexpr wchar_t owner_not_trusted[] = L"%s is owned by an account other than this run's and "
                                               L"Windows' own, and nothing another account could have made "
                                               L"is moved";
inline constexpr wchar_t owner_unknown[] =
    L"the owner of %s cannot be read, and nothing another account could have made is moved";
inline constexpr wchar_t group_not_folder[] =
    L"%s is not a folder of this tool's, and nothing another account could have made is moved";

// Data that do not match what the central directory declares.
inline constexpr wchar_t crc_mismatch[] = L"CRC-32 %s expected, %s found";
inline constexpr wchar_t size_mismatch[] = L"%s bytes expected, %s found";
// A write that wrote nothing of what was left, and gave no error.
inline constexpr wchar_t short_write[] = L"WriteFile wrote nothing and gave no error";
// A closing thread's flush of a file's data failed (Windows' reason).
inline constexpr wchar_t flush_failed[] = L"a file's data could not be flushed to the disk: %s";

// What the tool itself refuses: the rule, and the value that broke it.
inline constexpr wchar_t method_refused[] = L"compression method %s; only stored (0) and deflate (8) are decoded";
inline constexpr wchar_t encryption_refused[] =
    L"encrypted (general purpose flag bit 0 set); encrypted entries are not decoded";
inline constexpr wchar_t leaves_folder[] = L"its \"..\" components lead out of the destination folder";
inline constexpr wchar_t no_destination[] = L"the destination folder \"%s\" cannot be made a full path";
inline constexpr wchar_t device_name_refused[] = L"\"%s\" is a device name that Windows reserves";
inline constexpr wchar_t character_refused[] = L"\"%s\" holds \"%s\" (U+%s), which Windows refuses in a name";
inline constexpr wchar_t only_dots_and_spaces[] = L"\"%s\" is nothing but dots and spaces, which Windows drops";
inline constexpr wchar_t path_too_long[] = L"its path would be %s characters or more, past the 32,767 that Windows takes";
inline constexpr wchar_t no_file_name[] = L"no file name is left once \".\" and \"..\" are applied";
inline constexpr wchar_t folder_in_the_way[] = L"a folder stands at the file's name";
inline constexpr wchar_t read_only_in_the_way[] = L"the file there is read-only, and a read-only file is not replaced";
inline constexpr wchar_t link_in_the_way[] =
    L"%s is a link (a reparse point), and the run writes through no link it did not make";
// An entry's bytes in the archive file (its local header's first to its
// data's last, as offsets) that share bytes with an entry visited earlier,
// or do not all lie before the central directory (and where it starts).
inline constexpr wchar_t shares_bytes[] = L"its bytes at offsets %s to %s of the archive overlap an earlier entry's";
inline constexpr wchar_t past_directory[] = L"its bytes at offsets %s to %s of the archive do not all lie before the "
                                            L"central directory, which starts at offset %s";
inline constexpr wchar_t no_data_position[] = L"minizip gives no position for its data";

} // namespace zemra::lines
