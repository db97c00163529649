#include "extract/read/entry_spans.h"

#include <algorithm>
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

entry_spans::entry_spans(std::uint64_t central_directory_start, std::uint64_t key) noexcept
    : central_directory_start_(central_directory_start), fingerprint_(key)
{
}

bool entry_spans::visit(const entry_span& span, std::wstring_view name)
{
    if (span.end > central_directory_start_) {
        refusal_ = span_refusal::past_central_directory;
        refused_span_ = span;
        return false;
    }
    const visited_entry entry{span.start, span.end, fingerprint_.of(name)};
    // The usual order, each entry's data after the one before: the span
    // begins where every span visited has ended, and goes last.
    if (span.start >= visited_end_) {
        in_order_.push_back(entry);
        visited_end_ = span.end;
        return true;
    }
    switch (place(entry)) {
    case placement::repeat:
        return true;
    case placement::overlap:
        refusal_ = span_refusal::shares_bytes;
        refused_span_ = span;
        return false;
    case placement::free:
        break;
    }
    out_of_order_.insert(entry); // it begins before the last one ends
    return true;
}

// Where entry falls among the spans visited. Only the nearest span that
// starts at or before it, and the nearest that starts after it, in each
// collection, can share a byte with it.
entry_spans::placement entry_spans::place(const visited_entry& entry) const
{
    const auto in_order_later = std::upper_bound(in_order_.begin(), in_order_.end(), entry, starts_before);
    const auto out_of_order_later = out_of_order_.upper_bound(entry);
    const visited_entry* neighbours[][2] = {
        {in_order_later == in_order_.begin() ? nullptr : &*std::prev(in_order_later),
         in_order_later == in_order_.end() ? nullptr : &*in_order_later},
        {out_of_order_later == out_of_order_.begin() ? nullptr : &*std::prev(out_of_order_later),
         out_of_order_later == out_of_order_.end() ? nullptr : &*out_of_order_later},
    };
    placement result = placement::free;
    for (const auto& [earlier, later] : neighbours) {
        if (earlier && earlier->start == entry.start && earlier->end == entry.end &&
            earlier->name_fingerprint == entry.name_fingerprint)
            result = placement::repeat;
        else if ((earlier && earlier->end > entry.start) || (later && later->start < entry.end))
            return placement::overlap;
    }
    return result;
}

bool entry_spans::visit_open_entry(unzFile archive, std::uint64_t raw_name_size, std::uint64_t compressed_size,
                                   std::wstring_view name)
{
    const std::optional<entry_span> span = open_entry_span(archive, raw_name_size, compressed_size);
    if (!span) {
        refusal_ = span_refusal::no_position;
        refused_span_ = {};
        return false;
    }
    return visit(*span, name);
}

} // namespace zemra
