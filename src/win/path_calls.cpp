#include "win/path_calls.h"

namespace zemra {
namespace {

// Not owned: whoever installs an observer keeps it alive until it is replaced or removed.
path_call_observer* observer = nullptr;

// The error a watching test fails the call with, or ERROR_SUCCESS to let
// it through; the error is set for the caller to read. names_object: the
// call's text is a kernel object's name, not a path.
DWORD faked_error(std::string_view call, const std::wstring& text, bool names_object = false)
{
    if (observer == nullptr)
        return ERROR_SUCCESS;
    const DWORD error =
        names_object ? observer->before_object_call(call, text) : observer->before_call(call, text);
    if (error != ERROR_SUCCESS)
        SetLastError(error);
    return error;
}

} // namespace

void set_path_call_observer(path_call_observer* new_observer) noexcept
{
    observer = new_observer;
}

HANDLE create_file_at(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
                      DWORD flags_and_attributes)
{
    if (faked_error("CreateFileW", path) != ERROR_SUCCESS)
        return INVALID_HANDLE_VALUE;
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, flags_and_attributes, nullptr);
}

bool create_directory_at(const std::wstring& path)
{
    if (faked_error("CreateDirectoryW", path) != ERROR_SUCCESS)
        return false;
    return CreateDirectoryW(path.c_str(), nullptr) != FALSE;
}

HANDLE find_first_file_at(const std::wstring& pattern, WIN32_FIND_DATAW& found)
{
    if (faked_error("FindFirstFileW", pattern) != ERROR_SUCCESS)
        return INVALID_HANDLE_VALUE;
    return FindFirstFileW(pattern.c_str(), &found);
}

DWORD file_attributes_at(const std::wstring& path)
{
    if (faked_error("GetFileAttributesW", path) != ERROR_SUCCESS)
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesW(path.c_str());
}

bool file_attribute_data_at(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    if (faked_error("GetFileAttributesExW", path) != ERROR_SUCCESS)
        return false;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}

bool disk_free_space_at(const std::wstring& folder, ULARGE_INTEGER& free_to_caller)
{
    if (faked_error("GetDiskFreeSpaceExW", folder) != ERROR_SUCCESS)
        return false;
    return GetDiskFreeSpaceExW(folder.c_str(), &free_to_caller, nullptr, nullptr) != FALSE;
}

bool move_file_at(const std::wstring& from, const std::wstring& to, DWORD flags)
{
    // Both paths are offered before the move is made, so an error faked for either leaves the file
    // where it was; when from fails, to is not offered.
    if (faked_error("MoveFileExW", from) != ERROR_SUCCESS || faked_error("MoveFileExW", to) != ERROR_SUCCESS)
        return false;
    return MoveFileExW(from.c_str(), to.c_str(), flags) != FALSE;
}

bool delete_file_at(const std::wstring& path)
{
    if (faked_error("DeleteFileW", path) != ERROR_SUCCESS)
        return false;
    return DeleteFileW(path.c_str()) != FALSE;
}

bool remove_directory_at(const std::wstring& path)
{
    if (faked_error("RemoveDirectoryW", path) != ERROR_SUCCESS)
        return false;
    return RemoveDirectoryW(path.c_str()) != FALSE;
}

DWORD full_path_name_at(const std::wstring& path, DWORD size, wchar_t* buffer)
{
    // 0 is the failure value here: any other number would read as a length.
    if (faked_error("GetFullPathNameW", path) != ERROR_SUCCESS)
        return 0;
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
}

HANDLE create_mutex_named(const std::wstring& name, SECURITY_ATTRIBUTES* security)
{
    if (faked_error("CreateMutexExW", name, true) != ERROR_SUCCESS)
        return nullptr;
    return CreateMutexExW(security, name.c_str(), 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
}

DWORD wait_for_mutex_named(HANDLE mutex, const std::wstring& name, DWORD timeout_ms)
{
    if (faked_error("WaitForSingleObject", name, true) != ERROR_SUCCESS)
        return WAIT_FAILED;
    return WaitForSingleObject(mutex, timeout_ms);
}

bool release_mutex_named(HANDLE mutex, const std::wstring& name)
{
    if (faked_error("ReleaseMutex", name, true) != ERROR_SUCCESS)
        return false;
    return ReleaseMutex(mutex) != FALSE;
}

} // namespace zemra
