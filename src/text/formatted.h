// Putting wide strings into a format text at each %s: the run log's lines
// and the pieces of their reasons.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zemra {

// Replaces out's text with format, each %s in it taking the next of
// arguments whole (a missing argument counts as empty); every other
// character is copied. out is sized once, from a first measuring pass.
void format_line(std::wstring& out, std::wstring_view format,
                 std::initializer_list<std::wstring_view> arguments);

// format_line's text as a new string: a piece of a line, such as a reason.
std::wstring formatted(std::wstring_view format, std::initializer_list<std::wstring_view> arguments);

} // namespace zemra
