// One entry's copy meeting faults of its data and of the disk, alone and
// together, through the real executable. This program runs with the size of
// every file it or the tool writes limited to FILE_SIZE_LIMIT (see
// CMakeLists.txt), as on a disk that fills partway through an entry. The tool
// writes a chunk while it reads the next, yet its line and the reason record
// after it must be those of the first failure met reading and writing in
// turn (read 1, write 1, read 2, ...); after a failure the run takes back
// every file it wrote. On a disk with no room left the payload is refused
// before any of that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <windows.h>
#include <zlib.h>

#include "expected_lines.h"
#include "extract/write/chunk_pipe.h"
#include "extract/write/entry_copy.h"
#include "tool_harness.h"
#include "win/unique_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t chunk = chunk_pipe::chunk_size; // the tool's copy buffer
constexpr std::size_t limit = FILE_SIZE_LIMIT;
static_assert(limit == 4 * chunk + chunk / 2, "the table's chunk numbers assume this limit");

// The error Windows gives a write past the limit here, or ERROR_SUCCESS
// when there is no limit, as there must be for these tests: the reason the
// tool must give for a write that meets the limit.
DWORD error_past_the_limit()
{
    scratch_folder scratch;
    const fs::path probe = scratch / "probe.bin";
    const unique_file file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    const std::string bytes(limit, 'x');
    DWORD written = 0;
    if (!file || !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size())
        return ERROR_SUCCESS;
    if (WriteFile(file.get(), bytes.data(), 1, &written, nullptr))
        return ERROR_SUCCESS;
    return GetLastError();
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

// What an entry's copy meets first, and the lines that say so.
enum class first_failure {
    none,
    stream_cut, // the read: zlib's code for data that end early
    wrong_crc,  // the read: the two CRC-32 values
    disk_limit, // the write: Windows' error for a write past the limit
    no_room,    // the room check, before anything: the two figures
};

// The failure line and its reason record for failure, met by the entry
// victim holding data, of an archive at archive.
std::vector<std::wstring> lines_of(first_failure failure, const std::string& victim, const std::string& data,
                                   const fs::path& archive, const fs::path& destination)
{
    const std::wstring name(victim.begin(), victim.end());
    switch (failure) {
    case first_failure::none:
        break;
    case first_failure::stream_cut:
        return {read_failed, reason_record(name, L"ISA-L error 1, the compressed data end before the entry's data "
                                                 L"do (ISAL_END_INPUT)")};
    case first_failure::wrong_crc:
        return {read_failed, reason_record(name, L"CRC-32 " + crc_text(crc32_of(data) ^ 1) + L" expected, " +
                                                     crc_text(crc32_of(data)) + L" found")};
    case first_failure::disk_limit:
        return {write_failed, reason_record(name, windows_reason(error_past_the_limit()))};
    case first_failure::no_room: {
        ULARGE_INTEGER free_bytes{};
        GetDiskFreeSpaceExW(destination.c_str(), &free_bytes, nullptr, nullptr);
        return {L"Error: Not enough room on the destination's drive: " + std::to_wstring(data.size()) +
                    L" bytes needed, " + std::to_wstring(free_bytes.QuadPart) + L" free ",
                reason_record(archive.wstring(), windows_reason(ERROR_DISK_FULL))};
    }
    }
    return {};
}

struct copy_case {
    const char* what;
    std::size_t size;                   // the entry's data
    std::optional<std::size_t> cut = {}; // its stream yields only this many bytes
    bool wrong_crc = false;
    bool full_disk = false; // written alone to a disk with no space left
    first_failure failure = first_failure::none;
};

// An archive of first.txt, the entry of the case and last.txt (the entry
// alone on a full disk), extracted into destination, a folder there
// before: the case's line and its reason alone, and the run goes on past
// it. A run that fails leaves the folder as it found it.
void expect_copy(const copy_case& c, const fs::path& destination, const std::string& victim)
{
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    const std::string data = numbered_data(c.size);
    zip_entry entry{.name = victim, .data = data, .compressed = deflate_up_to(data, c.cut)};
    if (c.wrong_crc)
        entry.crc = crc32_of(data) ^ 1;
    if (c.full_disk)
        write_file(archive, build_zip({entry}));
    else
        write_file(archive,
                   build_zip({{.name = "first.txt", .data = "first"}, entry, {.name = "last.txt", .data = "last"}}));
    const std::vector<std::string> before = tree_of(destination);

    const std::vector<std::wstring> expected = lines_of(c.failure, victim, data, archive, destination);

    const tool_run run = run_tool(archive, destination.wstring(), scratch.path());

    ASSERT_TRUE(run.finished) << c.what;
    EXPECT_EQ(run.exit_code, expected.empty() ? 0 : install_failure) << c.what;
    const std::vector<std::wstring> lines(run.log_lines.begin() + std::min<std::size_t>(6, run.log_lines.size()),
                                          run.log_lines.end());
    EXPECT_EQ(lines, expected) << c.what;
    if (!expected.empty()) {
        EXPECT_EQ(tree_of(destination), before) << c.what << ": what the run wrote is taken back";
        return;
    }
    EXPECT_EQ(read_file(destination / "first.txt"), "first") << c.what;
    EXPECT_EQ(read_file(destination / "last.txt"), "last") << c.what;
    EXPECT_TRUE(read_file(destination / victim) == data) << c.what;
}

// Fills the small disk with one file, so that no write finds space; the
// file goes with the object.
class filled_disk {
public:
    explicit filled_disk(const fs::path& disk) : filler_(disk / "filler.bin")
    {
        const unique_file file(CreateFileW(filler_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::string block(64 << 10, 'f');
        DWORD written = 0;
        while (file && WriteFile(file.get(), block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
               written == block.size()) {
        }
    }
    ~filled_disk() { DeleteFileW(filler_.c_str()); }
    filled_disk(const filled_disk&) = delete;
    filled_disk& operator=(const filled_disk&) = delete;

private:
    fs::path filler_;
};

constexpr std::size_t five_chunks = 4 * chunk + chunk / 4;
constexpr std::size_t eight_chunks = 8 * chunk;

const copy_case copy_cases[] = {
    {.what = "clean, five chunks", .size = five_chunks},
    {.what = "stream cut in chunk 1", .size = five_chunks, .cut = chunk / 2, .failure = first_failure::stream_cut},
    {.what = "stream cut in chunk 4 of 5", .size = five_chunks, .cut = 3 * chunk + chunk / 3,
     .failure = first_failure::stream_cut},
    {.what = "CRC wrong, five chunks", .size = five_chunks, .wrong_crc = true, .failure = first_failure::wrong_crc},
    {.what = "disk fills in chunk 5 of 8", .size = eight_chunks, .failure = first_failure::disk_limit},
    {.what = "disk fills in chunk 5, stream cut in chunk 4", .size = eight_chunks, .cut = 3 * chunk + chunk / 2,
     .failure = first_failure::stream_cut},
    // Reading chunk 5 fails before it could be written.
    {.what = "disk fills in chunk 5, stream cut in chunk 5", .size = eight_chunks, .cut = 4 * chunk + 3 * chunk / 4,
     .failure = first_failure::stream_cut},
    // Writing chunk 5 fails before chunk 6 is read.
    {.what = "disk fills in chunk 5, stream cut in chunk 6", .size = eight_chunks, .cut = 5 * chunk + chunk / 2,
     .failure = first_failure::disk_limit},
    {.what = "disk fills in chunk 5, CRC wrong", .size = eight_chunks, .wrong_crc = true,
     .failure = first_failure::disk_limit},
    // A disk with no room left: the payload is refused before a byte is
    // read or written, whatever its data.
    {.what = "full disk, stream cut in chunk 1", .size = 3 * chunk, .cut = chunk / 2, .full_disk = true,
     .failure = first_failure::no_room},
    {.what = "full disk, stream cut in chunk 2", .size = 3 * chunk, .cut = chunk + chunk / 2, .full_disk = true,
     .failure = first_failure::no_room},
    {.what = "full disk, CRC wrong", .size = 3 * chunk, .wrong_crc = true, .full_disk = true,
     .failure = first_failure::no_room},
};

// A case's name for the test's: its description, each run of other
// characters than letters and digits one underscore.
std::string case_name(const testing::TestParamInfo<copy_case>& info)
{
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)))
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

class CopyFaultCases : public testing::TestWithParam<copy_case> {};

TEST_P(CopyFaultCases, FirstFailureInTurnIsLoggedAndTheRunGoesOn)
{
    ASSERT_NE(error_past_the_limit(), static_cast<DWORD>(ERROR_SUCCESS))
        << "run this program under the file-size limit of CMakeLists.txt";
    const copy_case& c = GetParam();
    if (!c.full_disk) {
        scratch_folder dest;
        write_file(dest / "user.txt", "the user's own");
        expect_copy(c, dest.path(), "victim.bin");
        return;
    }
    const fs::path small_disk = windows_path_of(SMALL_DISK_FOLDER);
    if (!fs::exists(small_disk / ".mounted"))
        GTEST_SKIP() << "no small disk (mounting a tmpfs needs root)";
    const fs::path dest = small_disk / "dest";
    fs::create_directories(dest);
    {
        const filled_disk full(small_disk);
        expect_copy(c, dest, "full.bin");
    }
    remove_tree(dest);
}

INSTANTIATE_TEST_SUITE_P(Table, CopyFaultCases, testing::ValuesIn(copy_cases), case_name);

// A file of several chunks is complete and closed before the next entry
// begins, however its copy ended: a later entry of the same name, of
// several chunks too, replaces it whole, and the first one's failure is
// logged once (the failed run then takes back all it wrote).
TEST(CopyFaults, NextEntryFindsTheFileClosed)
{
    ASSERT_NE(error_past_the_limit(), static_cast<DWORD>(ERROR_SUCCESS))
        << "run this program under the file-size limit of CMakeLists.txt";
    const struct {
        const char* what;
        std::size_t size;
        std::optional<std::size_t> cut;
        first_failure failure;
    } cases[] = {
        {"copied", 3 * chunk + 5, {}, first_failure::none},
        {"stream cut in chunk 3", 3 * chunk + 5, 2 * chunk + 7, first_failure::stream_cut},
        {"disk fills in chunk 5", 6 * chunk, {}, first_failure::disk_limit},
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

        const std::vector<std::wstring> expected = lines_of(c.failure, "same.bin", data, archive, dest);

        const tool_run run = run_tool(archive, dest.wstring(), scratch.path());

        ASSERT_TRUE(run.finished) << c.what;
        EXPECT_EQ(run.exit_code, expected.empty() ? 0 : install_failure) << c.what;
        ASSERT_GE(run.log_lines.size(), 6u) << c.what;
        EXPECT_EQ(std::vector<std::wstring>(run.log_lines.begin() + 6, run.log_lines.end()), expected) << c.what;
        if (expected.empty())
            EXPECT_TRUE(read_file(dest / "same.bin") == later) << c.what;
        else
            EXPECT_FALSE(fs::exists(dest)) << c.what << ": the failed run takes back the folder it made";
    }
}

} // namespace
} // namespace zemra::test
