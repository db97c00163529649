// Functions of Windows' own modules looked up at run time: an import of a
// function that a release lacks would keep the program from starting there.
#pragma once

#include <windows.h>

namespace zemra {

// The function called name in module, a module every process has loaded
// (kernel32.dll, ntdll.dll), as a pointer of type Function; nullptr where
// this Windows lacks it. Nothing is loaded.
template <typename Function>
Function late_bound(const wchar_t* module, const char* name) noexcept
{
    const HMODULE loaded = GetModuleHandleW(module);
    if (loaded == nullptr)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

} // namespace zemra
