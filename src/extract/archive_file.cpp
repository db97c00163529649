#include "extract/archive_file.h"

#include <algorithm>

namespace zemra {

archive_file::archive_file(const std::wstring& path)
    : file_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr))
{
    if (file_ && GetFileType(file_.get()) != FILE_TYPE_DISK)
        file_.reset();
}

// One ReadFile at the offset given, which leaves no file position to keep:
// a read past the end yields nothing, as ERROR_HANDLE_EOF says.
std::optional<std::size_t> archive_file::read_at(std::uint64_t offset, void* buffer, std::size_t size)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, MAXDWORD));
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer, asked, &read, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return std::nullopt;
    }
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
