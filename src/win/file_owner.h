// Who owns what the run finds on the disk: the owner of an open handle, the
// owner that this process's new objects get, and whether an owner is this
// run's or Windows' own, so that a run with an installer's rights acts on
// nothing that another account could have made.
#pragma once

#include <optional>
#include <vector>

#include <windows.h>

namespace zemra {

// A security identifier as its bytes: revision, count of sub-authorities,
// the 6-byte authority, then each 32-bit sub-authority.
using sid_bytes = std::vector<unsigned char>;

// The owner of the object open as handle (a handle with READ_CONTROL):
// NtQuerySecurityObject with OWNER_SECURITY_INFORMATION, looked up in
// ntdll at run time. nullopt, with the error set, when the owner cannot be
// had: the call is missing, it fails, or it gives no well-formed owner.
std::optional<sid_bytes> owner_of(HANDLE handle);

// The owners that this run's own files and folders have: its token's
// TokenOwner, which Windows gives every new object the process makes (the
// Administrators group when elevated, else the account), and its
// TokenUser, the account itself (which Wine gives new files, its
// TokenOwner being the primary group). No other account can make an
// object owned by either. Looked up once; empty, with the error set, when
// they cannot be had.
std::vector<sid_bytes> own_owners();

// Whether sid is one whose objects only Windows' privileged accounts make:
// LocalSystem, BUILTIN\Administrators or TrustedInstaller.
bool is_privileged_owner(const sid_bytes& sid);

// Whom the object open as handle belongs to, as far as the run may trust it.
enum class ownership {
    own,     // one of this run's own owners (own_owners), or a privileged one (is_privileged_owner)
    foreign, // any other account
    unknown, // the owner could not be had (the error is set): trust it as little as a foreign one
};

// Whether the object open as handle is owned by one of this run's own
// owners or by a privileged one: by an owner no other standard account can
// give an object it makes.
ownership ownership_of(HANDLE handle);

// Looks at each owner the run is given. The tool itself never installs
// one: it is the seam through which tests make an owner look foreign, or
// the ntdll calls look missing.
class owner_observer {
public:
    virtual ~owner_observer() = default;

    // Called with each handle whose owner was asked and the owner Windows
    // gave (nullopt when none); returns the owner the run is to see.
    virtual std::optional<sid_bytes> owner_seen(HANDLE handle, std::optional<sid_bytes> owner) = 0;
};

// Installs observer for every later owner_of; nullptr removes it. With
// calls_missing, owner_of and own_owners fail as where ntdll lacks the
// calls (the observer is then not called). Not for use while another
// thread asks for an owner.
void set_owner_observer(owner_observer* observer, bool calls_missing) noexcept;

} // namespace zemra
