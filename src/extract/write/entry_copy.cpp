// One file entry's data copied to its file: the entry opened, its data
// streamed through the pipe and verified, and each failure logged with its
// reason record.
#include "extract/write/entry_copy.h"

#include <cstdio>
#include <optional>
#include <utility>

#include <windows.h>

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

// Why a read of the entry's data failed, from its code: ISA-L's status or
// minizip's (or zlib's) code.
std::wstring read_reason(const entry_data& data, int code)
{
    return code == entry_data::inflate_failed ? inflate_reason(data.inflate_status()) : library_reason(code);
}

// Why the data read do not verify, closed with closed: the two CRC-32
// values, the library's code, or the two sizes (data that end early, which
// the library does not check).
std::wstring verification_reason(entry_data& data, int closed, std::uint64_t bytes_read, const entry_data_info& entry,
                                 std::span<char> buffer)
{
    if (closed == UNZ_CRCERROR) {
        if (const std::optional<std::uint32_t> found = data.crc_found(buffer))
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
copy_outcome stream_entry(entry_data& data, piped_file& output, const entry_data_info& entry)
{
    std::uint64_t bytes_read = 0;
    int count;
    for (;;) {
        const std::span<char> buffer = output.free_buffer();
        count = data.read(buffer);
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
        return data_failed(lines::read_data_failed, entry, read_reason(data, count));
    const int closed = data.close();
    if (closed != UNZ_OK || bytes_read != entry.uncompressed_size)
        return data_failed(lines::read_data_failed, entry,
                           verification_reason(data, closed, bytes_read, entry, output.free_buffer()));
    return copy_outcome::copied;
}

// Streams the open entry into file through pipe; every write is done on
// return.
copy_outcome write_entry(entry_data& data, chunk_pipe& pipe, HANDLE file, const entry_data_info& entry)
{
    piped_file output(pipe, file, entry.uncompressed_size);
    return stream_entry(data, output, entry);
}

// Opens the archive's current entry for its data and visits it in the
// spans; on failure logs the line and its reason.
bool open_entry(unzFile archive, entry_data& data, entry_spans& spans, const entry_data_info& entry)
{
    std::wstring reason;
    if (!can_decode(entry.compression_method, entry.general_purpose_flag)) {
        reason = undecodable_reason(entry);
    } else if (const int opened = data.open(); opened != UNZ_OK) {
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
    entry_data data(archive, tools.inflating, entry.compression_method, entry.uncompressed_size, entry.crc);
    if (!open_entry(archive, data, tools.spans, entry))
        return copy_outcome::stop_run;
    unique_file file = create_destination_file(place, tools.destination, tools.closes);
    if (!file)
        return copy_outcome::stop_run;
    const copy_outcome outcome = write_entry(data, tools.pipe, file.get(), entry);
    tools.closes.close(std::move(file));
    return outcome;
}

} // namespace zemra
