// The archive file opened by its wide path, read at offsets, and the
// Windows error of whatever failed.
#include "extract/read/archive_file.h"

#include <algorithm>

#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {

archive_file::archive_file(const std::wstring& path)
    : file_(create_file_at(windows_form_of(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL))
{
    if (!file_) {
        error_ = GetLastError();
        return;
    }
    const DWORD type = GetFileType(file_.get());
    if (type != FILE_TYPE_DISK) {
        refused_type_ = type;
        file_.reset();
    }
}

// A ReadFile from the file pointer, moved there first with SetFilePointerEx
// only when it is elsewhere: the library's reads mostly follow each other.
std::optional<std::size_t> archive_file::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    if (!pointer_known_ || pointer_ != offset) {
        LARGE_INTEGER target{};
        target.QuadPart = static_cast<LONGLONG>(offset);
        pointer_known_ = false;
        if (offset > static_cast<std::uint64_t>(MAXLONGLONG)) // no file reaches it: nothing to read
            return std::nullopt;
        if (!SetFilePointerEx(file_.get(), target, nullptr, FILE_BEGIN)) {
            error_ = GetLastError();
            return std::nullopt;
        }
    }
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer, asked, &read, nullptr)) {
        error_ = GetLastError();
        pointer_known_ = false;
        return std::nullopt;
    }
    pointer_ = offset + read;
    pointer_known_ = true;
    return read;
}

std::optional<std::uint64_t> archive_file::size()
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

} // namespace zemra
