// The archive file on disk, opened by its wide path, as the source that the
// archive reader reads, and why it could not be opened or read.
#pragma once

#include <optional>
#include <string>

#include "extract/read/archive_reader.h"
#include "win/unique_handle.h"

namespace zemra {

class archive_file final : public archive_source {
public:
    // Opens path for reading as the C runtime's fopen(path, "rb") does,
    // sharing reading and writing with other openers, so that an archive
    // that another program holds open that way still opens. Only a file on
    // a disk is kept: a folder, a device (NUL, CON) or a pipe is not
    // opened, since the archive is read by seeking. Windows gets the path
    // made full, in the "\\?\" form, so that it may be of any length.
    explicit archive_file(const std::wstring& path);

    bool is_open() const noexcept { return static_cast<bool>(file_); }

    // Why the file is not open, or why the last read failed: Windows'
    // error, ERROR_SUCCESS when none failed.
    DWORD error() const noexcept { return error_; }

    // The type GetFileType gave a handle that is not a file on a disk
    // (FILE_TYPE_CHAR, FILE_TYPE_PIPE, FILE_TYPE_UNKNOWN), which was then
    // not kept; nothing otherwise.
    std::optional<DWORD> refused_type() const noexcept { return refused_type_; }

    std::optional<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) override;
    std::optional<std::uint64_t> size() override;

private:
    unique_file file_;
    DWORD error_ = ERROR_SUCCESS;
    std::optional<DWORD> refused_type_;
    std::uint64_t pointer_ = 0; // where the file pointer is, when known
    bool pointer_known_ = false;
};

} // namespace zemra
