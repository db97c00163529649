// The run log: one UTF-16LE file, ZemraUnzip.log in the temporary folder,
// to which every run appends its lines.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/formatted.h"

namespace zemra {

// Formats one line and appends it, with CR LF, to the run log, as one
// record: records of the run's threads, and of other runs, never mix. A C0 control
// character in an argument is written as its Unicode control picture (CR
// as U+240D), so that no outside text can forge or split a record. A log
// that another process holds is waited for, briefly, and once a line has
// been dropped after that wait, not again until a line gets through. A log
// whose name is a link (symbolic, a junction, or a second hard link) is
// never written through: its lines are dropped, without opening it when
// the name's attributes show a link, and otherwise once the opened file
// shows one. Never fails towards its caller: a line that cannot be written
// is dropped.
void append_log_line(std::wstring_view format, std::initializer_list<std::wstring_view> arguments);

// A failure: the "Error:" line, formatted from line and line_arguments, and
// its reason record (lines::reason: subject, what failed, and reason),
// appended as one record as append_log_line appends one line, so that no
// record of this run or of another comes between the two.
void log_failure(const wchar_t* line, std::initializer_list<std::wstring_view> line_arguments,
                 std::wstring_view subject, std::wstring_view reason);

// log_message(format, wide strings...): one line of the run log. Only wide
// strings can be passed, one for each %s of format.
template <typename... Strings>
void log_message(const wchar_t* format, const Strings&... arguments)
{
    append_log_line(format, {std::wstring_view(arguments)...});
}

} // namespace zemra
