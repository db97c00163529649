#include "extract/write/folder_memos.h"

#include <algorithm>

namespace zemra {

bool recent_folders::contains(const std::wstring& folder) const
{
    return std::find(folders_.begin(), folders_.end(), folder) != folders_.end();
}

void recent_folders::remember(const std::wstring& folder)
{
    if (folder.empty() || contains(folder))
        return;
    folders_[next_].assign(folder);
    next_ = (next_ + 1) % capacity;
}

void recent_folders::forget_all()
{
    for (std::wstring& folder : folders_)
        folder.clear();
}

checked_folders::checked_folders(std::uint64_t key) noexcept : fingerprint_(key) {}

bool checked_folders::contains(std::wstring_view folder) const
{
    return folders_.contains(fingerprint_.of(folder));
}

void checked_folders::remember(std::wstring_view folder)
{
    folders_.insert(fingerprint_.of(folder));
}

} // namespace zemra
