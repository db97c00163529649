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
constexpr unsigned input_size = inflate_buffers::input_size;

// Deflate's longest match.
constexpr std::uint64_t longest_match = 258;

// The bytes that ISA-L decoded ahead into its own buffer and has not given
// out yet.
std::uint32_t decoded_ahead(const inflate_state& state)
{
    return static_cast<std::uint32_t>(state.tmp_out_valid - state.tmp_out_processed);
}

} // namespace

inflate_buffers::inflate_buffers() = default;
inflate_buffers::~inflate_buffers() = default;

inflate_state& inflate_buffers::state()
{
    if (!state_)
        state_ = std::make_unique_for_overwrite<inflate_state>();
    return *state_;
}

std::uint8_t* inflate_buffers::input()
{
    if (!input_)
        input_ = std::make_unique_for_overwrite<std::uint8_t[]>(input_size);
    return input_.get();
}

entry_data::entry_data(unzFile archive, inflate_buffers& buffers, unsigned long method, std::uint64_t declared_size,
                       std::uint32_t declared_crc)
    : archive_(archive), buffers_(buffers), method_(method), declared_size_(declared_size),
      declared_crc_(declared_crc)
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
    state_ = &buffers_.state();
    isal_inflate_init(state_); // raw deflate, no check of its own
    input_ = buffers_.input();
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
    if (damage_ahead_ != 0)
        return give_decoded(buffer.first(wanted));
    state.next_out = reinterpret_cast<std::uint8_t*>(buffer.data());
    state.avail_out = wanted;
    while (state.avail_out > 0 && state.block_state != ISAL_BLOCK_FINISH) {
        if (state.avail_in == 0 && !input_ended_) {
            const int count = unzReadCurrentFile(archive_, input_, input_size);
            if (count < 0)
                return count;
            input_ended_ = count == 0;
            state.next_in = input_;
            state.avail_in = static_cast<std::uint32_t>(count);
        }
        const bool last_input = input_ended_ && state.avail_in == 0;
        const std::uint32_t room_before = state.avail_out;
        const int status = isal_inflate(&state);
        if (status < 0) {
            // ISA-L decodes ahead into a buffer of its own: damage past the
            // bytes asked for is met when they are asked for, as zlib meets
            // it, and not at all past the declared size.
            unwritten_ = 0;
            if (status == ISAL_INVALID_LOOKBACK) {
                const std::uint64_t decoded_end =
                    declared_size_ - left_ + (wanted - state.avail_out) + decoded_ahead(state);
                unwritten_ = unwritten_match(decoded_end);
            }
            if (state.avail_out > 0 || decoded_ahead(state) < unwritten_) {
                inflate_status_ = status;
                return inflate_failed;
            }
            damage_ahead_ = status;
            break;
        }
        // With every compressed byte taken, a call that gives nothing more
        // finds the stream cut short.
        if (last_input && state.avail_out == room_before && state.block_state != ISAL_BLOCK_FINISH) {
            inflate_status_ = ISAL_END_INPUT;
            return inflate_failed;
        }
    }
    return given_out(buffer.first(wanted - state.avail_out));
}

// Fills buffer from the bytes that ISA-L decoded before the damage it met
// ahead: their count, or inflate_failed once fewer are left than buffer
// holds (zlib's read that meets damage gives none of its bytes).
int entry_data::give_decoded(std::span<char> buffer)
{
    inflate_state& state = *state_;
    const std::uint64_t decoded = decoded_ahead(state) - unwritten_;
    if (decoded < buffer.size()) {
        inflate_status_ = damage_ahead_;
        return inflate_failed;
    }
    std::copy_n(state.tmp_out_buffer + state.tmp_out_processed, buffer.size(), buffer.data());
    state.tmp_out_processed += static_cast<std::int32_t>(buffer.size());
    return given_out(buffer);
}

// Counts bytes, just written by the read, as given out: their CRC-32 and
// the declared bytes left. Returns their count, or inflate_failed where
// zlib's read would have met damage just past the declared size.
int entry_data::given_out(std::span<const char> bytes)
{
    crc_ = crc32_gzip_refl(crc_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    left_ -= bytes.size();
    if (left_ == 0) {
        if (const int status = damage_past_declared_size(); status != 0) {
            inflate_status_ = status;
            return inflate_failed;
        }
    }
    return static_cast<int>(bytes.size());
}

// ISA-L's status for damage that zlib, having filled the declared size,
// would still meet in the same read, else 0. zlib goes on through what
// makes no byte (an end-of-block code, the next block's header, a length
// and its distance code) until the next byte, with the compressed bytes it
// holds: so damage counts when it comes before any further byte, except a
// distance reaching back too far, which zlib checks only when it copies.
int entry_data::damage_past_declared_size()
{
    inflate_state& state = *state_;
    if (damage_ahead_ != 0) {
        if (decoded_ahead(state) > unwritten_)
            return 0; // a byte comes first
    } else {
        if (state.block_state == ISAL_BLOCK_FINISH)
            return 0;
        std::uint8_t probe;
        state.next_out = &probe;
        state.avail_out = 1;
        const int status = isal_inflate(&state);
        if (status >= 0 || state.avail_out == 0)
            return 0;
        damage_ahead_ = status;
    }
    return damage_ahead_ == ISAL_INVALID_LOOKBACK ? 0 : damage_ahead_;
}

// When ISA-L finds a distance that reaches back past the data's start, the
// bytes it counts as decoded, up to decoded_end, include that match's,
// which it never wrote. zlib, inflating the entry again from its start,
// finds where the match begins: returns how many bytes before decoded_end
// are not the data's (deflate's longest match when zlib cannot tell).
std::uint64_t entry_data::unwritten_match(std::uint64_t decoded_end)
{
    const std::optional<std::uint64_t> valid = bytes_before_damage();
    if (!valid || *valid > decoded_end)
        return std::min(longest_match, decoded_end);
    return decoded_end - *valid;
}

// The count of bytes that zlib inflates from the entry's start before it
// finds the data damaged; nullopt when it does not, or when the entry
// cannot be read again. Only after ISA-L's last call: it takes over the
// entry and the input buffer.
std::optional<std::uint64_t> entry_data::bytes_before_damage()
{
    if (unzOpenCurrentFile2(archive_, nullptr, nullptr, 1) != UNZ_OK)
        return std::nullopt;
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    const auto output = std::make_unique_for_overwrite<Bytef[]>(input_size);
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_in == 0) {
            const int count = unzReadCurrentFile(archive_, input_, input_size);
            if (count <= 0)
                break;
            stream.next_in = input_;
            stream.avail_in = static_cast<uInt>(count);
        }
        stream.next_out = output.get();
        stream.avail_out = input_size;
        status = inflate(&stream, Z_NO_FLUSH);
    }
    const std::uint64_t before = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_DATA_ERROR)
        return std::nullopt;
    return before;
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
