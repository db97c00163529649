// An entry's data read through minizip, a deflated entry's inflated by
// ISA-L with its CRC-32 taken by ISA-L too, and checked as minizip checks
// what it inflates itself.
#include "extract/read/entry_data.h"

#include <algorithm>

#include <crc.h>
#include <igzip_lib.h>
#include <zlib.h>

#include "extract/read/entry_info.h"

namespace zemra {
namespace {

// The compressed bytes asked of minizip at a time: its own buffer's size
// (UNZ_BUFSIZE, cmake/dependencies.cmake), so that each ask is one read of
// the archive file.
constexpr unsigned input_size = 1 << 16;

} // namespace

entry_data::entry_data(unzFile archive, unsigned long method, std::uint64_t declared_size,
                       std::uint32_t declared_crc)
    : archive_(archive), method_(method), declared_size_(declared_size), declared_crc_(declared_crc)
{
}

entry_data::~entry_data() = default;

int entry_data::open()
{
    if (method_ != method_deflated)
        return unzOpenCurrentFile(archive_);
    // Raw: minizip gives the compressed bytes as stored, and checks no CRC.
    const int opened = unzOpenCurrentFile2(archive_, nullptr, nullptr, 1);
    if (opened != UNZ_OK)
        return opened;
    state_ = std::make_unique_for_overwrite<inflate_state>();
    isal_inflate_init(state_.get()); // raw deflate, no check of its own
    input_ = std::make_unique_for_overwrite<std::uint8_t[]>(input_size);
    left_ = declared_size_;
    return UNZ_OK;
}

int entry_data::read(std::span<char> buffer)
{
    if (!inflated())
        return unzReadCurrentFile(archive_, buffer.data(), static_cast<unsigned>(buffer.size()));
    return inflate_into(buffer);
}

// Inflates into buffer until it is full, up to the declared size, or the
// stream ends: the count of bytes, 0 at the end, or a failure's code. As
// minizip does with zlib, a read that fails gives none of its bytes.
int entry_data::inflate_into(std::span<char> buffer)
{
    inflate_state& state = *state_;
    const auto wanted = static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer.size(), left_));
    if (wanted == 0 || state.block_state == ISAL_BLOCK_FINISH)
        return 0;
    state.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    state.avail_out = wanted;
    while (state.avail_out > 0 && state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0 && !input_ended_) {
            const int count = unzReadCurrentFile(archive_, input_.get(), input_size);
            if (count < 0)
                return count;
            input_ended_ = count == 0;
            state.next_in = input_.get();
            state.avail_in = static_cast<std::uint32_t>(count);
        }
        const bool last_input = input_ended_ && state.avail_in == 0;
        const std::uint32_t room_before = state.avail_out;
        const int status = isal_inflate(&state);
        if (status < 0) {
            inflate_status_ = status;
            return inflate_failed;
        }
        // With every compressed byte taken, a call that gives nothing more
        // finds the stream cut short.
        if (last_input && state.avail_out == room_before && state.block_state != ISAL_BLOCK_FINISH) {
            inflate_status_ = ISAL_END_INPUT;
            return inflate_failed;
        }
    }
    const std::uint32_t produced = wanted - state.avail_out;
    crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const std::uint8_t*>(buffer.data()), produced);
    left_ -= produced;
    return static_cast<int>(produced);
}

int entry_data::close()
{
    const int closed = unzCloseCurrentFile(archive_);
    if (!inflated() || closed != UNZ_OK)
        return closed;
    if (left_ == 0 && crc_ != declared_crc_)
        return UNZ_CRCERROR;
    return UNZ_OK;
}

std::optional<std::uint32_t> entry_data::crc_found(std::span<char> buffer)
{
    if (inflated())
        return crc_;
    if (unzOpenCurrentFile(archive_) != UNZ_OK)
        return std::nullopt;
    uLong crc = crc32(0, nullptr, 0);
    int count;
    while ((count = unzReadCurrentFile(archive_, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(count));
    unzCloseCurrentFile(archive_); // the same CRC error again
    if (count < 0)
        return std::nullopt;
    return static_cast<std::uint32_t>(crc);
}

} // namespace zemra
