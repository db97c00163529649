/*
 * Makes one damaged or odd archive from a seed, together with a list of what was done to it. A
 * mutant starts from one of the given bases or from a random archive, and then passes through up
 * to six changes drawn from a table. Each change edits the bytes in place and returns a line of
 * text, and those that aim at headers scan for signatures afresh, since an earlier change may have
 * moved or broken them. One generator feeds the choices, so a seed repeats its mutant only while
 * the bases, the tables and the order of draws stay the same.
 */
#include "mutator.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "zip_builder.h"

namespace zemra::test {
namespace {

using rng = std::mt19937_64;

// Spreads consecutive seeds over the generator's whole state space.
std::uint64_t splitmix(std::uint64_t x)
{
    // Each step can be undone: adding a constant, xoring with a right shift, multiplying by an odd
    // number. Two different seeds therefore never come out as the same value.
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A number in [0, n), n > 0.
std::size_t below(rng& random, std::size_t n)
{
    // With n = 0 the bound n - 1 would wrap to the largest size_t and the result would be useless
    // as an index, so callers rule out empty ranges first. How the distribution maps the
    // generator's output is left to the standard library, so another library can make a different
    // mutant from the same seed.
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
}

// True for percent of the numbers 0 to 99: chance(random, 15) holds for 0 to 14. It takes a draw
// whatever the answer, so adding or removing a call shifts every choice after it.
bool chance(rng& random, unsigned percent)
{
    return below(random, 100) < percent;
}

// The caller makes sure that at + width lies within bytes. Going from the last byte down puts the
// first byte lowest: 34 12 gives 0x12, then 0x1234.
std::uint64_t read_le(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    // Without the cast to unsigned char, a byte such as 0xff could be sign-extended and set all
    // the higher bits of value.
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Keeps the low width bytes of value and drops the rest, which lets callers pass sums that
// overflow the field: 0x12345 in two bytes is written as 45 23, and 0xffff + 1 as zero.
void write_le(std::string& bytes, std::size_t at, int width, std::uint64_t value)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xff);
}

// Offsets of every occurrence of a four-byte header signature.
std::vector<std::size_t> signatures(const std::string& bytes, std::string_view signature)
{
    // The offsets come out in ascending order, so back() is the last one in the file. A match
    // inside an entry's data or name counts too, as nothing checks that a real header stands
    // there.
    std::vector<std::size_t> found;
    for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1))
        found.push_back(at);
    return found;
}

constexpr std::string_view local_signature("PK\x03\x04", 4);
constexpr std::string_view central_signature("PK\x01\x02", 4);
constexpr std::string_view end_signature("PK\x05\x06", 4);
constexpr std::string_view end64_signature("PK\x06\x06", 4);
constexpr std::string_view locator_signature("PK\x06\x07", 4);
constexpr std::string_view descriptor_signature("PK\x07\x08", 4);

// A field found in a particular archive: at counts from the start of the bytes, and holds only
// until something is inserted or erased before it.
struct field {
    std::size_t at;
    int width;
    const char* name;
};

// A field's place within its kind of header, with offset counted from the first byte of the
// signature.
struct field_layout {
    std::size_t offset;
    int width;
    const char* name;
};

// In these tables the names do more than label: set_named_field picks fields by how their names
// start, so renaming one can take it out of a change or bring it into another.
constexpr std::array local_fields{
    field_layout{6, 2, "local flag"},        field_layout{8, 2, "local method"},
    field_layout{14, 4, "local crc"},        field_layout{18, 4, "local compressed size"},
    field_layout{22, 4, "local size"},       field_layout{26, 2, "local name length"},
    field_layout{28, 2, "local extra length"}};
constexpr std::array central_fields{
    field_layout{8, 2, "central flag"},          field_layout{10, 2, "central method"},
    field_layout{16, 4, "central crc"},          field_layout{20, 4, "central compressed size"},
    field_layout{24, 4, "central size"},         field_layout{28, 2, "central name length"},
    field_layout{30, 2, "central extra length"}, field_layout{32, 2, "central comment length"},
    field_layout{34, 2, "central disk"},         field_layout{38, 4, "central attributes"},
    field_layout{42, 4, "central local offset"}};
constexpr std::array end_fields{
    field_layout{4, 2, "end disk"},          field_layout{6, 2, "end directory disk"},
    field_layout{8, 2, "end disk entries"},  field_layout{10, 2, "end entries"},
    field_layout{12, 4, "end directory size"}, field_layout{16, 4, "end directory offset"},
    field_layout{20, 2, "end comment length"}};
constexpr std::array end64_fields{
    field_layout{4, 8, "zip64 end record size"}, field_layout{16, 4, "zip64 end disk"},
    field_layout{20, 4, "zip64 end directory disk"}, field_layout{24, 8, "zip64 end disk entries"},
    field_layout{32, 8, "zip64 end entries"},    field_layout{40, 8, "zip64 end directory size"},
    field_layout{48, 8, "zip64 end directory offset"}};
constexpr std::array locator_fields{
    field_layout{4, 4, "zip64 locator disk"}, field_layout{8, 8, "zip64 locator offset"},
    field_layout{16, 4, "zip64 locator disks"}};
constexpr std::array descriptor_fields{
    field_layout{4, 4, "descriptor crc"}, field_layout{8, 4, "descriptor compressed size"},
    field_layout{12, 4, "descriptor size"}};

template <std::size_t n>
void add_fields(std::vector<field>& fields, const std::string& bytes, std::string_view signature,
                const std::array<field_layout, n>& layout)
{
    // A header cut off by the end of the file still gives the fields that fit. With 20 bytes left
    // from a local signature, the crc (14 + 4 = 18) is listed and the compressed size (18 + 4 =
    // 22) is not.
    for (const std::size_t header : signatures(bytes, signature))
        for (const field_layout& item : layout)
            if (header + item.offset + item.width <= bytes.size())
                fields.push_back({header + item.offset, item.width, item.name});
}

// The fields of the Zip64 extra blocks in central headers: sizes, offset
// and disk, as far as each block holds them.
void add_zip64_extra_fields(std::vector<field>& fields, const std::string& bytes)
{
    for (const std::size_t header : signatures(bytes, central_signature)) {
        // The fixed part of a central header is 46 bytes; the lengths read below, at 28 and 30,
        // lie inside it.
        if (header + 46 > bytes.size())
            continue;
        // The extra blocks follow the name, so the name length at 28 gives their start and the
        // extra length at 30 their end. Either may already be damaged: end is held to the file's
        // size, and a start beyond it makes the loop below run zero times.
        std::size_t at = header + 46 + read_le(bytes, header + 28, 2);
        const std::size_t end = std::min(bytes.size(), at + read_le(bytes, header + 30, 2));
        // Each block opens with a two-byte id and a two-byte size, and both must fit before they
        // are read.
        while (at + 4 <= end) {
            const std::uint64_t id = read_le(bytes, at, 2);
            const std::size_t size = read_le(bytes, at + 2, 2);
            if (id == 1) {
                static constexpr const char* names[] = {"zip64 size", "zip64 compressed size",
                                                        "zip64 local offset"};
                // Values are named by their place in the block, eight bytes each, until the block
                // or the extra area ends. A block of size 16 gives the first two names and stops.
                std::size_t item = at + 4;
                for (const char* name : names) {
                    if (item + 8 > std::min(end, at + 4 + size))
                        break;
                    fields.push_back({item, 8, name});
                    item += 8;
                }
            }
            // Moves on by at least 4 even when the block's size is zero, so the loop ends.
            at += 4 + size;
        }
    }
}

// The list has one item per field per header, so an even pick from it favours the headers there
// are most of. Forty entries bring 280 local and 440 central fields, against 7 for one end record.
std::vector<field> header_fields(const std::string& bytes)
{
    std::vector<field> fields;
    add_fields(fields, bytes, local_signature, local_fields);
    add_fields(fields, bytes, central_signature, central_fields);
    add_fields(fields, bytes, end_signature, end_fields);
    add_fields(fields, bytes, end64_signature, end64_fields);
    add_fields(fields, bytes, locator_signature, locator_fields);
    add_fields(fields, bytes, descriptor_signature, descriptor_fields);
    add_zip64_extra_fields(fields, bytes);
    return fields;
}

// Offsets a pointer field might be bent to: every header, and the end.
std::vector<std::size_t> landmarks(const std::string& bytes)
{
    // These two are there even when no signature is found, so the list is never empty and below()
    // can pick from it. The second is one past the last byte: a caller that uses a mark as an
    // index has to clamp it.
    std::vector<std::size_t> marks{0, bytes.size()};
    for (std::string_view signature : {local_signature, central_signature, end_signature, end64_signature,
                                       locator_signature, descriptor_signature})
        for (const std::size_t at : signatures(bytes, signature))
            marks.push_back(at);
    return marks;
}

// A value that a field of width bytes rarely holds in a valid archive.
std::uint64_t extreme_value(rng& random, int width, std::uint64_t current, const std::string& bytes)
{
    // A shift by 64 is undefined, so eight bytes need their own case. Two bytes give 0xffff.
    const std::uint64_t max = width == 8 ? ~0ull : (1ull << (8 * width)) - 1;
    const std::vector<std::size_t> marks = landmarks(bytes);
    // Results may be wider than the field or may wrap, such as current - 1 for a current of 0, and
    // are cut when written. Cases 4 and 5 sit on either side of the sign bit: 0x7fffffff and
    // 0x80000000 for four bytes.
    switch (below(random, 14)) {
    case 0: return 0;
    case 1: return 1;
    case 2: return max;
    case 3: return max - 1;
    case 4: return max >> 1;
    case 5: return (max >> 1) + 1;
    case 6: return current + 1;
    case 7: return current - 1;
    case 8: return current * 2;
    case 9: return current ^ (1ull << below(random, 8 * width));
    case 10: return bytes.size() + below(random, 64);
    case 11: return marks[below(random, marks.size())] + below(random, 48);
    case 12: return below(random, 64);
    default: return random();
    }
}

using change = std::function<std::string(rng&, std::string&)>;

// Needs at least one byte, as do the other changes; make_mutant checks that before each call. Two
// flips can hit the same bit and undo each other, so the count in the text is an upper bound.
std::string flip_bits(rng& random, std::string& bytes)
{
    const std::size_t count = 1 + below(random, 8);
    for (std::size_t i = 0; i < count; ++i)
        bytes[below(random, bytes.size())] ^= static_cast<char>(1u << below(random, 8));
    return "flip " + std::to_string(count) + " bits";
}

std::string overwrite_bytes(rng& random, std::string& bytes)
{
    const std::size_t at = below(random, bytes.size());
    // at is below the size, so at least one byte remains and count is never zero.
    const std::size_t count = std::min<std::size_t>(1 + below(random, 16), bytes.size() - at);
    const int kind = static_cast<int>(below(random, 3));
    for (std::size_t i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>(kind == 0 ? 0 : kind == 1 ? 0xff : random() & 0xff);
    return "overwrite " + std::to_string(count) + " bytes at " + std::to_string(at);
}

// Leaves the archive at least one byte shorter, and possibly empty, which ends the round of
// changes in make_mutant.
std::string truncate(rng& random, std::string& bytes)
{
    std::size_t size;
    if (chance(random, 50)) {
        size = below(random, bytes.size());
    } else {
        const std::vector<std::size_t> marks = landmarks(bytes);
        const std::size_t mark = marks[below(random, marks.size())];
        // Cuts from 0 to 47 bytes after a mark, so within a header or soon after its fixed part.
        // The clamp matters for marks near the end: the mark at the file's end would otherwise
        // keep or even grow the size.
        size = std::min(bytes.size() - 1, mark + below(random, 48));
    }
    bytes.resize(size);
    return "truncate to " + std::to_string(size);
}

std::string set_field(rng& random, std::string& bytes)
{
    const std::vector<field> fields = header_fields(bytes);
    // An archive so damaged that no header field can be found still gets a change.
    if (fields.empty())
        return flip_bits(random, bytes);
    const field& target = fields[below(random, fields.size())];
    const std::uint64_t value =
        extreme_value(random, target.width, read_le(bytes, target.at, target.width), bytes);
    write_le(bytes, target.at, target.width, value);
    // Read back rather than printed from value, so that the text shows what the field holds after
    // the cut to its width.
    return std::string(target.name) + " = " + std::to_string(read_le(bytes, target.at, target.width));
}

// Sets one field of the given kind, matched by the start of its name.
std::string set_named_field(rng& random, std::string& bytes, std::string_view prefix)
{
    std::vector<field> chosen;
    for (const field& item : header_fields(bytes))
        if (std::string_view(item.name).starts_with(prefix))
            chosen.push_back(item);
    // Falls back step by step: from the named kind to any field, and from there to flipped bits.
    // An archive without Zip64 records takes this way when the prefix is "zip64".
    if (chosen.empty())
        return set_field(random, bytes);
    const field& target = chosen[below(random, chosen.size())];
    const std::uint64_t value =
        extreme_value(random, target.width, read_le(bytes, target.at, target.width), bytes);
    write_le(bytes, target.at, target.width, value);
    return std::string(target.name) + " = " + std::to_string(read_le(bytes, target.at, target.width));
}

// Points the central directory somewhere else: into itself, at a local
// header, at the end record, past the end; or gives it a wrong size.
std::string bend_directory(rng& random, std::string& bytes)
{
    const std::vector<std::size_t> ends = signatures(bytes, end_signature);
    // An end record is 22 bytes without its comment, and the offsets used below reach up to byte
    // 20 of it. Without a whole one, the change goes to the directory fields of the Zip64 end
    // record, if there are any.
    if (ends.empty() || ends.back() + 22 > bytes.size())
        return set_named_field(random, bytes, "zip64 end directory");
    const std::size_t end = ends.back();
    const std::uint64_t offset = read_le(bytes, end + 16, 4);
    const std::uint64_t size = read_le(bytes, end + 12, 4);
    const std::vector<std::size_t> marks = landmarks(bytes);
    switch (below(random, 6)) {
    case 0: // into itself
        // The max keeps below() from getting 0 when the directory's size is 0. Offset 100 and size
        // 50 give 101 to 150, the last being the byte just after the directory.
        write_le(bytes, end + 16, 4, offset + 1 + below(random, std::max<std::uint64_t>(size, 1)));
        break;
    case 1: // at any header, or just after one
        // The added 0, 46, 92 or 138 bytes are multiples of a central header's fixed length.
        write_le(bytes, end + 16, 4, marks[below(random, marks.size())] + below(random, 4) * 46);
        break;
    case 2: // past the end
        write_le(bytes, end + 16, 4, bytes.size() + below(random, 1 << 20));
        break;
    case 3: // a size that runs into the end record or past the file
        write_le(bytes, end + 12, 4, size + 1 + below(random, 4096));
        break;
    case 4: // a shorter size, cutting the directory
        // A size of 0 has nothing shorter and would give below() an empty range, so it stays 0.
        write_le(bytes, end + 12, 4, size ? below(random, static_cast<std::size_t>(size)) : 0);
        break;
    default: // offset and size both extreme
        write_le(bytes, end + 16, 4, extreme_value(random, 4, offset, bytes));
        write_le(bytes, end + 12, 4, extreme_value(random, 4, size, bytes));
        break;
    }
    return "directory offset " + std::to_string(read_le(bytes, end + 16, 4)) + " size " +
           std::to_string(read_le(bytes, end + 12, 4));
}

std::string set_entry_count(rng& random, std::string& bytes)
{
    const std::vector<std::size_t> ends = signatures(bytes, end_signature);
    if (ends.empty() || ends.back() + 22 > bytes.size())
        return set_named_field(random, bytes, "zip64 end");
    const std::size_t end = ends.back();
    const std::uint64_t count = read_le(bytes, end + 10, 2);
    static constexpr std::uint64_t choices[] = {0, 1, 2, 0xffff, 0xfffe, 0x8000};
    // Half the time a fixed value, otherwise from two less to two more than the present count,
    // which may leave it unchanged. A count of 0 can wrap below zero and is then written as 0xfffe
    // or 0xffff.
    std::uint64_t value = chance(random, 50) ? choices[below(random, std::size(choices))]
                                              : count + below(random, 5) - 2;
    write_le(bytes, end + 10, 2, value);
    // The end record holds the count twice, for this disk at 8 and in total at 10. In the other
    // 30% of cases only the total is set, so the two can disagree.
    if (chance(random, 70))
        write_le(bytes, end + 8, 2, value);
    return "entry count " + std::to_string(read_le(bytes, end + 10, 2));
}

// Writes a hostile pattern over an entry's name in its central header, and
// in its local header too when that is where the central header says.
std::string hostile_name(rng& random, std::string& bytes)
{
    // No pattern may be empty, or the loop that fills the name would not end. That is why the zero
    // byte is given with its length: as a plain literal it would be read as an empty string.
    static constexpr std::string_view patterns[] = {
        "../", "..\\", "/", "\\", "C:\\", "C:", ":", "*", "?", "\r\n", std::string_view("\0", 1),
        "CON", "aux.", " .", "\xff\xfe", "\xc3", "%s%n", "a/../../", "//?/", "\\\\.\\", ".", "..",
        "a/", "<>|\"", "\x01\x1f"};
    const std::vector<std::size_t> headers = signatures(bytes, central_signature);
    if (headers.empty())
        return flip_bits(random, bytes);
    const std::size_t header = headers[below(random, headers.size())];
    if (header + 46 > bytes.size())
        return flip_bits(random, bytes);
    // The name length may be damaged, so it is held to the bytes left in the file. The check above
    // keeps this subtraction from wrapping.
    const std::size_t length = std::min<std::size_t>(read_le(bytes, header + 28, 2), bytes.size() - header - 46);
    const std::string_view pattern = patterns[below(random, std::size(patterns))];
    std::string name;
    // The pattern starts at the first byte or, in 40% of cases, somewhere later, keeping the start
    // of the old name. A start equal to length keeps the whole name.
    const std::size_t start = chance(random, 60) ? 0 : below(random, length + 1);
    std::string existing = bytes.substr(header + 46, length);
    name = existing.substr(0, start);
    while (name.size() < length)
        name += pattern;
    // Cuts the last repeat so that the name keeps its length and nothing after it moves: "../"
    // over eight bytes becomes "../../..".
    name.resize(length);
    // A slash at the end marks a folder in a ZIP, so the last byte is at times made one, or put
    // back as it was, which keeps a folder's entry a folder.
    if (chance(random, 30) && length > 0)
        name.back() = chance(random, 50) ? '/' : existing.back();
    bytes.replace(header + 46, length, name);
    // Bit 11 says that the name is UTF-8. It lies in the high byte of the flag at 8, hence byte 9
    // and 0x08. The local header's flag is left alone, so the two can differ.
    if (chance(random, 25))
        bytes[header + 9] = static_cast<char>(bytes[header + 9] ^ 0x08); // flag bit 11
    const std::size_t local = read_le(bytes, header + 42, 4);
    // The bounds test has to come first: compare() throws when its position is past the end, and
    // the length read needs the header to be there. With a different length the local name is left
    // as it was, and the two headers then disagree.
    if (local + 30 + length <= bytes.size() && bytes.compare(local, 4, local_signature) == 0 &&
        read_le(bytes, local + 26, 2) == length)
        bytes.replace(local + 30, length, name);
    return "hostile name pattern '" + std::string(pattern) + "'";
}

// Everything after the place moves while the offsets stored in the headers stay as they were, so
// they no longer match.
std::string insert_or_delete(rng& random, std::string& bytes)
{
    const std::size_t at = below(random, bytes.size());
    const std::size_t count = 1 + below(random, 64);
    if (chance(random, 50)) {
        std::string inserted(count, '\0');
        for (char& byte : inserted)
            byte = static_cast<char>(random() & 0xff);
        bytes.insert(at, inserted);
        return "insert " + std::to_string(count) + " bytes at " + std::to_string(at);
    }
    // erase() stops at the end of the file, so fewer bytes than count may go. Starting at 0 in a
    // short archive it can remove everything.
    bytes.erase(at, count);
    return "delete up to " + std::to_string(count) + " bytes at " + std::to_string(at);
}

// Copies a stretch of the archive over another place, such as one header
// over another.
std::string splice(rng& random, std::string& bytes)
{
    const std::vector<std::size_t> marks = landmarks(bytes);
    // A mark may be the file's size; held to the last byte, from and to each leave at least one
    // byte to copy.
    const std::size_t from = std::min(marks[below(random, marks.size())], bytes.size() - 1);
    const std::size_t to = chance(random, 50) ? std::min(marks[below(random, marks.size())], bytes.size() - 1)
                                              : below(random, bytes.size());
    const std::size_t count = std::min({1 + below(random, 96), bytes.size() - from, bytes.size() - to});
    // The stretch is copied out first, so an overlap of the two places does no harm, and as many
    // bytes are put in as are taken out, so the size stays the same.
    const std::string stretch = bytes.substr(from, count);
    bytes.replace(to, count, stretch);
    return "copy " + std::to_string(count) + " bytes from " + std::to_string(from) + " to " + std::to_string(to);
}

// Each of the 16 items is equally likely, so listing a change again is how it gets more weight:
// set_field comes up 3 times in 16 on its own. Adding, removing or reordering items changes what
// existing seeds make.
const change changes[] = {
    flip_bits, overwrite_bytes, truncate, set_field, set_field, set_field,
    [](rng& random, std::string& bytes) { return set_named_field(random, bytes, "central"); },
    [](rng& random, std::string& bytes) { return set_named_field(random, bytes, "local"); },
    [](rng& random, std::string& bytes) { return set_named_field(random, bytes, "zip64"); },
    bend_directory, bend_directory, set_entry_count, hostile_name, hostile_name, insert_or_delete, splice};

// A name made of parts that a writer should never produce: climbs, drive
// letters, devices, characters Windows refuses, very long parts (around the
// 260 bytes of a first name buffer, and near the 65,535 a header allows).
std::string random_name(rng& random)
{
    static constexpr std::string_view parts[] = {
        "a", "b", "dir", "x.txt", "..", ".", "", "C:", "CON", "nul.txt", "?", "*", ":", "a b", " ",
        "\xe9t\xe9", "\xc3\xa9", "\xe3\x83\x95", "\xff", "%s", "com1", "lpt9.log", "\\"};
    std::string name;
    const std::size_t count = 1 + below(random, 5);
    // An empty part still gets its separator: "" and then "a" give "/a", and "a", "", "b" give
    // "a//b". A single empty part makes an empty name.
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            name += chance(random, 80) ? '/' : '\\';
        static constexpr std::size_t long_parts[] = {258, 259, 260, 261, 4096, 65000};
        // The second chance is drawn only when the first fails, so about 3% of parts are long ones
        // from the table and a little under 5% are 1 to 400 bytes of 'n'.
        if (chance(random, 3))
            name += std::string(long_parts[below(random, std::size(long_parts))], 'L');
        else if (chance(random, 5))
            name += std::string(1 + below(random, 400), 'n');
        else
            name += parts[below(random, std::size(parts))];
    }
    if (chance(random, 15))
        name += '/';
    return name;
}

zip_entry random_entry(rng& random)
{
    // Repeated values are weights: 0 comes up 2 times in 14 and 8 comes up 4 times, which leaves 8
    // in 14 for the others. The flags below work the same way.
    static constexpr std::uint16_t methods[] = {0, 0, 8, 8, 8, 8, 1, 6, 9, 12, 14, 93, 99, 0xffff};
    static constexpr std::uint16_t flags[] = {0, 0, 0, 0x0001, 0x0008, 0x0800, 0x0808, 0x0041, 0x0002, 0xffff};
    zip_entry entry;
    entry.name = random_name(random);
    const std::size_t size = chance(random, 20) ? 0 : below(random, 5000);
    entry.data = chance(random, 50) ? pseudo_random_bytes(size, static_cast<std::uint32_t>(random()))
                                    : std::string(size, static_cast<char>('a' + below(random, 26)));
    entry.method = methods[below(random, std::size(methods))];
    entry.flag = flags[below(random, std::size(flags))];
    // This value, and the size and compressed bytes below, are drawn without regard to the entry's
    // data, so they will hardly ever agree with it.
    if (chance(random, 15))
        entry.crc = static_cast<std::uint32_t>(random());
    if (chance(random, 15))
        entry.uncompressed_size = static_cast<std::uint32_t>(extreme_value(random, 4, size, entry.data));
    if (chance(random, 10))
        entry.compressed = pseudo_random_bytes(below(random, 300), static_cast<std::uint32_t>(random()));
    return entry;
}

// An archive written afresh from random entries.
std::string random_archive(rng& random)
{
    std::vector<zip_entry> entries;
    // From 0 to 6 entries, so an archive without entries is among the results.
    const std::size_t count = below(random, 7);
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back(random_entry(random));
    zip_options options;
    if (chance(random, 20))
        options.prefix = pseudo_random_bytes(below(random, 200), static_cast<std::uint32_t>(random()));
    if (chance(random, 20))
        options.comment = pseudo_random_bytes(below(random, 200), static_cast<std::uint32_t>(random()));
    return build_zip(entries, options);
}

} // namespace

mutant make_mutant(const std::vector<std::string>& bases, std::uint64_t seed)
{
    rng random(splitmix(seed));
    mutant result;
    // The test for empty comes first, so that the pick of a base below never has an empty range.
    if (bases.empty() || chance(random, 15)) {
        result.bytes = random_archive(random);
        result.changes.push_back("random archive");
        // Half of the random archives are returned as they were built; the others are damaged like
        // a base.
        if (chance(random, 50))
            return result;
    } else {
        const std::size_t base = below(random, bases.size());
        result.bytes = bases[base];
        result.changes.push_back("base " + std::to_string(base));
    }
    std::size_t count = 1;
    // Each further change has a 40% chance, up to six: 60% of mutants get one, 24% two, and about
    // 1% all six.
    while (count < 6 && chance(random, 40))
        ++count;
    // Checked before each change, since a truncation or deletion may have emptied the archive and
    // the changes pick positions in it.
    for (std::size_t i = 0; i < count && !result.bytes.empty(); ++i)
        result.changes.push_back(changes[below(random, std::size(changes))](random, result.bytes));
    return result;
}

std::vector<std::string> built_bases()
{
    std::string lines;
    for (int i = 0; i < 4000; ++i)
        lines += "line " + std::to_string(i) + " of a text that compresses well\n";
    std::vector<zip_entry> many;
    // Even numbers are stored and odd ones deflated: f/6.txt holds "36" with method 0, f/7.txt
    // holds "49" with method 8.
    for (int i = 0; i < 40; ++i)
        many.push_back({.name = "f/" + std::to_string(i) + ".txt", .data = std::to_string(i * i),
                        .method = static_cast<std::uint16_t>(i % 2 ? 8 : 0)});
    // make_mutant picks a base by its index, so adding or reordering archives here changes what a
    // seed makes.
    return {
        build_zip({{.name = "docs/", .data = "", .method = 0},
                   {.name = "docs/readme.txt", .data = "read me\r\n"},
                   {.name = "a/b/c.bin", .data = pseudo_random_bytes(3000, 7), .method = 0},
                   {.name = "empty.txt", .data = ""},
                   {.name = "dd.txt", .data = "with a data descriptor", .flag = 0x0008},
                   {.name = "x\\y.txt", .data = "backslash", .method = 0}}),
        build_zip({{.name = "\xc3\xbcn\xc3\xaf/\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.txt",
                    .data = "utf-8 name", .flag = 0x0800},
                   {.name = "caf\xe9.txt", .data = "code page name", .method = 0}}),
        build_zip({{.name = "big.txt", .data = lines}}),
        build_zip({{.name = "p/q.txt", .data = "after a prefix", .method = 0},
                   {.name = "p/r.txt", .data = "and a comment"}},
                  {.prefix = "MZ" + std::string(98, '\x90'), .comment = "an archive comment"}),
        build_zip(many),
        build_zip({{.name = "s1.txt", .data = "stored with a descriptor", .method = 0, .flag = 0x0008},
                   {.name = "s2.txt", .data = "another", .method = 0, .flag = 0x0008}}),
    };
}

} // namespace zemra::test
