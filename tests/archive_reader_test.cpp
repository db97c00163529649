// The archive reader on its own: its seeks and reads against a plain model
// of the C runtime's file, what its windows save, a failing source, and
// where it finds the central directory through minizip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include <unzip.h>

#include "extract/read/archive_reader.h"
#include "extract/read/unzip_handle.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

constexpr std::size_t window = archive_reader::window_size;

// Bytes in memory; counts the reads it serves and can be told to fail.
class memory_source final : public archive_source {
public:
    explicit memory_source(std::string bytes) : bytes_(std::move(bytes)) {}

    std::optional<std::size_t> read_at(std::uint64_t offset, void* buffer, std::size_t size) override
    {
        ++reads;
        if (fail)
            return std::nullopt;
        if (offset >= bytes_.size())
            return 0;
        const std::size_t count = std::min<std::size_t>(size, bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, count);
        return count;
    }
    std::optional<std::uint64_t> size() override { return bytes_.size(); }

    int reads = 0;
    bool fail = false;

private:
    std::string bytes_;
};

// The reader's functions as minizip calls them.
struct reader_calls {
    explicit reader_calls(archive_reader& reader)
        : functions(*reader.functions()), stream(functions.zopen64_file(functions.opaque, nullptr, 0))
    {
    }
    std::string read(std::size_t size)
    {
        std::string bytes(size, '\0');
        bytes.resize(functions.zread_file(functions.opaque, stream, bytes.data(), static_cast<uLong>(size)));
        return bytes;
    }
    long seek(std::int64_t offset, int origin)
    {
        return functions.zseek64_file(functions.opaque, stream, static_cast<ZPOS64_T>(offset), origin);
    }
    std::uint64_t tell() { return functions.ztell64_file(functions.opaque, stream); }
    int error() { return functions.zerror_file(functions.opaque, stream); }

    zlib_filefunc64_def functions;
    voidpf stream;
};

// Random seeks from every origin, before the start and past the end
// included, and reads from one byte to several windows, each checked
// against the plain model: the bytes at the position, the position moved
// past them, a seek before the start refused and the position kept.
TEST(ArchiveReader, ReadsAndSeeksAsTheRuntimeFileDoes)
{
    const std::string bytes = pseudo_random_bytes(5 * window + 123, 7);
    memory_source source(bytes);
    archive_reader reader(source);
    reader_calls calls(reader);
    std::mt19937_64 random(2026);
    const auto pick = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    std::int64_t position = 0;
    for (int step = 0; step < 20000; ++step) {
        if (pick(0, 2) == 0) {
            const int origin = static_cast<int>(pick(0, 2));
            const std::int64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                                      : origin == ZLIB_FILEFUNC_SEEK_CUR ? position
                                                                         : size;
            const std::int64_t offset = pick(-size - 10, size + 10) - (origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : base / 2);
            const bool valid = base + offset >= 0;
            ASSERT_EQ(calls.seek(offset, origin), valid ? 0 : -1) << "step " << step;
            if (valid)
                position = base + offset;
        } else {
            const std::size_t count = static_cast<std::size_t>(pick(0, 3) == 0 ? pick(window, 3 * window) : pick(0, 300));
            const std::string expected =
                position >= size ? std::string() : bytes.substr(static_cast<std::size_t>(position), count);
            ASSERT_EQ(calls.read(count), expected) << "step " << step << " at " << position;
            position += static_cast<std::int64_t>(expected.size());
        }
        ASSERT_EQ(calls.tell(), static_cast<std::uint64_t>(position)) << "step " << step;
    }
    EXPECT_EQ(calls.error(), 0);
}

// The library reads a record a byte at a time, alternating between the
// central directory and the entries: each region costs one read of the
// source per window, and a read of a window or more goes straight through.
TEST(ArchiveReader, SmallReadsCostOneSourceReadPerWindow)
{
    memory_source source(pseudo_random_bytes(8 * window, 1));
    archive_reader reader(source);
    reader_calls calls(reader);
    const std::int64_t directory = 6 * window;
    for (std::int64_t entry = 0; entry < 100; ++entry) {
        calls.seek(directory + entry * 46, ZLIB_FILEFUNC_SEEK_SET);
        for (int field = 0; field < 46; ++field)
            calls.read(1);
        calls.seek(entry * 100, ZLIB_FILEFUNC_SEEK_SET);
        calls.read(30);
        calls.read(70);
    }
    EXPECT_EQ(source.reads, 2);
    calls.seek(7 * window, ZLIB_FILEFUNC_SEEK_SET);
    EXPECT_EQ(calls.read(window).size(), window);
    EXPECT_EQ(source.reads, 3);
    calls.seek(directory + 7, ZLIB_FILEFUNC_SEEK_SET);
    calls.read(1);
    EXPECT_EQ(source.reads, 3) << "the windows were kept";
}

TEST(ArchiveReader, FailedSourceReadsAreReportedAndNotCached)
{
    memory_source source(pseudo_random_bytes(3 * window, 2));
    archive_reader reader(source);
    reader_calls calls(reader);
    source.fail = true;
    EXPECT_EQ(calls.read(10), "");
    EXPECT_EQ(calls.read(2 * window), "");
    EXPECT_NE(calls.error(), 0);
    source.fail = false;
    EXPECT_EQ(calls.read(10).size(), 10u) << "a later read is tried afresh";
}

// The central directory's start counts the bytes before the archive, as
// the stub of a self-extractor puts there.
TEST(ArchiveReader, FindsTheCentralDirectoryBehindAStub)
{
    const std::string stub(1000, 's');
    const std::string archive = build_zip({{.name = "a.txt", .data = "hello"}, {.name = "b/", .data = ""}},
                                          {.prefix = stub, .offsets_count_prefix = false});
    memory_source source(archive);
    archive_reader reader(source);
    const unique_unzip opened(unzOpen2_64(nullptr, reader.functions()));
    ASSERT_TRUE(opened);
    const std::size_t end_record = archive.size() - 22;
    std::uint32_t directory_offset = 0;
    std::memcpy(&directory_offset, archive.data() + end_record + 16, 4);
    EXPECT_EQ(reader.central_directory_start(), stub.size() + directory_offset);
}

} // namespace
} // namespace zemra::test
