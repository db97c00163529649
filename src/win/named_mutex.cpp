// The named mutex, made with a security descriptor of its own that lets
// every account wait for it and release it.
#include "win/named_mutex.h"

#include <cstddef>
#include <cstring>

#include "win/path_calls.h"

namespace zemra {
namespace {

// The access every account gets to the mutex: to wait for it and release
// it. Not to change its security, which only its maker's owner rights
// allow.
constexpr ACCESS_MASK shared_access = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// A discretionary access list of one entry granting shared_access to
// Everyone (S-1-1-0), laid out by hand: the calls that build one live in
// advapi32, which the tool does not import.
struct everyone_acl {
    alignas(DWORD) unsigned char bytes[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + 12];

    everyone_acl() noexcept
    {
        std::memset(bytes, 0, sizeof bytes);
        ACL header{};
        header.AclRevision = ACL_REVISION;
        header.AclSize = sizeof bytes;
        header.AceCount = 1;
        std::memcpy(bytes, &header, sizeof header);
        unsigned char* ace = bytes + sizeof(ACL);
        ACE_HEADER ace_header{};
        ace_header.AceType = ACCESS_ALLOWED_ACE_TYPE;
        ace_header.AceSize = static_cast<WORD>(sizeof bytes - sizeof(ACL));
        std::memcpy(ace, &ace_header, sizeof ace_header);
        const ACCESS_MASK mask = shared_access;
        std::memcpy(ace + offsetof(ACCESS_ALLOWED_ACE, Mask), &mask, sizeof mask);
        // The SID: revision 1, one sub-authority, the world authority (1), 0.
        const unsigned char everyone[12] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
        std::memcpy(ace + offsetof(ACCESS_ALLOWED_ACE, SidStart), everyone, sizeof everyone);
    }
};

// Opens the mutex of full_name, or makes it with the shared access list;
// nullptr with the error set when neither can be done.
HANDLE open_or_make(const std::wstring& full_name)
{
    everyone_acl acl;
    SECURITY_DESCRIPTOR descriptor{};
    descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
    descriptor.Control = SE_DACL_PRESENT;
    descriptor.Dacl = reinterpret_cast<ACL*>(acl.bytes);
    SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};
    return create_mutex_named(full_name, &security);
}

} // namespace

named_mutex::named_mutex(const std::wstring& name) : name_(L"Global\\" + name)
{
    mutex_.reset(open_or_make(name_));
    if (mutex_)
        return;
    // Access denied (a mutex of that name that someone made without
    // letting this account use it), or the name held by another kind of
    // object: this session's own namespace is the one left.
    global_error_ = GetLastError();
    name_ = L"Local\\" + name;
    mutex_.reset(open_or_make(name_));
    if (mutex_)
        session_only_ = true;
    else
        error_ = GetLastError();
}

named_mutex::~named_mutex()
{
    if (owned_)
        release_mutex_named(mutex_.get(), name_);
}

named_mutex::outcome named_mutex::wait(DWORD timeout_ms)
{
    switch (wait_for_mutex_named(mutex_.get(), name_, timeout_ms)) {
    case WAIT_OBJECT_0:
        owned_ = true;
        return outcome::taken;
    case WAIT_ABANDONED:
        owned_ = true;
        return outcome::abandoned;
    case WAIT_TIMEOUT:
        return outcome::timed_out;
    default:
        return outcome::failed;
    }
}

} // namespace zemra
