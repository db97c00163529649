#include "win/redirection_trust.h"

#include <windows.h>

namespace zemra {

// The policy's number and layout as Windows defines them; a header that
// numbered its policies otherwise would ask for another one.
static_assert(ProcessRedirectionTrustPolicy == 16);
static_assert(sizeof(PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY) == sizeof(DWORD));

void enforce_redirection_trust()
{
    // Looked up at run time: an import of it would keep the program from
    // starting where it is missing (Windows 7). Releases that have the call
    // but not this policy refuse it, and the run goes on as before there.
    using set_mitigation_policy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr)
        return;
    const auto set_policy = reinterpret_cast<set_mitigation_policy>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetProcessMitigationPolicy")));
    if (set_policy == nullptr)
        return;
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy = {};
    policy.EnforceRedirectionTrust = 1;
    set_policy(ProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

} // namespace zemra
