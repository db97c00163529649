// What makes two spellings of one folder the same folder to Windows, for a
// folder that may not be there yet.
#pragma once

#include <string>

namespace zemra {

// The identity of folder, a full path in the "\\?\" form without trailing
// backslashes (a root's own aside): the volume serial
// number and file index of the nearest folder at or above it that is there
// (so that a short name, another case, a junction or a mount point on the
// way give the same), then the rest of the path, the part not made yet,
// upper-cased by Windows' own case rules. When no folder up to the root
// opens, the whole path upper-cased.
std::wstring folder_identity(const std::wstring& folder);

// text upper-cased as Windows compares file names, letter by letter in the
// invariant locale, never through a code page.
std::wstring upper_cased(const std::wstring& text);

} // namespace zemra
