/*
 * Three memos of folders share a pattern: a lookup answers from memory, and a miss leaves the
 * caller to ask Windows. The first compares whole paths, the second trusts a fingerprint alone,
 * and the third uses fingerprints to narrow the search before comparing real names. In the third,
 * a lookup in a folder other than the one kept triggers a new listing that replaces the old one.
 */
#include "extract/write/folder_memos.h"

#include <algorithm>

#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"

namespace zemra {

bool recent_folders::contains(const std::wstring& folder) const
{
    return std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
}

// The slots form a ring, overwritten in the order filled: after A, B, C and D, a fifth folder
// replaces A, even if A was just looked up. A folder already held keeps its slot.
void recent_folders::remember(const std::wstring& folder)
{
    if (folder.empty() || contains(folder))
        return;
    folders_[next_].assign(folder);
    next_ = (next_ + 1) % capacity;
}

void recent_folders::forget_all()
{
    // next_ can stay where it is, since with every slot empty the ring may start anywhere.
    for (std::wstring& folder : folders_)
        folder.clear();
}

checked_folders::checked_folders(std::uint64_t key) noexcept : fingerprint_(key) {}

bool checked_folders::contains(std::wstring_view folder) const
{
    // The path is hashed as spelled, so another letter case of the same folder counts as not
    // checked.
    return folders_.contains(fingerprint_.of(folder));
}

void checked_folders::remember(std::wstring_view folder)
{
    folders_.insert(fingerprint_.of(folder));
}

namespace {

// name in upper case as Windows' file names compare without regard to
// case; "" when it cannot be mapped.
std::wstring upper_case(std::wstring_view name)
{
    std::wstring upper(name.size(), L'\0');
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    // Names that fail to map all share the fingerprint of "", which costs extra comparisons in
    // find but no wrong match.
    upper.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return upper;
}

} // namespace

folder_names::folder_names(std::uint64_t key) noexcept : fingerprint_(key) {}

// Lets name, in upper case, find the listed name at index.
void folder_names::index_by(std::wstring_view name, std::uint32_t index)
{
    places_.emplace(fingerprint_.of(upper_case(name)), index);
}

bool folder_names::list(const std::wstring& folder)
{
    // Set before the search, so that find recognises this folder even after a failure.
    folder_ = folder;
    names_.clear();
    places_.clear();
    listed_ = false;
    WIN32_FIND_DATAW found;
    const unique_find search(find_first_file_at(folder + L"\\*", found));
    if (!search)
        return false;
    do {
        // A partial listing would make present names look missing, so one entry past 4096 discards
        // everything and leaves listed_ false.
        if (names_.size() >= most_names) {
            names_.clear();
            places_.clear();
            return false;
        }
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..")
            continue;
        listed_name& listed = names_.emplace_back(listed_name{std::wstring(name), {}, found.dwFileAttributes});
        std::copy(std::begin(found.cAlternateFileName), std::end(found.cAlternateFileName), listed.short_name.begin());
        listed.short_name.back() = L'\0';
        // An index stays valid when names_ grows and moves its elements; a pointer would not.
        const auto index = static_cast<std::uint32_t>(names_.size() - 1);
        index_by(name, index);
        // A second key to the same index lets "PROGRA~1" lead to "Program Files".
        if (listed.short_name[0] != L'\0')
            index_by(listed.short_name.data(), index);
    } while (FindNextFileW(search.get(), &found));
    listed_ = true;
    return true;
}

bool folder_names::find(const std::wstring& file, std::wstring& name_on_disk, DWORD& attributes)
{
    const std::size_t separator = file.rfind(L'\\');
    if (separator == std::wstring::npos)
        return false;
    // "C:\a\b.txt" splits into "C:\a" and "b.txt".
    const std::wstring_view folder = std::wstring_view(file).substr(0, separator);
    const std::wstring_view name = std::wstring_view(file).substr(separator + 1);
    // A folder whose listing failed or was too long is not listed again.
    if (folder != folder_)
        list(std::wstring(folder));
    if (!listed_)
        return false;
    // The fingerprint of the upper case only finds; Windows' comparison
    // decides.
    const auto [first, last] = places_.equal_range(fingerprint_.of(upper_case(name)));
    for (auto place = first; place != last; ++place) {
        const listed_name& listed = names_[place->second];
        if (same_file_name(name, listed.name) || same_file_name(name, listed.short_name.data())) {
            // The outputs are written only on a match, and always with the long name, even when
            // the short one matched.
            name_on_disk = listed.name;
            attributes = listed.attributes;
            return true;
        }
    }
    return false;
}

} // namespace zemra
