// Windows' rules for the name of a file or folder, applied to each
// component of an entry's name before any of it reaches Windows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zemra {

// The name under which one component of an entry's path is made, or
// nothing when Windows' rules refuse it. The rules are those of "Naming
// Files, Paths, and Namespaces" (Microsoft Learn, Win32 File I/O), taken
// in their strictest form, Windows 10's, so that an archive extracts the
// same on every Windows version and under Wine, and never into a device or
// a stream:
//   - a reserved device name is refused: CON, PRN, AUX, NUL, COM1 to COM9,
//     LPT1 to LPT9, COM¹ COM² COM³ LPT¹ LPT² LPT³ (superscript digits),
//     CONIN$ and CONOUT$, in any case, alone or followed by an extension,
//     spaces or dots ("nul.txt", "nul .txt", "aux.c", "prn.x.y");
//   - a name holding a colon (on NTFS it names a stream of a file), one of
//     < > " | ? *, or a character of U+0000 to U+001F is refused;
//   - trailing dots and spaces are dropped, as the Win32 layer drops them
//     from a path it is handed ("readme." is "readme"), and as Windows no
//     longer does for a path in the "\\?\" form; a name of nothing but dots
//     and spaces ("...", " ") is refused.
// Every other name is kept as it stands: CONSOLE.txt, nullable.c,
// COM10.txt, LPT10, con_x, COM0. The component holds no "\" or "/": those
// separate components.
std::optional<std::wstring> windows_name(std::wstring_view component);

// Which of the rules above refuses component, so that a refusal can be
// told in words; none when windows_name keeps it.
enum class name_rule {
    none,
    refused_character,    // a colon, one of < > " | ? *, or U+0000 to U+001F
    only_dots_and_spaces, // nothing left once trailing dots and spaces go
    device_name,          // a reserved device name
};
name_rule refusing_rule(std::wstring_view component);

// The first character of component that Windows refuses in a name; L'\0'
// when it holds none.
wchar_t first_refused_character(std::wstring_view component);

} // namespace zemra
