// Where file entries lie in the archive file, so that entries sharing bytes
// are refused. A central directory can point any number of entries at the
// same compressed data, or each entry's local header into the data of the
// one before, and a small archive then fills a disk. No archiver writes
// either: each entry's local header and data have bytes of their own, all
// before the central directory.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unzip.h>

#include "text/text_fingerprint.h"

namespace zemra {

// The bytes of one entry in the archive file, counted from the file's first
// byte: from its local header's first byte to the byte after its data.
struct entry_span {
    std::uint64_t start;
    std::uint64_t end;
};

// Why a visit was refused.
enum class span_refusal {
    no_position,            // the library gives no position for the entry's data
    past_central_directory, // the span ends after the central directory's start
    shares_bytes,           // the span shares a byte with a span visited
};

// The spans of the file entries visited in one run, and the one test each
// new entry must pass before its file is made.
class entry_spans {
public:
    // key: random bits of the run's own, which the names' fingerprints
    // are keyed with, so that an archive cannot be written to make two
    // names share one.
    entry_spans(std::uint64_t central_directory_start, std::uint64_t key) noexcept;

    // True when the entry extracted under name may be extracted: its span
    // ends at or before the central directory's start and shares no byte
    // with a span visited (spans that only touch are fine), or it repeats a
    // visited entry exactly, span and name alike, which writes the same file
    // again. A new span is recorded; a refused one is not.
    bool visit(const entry_span& span, std::wstring_view name);

    // visit for the archive's current entry, just opened with
    // unzOpenCurrentFile and not read yet, whose central-directory record
    // declares a raw name of raw_name_size bytes and compressed_size bytes
    // of data. False also when the library gives no position for it.
    bool visit_open_entry(unzFile archive, std::uint64_t raw_name_size, std::uint64_t compressed_size,
                          std::wstring_view name);

    // Why the last visit that was refused was refused, the span it had
    // (none for no_position), and where the central directory starts: what
    // the reason record tells.
    span_refusal last_refusal() const noexcept { return refusal_; }
    const entry_span& refused_span() const noexcept { return refused_span_; }
    std::uint64_t central_directory_start() const noexcept { return central_directory_start_; }

private:
    // A visited entry keeps its name's fingerprint, not the name: an
    // archive of many long names would otherwise cost the run megabytes.
    struct visited_entry {
        std::uint64_t start;
        std::uint64_t end;
        std::uint64_t name_fingerprint;
    };
    static bool starts_before(const visited_entry& a, const visited_entry& b) noexcept { return a.start < b.start; }
    enum class placement { free, repeat, overlap };

    placement place(const visited_entry& entry) const;

    std::uint64_t central_directory_start_;
    text_fingerprint fingerprint_;
    // The spans visited, no two sharing a byte: those that came in the
    // usual order, each after every one before it, in a plain array (24
    // bytes each), and the others in a tree.
    std::vector<visited_entry> in_order_;
    std::set<visited_entry, decltype(&starts_before)> out_of_order_{&starts_before};
    std::uint64_t visited_end_ = 0; // where the last of them ends
    span_refusal refusal_ = span_refusal::no_position;
    entry_span refused_span_{};
};

} // namespace zemra
