// Windows' own words for an error code, in the one-line form the run log's
// records need.
#pragma once

#include <string>

#include <windows.h>

namespace zemra {

// Windows' message for the system error code, in US English where the
// system has it, else in the language Windows chooses. No insert is ever
// filled: a "%1" in the message stays as written. Each run of blanks, tabs,
// CRs and LFs is made one space, none is left at either end, and the
// closing period is kept, so the text is one line. "" when Windows has no
// message for code.
std::wstring error_text(DWORD code);

// "error N, TEXT", with N the code in decimal and TEXT its error_text, or
// "error N" when Windows has no text for it.
std::wstring windows_reason(DWORD code);

} // namespace zemra
