// Entries that share bytes in the archive are refused before their file is
// made, so that a small archive cannot fill the disk, while archives laid
// out as archivers lay them out extract as before: forged archives through
// the executable, then the span bookkeeping on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "expected_lines.h"
#include "extract/read/entry_spans.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t mebibyte = 1 << 20;

// The duplicate bomb: one deflated stream of 20 MiB of zeros, 20 KiB
// stored, and 20 directory records that all point at its local header,
// under names of one length (the library compares the local name's length
// with the directory's). 400 MiB on disk when every record is extracted.
std::string duplicate_bomb()
{
    const zip_layout layout = lay_out_entries({{.name = "f00.bin", .data = std::string(20 * mebibyte, '\0')}});
    std::vector<directory_record> records;
    for (char tens = '0'; tens <= '1'; ++tens)
        for (char units = '0'; units <= '9'; ++units) {
            directory_record record = layout.records[0];
            record.name = std::string("f") + tens + units + ".bin";
            records.push_back(record);
        }
    return finish_zip(layout.bytes, records);
}

// A deflate block that stores the next size bytes as they are, not the
// stream's last block.
std::string stored_block_header(std::size_t size)
{
    const std::uint16_t length = static_cast<std::uint16_t>(size);
    const std::uint16_t complement = static_cast<std::uint16_t>(~length);
    return {'\0', static_cast<char>(length & 0xff), static_cast<char>(length >> 8),
            static_cast<char>(complement & 0xff), static_cast<char>(complement >> 8)};
}

// Overlapping local headers, as in "a better zip bomb": entry i's data is a
// stored block that quotes entry i+1's local header, then entry i+1's data,
// and so on to one deflated kernel. Entry i holds every later local header,
// then the kernel's text; every entry is valid on its own.
struct overlapped_entries {
    std::string bytes;
    std::vector<directory_record> records; // in the data's order
    std::vector<std::string> contents;
};

overlapped_entries better_bomb(int count, const std::string& kernel)
{
    overlapped_entries bomb{{}, std::vector<directory_record>(count), std::vector<std::string>(count)};
    std::vector<std::string> headers(count);
    std::string stored = deflate_raw(kernel); // entry i's stored bytes, built from the last entry back
    bomb.contents[count - 1] = kernel;
    for (int index = count - 1; index >= 0; --index) {
        if (index < count - 1) {
            stored = stored_block_header(headers[index + 1].size()) + headers[index + 1] + stored;
            bomb.contents[index] = headers[index + 1] + bomb.contents[index + 1];
        }
        directory_record& record = bomb.records[index];
        record.name = "bomb" + std::to_string(index);
        record.crc = crc32_of(bomb.contents[index]);
        record.compressed_size = stored.size();
        record.uncompressed_size = bomb.contents[index].size();
        headers[index] = local_header(record);
    }
    for (int index = 1; index < count; ++index)
        bomb.records[index].local_offset = bomb.records[index - 1].local_offset + headers[index - 1].size() + 5;
    bomb.bytes = headers[0] + stored;
    return bomb;
}

// The records of layout in the given order (indexes may repeat).
std::vector<directory_record> records_in_order(const zip_layout& layout, const std::vector<int>& order)
{
    std::vector<directory_record> records;
    for (const int index : order)
        records.push_back(layout.records.at(index));
    return records;
}

// first.txt, then tail.txt, whose declared size runs extra bytes on into the
// central directory after its deflated data (which ends before them).
std::string data_into_directory(const zip_options& options)
{
    const std::string tail = deflate_raw("the last entry");
    return build_zip({{.name = "first.txt", .data = "first"},
                      {.name = "tail.txt", .data = "the last entry", .compressed = tail,
                       .compressed_size = static_cast<std::uint32_t>(tail.size() + 10)}},
                     options);
}

// first.txt, then a record whose local header and data are in the archive
// comment, after the central directory and its end record.
std::string header_in_comment()
{
    const zip_layout layout = lay_out_entries({{.name = "first.txt", .data = "first"}});
    directory_record late{.name = "late.txt", .method = 0, .crc = crc32_of("late"), .compressed_size = 4,
                          .uncompressed_size = 4};
    std::vector<directory_record> records = {layout.records[0], late};
    records[1].local_offset = finish_zip(layout.bytes, records).size(); // where the comment begins
    return finish_zip(layout.bytes, records, {.comment = local_header(late) + "late"});
}

const std::string stub = "MZ\x90 a self-extractor's stub, some bytes of code";

// A tree of every kind of entry: a folder, files deflated and stored, an
// empty one.
const std::vector<zip_entry> plain_entries = {
    {.name = "docs/", .data = ""},
    {.name = "docs/readme.txt", .data = "read me, then the rest"},
    {.name = "data.bin", .data = pseudo_random_bytes(70000, 5), .method = 0},
    {.name = "empty.txt", .data = ""},
};
const std::vector<std::string> plain_tree = {"data.bin", "docs/", "docs/readme.txt", "empty.txt"};

struct archive_case {
    const char* what;
    std::string archive;
    DWORD exit_code;
    std::vector<std::string> tree; // the destination tree the run leaves
    std::wstring reason = {};      // the reason record after the failure line of a run that fails
};

// The reason record of the entry name, whose bytes from first to last
// overlap an earlier entry's.
std::wstring overlap_reason(const std::wstring& name, int first, int last)
{
    return reason_record(name, L"its bytes at offsets " + std::to_wstring(first) + L" to " + std::to_wstring(last) +
                                   L" of the archive overlap an earlier entry's");
}

// The reason record of the entry name, whose bytes from first to last do
// not all lie before the central directory at directory.
std::wstring past_directory_reason(const std::wstring& name, int first, int last, int directory)
{
    return reason_record(name, L"its bytes at offsets " + std::to_wstring(first) + L" to " + std::to_wstring(last) +
                                   L" of the archive do not all lie before the central directory, which starts at "
                                   L"offset " + std::to_wstring(directory));
}

class Spans : public ::testing::Test {
protected:
    // Runs the tool on archive into a fresh destination; checks the exit
    // code, the one failure line that any failure logs with its reason
    // record, and the tree.
    tool_run extract(const archive_case& c)
    {
        remove_tree(dest());
        fs::remove(scratch_ / "ZemraUnzip.log");
        write_file(scratch_ / "a.zip", c.archive);
        tool_run run = run_tool(scratch_ / "a.zip", dest().wstring(), scratch_.path());
        EXPECT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exit_code, c.exit_code) << c.what;
        const std::vector<std::wstring> failures =
            run.exit_code == 0 ? std::vector<std::wstring>{} : std::vector<std::wstring>{open_entry_failed, c.reason};
        EXPECT_EQ(failures_of(run), failures) << c.what;
        EXPECT_EQ(fs::exists(dest()) ? tree_of(dest()) : std::vector<std::string>{}, c.tree) << c.what;
        return run;
    }

    // The run's lines after its six opening lines.
    static std::vector<std::wstring> failures_of(const tool_run& run)
    {
        if (run.log_lines.size() < 6)
            return {L"(run log incomplete)"};
        return {run.log_lines.begin() + 6, run.log_lines.end()};
    }

    fs::path dest() const { return scratch_ / "dest"; }
    std::string content(const std::string& name) const { return read_file(dest() / name); }

    scratch_folder scratch_;
};

// The first entry is written; the first that shares a byte with it, or
// reaches the central directory, stops the run before its file is made,
// and the failed run takes back what it wrote. The reason gives the
// entry's bytes in the archive (its local header's first, its data's
// last) and what they meet.
TEST_F(Spans, EntriesSharingBytesAreRefused)
{
    const auto start = std::chrono::steady_clock::now();
    // f00.bin: a local header of 37 bytes and 20,387 of deflated zeros.
    extract({"20 directory records on one local header", duplicate_bomb(), install_failure, {},
             overlap_reason(L"f01.bin", 0, 20423)});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Well under a second where nothing else runs; room for a busy machine.
    EXPECT_LT(elapsed, std::chrono::seconds(3)) << "the bomb";

    const overlapped_entries bomb = better_bomb(5, std::string(mebibyte, 'k'));
    extract({"each local header in the data before it", finish_zip(bomb.bytes, bomb.records), install_failure, {},
             overlap_reason(L"bomb1", 40, 1228)});
    std::vector<directory_record> reversed = bomb.records;
    std::reverse(reversed.begin(), reversed.end());
    extract({"the same, the directory from the last entry", finish_zip(bomb.bytes, reversed), install_failure, {},
             overlap_reason(L"bomb3", 120, 1228)});

    // Bit 3 lets the local header leave the sizes to a data descriptor, so
    // the library takes a record's larger size without a word.
    const zip_layout described =
        lay_out_entries({{.name = "a.txt", .data = "alpha", .flag = 8}, {.name = "b.txt", .data = "beta"}});
    std::vector<directory_record> longer = records_in_order(described, {0, 1, 0});
    longer[2].compressed_size += 1; // into the descriptor, short of b.txt
    extract({"a repeat that declares more data", finish_zip(described.bytes, longer), install_failure, {},
             overlap_reason(L"a.txt", 0, 42)});

    // One raw name, two names from Unicode Path fields: two files.
    directory_record renamed = described.records[1];
    renamed.central_extra = unicode_path_field("one.txt", crc32_of("b.txt"));
    std::vector<directory_record> two_names = {described.records[0], renamed, renamed};
    two_names[2].central_extra = unicode_path_field("two.txt", crc32_of("b.txt"));
    extract({"a repeat of the raw name under another name", finish_zip(described.bytes, two_names), install_failure, {},
             overlap_reason(L"two.txt", 58, 98)});

    extract({"data running into the central directory", data_into_directory({}), install_failure, {},
             past_directory_reason(L"tail.txt", 46, 109, 100)});
    extract({"the same after a stub that the offsets leave out",
             data_into_directory({.prefix = stub, .offsets_count_prefix = false}), install_failure, {},
             past_directory_reason(L"tail.txt", 93, 156, 147)});
    extract({"a local header after the central directory", header_in_comment(), install_failure, {},
             past_directory_reason(L"late.txt", 177, 218, 46)});
}

// Archives whose entries each have bytes of their own, in every layout that
// archivers write, extract whole.
TEST_F(Spans, EntriesWithBytesOfTheirOwnExtract)
{
    const zip_layout plain = lay_out_entries(plain_entries);
    const zip_layout repeated = lay_out_entries({{.name = "a.txt", .data = "alpha"}, {.name = "b.txt", .data = "beta"}});
    directory_record folder{.name = "folder/"};
    const zip_options counted{.prefix = stub};
    const zip_options uncounted{.prefix = stub, .offsets_count_prefix = false};
    std::vector<zip_entry> described = plain_entries;
    std::vector<zip_entry> zip64 = plain_entries;
    for (zip_entry& entry : described)
        entry.flag |= 8;
    for (zip_entry& entry : zip64)
        entry.zip64 = true;

    const archive_case cases[] = {
        {"entries one after the other", finish_zip(plain.bytes, plain.records), 0, plain_tree},
        {"the directory in another order", finish_zip(plain.bytes, records_in_order(plain, {3, 1, 0, 2})), 0,
         plain_tree},
        {"a stub that the offsets count", build_zip(plain_entries, counted), 0, plain_tree},
        {"a stub that the offsets leave out", build_zip(plain_entries, uncounted), 0, plain_tree},
        {"data descriptors", build_zip(described), 0, plain_tree},
        {"Zip64 sizes and offsets", build_zip(zip64), 0, plain_tree},
        {"Zip64 after a stub", build_zip(zip64, counted), 0, plain_tree},
        {"the same entry listed twice", finish_zip(repeated.bytes, records_in_order(repeated, {0, 1, 0})), 0,
         {"a.txt", "b.txt"}},
        {"folder records on a file's local header",
         finish_zip(repeated.bytes, {repeated.records[0], folder, repeated.records[1], folder}), 0,
         {"a.txt", "b.txt", "folder/"}},
    };
    for (const archive_case& c : cases) {
        extract(c);
        if (c.tree == plain_tree) {
            EXPECT_EQ(content("docs/readme.txt"), plain_entries[1].data) << c.what;
            EXPECT_TRUE(content("data.bin") == plain_entries[2].data) << c.what;
            EXPECT_EQ(content("empty.txt"), "") << c.what;
        } else {
            EXPECT_EQ(content("a.txt"), "alpha") << c.what;
            EXPECT_EQ(content("b.txt"), "beta") << c.what;
        }
    }
}

// The bookkeeping alone: each step's span and name, and whether it may be
// extracted, against a central directory starting at 1000.
TEST(SpanBookkeeping, OverlapsRepeatsAndTheDirectory)
{
    struct step {
        std::uint64_t start;
        std::uint64_t end;
        std::wstring_view name;
        bool allowed;
    };
    const struct {
        const char* what;
        std::vector<step> steps;
    } cases[] = {
        {"touching, in order", {{0, 10, L"a", true}, {10, 20, L"b", true}, {20, 1000, L"c", true}}},
        {"touching, in any order", {{20, 30, L"c", true}, {0, 10, L"a", true}, {10, 20, L"b", true}, {30, 40, L"d", true}}},
        {"into the one before", {{0, 10, L"a", true}, {9, 20, L"b", false}}},
        {"into the one after", {{10, 20, L"b", true}, {0, 11, L"a", false}}},
        {"inside another", {{0, 100, L"a", true}, {10, 20, L"b", false}}},
        {"around another", {{10, 20, L"b", true}, {0, 100, L"a", false}}},
        {"around two, between others",
         {{0, 10, L"a", true}, {20, 30, L"c", true}, {40, 50, L"e", true}, {60, 70, L"g", true}, {15, 55, L"x", false}}},
        {"an exact repeat, last or earlier",
         {{0, 10, L"a", true}, {0, 10, L"a", true}, {10, 20, L"b", true}, {0, 10, L"a", true}, {10, 20, L"b", true}}},
        {"a repeat under another name", {{0, 10, L"a", true}, {0, 10, L"A", false}}},
        {"a repeat of another length", {{0, 10, L"a", true}, {0, 11, L"a", false}, {0, 9, L"a", false}}},
        {"names compared whole", {{0, 10, std::wstring_view(L"a\0b", 3), true}, {0, 10, L"a", false}}},
        {"a refused span is not kept", {{0, 10, L"a", true}, {5, 15, L"b", false}, {10, 20, L"c", true}}},
        {"into the central directory", {{990, 1001, L"a", false}, {990, 1000, L"b", true}}},
        {"after the central directory", {{1000, 1030, L"a", false}, {2000, 2030, L"b", false}}},
    };
    for (const auto& c : cases) {
        entry_spans spans(1000, 12345);
        for (std::size_t index = 0; index < c.steps.size(); ++index) {
            const step& s = c.steps[index];
            EXPECT_EQ(spans.visit({s.start, s.end}, s.name), s.allowed) << c.what << ", step " << index;
        }
    }
}

} // namespace
} // namespace zemra::test
