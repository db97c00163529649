// What makes two spellings of one folder the same folder to Windows, for a
// folder that may not be there yet.
#pragma once

#include <string>

namespace zemra {

// The identity of folder, a full path in the "\\?\" form without trailing
// backslashes (but for a root's own): the final path of the nearest folder
// at or above it that is there, as Windows resolves it (so that a short
// name, a junction or a mount point on the way give what they name), then
// the rest of the path, the part not made yet, all upper-cased by Windows'
// own case rules. A folder made between two calls gives the same identity
// before and after. When no folder up to the root opens, folder itself
// upper-cased.
std::wstring folder_identity(const std::wstring& folder);

// text upper-cased as Windows compares file names, letter by letter in the
// invariant locale, never through a code page.
std::wstring upper_cased(const std::wstring& text);

} // namespace zemra
