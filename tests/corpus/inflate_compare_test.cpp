// Every deflated entry of the shared corpus inflated twice, by zlib through
// minizip (as the tool did before ISA-L) and by the tool's own reader
// (ISA-L, extract/read/entry_data), chunk by chunk with the tool's chunk
// size and with a small odd one: the same bytes in the same chunks and the
// same verdict (good, damaged, cut short, CRC-32 or size mismatch). Each
// entry is also met damaged: its compressed bytes cut in half and with a
// byte flipped (at a quarter, half and three quarters of its bytes each), in
// an archive made for the test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <igzip_lib.h>
#include <unzip.h>
#include <zlib.h>

#include "extract/read/entry_data.h"
#include "extract/read/entry_info.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

const fs::path corpus_folder = windows_path_of(ZEMRA_CORPUS_DIR);

// The tool's chunk (src/extract/write/chunk_pipe.h), and one that ends
// anywhere within deflate's blocks and ISA-L's buffers.
constexpr unsigned chunk_sizes[] = {1 << 19, 4099};

enum class verdict { good, damaged, cut_short, crc_mismatch, size_mismatch, other };

struct archive_closer {
    void operator()(void* archive) const { unzClose(archive); }
};
using unique_archive = std::unique_ptr<void, archive_closer>;

unique_archive open_archive(const fs::path& path)
{
    return unique_archive(unzOpen64(path.string().c_str()));
}

// The verdict on data whose last read gave read_code (0 or negative),
// closed with closed, count bytes of declared.
verdict verdict_of(int read_code, int closed, std::uint64_t count, std::uint64_t declared)
{
    if (read_code == Z_DATA_ERROR)
        return verdict::damaged;
    if (read_code == Z_BUF_ERROR)
        return verdict::cut_short;
    if (read_code < 0)
        return verdict::other;
    if (closed == UNZ_CRCERROR)
        return verdict::crc_mismatch;
    if (closed != UNZ_OK)
        return verdict::other;
    return count == declared ? verdict::good : verdict::size_mismatch;
}

// ISA-L's failure in zlib's terms: data cut short, or damaged.
int as_zlib_code(const entry_data& data, int code)
{
    if (code != entry_data::inflate_failed)
        return code;
    return data.inflate_status() == ISAL_END_INPUT ? Z_BUF_ERROR : Z_DATA_ERROR;
}

// Inflates the current entry of both archives (the same archive opened
// twice, at the same entry), chunk by chunk, and compares what each gives;
// ISA-L in buffers that earlier entries used, as in the tool's run.
// Returns the verdict, which the two share.
verdict compare_current_entry(unzFile by_zlib, unzFile by_isal, inflate_buffers& inflating,
                              const unz_file_info64& info, unsigned chunk)
{
    entry_data data(by_isal, inflating, info.compression_method, info.uncompressed_size,
                    static_cast<std::uint32_t>(info.crc));
    EXPECT_EQ(unzOpenCurrentFile(by_zlib), UNZ_OK);
    EXPECT_EQ(data.open(), UNZ_OK);
    std::vector<char> zlib_chunk(chunk);
    std::vector<char> isal_chunk(chunk);
    std::uint64_t count = 0;
    int zlib_code;
    int isal_code;
    for (;;) {
        zlib_code = unzReadCurrentFile(by_zlib, zlib_chunk.data(), chunk);
        isal_code = as_zlib_code(data, data.read(isal_chunk));
        EXPECT_EQ(isal_code, zlib_code) << "after byte " << count;
        if (zlib_code <= 0 || isal_code != zlib_code)
            break;
        if (!std::equal(zlib_chunk.begin(), zlib_chunk.begin() + zlib_code, isal_chunk.begin())) {
            ADD_FAILURE() << "bytes differ in the chunk after byte " << count;
            break;
        }
        count += static_cast<std::uint64_t>(zlib_code);
    }
    const int zlib_closed = zlib_code < 0 ? UNZ_OK : unzCloseCurrentFile(by_zlib);
    const int isal_closed = isal_code < 0 ? UNZ_OK : data.close();
    const verdict by_zlib_verdict = verdict_of(zlib_code, zlib_closed, count, info.uncompressed_size);
    EXPECT_EQ(verdict_of(isal_code, isal_closed, count, info.uncompressed_size), by_zlib_verdict);
    return by_zlib_verdict;
}

// The stored (compressed) bytes of the current entry.
std::string stored_bytes(unzFile archive)
{
    std::string bytes;
    if (unzOpenCurrentFile2(archive, nullptr, nullptr, 1) != UNZ_OK)
        return bytes;
    char buffer[65536];
    int count;
    while ((count = unzReadCurrentFile(archive, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    unzCloseCurrentFile(archive);
    return bytes;
}

// The same entry, with its stored bytes cut, and with one byte flipped, at
// a quarter, half and three quarters of them.
std::vector<zip_entry> damaged_copies(const std::string& stored, const unz_file_info64& info)
{
    if (stored.size() < 4 || info.uncompressed_size > 0xffffffff)
        return {};
    std::vector<zip_entry> copies;
    for (const std::size_t quarters : {1, 2, 3}) {
        const std::size_t at = stored.size() * quarters / 4;
        zip_entry cut{.name = "cut", .crc = static_cast<std::uint32_t>(info.crc),
                      .uncompressed_size = static_cast<std::uint32_t>(info.uncompressed_size),
                      .compressed = stored.substr(0, at)};
        zip_entry flipped = cut;
        flipped.name = "flipped";
        flipped.compressed = stored;
        (*flipped.compressed)[at] ^= 0x5a;
        copies.push_back(std::move(cut));
        copies.push_back(std::move(flipped));
    }
    return copies;
}

struct tally {
    int entries = 0;
    int verdicts[6] = {};
};

// Compares both inflates on every decodable deflated entry of the archive
// at path, with each chunk size; with damaged_out, collects damaged copies
// of each entry.
void compare_archive(const fs::path& path, tally& counted, std::vector<zip_entry>* damaged_out)
{
    const unique_archive by_zlib = open_archive(path);
    const unique_archive by_isal = open_archive(path);
    if (!by_zlib || !by_isal)
        return; // the tool cannot open it either
    inflate_buffers inflating;
    for (int moved = unzGoToFirstFile(by_zlib.get()); moved == UNZ_OK; moved = unzGoToNextFile(by_zlib.get())) {
        unz_file_info64 info;
        char name[512];
        if (unzGetCurrentFileInfo64(by_zlib.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        unz64_file_pos position;
        unzGetFilePos64(by_zlib.get(), &position);
        unzGoToFilePos64(by_isal.get(), &position);
        if (info.compression_method != method_deflated || !can_decode(info.compression_method, info.flag))
            continue;
        if (unzOpenCurrentFile(by_zlib.get()) != UNZ_OK)
            continue; // the tool stops at its open, as before
        unzCloseCurrentFile(by_zlib.get());
        SCOPED_TRACE(name);
        for (const unsigned chunk : chunk_sizes) {
            SCOPED_TRACE(chunk);
            const verdict found = compare_current_entry(by_zlib.get(), by_isal.get(), inflating, info, chunk);
            if (chunk == chunk_sizes[0])
                ++counted.verdicts[static_cast<int>(found)];
        }
        ++counted.entries;
        if (damaged_out) {
            for (zip_entry& copy : damaged_copies(stored_bytes(by_zlib.get()), info)) {
                copy.name = std::to_string(damaged_out->size()) + "-" + copy.name;
                damaged_out->push_back(std::move(copy));
            }
        }
    }
}

TEST(InflateCompare, EveryDeflatedEntryOfTheCorpusGivesZlibsBytesAndVerdict)
{
    tally corpus;
    std::vector<zip_entry> damaged;
    for (const auto& item : fs::directory_iterator(corpus_folder)) {
        if (item.path().extension() != ".zip")
            continue;
        SCOPED_TRACE(item.path().filename().string());
        compare_archive(item.path(), corpus, &damaged);
    }
    // Most of the corpus is good data; a few entries are damaged.
    EXPECT_GT(corpus.entries, 350);
    EXPECT_GT(corpus.verdicts[static_cast<int>(verdict::good)], 350);

    const scratch_folder folder;
    const fs::path archive = folder / "damaged.zip";
    {
        const std::string bytes = build_zip(damaged);
        std::FILE* file = _wfopen(archive.c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    tally copies;
    compare_archive(archive, copies, nullptr);
    EXPECT_EQ(copies.entries, static_cast<int>(damaged.size()));
    // Cut streams end short, flipped ones mostly fail.
    EXPECT_GT(copies.verdicts[static_cast<int>(verdict::cut_short)], 300);
    EXPECT_GT(copies.verdicts[static_cast<int>(verdict::damaged)], 100);
    EXPECT_GT(copies.verdicts[static_cast<int>(verdict::crc_mismatch)], 100);
    std::printf("corpus: %d deflated entries; damaged copies: %d (good %d, damaged %d, cut short %d, CRC %d, size %d)\n",
                corpus.entries, copies.entries, copies.verdicts[0], copies.verdicts[1], copies.verdicts[2],
                copies.verdicts[3], copies.verdicts[4]);
}

} // namespace
} // namespace zemra::test
