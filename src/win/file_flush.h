// Putting what the run wrote on the disk: each file's data flushed once its
// writes are done, and one full flush, the barrier, after which every name
// and size made before it is on the disk too.
#pragma once

#include <string>

#include <windows.h>

namespace zemra {

// What a flush asks of Windows.
enum class flush_call {
    file_data,  // a file's data only: NtFlushBuffersFileEx with FLUSH_FLAGS_FILE_DATA_ONLY
    file_whole, // FlushFileBuffers on a file: its data, its metadata, the drive's cache
    barrier,    // FlushFileBuffers on a folder of the volume
};

// Watches the flushes of the process. The tool itself never installs one:
// it is the seam through which tests see each flush that reaches Windows,
// in order against the path calls, and make the data-only call look
// present where Windows lacks it (Wine 8).
class flush_observer {
public:
    virtual ~flush_observer() = default;

    // Called before each flush, on the thread that flushes, with the call
    // made (file_data only where the call is present) and its handle.
    virtual void before_flush(flush_call call, HANDLE handle) = 0;
};

// Installs observer for every later flush; nullptr removes it. With
// data_only_present, the data-only call counts as present whether or not
// ntdll has it, and the observer's call stands for it (Windows is not
// called for it). Not for use while another thread flushes.
void set_flush_observer(flush_observer* observer, bool data_only_present) noexcept;

// Flushes the data written through file to the disk, as cheaply as the
// platform allows: NtFlushBuffersFileEx with FLUSH_FLAGS_FILE_DATA_ONLY,
// looked up in ntdll at run time, which writes no metadata and leaves the
// drive's cache to the barrier; FlushFileBuffers where the call is missing
// (Windows before 8, Wine). The file's size is metadata: it is on the disk
// only after the barrier. False with the error set.
bool flush_file_data(HANDLE file);

// FlushFileBuffers on file: its data and metadata, and on NTFS every change
// of names before it, as the barrier. False with the error set.
bool flush_file_whole(HANDLE file);

// The barrier: one full flush through a handle on folder, or on the nearest
// folder above it that opens. On NTFS it commits the volume's log, so that
// every name and size made before it is on the disk, and empties the
// drive's cache, so that what each data-only flush wrote is there too.
// False with the error set when no folder could be flushed.
bool flush_barrier(const std::wstring& folder);

} // namespace zemra
