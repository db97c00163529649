// Folder trees and folder questions on top of the path calls: whether a path
// is there, making a folder with its missing ancestors, removing a tree
// without entering a link, a folder's last-write time, the folder above a
// path and a path made full.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zemra {

// True when a file-system search for path finds a file or a folder. The path
// is the search pattern, so "*" and "?" in it match other names. A root
// ("C:\", "\\?\C:\", a share's), which no search names, is there when its
// attributes can be read. The path is handed to Windows as it stands, in
// the "\\?\" form of any length as in any other.
bool path_exists(const std::wstring& path);

// Creates the folder path with every missing folder above it; returns 0 when
// it was created, ERROR_ALREADY_EXISTS when it was there, another error code
// otherwise. Each path is handed to Windows as it stands: in the "\\?\"
// form it may be as long as Windows allows (32,767 characters).
//
// Each folder is made with CreateDirectoryW, whose answers pass through:
// ERROR_ALREADY_EXISTS also when a file has the folder's name, and
// ERROR_PATH_NOT_FOUND when a file stands where a folder above should be.
// Trailing backslashes are ignored. Drive and share roots ("C:\",
// "\\server\share\", "\\?\C:\") are never created, only walked past; a path
// that is just a root gives ERROR_ALREADY_EXISTS when the root is there. A
// relative path is made beneath the current folder, as every other call
// resolves it.
//
// first_made, when given, becomes the highest folder this call made (its
// parent was there before), also when a folder below it could then not be
// made; "" when it made none.
int create_folder_tree(const std::wstring& path, std::wstring* first_made = nullptr);

// Removes one file (is_folder false) or one empty folder: true when it is
// gone. GetLastError tells why not.
using removal = std::function<bool(const std::wstring& path, bool is_folder)>;

// Removes folder and everything beneath it through remove, each folder
// after what it holds. A link beneath it (any reparse point: a symbolic
// link, a junction, a mount point) is removed itself and never entered, so
// nothing outside the folder is touched. A folder that cannot be listed is
// still offered to remove.
void remove_folder_tree(const std::wstring& folder, const removal& remove);

// A file time (100 ns since 1601) as one number, and back.
std::uint64_t time_value(const FILETIME& time) noexcept;

// Sets the last-write time of the folder path (never of what a link there
// names); false when it cannot be.
bool set_folder_write_time(const std::wstring& path, std::uint64_t time);

// The folder above path, a root ("C:\", "\\?\C:\", "\\server\share\")
// included; "" when path is a root or a relative path's first component.
std::wstring folder_above(const std::wstring& path);

// True when two names are the same file name to Windows: equal but for the
// case of their letters, compared as the file system compares names.
bool same_file_name(std::wstring_view a, std::wstring_view b);

// path without the backslashes at its end, but never shorter than keep
// characters (a root's own backslash, where the caller keeps it).
std::wstring_view without_trailing_backslashes(std::wstring_view path, std::size_t keep = 0) noexcept;

// The full path of path as the platform resolves it ("." and ".." applied,
// runs of separators made one); "" when it cannot be resolved.
std::wstring full_path_of(const std::wstring& path);

} // namespace zemra
