// Conversions between the platform's narrow code pages and UTF-16.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace zemra {

// Converts text in code_page to UTF-16, whole, with flags 0: bytes without
// a mapping take the platform's default replacements. A conversion that
// yields nothing (empty text, or a failure) gives "".
std::wstring widen(std::string_view text, UINT code_page);

// Converts text to the ANSI code page, whole, without best-fit look-alikes:
// a character the code page lacks becomes its default character.
std::string to_ansi(const std::wstring& text);

} // namespace zemra
