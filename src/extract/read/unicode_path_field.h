// The Info-ZIP Unicode Path extra field (tag 0x7075), through which an
// archiver that stores a name in a legacy code page gives it in UTF-8 too.
// Plain C++ on zlib: no Windows call.
#pragma once

#include <optional>
#include <string_view>

namespace zemra {

// The UTF-8 name held by a Unicode Path field (version 1, the CRC-32 of the
// stored name, the name) in an entry's central extra field, up to its first
// NUL. Nothing when there is no such field, when its version is not 1, when
// its CRC-32 is not raw_name's (the name was changed by a program that did
// not know the field), when its name is not well-formed UTF-8, or when a
// record before it runs past the end of the extra field. The first such
// field decides.
std::optional<std::string_view> unicode_path_name(std::string_view central_extra, std::string_view raw_name);

} // namespace zemra
