// The extraction run: every entry of an archive, in central-directory order,
// beneath a destination folder.
#pragma once

#include <string>

namespace zemra {

// The exit code of a run that failed in any way.
inline constexpr int install_failure = 1603; // ERROR_INSTALL_FAILURE

// Extracts the archive at archive_path beneath destination_folder. Returns 0
// when every entry was written, 1603 otherwise; every failure is logged by
// one line and the reason record after it. A payload larger than the room
// free on the destination's volume makes nothing; a failure to open an
// entry, create a folder or create a file stops the run; a failure in an
// entry's data only spoils the result.
int run_extraction(const std::wstring& archive_path, const std::wstring& destination_folder);

} // namespace zemra
