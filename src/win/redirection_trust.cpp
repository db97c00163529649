#include "win/redirection_trust.h"

#include <windows.h>

#include "win/late_bound.h"

namespace zemra {

// The policy's number and layout as Windows defines them; a header that
// numbered its policies otherwise would ask for another one.
static_assert(ProcessRedirectionTrustPolicy == 16);
static_assert(sizeof(PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY) == sizeof(DWORD));

void enforce_redirection_trust()
{
    // Looked up at run time: Windows 7 lacks it. Releases that have the
    // call but not this policy refuse it, and the run goes on as before there.
    using set_mitigation_policy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
    const auto set_policy = late_bound<set_mitigation_policy>(L"kernel32.dll", "SetProcessMitigationPolicy");
    if (set_policy == nullptr)
        return;
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy = {};
    policy.EnforceRedirectionTrust = 1;
    set_policy(ProcessRedirectionTrustPolicy, &policy, sizeof policy);
}

} // namespace zemra
