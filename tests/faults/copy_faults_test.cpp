// One entry's copy meeting faults of its data and of the disk, alone and
// together, through the real executable. This program runs with the size of
// every file it or the tool writes limited to FILE_SIZE_LIMIT (see
// CMakeLists.txt), as on a disk that fills partway through an entry. The tool
// writes a chunk while it reads the next, yet its line must be that of the
// first failure met reading and writing in turn (read 1, write 1, read 2,
// ...), and the file must keep exactly what was written before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <windows.h>
#include <zlib.h>

#include "expected_lines.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t chunk = 1 << 20; // the tool's copy buffer
constexpr std::size_t limit = FILE_SIZE_LIMIT;

// True when a write past the limit fails here, as it must for these tests.
bool file_size_is_limited()
{
    scratch_folder scratch;
    const fs::path probe = scratch / "probe.bin";
    const unique_file file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::string bytes(limit + 1, 'x');
    DWORD written = 0;
    const bool whole = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    return file && !whole;
}

// Data that deflates well yet differs everywhere: 16-byte records, each
// holding its own offset.
std::string numbered_data(std::size_t size)
{
    std::string data;
    data.reserve(size + 16);
    char record[17];
    for (std::size_t offset = 0; data.size() < size; offset += 16) {
        std::snprintf(record, sizeof record, "@%014zx\n", offset);
        data.append(record, 16);
    }
    data.resize(size);
    return data;
}

// data deflated whole, or only its first cut bytes, flushed: such a stream
// yields exactly those bytes and then ends without its last block.
std::string deflate_up_to(const std::string& data, std::optional<std::size_t> cut)
{
    const std::size_t size = cut.value_or(data.size());
    z_stream stream = {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(size)) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, cut ? Z_SYNC_FLUSH : Z_FINISH);
    deflateEnd(&stream);
    if (result != (cut ? Z_OK : Z_STREAM_END) || stream.avail_in != 0)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

struct copy_case {
    const char* what;
    std::size_t size;                   // the entry's data
    std::optional<std::size_t> cut = {}; // its stream yields only this many bytes
    bool wrong_crc = false;
    bool full_disk = false; // written to a link to /dev/full: every write fails
    std::wstring line = {}; // the entry's failure line, if any
    std::size_t kept = 0;   // the bytes of data its file holds after the run
};

// An archive of first.txt, the entry of the case and last.txt, extracted
// into destination: the case's line alone, and the run goes on past it.
void expect_copy(const copy_case& c, const fs::path& destination, const std::string& victim)
{
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    const std::string data = numbered_data(c.size);
    zip_entry entry{.name = victim, .data = data, .compressed = deflate_up_to(data, c.cut)};
    if (c.wrong_crc)
        entry.crc = crc32_of(data) ^ 1;
    write_file(archive, build_zip({{.name = "first.txt", .data = "first"}, entry, {.name = "last.txt", .data = "last"}}));

    const tool_run run = run_tool(archive, destination.wstring(), scratch.path());

    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exit_code, c.line.empty() ? 0 : install_failure) << c.what;
    const std::vector<std::wstring> lines(run.log_lines.begin() + std::min<std::size_t>(6, run.log_lines.size()),
                                          run.log_lines.end());
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line}) << c.what;
    EXPECT_EQ(read_file(destination / "first.txt"), "first") << c.what;
    EXPECT_EQ(read_file(destination / "last.txt"), "last") << c.what;
    if (!c.full_disk) {
        const std::string left = read_file(destination / victim);
        EXPECT_EQ(left.size(), c.kept) << c.what;
        EXPECT_TRUE(left == data.substr(0, c.kept)) << c.what << ": not the data's first bytes";
    }
}

TEST(CopyFaults, FirstFailureInTurnIsLoggedAndEveryChunkBeforeItStays)
{
    ASSERT_TRUE(file_size_is_limited()) << "run this program under the file-size limit of CMakeLists.txt";
    static_assert(limit == 4 * chunk + chunk / 2, "the table's chunk numbers assume this limit");
    constexpr std::size_t five_chunks = 4 * chunk + chunk / 4;
    constexpr std::size_t eight_chunks = 8 * chunk;
    const copy_case cases[] = {
        {.what = "clean, five chunks", .size = five_chunks, .kept = five_chunks},
        {.what = "stream cut in chunk 1", .size = five_chunks, .cut = chunk / 2, .line = read_failed, .kept = 0},
        {.what = "stream cut in chunk 4 of 5", .size = five_chunks, .cut = 3 * chunk + chunk / 3,
         .line = read_failed, .kept = 3 * chunk},
        {.what = "CRC wrong, five chunks", .size = five_chunks, .wrong_crc = true, .line = read_failed,
         .kept = five_chunks},
        {.what = "disk fills in chunk 5 of 8", .size = eight_chunks, .line = write_failed, .kept = limit},
        {.what = "disk fills in chunk 5, stream cut in chunk 4", .size = eight_chunks, .cut = 3 * chunk + chunk / 2,
         .line = read_failed, .kept = 3 * chunk},
        // Reading chunk 5 fails before it could be written.
        {.what = "disk fills in chunk 5, stream cut in chunk 5", .size = eight_chunks,
         .cut = 4 * chunk + 3 * chunk / 4, .line = read_failed, .kept = 4 * chunk},
        // Writing chunk 5 fails before chunk 6 is read.
        {.what = "disk fills in chunk 5, stream cut in chunk 6", .size = eight_chunks, .cut = 5 * chunk + chunk / 2,
         .line = write_failed, .kept = limit},
        {.what = "disk fills in chunk 5, CRC wrong", .size = eight_chunks, .wrong_crc = true, .line = write_failed,
         .kept = limit},
        {.what = "full disk, stream cut in chunk 1", .size = 3 * chunk, .cut = chunk / 2, .full_disk = true,
         .line = read_failed},
        {.what = "full disk, stream cut in chunk 2", .size = 3 * chunk, .cut = chunk + chunk / 2, .full_disk = true,
         .line = write_failed},
        {.what = "full disk, CRC wrong", .size = 3 * chunk, .wrong_crc = true, .full_disk = true,
         .line = write_failed},
    };
    for (const auto& c : cases) {
        if (c.full_disk) {
            const fs::path folder = windows_path_of(FULL_DISK_FOLDER);
            expect_copy(c, folder, "full.bin");
            fs::remove(folder / "first.txt");
            fs::remove(folder / "last.txt");
        } else {
            scratch_folder dest;
            expect_copy(c, dest.path(), "victim.bin");
            EXPECT_EQ(tree_of(dest.path()), (std::vector<std::string>{"first.txt", "last.txt", "victim.bin"}))
                << c.what;
        }
    }
}

// A file of several chunks is complete and closed before the next entry
// begins, however its copy ended: a later entry of the same name, of
// several chunks too, replaces it whole, and the first one's failure is
// logged once.
TEST(CopyFaults, NextEntryFindsTheFileClosed)
{
    ASSERT_TRUE(file_size_is_limited()) << "run this program under the file-size limit of CMakeLists.txt";
    const struct {
        const char* what;
        std::size_t size;
        std::optional<std::size_t> cut;
        std::wstring line;
    } cases[] = {
        {"copied", 3 * chunk + 5, {}, {}},
        {"stream cut in chunk 3", 3 * chunk + 5, 2 * chunk + 7, read_failed},
        {"disk fills in chunk 5", 6 * chunk, {}, write_failed},
    };
    std::string later = numbered_data(2 * chunk + 9);
    std::reverse(later.begin(), later.end());
    for (const auto& c : cases) {
        scratch_folder scratch;
        const fs::path archive = scratch / "a.zip";
        const fs::path dest = scratch / "dest";
        const std::string data = numbered_data(c.size);
        write_file(archive, build_zip({{.name = "same.bin", .data = data, .compressed = deflate_up_to(data, c.cut)},
                                       {.name = "same.bin", .data = later}}));

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exit_code, c.line.empty() ? 0 : install_failure) << c.what;
        ASSERT_GE(run.log_lines.size(), 6u) << c.what;
        EXPECT_EQ(std::vector<std::wstring>(run.log_lines.begin() + 6, run.log_lines.end()),
                  c.line.empty() ? std::vector<std::wstring>{} : std::vector<std::wstring>{c.line})
            << c.what;
        EXPECT_TRUE(read_file(dest / "same.bin") == later) << c.what;
    }
}

} // namespace
} // namespace zemra::test
