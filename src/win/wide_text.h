// Conversion from the platform's narrow code pages to UTF-16, for entry
// names that are stored in one.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace zemra {

// Converts text in code_page to UTF-16, whole, with flags 0: bytes without
// a mapping take the platform's default replacements. A conversion that
// yields nothing (empty text, or a failure) gives "".
std::wstring widen(std::string_view text, UINT code_page);

} // namespace zemra
