// The refusals of entry_place told in words, with the component or the
// length that broke the rule.
#include "extract/place/refusal_reason.h"

#include <cstdio>

#include "extract/place/windows_names.h"
#include "log/log_lines.h"
#include "log/run_log.h"

namespace zemra {
namespace {

// c's code point in four or more hexadecimal digits, as in "U+003A".
std::wstring code_point_of(wchar_t c)
{
    wchar_t digits[8];
    std::swprintf(digits, 8, L"%04X", static_cast<unsigned>(c));
    return digits;
}

// Why Windows' rules refuse component.
std::wstring component_reason(std::wstring_view component)
{
    switch (refusing_rule(component)) {
    case name_rule::refused_character: {
        const wchar_t refused = first_refused_character(component);
        return formatted(lines::character_refused,
                         {component, std::wstring_view(&refused, 1), code_point_of(refused)});
    }
    case name_rule::only_dots_and_spaces:
        return formatted(lines::only_dots_and_spaces, {component});
    case name_rule::device_name:
        return formatted(lines::device_name_refused, {component});
    case name_rule::none:
        break;
    }
    return lines::no_file_name;
}

} // namespace

std::wstring refusal_reason(const entry_place& place, const std::wstring& folder_form,
                            const std::wstring& destination_folder)
{
    if (folder_form.empty())
        return formatted(lines::no_destination, {destination_folder});
    if (!place.refused_component.empty())
        return component_reason(place.refused_component);
    if (place.refused_length > 0)
        return formatted(lines::path_too_long, {std::to_wstring(place.refused_length)});
    if (place.refusal == place_refusal::file_name)
        return lines::no_file_name;
    return lines::leaves_folder;
}

} // namespace zemra
