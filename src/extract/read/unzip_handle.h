// An open archive, closed with unzClose when its owner goes.
#pragma once

#include <unzip.h>

#include "win/unique_handle.h"

namespace zemra {

struct unzip_handle_traits {
    using pointer = unzFile;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer archive) noexcept { unzClose(archive); }
};

using unique_unzip = unique_handle<unzip_handle_traits>;

} // namespace zemra
