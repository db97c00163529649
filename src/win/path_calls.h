// Every Windows call of the tool that takes a path or acts on a named
// kernel object, in one place, so that a test can see each path and name
// exactly as Windows gets it, and fail a call on purpose without reaching
// Windows.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace zemra {

// Watches the path calls of the process. The tool itself never installs
// one: it is the seam through which tests record what reaches Windows and
// fake a failure that the machine cannot be made to give.
class path_call_observer {
public:
    virtual ~path_call_observer() = default;

    // Called before each call, with the call's Windows name and its path (a
    // move calls it once for each of its two paths). A result other than
    // ERROR_SUCCESS fails the call with that error, as Windows would
    // report it, without making it.
    virtual DWORD before_call(std::string_view call, std::wstring_view path) = 0;

    // The same for each call on a named mutex, with the mutex's name, which
    // is no path; by default let through unseen.
    virtual DWORD before_object_call(std::string_view, std::wstring_view) { return ERROR_SUCCESS; }
};

// Installs observer for every later path call; nullptr removes it. Not for
// use while another thread makes path calls.
void set_path_call_observer(path_call_observer* observer) noexcept;

// CreateFileW with no security attributes and no template: the handle, or
// INVALID_HANDLE_VALUE with the error set.
HANDLE create_file_at(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags_and_attributes);

// CreateDirectoryW with no security attributes.
bool create_directory_at(const std::wstring& path);

// FindFirstFileW: the search, or INVALID_HANDLE_VALUE with the error set.
HANDLE find_first_file_at(const std::wstring& pattern, WIN32_FIND_DATAW& found);

// GetFileAttributesW: the attributes, or INVALID_FILE_ATTRIBUTES with the
// error set.
DWORD file_attributes_at(const std::wstring& path);

// GetFileAttributesExW: the attributes, times and size, or false with the
// error set.
bool file_attribute_data_at(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data);

// GetDiskFreeSpaceExW for the volume holding folder: free_to_caller gets
// the bytes free to this caller (within any disk quota of its user), or
// false with the error set. The volume's size and its free bytes for
// everyone are not asked for.
bool disk_free_space_at(const std::wstring& folder, ULARGE_INTEGER& free_to_caller);

// MoveFileExW from one name to another.
bool move_file_at(const std::wstring& from, const std::wstring& to, DWORD flags);

// DeleteFileW.
bool delete_file_at(const std::wstring& path);

// RemoveDirectoryW.
bool remove_directory_at(const std::wstring& path);

// GetFullPathNameW into buffer of size characters: its result, the length
// written or the size needed (0 with the error set on failure).
DWORD full_path_name_at(const std::wstring& path, DWORD size, wchar_t* buffer);

// CreateMutexExW, not taking ownership, asking only to wait for the mutex
// and release it: the mutex, or nullptr with the error set.
HANDLE create_mutex_named(const std::wstring& name, SECURITY_ATTRIBUTES* security);

// WaitForSingleObject on the mutex of that name: its result, WAIT_FAILED
// with the error set.
DWORD wait_for_mutex_named(HANDLE mutex, const std::wstring& name, DWORD timeout_ms);

// ReleaseMutex on the mutex of that name.
bool release_mutex_named(HANDLE mutex, const std::wstring& name);

} // namespace zemra
