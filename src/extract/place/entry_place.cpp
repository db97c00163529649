#include "extract/place/entry_place.h"

#include <optional>
#include <utility>
#include <vector>

#include "extract/place/destination_path.h"
#include "extract/place/windows_names.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// folder, then a backslash unless it ends in one, then name.
std::wstring joined(const std::wstring& folder, std::wstring_view name)
{
    std::wstring path = folder;
    if (!path.ends_with(L'\\'))
        path += L'\\';
    path += name;
    return path;
}

// The components of name that remain once empty and "." components are
// skipped and each ".." has taken away the one before it; nothing when a
// ".." finds none to take, leading out of the folder.
std::optional<std::vector<std::wstring_view>> resolved_components(std::wstring_view name)
{
    std::vector<std::wstring_view> components;
    for (;;) {
        const size_t end = name.find_first_of(L"/\\");
        const std::wstring_view component = name.substr(0, end);
        if (component == L"..") {
            if (components.empty())
                return std::nullopt;
            components.pop_back();
        } else if (!component.empty() && component != L".") {
            components.push_back(component);
        }
        if (end == std::wstring_view::npos)
            break;
        name.remove_prefix(end + 1);
    }
    return components;
}

// True when name's last component is "." or "..": such a name points at a
// folder, never at a file of its own.
bool ends_in_dot_component(std::wstring_view name)
{
    const size_t separator = name.find_last_of(L"/\\");
    const std::wstring_view last = separator == std::wstring_view::npos ? name : name.substr(separator + 1);
    return last == L"." || last == L"..";
}

// Fills place's Windows forms from the components, or its refusal.
void place_components(entry_place& place, const std::wstring& folder_form,
                      const std::vector<std::wstring_view>& components)
{
    std::wstring path = folder_form;
    for (size_t i = 0; i < components.size(); ++i) {
        const bool is_file = !place.is_folder && i + 1 == components.size();
        const std::optional<std::wstring> windows = windows_name(components[i]);
        if (!windows) {
            place.refusal = is_file ? place_refusal::file_name : place_refusal::folder_name;
            place.refused_component.assign(components[i]);
            return;
        }
        if (is_file)
            place.folder = path;
        path = joined(path, *windows);
        if (path.size() > longest_windows_path) {
            place.refusal = is_file ? place_refusal::file_name : place_refusal::folder_name;
            place.refused_length = path.size();
            return;
        }
    }
    place.path = std::move(path);
}

} // namespace

entry_place place_entry(const std::wstring& folder_form, const std::wstring& destination_folder, std::wstring name)
{
    entry_place place;
    place.name = std::move(name);
    place.shown_path = make_destination_path(destination_folder, place.name);
    place.is_folder = place.shown_path.back() == L'\\';
    if (!place.is_folder)
        place.shown_folder = parent_folder_of(place.shown_path);
    // Views into place.name, which stays where it is until the return.
    const std::optional<std::vector<std::wstring_view>> components = resolved_components(place.name);
    if (folder_form.empty() || !components) {
        place.refusal = place_refusal::outside;
        return place;
    }
    if (!place.is_folder && (components->empty() || ends_in_dot_component(place.name))) {
        place.refusal = place_refusal::file_name;
        return place;
    }
    place_components(place, folder_form, *components);
    return place;
}

} // namespace zemra
