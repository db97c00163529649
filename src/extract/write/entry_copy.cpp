// One file entry's data copied to its file: the entry opened, its data
// streamed through the pipe and verified, and each failure logged with its
// reason record.
#include "extract/write/entry_copy.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <windows.h>
#include <zlib.h>

#include "extract/read/entry_info.h"
#include "extract/read/library_codes.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/unique_handle.h"

namespace zemra {

std::wstring crc_text(std::uint32_t value)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08x", static_cast<unsigned>(value));
    return text;
}

namespace {

// Why the tool does not decode the entry: its method, else its encryption.
std::wstring undecodable_reason(const entry_data_info& entry)
{
    if (entry.compression_method != method_stored && entry.compression_method != method_deflated)
        return formatted(lines::method_refused, {std::to_wstring(entry.compression_method)});
    return lines::encryption_refused;
}

// Why the spans refused the entry: its bytes in the archive, and what they
// meet.
std::wstring span_reason(const entry_spans& spans)
{
    const entry_span& span = spans.refused_span();
    const std::wstring first = std::to_wstring(span.start);
    const std::wstring last = std::to_wstring(span.end - 1); // a span holds its local header at least
    switch (spans.last_refusal()) {
    case span_refusal::shares_bytes:
        return formatted(lines::shares_bytes, {first, last});
    case span_refusal::past_central_directory:
        return formatted(lines::past_directory, {first, last, std::to_wstring(spans.central_directory_start())});
    case span_refusal::no_position:
        break;
    }
    return lines::no_data_position;
}

// Logs the failure line and its reason record for the entry's data; the
// run goes on.
copy_outcome data_failed(const wchar_t* line, const entry_data_info& entry, const std::wstring& reason)
{
    log_failure(line, {}, entry.name, reason);
    return copy_outcome::data_failed;
}

// Why a write failed: Windows' error, or a write of nothing without one.
std::wstring write_reason(const piped_file& output)
{
    return output.error() != ERROR_SUCCESS ? windows_reason(output.error()) : std::wstring(lines::short_write);
}

// The CRC-32 of the current entry's data, read once more from its start
// into buffer: what the library compared with the declared value. Read
// again only after the library has found them different, so that a run
// whose data match pays nothing for it. nullopt when the data cannot be
// read again.
std::optional<std::uint32_t> crc_read_again(unzFile archive, std::span<char> buffer)
{
    if (unzOpenCurrentFile(archive) != UNZ_OK)
        return std::nullopt;
    uLong crc = crc32(0, nullptr, 0);
    int count;
    while ((count = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(count));
    unzCloseCurrentFile(archive); // the same CRC error again
    if (count < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(crc);
}

// Why the data read do not verify, closed with closed: the two CRC-32
// values, the library's code, or the two sizes (data that end early, which
// the library does not check).
std::wstring verification_reason(unzFile archive, int closed, std::uint64_t bytes_read, const entry_data_info& entry,
                                 std::span<char> buffer)
{
    if (closed == UNZ_CRCERROR) {
        if (const std::optional<std::uint32_t> found = crc_read_again(archive, buffer))
            return formatted(lines::crc_mismatch, {crc_text(entry.crc), crc_text(*found)});
    }
    if (closed != UNZ_OK)
        return library_reason(closed);
    return formatted(lines::size_mismatch, {std::to_wstring(entry.uncompressed_size), std::to_wstring(bytes_read)});
}

// Streams the open entry into output, a chunk of at most the buffer's size
// at a time, and verifies it at its end: the library's CRC-32 check when
// the entry is closed, and the byte count, which catches data that end
// early (the CRC is compared only after every declared byte). Each chunk
// is written while the next one is read, yet the outcome is that of
// reading and writing in turn: a failed write is the entry's failure
// unless a read before it failed.
copy_outcome stream_entry(unzFile archive, piped_file& output, const entry_data_info& entry)
{
    std::uint64_t bytes_read = 0;
    int count;
    for (;;) {
        const std::span<char> buffer = output.free_buffer();
        count = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (count <= 0)
            break;
        if (!output.write(static_cast<std::size_t>(count))) {
            output.finish();
            return data_failed(lines::write_data_failed, entry, write_reason(output));
        }
        bytes_read += static_cast<std::uint64_t>(count);
    }
    // Every write handed over comes before this read in turn.
    if (!output.finish())
        return data_failed(lines::write_data_failed, entry, write_reason(output));
    if (count < 0)
        return data_failed(lines::read_data_failed, entry, library_reason(count));
    const int closed = unzCloseCurrentFile(archive);
    if (closed != UNZ_OK || bytes_read != entry.uncompressed_size)
        return data_failed(lines::read_data_failed, entry,
                           verification_reason(archive, closed, bytes_read, entry, output.free_buffer()));
    return copy_outcome::copied;
}

// Streams the open entry into file through pipe; every write is done on
// return.
copy_outcome write_entry(unzFile archive, chunk_pipe& pipe, HANDLE file, const entry_data_info& entry)
{
    piped_file output(pipe, file, entry.uncompressed_size);
    return stream_entry(archive, output, entry);
}

// Opens the archive's current entry for its data and visits it in the
// spans; on failure logs the line and its reason.
bool open_entry(unzFile archive, entry_spans& spans, const entry_data_info& entry)
{
    std::wstring reason;
    if (!can_decode(entry.compression_method, entry.general_purpose_flag)) {
        reason = undecodable_reason(entry);
    } else if (const int opened = unzOpenCurrentFile(archive); opened != UNZ_OK) {
        reason = library_reason(opened);
    } else if (!spans.visit_open_entry(archive, entry.raw_name_size, entry.compressed_size, entry.name)) {
        reason = span_reason(spans);
    } else {
        return true;
    }
    log_failure(lines::open_entry_failed, {}, entry.name, reason);
    return false;
}

} // namespace

copy_outcome copy_entry_data(unzFile archive, const copy_tools& tools, const entry_place& place,
                             const entry_data_info& entry)
{
    if (!open_entry(archive, tools.spans, entry))
        return copy_outcome::stop_run;
    unique_file file = create_destination_file(place, tools.destination, tools.closes);
    if (!file)
        return copy_outcome::stop_run;
    const copy_outcome outcome = write_entry(archive, tools.pipe, file.get(), entry);
    tools.closes.close(std::move(file));
    return outcome;
}

} // namespace zemra
