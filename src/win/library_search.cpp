#include "win/library_search.h"

#include <windows.h>

#include "win/late_bound.h"

namespace zemra {

void restrict_library_search_to_system32()
{
    // Looked up at run time: Windows 7 without its update lacks it.
    using set_default_dll_directories = BOOL(WINAPI*)(DWORD);
    const auto set_directories =
        late_bound<set_default_dll_directories>(L"kernel32.dll", "SetDefaultDllDirectories");
    if (set_directories != nullptr)
        set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace zemra
