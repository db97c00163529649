// Where the process may load libraries from.
#pragma once

namespace zemra {

// Restricts every later library load of the process, the platform's own
// included, to the System32 folder, so that no DLL planted in the
// program's folder or the current folder is ever loaded. Does nothing
// where the platform lacks SetDefaultDllDirectories.
void restrict_library_search_to_system32();

} // namespace zemra
