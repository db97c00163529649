// How much room a volume has for a folder that may not be there yet: the
// bytes free to this caller, and whether files made there are compressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zemra {

// The bytes free to this caller (within any disk quota of its user) on the
// volume that folder is on, asked of the nearest folder at or above it
// that is there, so that a folder a run has still to make is answered
// for. folder is a full path, in the "\\?\" form of any length. nullopt
// when no folder up to its root is found, or the volume does not answer.
std::optional<std::uint64_t> free_bytes_for_caller(const std::wstring& folder);

// Whether the nearest folder at or above folder that is there is
// compressed (FILE_ATTRIBUTE_COMPRESSED): files made beneath it are
// compressed too and take less room than their sizes, so the free bytes
// cannot be weighed against those sizes there. false when no folder up to
// its root is found.
bool is_compressed_folder(const std::wstring& folder);

} // namespace zemra
