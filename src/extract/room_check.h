// The room check before a run makes anything: the archive's payload, as its
// central directory declares it, against the bytes free to this caller on
// the destination's volume.
#pragma once

#include <cstdint>
#include <string>

#include <unzip.h>

#include "extract/read/entry_info.h"

namespace zemra {

// True when the payload may fit, so the run goes on; false, with the line
// and its reason record logged, when the entries' uncompressed sizes add up
// to more than the bytes free to this caller on the volume of folder_form
// (the destination folder as destination_folder_form gives it), asked of
// its nearest folder that is there. The sizes are read with entry, in one
// walk over the central directory's entry_count records, after which the
// archive is back at its first entry. The check is skipped, and the run
// goes on as without it, where the figure cannot be trusted: a compressed
// folder (files there take less room than their sizes), a volume that does
// not answer, an archive whose records cannot all be read before the run
// (the run then meets the record itself). archive_path names the archive
// in the reason record.
bool room_for_payload(unzFile archive, std::uint64_t entry_count, const std::wstring& folder_form,
                      entry_info_reader& entry, const std::wstring& archive_path);

} // namespace zemra
