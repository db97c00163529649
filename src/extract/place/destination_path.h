// The text of a destination path, with no disk in it: the destination
// folder in the form every entry's place begins with, the path an entry's
// line in the run log shows, its parent folder, and the test that a path
// in the Windows form stays beneath the destination folder.
#pragma once

#include <string>

namespace zemra {

// The destination folder as every path beneath it begins: made full and in
// the Windows form (windows_form_of), without trailing backslashes but for
// a drive root's own ("\\?\C:\"). "" when it cannot be made full (an empty
// folder), and then no entry has a place.
std::wstring destination_folder_form(const std::wstring& destination_folder);

// The destination path as the run log shows it: the destination folder, a
// backslash and the entry's name (as entry_name reads it), with every "/"
// made "\". Nothing else is normalised. A path ending in "\" is a folder
// entry's. Windows gets the entry's place instead (place_entry).
std::wstring make_destination_path(const std::wstring& destination_folder, const std::wstring& entry_name);

// A file entry's parent folder as the run log shows it: the destination
// path up to its last backslash, with every trailing backslash removed.
std::wstring parent_folder_of(const std::wstring& destination_path);

// True when path is the folder or lies beneath it, both in the Windows form
// that place_entry and destination_folder_form give, which Windows takes
// literally: path begins with the folder (letters compared without regard
// to case) and holds no empty, "." or ".." component after it. An empty
// folder holds nothing.
bool path_within_folder(const std::wstring& path, const std::wstring& folder);

} // namespace zemra
