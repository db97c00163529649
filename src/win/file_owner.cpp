// The owner of a handle and of this process's new objects, read through
// ntdll's calls looked up at run time, and the comparison of owners.
#include "win/file_owner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <winternl.h>

#include "win/late_bound.h"

namespace zemra {
namespace {

// ntstatus.h's values, which winternl.h leaves out.
constexpr NTSTATUS status_buffer_too_small = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS status_buffer_overflow = static_cast<NTSTATUS>(0x80000005);

// TokenUser and TokenOwner of TOKEN_INFORMATION_CLASS.
constexpr ULONG token_user_class = 1;
constexpr ULONG token_owner_class = 4;

using query_security_object = NTSTATUS(NTAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, ULONG, PULONG);
using open_process_token = NTSTATUS(NTAPI*)(HANDLE, ACCESS_MASK, PHANDLE);
using query_information_token = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
using nt_close = NTSTATUS(NTAPI*)(HANDLE);
using nt_status_to_dos_error = ULONG(NTAPI*)(NTSTATUS);

// The ntdll calls, looked up once in the ntdll every process has loaded:
// an import would add a DLL to the executable's imports. All or none.
struct ntdll_calls {
    query_security_object query_security = nullptr;
    open_process_token open_token = nullptr;
    query_information_token query_token = nullptr;
    nt_close close = nullptr;
    nt_status_to_dos_error to_error = nullptr;

    bool present() const noexcept
    {
        return query_security != nullptr && open_token != nullptr && query_token != nullptr && close != nullptr &&
               to_error != nullptr;
    }
};

ntdll_calls look_up_ntdll_calls() noexcept
{
    ntdll_calls calls;
    calls.query_security = late_bound<query_security_object>(L"ntdll.dll", "NtQuerySecurityObject");
    calls.open_token = late_bound<open_process_token>(L"ntdll.dll", "NtOpenProcessToken");
    calls.query_token = late_bound<query_information_token>(L"ntdll.dll", "NtQueryInformationToken");
    calls.close = late_bound<nt_close>(L"ntdll.dll", "NtClose");
    calls.to_error = late_bound<nt_status_to_dos_error>(L"ntdll.dll", "RtlNtStatusToDosError");
    return calls;
}

owner_observer* observer = nullptr;
bool calls_seen_missing = false;

// The calls, or nullptr with the error set where any is missing.
const ntdll_calls* ntdll() noexcept
{
    static const ntdll_calls calls = look_up_ntdll_calls();
    if (calls_seen_missing || !calls.present()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return &calls;
}

bool failed(const ntdll_calls& calls, NTSTATUS status)
{
    SetLastError(calls.to_error(status));
    return false;
}

// The well-formed SID at offset of bytes (revision 1, its sub-authorities
// within bytes), as its own bytes; nullopt otherwise.
std::optional<sid_bytes> sid_at(const unsigned char* bytes, std::size_t size, std::size_t offset)
{
    constexpr std::size_t fixed_part = 8; // revision, count, authority
    if (offset == 0 || offset > size || size - offset < fixed_part)
        return std::nullopt;
    const unsigned char* sid = bytes + offset;
    const std::size_t length = fixed_part + 4 * std::size_t{sid[1]};
    if (sid[0] != 1 || sid[1] > 15 || size - offset < length)
        return std::nullopt;
    return sid_bytes(sid, sid + length);
}

// The owner in a self-relative SECURITY_DESCRIPTOR of size bytes: its
// header is revision, a byte, the 16-bit control, then the offsets of the
// owner, the group, the SACL and the DACL.
std::optional<sid_bytes> owner_in(const unsigned char* descriptor, std::size_t size)
{
    constexpr std::size_t header_size = 20;
    constexpr std::uint16_t self_relative = 0x8000; // SE_SELF_RELATIVE
    if (size < header_size || descriptor[0] != 1)
        return std::nullopt;
    std::uint16_t control = 0;
    std::memcpy(&control, descriptor + 2, sizeof control);
    std::uint32_t owner_offset = 0;
    std::memcpy(&owner_offset, descriptor + 4, sizeof owner_offset);
    if ((control & self_relative) == 0)
        return std::nullopt;
    return sid_at(descriptor, size, owner_offset);
}

// The owner Windows gives for handle; nullopt with the error set.
std::optional<sid_bytes> owner_from_windows(const ntdll_calls& calls, HANDLE handle)
{
    std::vector<unsigned char> buffer(256);
    for (int tries = 0; tries < 4; ++tries) {
        ULONG needed = 0;
        const NTSTATUS status = calls.query_security(handle, OWNER_SECURITY_INFORMATION, buffer.data(),
                                                     static_cast<ULONG>(buffer.size()), &needed);
        if (status == status_buffer_too_small || status == status_buffer_overflow) {
            buffer.resize(std::max<std::size_t>(needed, buffer.size() * 2));
            continue;
        }
        if (status < 0) {
            failed(calls, status);
            return std::nullopt;
        }
        // The length of the descriptor, where the call gives it.
        const std::size_t size = needed == 0 ? buffer.size() : std::min<std::size_t>(needed, buffer.size());
        std::optional<sid_bytes> owner = owner_in(buffer.data(), size);
        if (!owner)
            SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return owner;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return std::nullopt;
}

// The SID that information of class (TokenUser or TokenOwner, each a
// pointer to a SID in the same buffer, first) gives for token; nullopt
// with the error set.
std::optional<sid_bytes> token_sid(const ntdll_calls& calls, HANDLE token, ULONG information_class)
{
    std::vector<unsigned char> buffer(256);
    ULONG needed = 0;
    NTSTATUS status =
        calls.query_token(token, information_class, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == status_buffer_too_small && needed > buffer.size()) {
        buffer.resize(needed);
        status = calls.query_token(token, information_class, buffer.data(), static_cast<ULONG>(buffer.size()),
                                   &needed);
    }
    if (status < 0) {
        failed(calls, status);
        return std::nullopt;
    }
    PSID pointer = nullptr;
    std::memcpy(&pointer, buffer.data(), sizeof pointer);
    const unsigned char* start = buffer.data();
    const auto* sid = static_cast<const unsigned char*>(pointer);
    std::optional<sid_bytes> found;
    if (sid >= start + sizeof pointer && sid < start + buffer.size())
        found = sid_at(start, buffer.size(), static_cast<std::size_t>(sid - start));
    if (!found)
        SetLastError(ERROR_INVALID_SID);
    return found;
}

// The TokenOwner and the TokenUser of this process's token; empty, with
// the error set, when either cannot be had.
std::vector<sid_bytes> token_owners(const ntdll_calls& calls)
{
    HANDLE token = nullptr;
    if (const NTSTATUS status = calls.open_token(GetCurrentProcess(), TOKEN_QUERY, &token); status < 0) {
        failed(calls, status);
        return {};
    }
    std::optional<sid_bytes> owner = token_sid(calls, token, token_owner_class);
    std::optional<sid_bytes> user = owner ? token_sid(calls, token, token_user_class) : std::nullopt;
    const DWORD error = GetLastError();
    calls.close(token);
    if (!owner || !user) {
        SetLastError(error);
        return {};
    }
    return {std::move(*owner), std::move(*user)};
}

// A SID's bytes: revision 1, the authority, then the sub-authorities, each
// little-endian.
sid_bytes well_known(std::uint8_t authority, std::initializer_list<std::uint32_t> sub_authorities)
{
    sid_bytes sid{1, static_cast<unsigned char>(sub_authorities.size()), 0, 0, 0, 0, 0, authority};
    for (const std::uint32_t part : sub_authorities)
        for (int shift = 0; shift < 32; shift += 8)
            sid.push_back(static_cast<unsigned char>(part >> shift));
    return sid;
}

} // namespace

std::optional<sid_bytes> owner_of(HANDLE handle)
{
    const ntdll_calls* calls = ntdll();
    if (calls == nullptr)
        return std::nullopt;
    std::optional<sid_bytes> owner = owner_from_windows(*calls, handle);
    const DWORD error = GetLastError();
    if (observer != nullptr)
        owner = observer->owner_seen(handle, std::move(owner));
    if (!owner)
        SetLastError(error == ERROR_SUCCESS ? ERROR_INVALID_OWNER : error);
    return owner;
}

std::vector<sid_bytes> own_owners()
{
    const ntdll_calls* calls = ntdll();
    if (calls == nullptr)
        return {};
    static const std::vector<sid_bytes> owners = token_owners(*calls);
    if (owners.empty())
        SetLastError(ERROR_INVALID_SID);
    return owners;
}

bool is_privileged_owner(const sid_bytes& sid)
{
    constexpr std::uint8_t nt_authority = 5;
    static const sid_bytes privileged[] = {
        well_known(nt_authority, {18}),       // LocalSystem
        well_known(nt_authority, {32, 544}), // BUILTIN\Administrators
        well_known(nt_authority, {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464}), // TrustedInstaller
    };
    return std::find(std::begin(privileged), std::end(privileged), sid) != std::end(privileged);
}

ownership ownership_of(HANDLE handle)
{
    const std::vector<sid_bytes> own = own_owners();
    if (own.empty())
        return ownership::unknown;
    const std::optional<sid_bytes> owner = owner_of(handle);
    if (!owner)
        return ownership::unknown;
    if (std::find(own.begin(), own.end(), *owner) != own.end() || is_privileged_owner(*owner))
        return ownership::own;
    return ownership::foreign;
}

void set_owner_observer(owner_observer* new_observer, bool calls_missing) noexcept
{
    observer = new_observer;
    calls_seen_missing = calls_missing;
}

} // namespace zemra
