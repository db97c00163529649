// Where an entry lands, in the two forms the run uses: as Windows gets it
// (the "\\?\" form, each name decided by Windows' rules beforehand) and as
// the run log shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zemra {

// Why an entry has no place; each has its own line.
enum class place_refusal {
    none,
    outside,     // ".." components lead out of the destination folder
    folder_name, // a folder on the way that Windows cannot hold: a name its
                 // rules refuse, or a path past the longest it takes
    file_name,   // the same for a file entry's own name, or none left ("x/..")
};

struct entry_place {
    place_refusal refusal = place_refusal::none;
    bool is_folder = false;   // a folder entry: the name ends in "/" or "\", or is empty
    std::wstring path;        // the entry's file or folder, in the Windows form
    std::wstring folder;      // a file entry's parent folder, in the Windows form
    std::wstring shown_path;  // the destination path as the run log shows it (make_destination_path)
    std::wstring shown_folder; // a file entry's parent folder as the run log shows it (parent_folder_of)
    // For the reason records: the name place_entry was given, the
    // component Windows' rules refuse (one of name's; "" for another
    // refusal) and the length in characters of a path past
    // longest_windows_path (0 otherwise). The place owns its texts, so it
    // may be kept, or handed to another thread, apart from its entry.
    std::wstring name;
    std::wstring refused_component;
    std::size_t refused_length = 0;
};

// Places the entry called name (as entry_name reads it) beneath the
// destination folder, given as received and as destination_folder_form
// gives it. The name's components ("/" and "\" both separate them) are
// resolved as Windows resolves a path: empty and "." components are
// skipped, and ".." takes away the one before it. Each component left is
// then named by windows_name, and the path is the folder's form joined to
// them with single backslashes: nothing in it is left for Windows to
// interpret. A path past longest_windows_path is refused as a refused
// name would be, before Windows sees any of it. A folder entry's path is
// the folder its components lead to, the destination folder itself when
// none are left.
entry_place place_entry(const std::wstring& folder_form, const std::wstring& destination_folder, std::wstring name);

} // namespace zemra
