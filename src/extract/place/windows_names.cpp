#include "extract/place/windows_names.h"

#include <algorithm>
#include <array>

namespace zemra {
namespace {

constexpr std::wstring_view refused_characters = L"<>:\"|?*";

// The device names Windows 10 reserves in every folder: the DOS devices,
// the ports with a digit or a superscript digit, and the console's.
constexpr std::array<std::wstring_view, 30> device_names = {
    L"CON", L"PRN", L"AUX", L"NUL",
    L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7", L"COM8", L"COM9",
    L"LPT1", L"LPT2", L"LPT3", L"LPT4", L"LPT5", L"LPT6", L"LPT7", L"LPT8", L"LPT9",
    L"COM\u00B9", L"COM\u00B2", L"COM\u00B3", L"LPT\u00B9", L"LPT\u00B2", L"LPT\u00B3",
    L"CONIN$", L"CONOUT$",
};

bool is_refused_character(wchar_t c)
{
    return c <= 0x1F || refused_characters.find(c) != std::wstring_view::npos;
}

// text without the dots and spaces at its end.
std::wstring_view without_trailing_dots_and_spaces(std::wstring_view text)
{
    const size_t kept = text.find_last_not_of(L". ");
    return kept == std::wstring_view::npos ? std::wstring_view() : text.substr(0, kept + 1);
}

wchar_t ascii_upper(wchar_t c)
{
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// True when a and b are the same but for the case of ASCII letters, as
// Windows compares device names.
bool equal_ignoring_ascii_case(std::wstring_view a, std::wstring_view b)
{
    const auto same = [](wchar_t x, wchar_t y) { return ascii_upper(x) == ascii_upper(y); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// True when name is a device's: its part before the first dot, less
// trailing spaces, is a reserved device name.
bool is_device_name(std::wstring_view name)
{
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.remove_suffix(1);
    const auto matches = [base](std::wstring_view device) { return equal_ignoring_ascii_case(base, device); };
    return std::any_of(device_names.begin(), device_names.end(), matches);
}

} // namespace

std::optional<std::wstring> windows_name(std::wstring_view component)
{
    if (refusing_rule(component) != name_rule::none)
        return std::nullopt;
    return std::wstring(without_trailing_dots_and_spaces(component));
}

name_rule refusing_rule(std::wstring_view component)
{
    if (std::any_of(component.begin(), component.end(), is_refused_character))
        return name_rule::refused_character;
    const std::wstring_view name = without_trailing_dots_and_spaces(component);
    if (name.empty())
        return name_rule::only_dots_and_spaces;
    if (is_device_name(name))
        return name_rule::device_name;
    return name_rule::none;
}

wchar_t first_refused_character(std::wstring_view component)
{
    const auto found = std::find_if(component.begin(), component.end(), is_refused_character);
    return found == component.end() ? L'\0' : *found;
}

} // namespace zemra
