/*
 * Reads a central-directory record in one library call, or in two when the name outgrows a buffer
 * that is kept from entry to entry; the views it hands out hold only until the next read.
 */
#include "extract/read/entry_info.h"

#include <algorithm>

namespace zemra {

entry_info_reader::entry_info_reader()
    : name_(initial_name_size, '\0'), extra_(std::make_unique_for_overwrite<char[]>(extra_field_size))
{
}

bool entry_info_reader::read_into_buffers(unzFile archive)
{
    error_ = unzGetCurrentFileInfo64(archive, &info_, name_.data(), name_.size(), extra_.get(), extra_field_size,
                                     nullptr, 0);
    return error_ == UNZ_OK;
}

bool entry_info_reader::read(unzFile archive)
{
    if (!read_into_buffers(archive))
        return false;
    // A name that exactly fills the buffer leaves no room for its NUL, so 260 bytes in the initial
    // 260 grow it to 261 and are read again.
    if (info_.size_filename >= name_.size()) {
        name_.resize(info_.size_filename + 1);
        if (!read_into_buffers(archive))
            return false;
    }
    name_[info_.size_filename] = '\0';
    return true;
}

std::string_view entry_info_reader::raw_name() const noexcept
{
    return {name_.data(), static_cast<std::size_t>(info_.size_filename)};
}

std::string_view entry_info_reader::central_extra() const noexcept
{
    return {extra_.get(), std::min<std::size_t>(info_.size_file_extra, extra_field_size)};
}

bool can_decode(unsigned long compression_method, unsigned long general_purpose_flag) noexcept
{
    return (compression_method == method_stored || compression_method == method_deflated) &&
           (general_purpose_flag & encrypted_flag) == 0;
}

} // namespace zemra
