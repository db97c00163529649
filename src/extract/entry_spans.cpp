#include "extract/entry_spans.h"

#include <iterator>
#include <limits>
#include <optional>

namespace zemra {
namespace {

// A local header's fixed part, before the name and the extra field.
constexpr std::uint64_t local_header_fixed_size = 30;

// The span of the archive's current entry, just opened and not read yet:
// its data's position in the file less the local header (its fixed part,
// the name, whose size the library has checked against the central
// directory's, and the local extra field), up to compressed_size bytes
// after the data's start.
std::optional<entry_span> open_entry_span(unzFile archive, std::uint64_t name_size, std::uint64_t compressed_size)
{
    const std::uint64_t data_start = unzGetCurrentFileZStreamPos64(archive);
    const int extra_size = unzGetLocalExtrafield(archive, nullptr, 0); // its whole size while none is read
    if (extra_size < 0)
        return std::nullopt;
    const std::uint64_t header_size = local_header_fixed_size + name_size + static_cast<std::uint64_t>(extra_size);
    if (data_start < header_size) // the library's 0 when no entry is open
        return std::nullopt;
    // A size that no file could hold ends the span at the last position.
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t end = compressed_size > last - data_start ? last : data_start + compressed_size;
    return entry_span{data_start - header_size, end};
}

} // namespace

entry_spans::entry_spans(std::uint64_t central_directory_start) noexcept
    : central_directory_start_(central_directory_start)
{
}

bool entry_spans::visit(const entry_span& span, std::wstring_view name)
{
    if (span.end > central_directory_start_)
        return false;
    // The usual order, each entry's data after the one before: the span
    // begins where every span visited has ended, and goes last.
    auto next = visited_.end();
    if (!visited_.empty() && visited_.rbegin()->second.end > span.start) {
        // Otherwise only its two neighbours can share a byte with it.
        next = visited_.upper_bound(span.start);
        if (next != visited_.begin()) {
            const auto& [start, earlier] = *std::prev(next);
            if (start == span.start && earlier.end == span.end && name_of(earlier) == name)
                return true;
            if (earlier.end > span.start)
                return false;
        }
        if (next != visited_.end() && next->first < span.end)
            return false;
    }
    visited_.emplace_hint(next, span.start, visited_entry{span.end, names_.size(), name.size()});
    names_ += name;
    return true;
}

std::wstring_view entry_spans::name_of(const visited_entry& entry) const
{
    return std::wstring_view(names_).substr(entry.name_at, entry.name_size);
}

bool entry_spans::visit_open_entry(unzFile archive, std::uint64_t raw_name_size, std::uint64_t compressed_size,
                                   std::wstring_view name)
{
    const std::optional<entry_span> span = open_entry_span(archive, raw_name_size, compressed_size);
    return span && visit(*span, name);
}

central_directory_watch::central_directory_watch() noexcept
{
    fill_fopen64_filefunc(&runtime_);
    watched_ = runtime_;
    watched_.zseek64_file = seek;
    watched_.opaque = this; // the runtime's own functions ignore it
}

long ZCALLBACK central_directory_watch::seek(voidpf watch, voidpf stream, ZPOS64_T offset, int origin)
{
    central_directory_watch& self = *static_cast<central_directory_watch*>(watch);
    if (origin == ZLIB_FILEFUNC_SEEK_SET)
        self.last_seek_from_start_ = offset;
    return self.runtime_.zseek64_file(self.runtime_.opaque, stream, offset, origin);
}

} // namespace zemra
