// The free bytes and the compression of the nearest folder that is there,
// found by walking up from a folder that may not be there yet.
#include "win/free_space.h"

#include <windows.h>

#include "win/file_system.h"
#include "win/path_calls.h"

namespace zemra {
namespace {

// A folder found on the way up, with its attributes.
struct found_folder {
    std::wstring path;
    DWORD attributes = 0;
};

// The nearest folder at or above path that GetFileAttributesW finds as a
// folder: a name that is not there, or is a file, sends the walk up to the
// folder above, up to and including the root. nullopt when none is found.
std::optional<found_folder> nearest_existing_folder(const std::wstring& path)
{
    for (std::wstring folder = path; !folder.empty(); folder = folder_above(folder)) {
        const DWORD attributes = file_attributes_at(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return found_folder{folder, attributes};
    }
    return std::nullopt;
}

// folder with one trailing backslash, as GetDiskFreeSpaceExW needs a
// share's root to be named ("\\?\UNC\server\share\"); any other folder is
// taken with it too.
std::wstring with_trailing_backslash(const std::wstring& folder)
{
    return folder.ends_with(L'\\') ? folder : folder + L'\\';
}

} // namespace

std::optional<std::uint64_t> free_bytes_for_caller(const std::wstring& folder)
{
    const std::optional<found_folder> found = nearest_existing_folder(folder);
    if (!found)
        return std::nullopt;
    ULARGE_INTEGER free_to_caller{};
    if (!disk_free_space_at(with_trailing_backslash(found->path), free_to_caller))
        return std::nullopt;
    return free_to_caller.QuadPart;
}

bool is_compressed_folder(const std::wstring& folder)
{
    const std::optional<found_folder> found = nearest_existing_folder(folder);
    return found && (found->attributes & FILE_ATTRIBUTE_COMPRESSED) != 0;
}

} // namespace zemra
