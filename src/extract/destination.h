// Where an entry lands: its destination path beneath the destination folder,
// and the folders it needs.
#pragma once

#include <string>

#include <windows.h>

namespace zemra {

// The destination folder, a backslash and the entry's name (as entry_name
// reads it), with every "/" made "\". Nothing else is normalised. A path
// ending in "\" is a folder entry's.
std::wstring make_destination_path(const std::wstring& destination_folder, const std::wstring& entry_name);

// True when destination_path, resolved to a full path, is the destination
// folder or lies beneath it (letters compared without regard to case). A
// folder that cannot be resolved (an empty one, for instance) holds nothing.
bool path_within_folder(const std::wstring& destination_path, const std::wstring& destination_folder);

// Creates a folder entry's folder with its missing ancestors; an existing
// folder is fine. On failure logs the line and returns false.
bool create_entry_folder(const std::wstring& destination_path);

// A file entry's parent folder: the path up to its last backslash, with
// every trailing backslash removed.
std::wstring parent_folder_of(const std::wstring& destination_path);

// Makes sure a file entry's parent folder exists, creating it with its
// missing ancestors when a search finds nothing there. On failure logs the
// line and returns false.
bool ensure_parent_folder(const std::wstring& destination_path);

} // namespace zemra
