// Setting an earlier file aside so that an entry's new file can take its
// name: the one way both the extracting thread and the set-aside thread do
// it, with the waits or with a single try.
#pragma once

#include <optional>
#include <string>

#include "extract/wait/hold_waits.h"
#include "extract/write/close_pool.h"
#include "extract/write/shared_destination.h"

namespace zemra {

// What the extracting thread waits with when a name cannot be freed at
// once: its waits for holds by other programs, and the closing threads,
// which may still hold a file of the run's own.
struct aside_waits {
    hold_waits& holds;
    close_pool& closes;
};

// Sets aside what has path's name, so that a new file can take it. A
// folder or a read-only file is not set aside (reason says which). With
// waits, a name missing from its folder's listing is searched for, a file
// of the run's that a closing thread still holds is waited for after every
// close is done, and a hold by another program within the bound; without
// them (nullptr), one try is made, and a name missing from a whole listing
// counts as missing. Returns the path freed, under the name the earlier
// file had (in its case), or nullopt when the name is not freed, and reason
// then says why when it can (left empty when nothing has exactly that
// name, and when a single try fails).
std::optional<std::wstring> set_aside_name(const std::wstring& path, shared_destination& destination,
                                           const aside_waits* waits, std::wstring& reason);

// The set-aside thread's one try at freeing a later entry's name, path in
// folder: the folders above are checked for links first, and anything that
// stands in the way is left for the entry's own creation to meet in full.
// Never waits and never logs. Returns the path freed, as set_aside_name.
std::optional<std::wstring> set_aside_ahead(const std::wstring& path, const std::wstring& folder,
                                            shared_destination& destination);

} // namespace zemra
