// One entry's central-directory record as the run reads it, and whether the
// tool can decode the entry's data. Plain C++ on minizip, so that the fuzz
// target reads entries with this very code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <unzip.h>

namespace zemra {

// Reads the current entry's record: its information, its whole raw name
// and its central extra field. The name buffer starts at MAX_PATH bytes and
// grows to fit a name of any length the archive declares; the extra field
// buffer holds any extra field (its length has 16 bits).
class entry_info_reader {
public:
    entry_info_reader();

    // Reads the archive's current entry; false when the library cannot.
    bool read(unzFile archive);

    // What the last successful read gave.
    const unz_file_info64& info() const noexcept { return info_; }
    std::string_view raw_name() const noexcept;      // every byte stored, NULs included
    std::string_view central_extra() const noexcept; // within the buffer, however long declared

    // The library's code for the last read: UNZ_OK, or why it failed.
    int error() const noexcept { return error_; }

private:
    bool read_into_buffers(unzFile archive);

    static constexpr std::size_t initial_name_size = 260; // MAX_PATH
    static constexpr std::size_t extra_field_size = 0xffff;

    unz_file_info64 info_{};
    int error_ = UNZ_OK;
    std::vector<char> name_;
    std::unique_ptr<char[]> extra_;
};

// The compression methods the tool decodes, and the flag bit of encryption.
inline constexpr unsigned long method_stored = 0;
inline constexpr unsigned long method_deflated = 8;
inline constexpr unsigned long encrypted_flag = 1ul << 0;

// Only stored and deflated entries without encryption can be decoded. The
// library would hand out anything else (bzip2 data, ciphertext) as if it
// were the entry's content.
bool can_decode(unsigned long compression_method, unsigned long general_purpose_flag) noexcept;

} // namespace zemra
