#include "log/run_log.h"

#include <exception>

#include <windows.h>

#include "log/log_lines.h"
#include "win/exclusive_lock.h"
#include "win/path_calls.h"
#include "win/temp_folder.h"
#include "win/unique_handle.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// How long a record waits for a log that another process holds, and the
// pause between two tries. A run appends a record in well under a
// millisecond, so even many runs appending at once free the file within a
// few tries. A log held far longer by another program costs the run this
// wait once: after a record has been dropped at its end, the run's later
// records try the log once each, until one gets through.
constexpr ULONGLONG held_log_wait_ms = 500;
constexpr DWORD held_log_pause_ms = 1;

// The run log's path, as Windows gets it: the temporary folder (with its
// own trailing backslash, as the platform reports it), a backslash and the
// file name, made full in the "\\?\" form, so that a temporary folder of
// any length still gets its log. A folder that nothing names leaves
// "\ZemraUnzip.log", at the root of the current drive.
std::wstring run_log_path()
{
    std::wstring path;
    format_line(path, L"%s\\ZemraUnzip.log", {temp_folder()});
    return windows_form_of(path);
}

// Shows each C0 control character of line (U+0001 to U+001F) as its
// Unicode control picture (U+2401 to U+241F), one code unit for one, so
// that text from outside can neither end a record early nor reach a
// terminal as a command. The format texts hold none, so only the arguments'
// text changes.
void make_controls_visible(std::wstring& line)
{
    for (wchar_t& c : line)
        if (c >= 0x01 && c <= 0x1F)
            c = static_cast<wchar_t>(0x2400 + c);
}

// Whether error says that another process holds the file.
bool is_held_error(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Whether the name path is a reparse point (a symbolic link, a junction or a
// mount point), as its attributes tell before anything is opened: Windows
// answers for a link itself, not for what it names. A name that is not
// there, or whose attributes cannot be read, is not one here; the opening
// and the check of its handle decide then.
bool is_reparse_point_at(const std::wstring& path)
{
    const DWORD attributes = file_attributes_at(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether the file open at log must not take a record: a reparse point (a
// symbolic link, a junction or a mount point, opened itself and not
// followed), or a file with more than one name. The temporary folder of an
// elevated run may be one where every user can create files, and such a
// name made there before the run would have its records land in a file of
// the maker's choice. A file whose information cannot be read is not
// written either.
bool is_link(HANDLE log)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(log, &information))
        return true;
    return (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || information.nNumberOfLinks > 1;
}

// Opens the run log for one append, sharing reading only: a viewer that
// reads it and shares writing does not keep a record out, while two writers
// (each asks for write access, which neither one's sharing grants) exclude
// each other. A link at the log's name is looked for twice: in the name's
// attributes before each try, so that a link shown there is never opened
// at all, and on the handle the try gives, opened without following a
// link, so that a link swapped in after the name was asked about is caught
// too. Either way the record gives up at once, without the wait, which
// cannot make a link the log. While another process holds the file, tries
// again after a pause, for up to wait_ms; any other failure gives up at
// once. An invalid handle when the log cannot be had, and held then says
// whether it was held.
unique_file open_run_log(const std::wstring& path, ULONGLONG wait_ms, bool& held)
{
    const ULONGLONG first_try = GetTickCount64();
    for (;;) {
        held = false;
        if (is_reparse_point_at(path))
            return unique_file();
        unique_file log(create_file_at(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT));
        held = !log && is_held_error(GetLastError());
        if (log && is_link(log.get()))
            return unique_file();
        if (log || !held || GetTickCount64() - first_try >= wait_ms)
            return log;
        Sleep(held_log_pause_ms);
    }
}

// One line of a record: its format and the arguments for its %s.
struct record_line {
    std::wstring_view format;
    std::initializer_list<std::wstring_view> arguments;
};

// The process's one writer of the run log. Its lock makes each record one
// append, whole and in order, whichever of the run's threads writes it,
// and guards the record's storage and whether the log was held for good.
// The lock is held while a record waits for a log that another process
// holds (at most held_log_wait_ms), and never while anything else waits.
class run_log_writer {
public:
    // Formats lines into one record and appends it; see append_log_line.
    void append(std::initializer_list<record_line> lines) noexcept;

private:
    unique_file open_for_record(const std::wstring& path);
    void append_record();

    SRWLOCK lock_ = SRWLOCK_INIT;
    // The record being written; its storage is kept for the next record and
    // released at process exit.
    std::wstring record_;
    // Whether a record was dropped because another process held the log to
    // the end of its wait, and no record has got through since. While so,
    // each record tries the log once, without waiting.
    bool held_for_good_ = false;
};

// Opens the run log for the next record: with the whole wait for a held
// log, or with a single try once a record has been dropped for a log held
// for good. A record that gets through restores the wait; one dropped for a
// link leaves it as it was.
unique_file run_log_writer::open_for_record(const std::wstring& path)
{
    bool held = false;
    unique_file log = open_run_log(path, held_for_good_ ? 0 : held_log_wait_ms, held);
    if (log)
        held_for_good_ = false;
    else if (held)
        held_for_good_ = true;
    return log;
}

// Appends the record after the log's last byte. The file is held against
// other writers for the span of the append, so records of concurrent runs
// never mix; when it cannot be opened, or is a link, the record is dropped.
void run_log_writer::append_record()
{
    const std::wstring path = run_log_path();
    const unique_file log = open_for_record(path);
    if (!log)
        return;
    LONG high = 0;
    SetLastError(NO_ERROR);
    if (SetFilePointer(log.get(), 0, &high, FILE_END) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return; // writing here could overwrite earlier records
    DWORD written = 0;
    WriteFile(log.get(), record_.data(), static_cast<DWORD>(record_.size() * sizeof(wchar_t)), &written, nullptr);
}

void run_log_writer::append(std::initializer_list<record_line> lines) noexcept
{
    const exclusive_lock hold(lock_);
    try {
        record_.clear();
        std::wstring line;
        for (const record_line& each : lines) {
            format_line(line, each.format, each.arguments);
            make_controls_visible(line);
            record_ += line;
            record_ += L"\r\n";
        }
    } catch (const std::exception&) {
        return; // no memory for the record: it is dropped
    }
    append_record();
}

// The process's writer, made at its first record.
run_log_writer& the_writer()
{
    static run_log_writer writer;
    return writer;
}

} // namespace

void append_log_line(std::wstring_view format, std::initializer_list<std::wstring_view> arguments)
{
    the_writer().append({{format, arguments}});
}

void log_failure(const wchar_t* line, std::initializer_list<std::wstring_view> line_arguments,
                 std::wstring_view subject, std::wstring_view reason)
{
    the_writer().append({{line, line_arguments}, {lines::reason, {subject, reason}}});
}

} // namespace zemra
