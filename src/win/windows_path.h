// The form in which the tool hands Windows a path: the "\\?\" form, which
// Windows takes as it stands, up to 32,767 characters, with no MAX_PATH
// limit and no machine setting needed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemra {

// The longest path Windows takes, in characters, in the "\\?\" form
// ("Maximum Path Length Limitation", Microsoft Learn). Windows counts a
// path's bytes in 16 bits, so a longer path is never handed on: a layer
// that does not check it (Wine answers such a folder as made) could take a
// shortened path, another file's.
inline constexpr std::size_t longest_windows_path = 32767;

// The Windows form of full_path, a full path as GetFullPathNameW gives it:
// "\\?\" before a drive's path ("C:\App" gives "\\?\C:\App"), "\\?\UNC\" in
// place of a share's leading "\\" ("\\server\share\App" gives
// "\\?\UNC\server\share\App"). A path already in a namespace form ("\\?\",
// "\\.\") is returned as it stands, so applying it twice changes nothing;
// so is a path that is not full (relative, "C:x", "\x", ""), which the
// form cannot hold. In the form Windows applies no "." or ".." component,
// keeps trailing dots and spaces and maps no device name: the path must
// already be as Windows is to see it.
std::wstring windows_form(std::wstring_view full_path);

// A path in windows_form as the run log shows a path: without the form's
// prefix ("\\?\C:\App" gives "C:\App", "\\?\UNC\server\share" gives
// "\\server\share"); any other path as it stands.
std::wstring shown_form(std::wstring_view path);

// path made full the way Windows makes a path full (GetFullPathNameW: the
// current folder before a relative path, "/" made "\", "." and ".."
// applied, runs of separators made one, trailing dots and spaces dropped
// from the last component, a device name mapped to its "\\.\" path), then
// in windows_form; "" when it cannot be made full.
std::wstring windows_form_of(const std::wstring& path);

} // namespace zemra
