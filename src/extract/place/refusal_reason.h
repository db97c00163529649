// Why an entry has no place beneath the destination folder, in the words
// of the run log's reason record: the rule, and the value that broke it.
#pragma once

#include <string>

#include "extract/place/entry_place.h"

namespace zemra {

// The reason for place's refusal, or for a place that the containment test
// (path_within_folder) found outside folder_form, the destination folder's
// form as destination_folder_form gave it for destination_folder.
std::wstring refusal_reason(const entry_place& place, const std::wstring& folder_form,
                            const std::wstring& destination_folder);

} // namespace zemra
