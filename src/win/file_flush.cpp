#include "win/file_flush.h"

#include <winternl.h>

#include "win/file_system.h"
#include "win/late_bound.h"
#include "win/path_calls.h"
#include "win/unique_handle.h"

namespace zemra {
namespace {

// ntifs.h's value, which the mingw-w64 headers lack.
constexpr ULONG flush_flags_file_data_only = 0x00000001;

using flush_buffers_file_ex = NTSTATUS(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PIO_STATUS_BLOCK);
using nt_status_to_dos_error = ULONG(NTAPI*)(NTSTATUS);

// The two ntdll calls the data-only flush needs, looked up once, at run
// time, in the ntdll every process has loaded: an import would add a DLL
// to the executable's imports.
struct ntdll_calls {
    flush_buffers_file_ex flush = nullptr;
    nt_status_to_dos_error to_error = nullptr;
};

ntdll_calls look_up_ntdll_calls() noexcept
{
    ntdll_calls calls;
    calls.flush = late_bound<flush_buffers_file_ex>(L"ntdll.dll", "NtFlushBuffersFileEx");
    calls.to_error = late_bound<nt_status_to_dos_error>(L"ntdll.dll", "RtlNtStatusToDosError");
    if (calls.to_error == nullptr)
        calls.flush = nullptr; // a failure it could not explain
    return calls;
}

const ntdll_calls& ntdll() noexcept
{
    static const ntdll_calls calls = look_up_ntdll_calls();
    return calls;
}

flush_observer* observer = nullptr;
bool data_only_seen_present = false;

void observe(flush_call call, HANDLE handle)
{
    if (observer != nullptr)
        observer->before_flush(call, handle);
}

} // namespace

void set_flush_observer(flush_observer* new_observer, bool data_only_present) noexcept
{
    observer = new_observer;
    data_only_seen_present = new_observer != nullptr && data_only_present;
}

bool flush_file_data(HANDLE file)
{
    if (data_only_seen_present) {
        observe(flush_call::file_data, file);
        return true;
    }
    const ntdll_calls& calls = ntdll();
    if (calls.flush == nullptr)
        return flush_file_whole(file);
    observe(flush_call::file_data, file);
    IO_STATUS_BLOCK status = {};
    const NTSTATUS result = calls.flush(file, flush_flags_file_data_only, nullptr, 0, &status);
    if (result < 0) {
        SetLastError(calls.to_error(result));
        return false;
    }
    return true;
}

bool flush_file_whole(HANDLE file)
{
    observe(flush_call::file_whole, file);
    return FlushFileBuffers(file) != FALSE;
}

bool flush_barrier(const std::wstring& folder)
{
    DWORD error = ERROR_PATH_NOT_FOUND;
    for (std::wstring level = folder; !level.empty(); level = folder_above(level)) {
        // Write access, which FlushFileBuffers asks of the handle; shared
        // with everyone, so that no other program's work meets it.
        const unique_file handle(create_file_at(level, GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
        if (!handle) {
            error = GetLastError();
            continue;
        }
        observe(flush_call::barrier, handle.get());
        if (FlushFileBuffers(handle.get()))
            return true;
        error = GetLastError();
    }
    SetLastError(error);
    return false;
}

} // namespace zemra
