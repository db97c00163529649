// The format texts' one formatter.
#include "text/formatted.h"

namespace zemra {
namespace {

// The length of format once each %s has been replaced by its argument.
size_t formatted_length(std::wstring_view format, std::initializer_list<std::wstring_view> arguments)
{
    size_t length = 0;
    auto argument = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // A % at the end of format, or before any character but s, counts as itself: in "%%s" the
        // first % stays and the %s after it is replaced.
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's') {
            if (argument != arguments.end())
                length += (argument++)->size();
            ++i;
        } else {
            ++length;
        }
    }
    return length;
}

} // namespace

void format_line(std::wstring& out, std::wstring_view format,
                 std::initializer_list<std::wstring_view> arguments)
{
    // Emptied before format and arguments are read, so none of them may view out's own text.
    out.clear();
    // The measuring pass must match the loop below: "a%sb" with "xyz" gives 1 + 3 + 1 = 5.
    out.reserve(formatted_length(format, arguments));
    auto argument = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's') {
            // The argument's text is not scanned again, so a %s inside it stays as written.
            if (argument != arguments.end())
                out += *argument++;
            ++i;
        } else {
            out += format[i];
        }
    }
}

std::wstring formatted(std::wstring_view format, std::initializer_list<std::wstring_view> arguments)
{
    std::wstring text;
    format_line(text, format, arguments);
    return text;
}

} // namespace zemra
