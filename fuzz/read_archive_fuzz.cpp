// The archive-reading path under libFuzzer: each input is an archive, held
// in memory and read through the tool's own file functions (its archive
// reader, with its windows and seeks), that minizip reads as the tool
// drives it (src/extract/extraction_run.cpp and write/entry_copy.cpp): the
// central directory's start from the reader; the global info; for each
// entry the tool's own entry_info_reader and decodability check
// (extract/read/entry_info); the name's UTF-8 decoding and its Unicode Path
// field, with the tool's own code for both (plain C++); for a file entry
// the open, the tool's check that the entry's bytes are its own (its entry
// spans), the reads in copy-buffer-sized chunks through the tool's own
// entry_data (a deflated entry's bytes read raw by minizip and inflated by
// ISA-L, a stored one's read by minizip) and the close with its CRC-32
// check; the next entry. The rest of the tool's code stands on the
// Windows layer, so the few steps between these are written again here,
// and what only Windows decides (the ANSI code page, whether a path stays
// within the destination, whether a folder or file can be made) is taken
// to succeed: the run goes as far as the archive lets it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <unzip.h>

#include "extract/read/archive_reader.h"
#include "extract/read/entry_data.h"
#include "extract/read/entry_info.h"
#include "extract/read/entry_spans.h"
#include "extract/read/unicode_path_field.h"
#include "memory_file.h"
#include "text/utf8_text.h"

namespace zemra::fuzz {
namespace {

// The tool's copy buffer size (src/extract/write/chunk_pipe.h).
constexpr std::size_t copy_buffer_size = 1 << 19;

// The tool draws its fingerprint key at random for each run; a fixed one
// keeps every input's run repeatable.
constexpr std::uint64_t fingerprint_key = 0x2545f4914f6cdd1d;

// An archive closed with unzClose, as the tool's unique_unzip does.
struct archive_closer {
    void operator()(void* archive) const { unzClose(archive); }
};
using unique_archive = std::unique_ptr<void, archive_closer>;

// The UTF-8 steps of the tool's entry_name, on the name and the central
// extra field as the entry_info_reader read them. A UTF-8 name never gives more
// UTF-16 units than it has bytes, and a Unicode Path name lies within the
// extra field. Returns the name decoded as UTF-8, which stands for the
// tool's name of the entry.
std::wstring read_entry_name(const entry_info_reader& entry)
{
    const std::string_view raw_name = entry.raw_name();
    const std::string_view central_extra = entry.central_extra();
    std::wstring decoded = zemra::decode_utf8(raw_name);
    if (decoded.size() > raw_name.size())
        __builtin_trap();
    static_cast<void>(zemra::is_well_formed_utf8(raw_name));
    if (const auto unicode_name = zemra::unicode_path_name(central_extra, raw_name)) {
        if (unicode_name->data() < central_extra.data() ||
            unicode_name->data() + unicode_name->size() > central_extra.data() + central_extra.size())
            __builtin_trap();
        zemra::decode_utf8(*unicode_name);
    }
    return decoded;
}

// A folder entry, as the tool tells it from the destination path: the name
// up to its first NUL (where the tool's conversion stops) is empty or ends
// in a separator. A separator byte is never part of a longer character in
// UTF-8 or the ANSI code page the tests run with (1252).
bool is_folder_entry(const char* raw_name)
{
    const std::string_view name(raw_name);
    return name.empty() || name.back() == '/' || name.back() == '\\';
}

// A file entry's data as the tool copies it. Returns false where the tool
// stops the run: the entry cannot be decoded or opened, or shares bytes
// with an entry visited. A read error ends the entry and leaves it open, as
// in the tool; the next open or unzClose closes it.
bool read_entry_data(unzFile archive, std::span<char> copy_buffer, zemra::inflate_buffers& inflating,
                     const unz_file_info64& info, entry_spans& spans, const std::wstring& name)
{
    zemra::entry_data data(archive, inflating, info.compression_method, info.uncompressed_size,
                           static_cast<std::uint32_t>(info.crc));
    if (!can_decode(info.compression_method, info.flag) || data.open() != UNZ_OK ||
        !spans.visit_open_entry(archive, info.size_filename, info.compressed_size, name))
        return false;
    std::uint64_t total = 0;
    for (;;) {
        const int count = data.read(copy_buffer);
        if (count < 0)
            return true;
        if (count == 0) {
            // The CRC-32 check; its outcome decides only the tool's log
            // line, whose reason takes the CRC-32 found.
            if (data.close() == UNZ_CRCERROR)
                static_cast<void>(data.crc_found(copy_buffer));
            return true;
        }
        // The tool writes count bytes from its buffer: never more than it
        // holds, and never more in all than the entry declares.
        total += static_cast<std::uint64_t>(count);
        if (static_cast<std::size_t>(count) > copy_buffer.size() || total > info.uncompressed_size)
            __builtin_trap();
    }
}

// The tool's extract_entries, without the file system.
void read_entries(unzFile archive, std::uint64_t entry_count, std::uint64_t central_directory_start,
                  std::span<char> copy_buffer)
{
    entry_spans spans(central_directory_start, fingerprint_key);
    zemra::inflate_buffers inflating; // the run's, as the tool's
    entry_info_reader entry;
    for (std::uint64_t index = 0; index < entry_count; ++index) {
        if (!entry.read(archive))
            return;
        const std::wstring decoded_name = read_entry_name(entry);
        if (!is_folder_entry(entry.raw_name().data()) &&
            !read_entry_data(archive, copy_buffer, inflating, entry.info(), spans, decoded_name))
            return;
        const int moved = unzGoToNextFile(archive);
        if (moved != UNZ_OK && moved != UNZ_END_OF_LIST_OF_FILE)
            return;
    }
}

} // namespace
} // namespace zemra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zemra::fuzz;
    static const auto copy_buffer = std::make_unique_for_overwrite<char[]>(copy_buffer_size);

    memory_file file(data, size);
    zemra::archive_reader reader(file); // outlives the archive, which reads through it
    const unique_archive archive(unzOpen2_64(nullptr, reader.functions()));
    if (!archive)
        return 0;
    const std::uint64_t central_directory_start = reader.central_directory_start();
    unz_global_info64 global_info;
    if (unzGetGlobalInfo64(archive.get(), &global_info) != UNZ_OK)
        return 0;
    read_entries(archive.get(), global_info.number_entry, central_directory_start,
                 {copy_buffer.get(), copy_buffer_size});
    return 0;
}
