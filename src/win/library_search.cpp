#include "win/library_search.h"

#include <windows.h>

namespace zemra {

void restrict_library_search_to_system32()
{
    // Looked up at run time: an import of it would keep the program from
    // starting where it is missing.
    using set_default_dll_directories = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr)
        return;
    const auto set_directories = reinterpret_cast<set_default_dll_directories>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (set_directories != nullptr)
        set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace zemra
