#include "extract/entry_copy.h"

#include <windows.h>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/unique_handle.h"

namespace zemra {
namespace {

constexpr unsigned long method_stored = 0;
constexpr unsigned long method_deflated = 8;
constexpr unsigned long encrypted_flag = 1ul << 0;

// Only stored and deflated entries without encryption can be decoded. The
// library would hand out anything else (bzip2 data, ciphertext) as if it
// were the entry's content.
bool can_decode(const entry_data_info& entry)
{
    return (entry.compression_method == method_stored ||
            entry.compression_method == method_deflated) &&
           (entry.general_purpose_flag & encrypted_flag) == 0;
}

// Closes the entry and checks what was read against what the archive
// declares: the library's CRC-32 check, and the byte count, which catches
// data that ends early (the CRC is compared only after every declared byte).
bool entry_verified(unzFile archive, std::uint64_t bytes_read, const entry_data_info& entry)
{
    const int closed = unzCloseCurrentFile(archive);
    return closed == UNZ_OK && bytes_read == entry.uncompressed_size;
}

// Streams the open entry into file, a chunk of at most the buffer's size at
// a time, and verifies it at its end.
copy_outcome stream_entry(unzFile archive, std::span<char> copy_buffer, HANDLE file,
                          const entry_data_info& entry)
{
    std::uint64_t bytes_read = 0;
    for (;;) {
        const int count = unzReadCurrentFile(archive, copy_buffer.data(),
                                             static_cast<unsigned>(copy_buffer.size()));
        if (count < 0)
            break;
        if (count == 0) {
            if (entry_verified(archive, bytes_read, entry))
                return copy_outcome::copied;
            break;
        }
        DWORD written = 0;
        if (!WriteFile(file, copy_buffer.data(), static_cast<DWORD>(count), &written, nullptr) ||
            written != static_cast<DWORD>(count)) {
            log_message(lines::write_data_failed);
            return copy_outcome::data_failed;
        }
        bytes_read += static_cast<std::uint64_t>(count);
    }
    log_message(lines::read_data_failed);
    return copy_outcome::data_failed;
}

} // namespace

copy_outcome copy_entry_data(unzFile archive, std::span<char> copy_buffer,
                             const std::wstring& destination_path, const entry_data_info& entry)
{
    if (!can_decode(entry) || unzOpenCurrentFile(archive) != UNZ_OK) {
        log_message(lines::open_entry_failed);
        return copy_outcome::stop_run;
    }
    const unique_file file(CreateFileW(destination_path.c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        log_message(lines::create_file_failed);
        return copy_outcome::stop_run;
    }
    return stream_entry(archive, copy_buffer, file.get(), entry);
}

} // namespace zemra
