// An entry's name as UTF-16: which of the bytes an archive holds for it
// are the name, and how they are encoded, as the archivers of every
// platform write them.
#pragma once

#include <string>
#include <string_view>

#include <unzip.h>

namespace zemra {

// The entry's name, from its raw name (every byte stored, a NUL ending the
// name early), its general purpose flag, its "version made by" and its
// central extra field, by the first rule that applies:
//   1. flag bit 11 set: the raw name is UTF-8;
//   2. a Unicode Path extra field that matches the raw name: its name;
//   3. made on Unix (host 3) or OS X (host 19), and the raw name is
//      well-formed UTF-8 holding a byte above 0x7F: the raw name as UTF-8;
//   4. otherwise the raw name is in the thread's ANSI code page.
// UTF-8 is read by the tool's own decoder, ill-formed bytes becoming
// U+FFFD, so that a name is never cut and reads the same on every platform.
std::wstring entry_name(const unz_file_info64& info, std::string_view raw_name, std::string_view central_extra);

} // namespace zemra
