// The data of the archive's current entry as the copy reads them: a
// deflated entry's compressed bytes read by minizip as they are stored and
// inflated by ISA-L, any other entry's data as minizip gives them. Plain
// C++ on minizip and ISA-L, so that the fuzz target reads entries with this
// very code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <unzip.h>

struct inflate_state;

namespace zemra {

// ISA-L's state and the buffer for the compressed bytes, made at the first
// deflated entry and kept for the next ones: made anew for each of many
// small entries, their 150 KiB cost more than inflating them (about 25 µs
// an entry under Wine, most of it system time).
class inflate_buffers {
public:
    static constexpr std::size_t input_size = 1 << 16;

    inflate_buffers();
    ~inflate_buffers();
    inflate_buffers(const inflate_buffers&) = delete;
    inflate_buffers& operator=(const inflate_buffers&) = delete;

    // The state, made on first use; its contents are the caller's to set.
    inflate_state& state();
    // input_size bytes, made on first use.
    std::uint8_t* input();

private:
    std::unique_ptr<inflate_state> state_;
    std::unique_ptr<std::uint8_t[]> input_;
};

// The reads, the end and the CRC-32 check of one entry's data, with the
// same outcome as minizip's own inflating: at most the declared size is
// given out, the CRC-32 is compared only once every declared byte was
// read, and compressed data that end before their stream does are a
// failure.
class entry_data {
public:
    // read's code when ISA-L found the compressed data damaged or cut
    // short; inflate_status() says which.
    static constexpr int inflate_failed = -1000;

    // For the archive's current entry, compressed by method, whose data are
    // declared to have declared_size bytes and the CRC-32 declared_crc;
    // a deflated entry is inflated in buffers, which no other entry_data
    // uses meanwhile.
    entry_data(unzFile archive, inflate_buffers& buffers, unsigned long method, std::uint64_t declared_size,
               std::uint32_t declared_crc);
    ~entry_data();
    entry_data(const entry_data&) = delete;
    entry_data& operator=(const entry_data&) = delete;

    // Opens the entry for its data: UNZ_OK, or minizip's code.
    int open();

    // Reads the next bytes of the data into buffer: their count, 0 at the
    // data's end (or at the declared size), minizip's or zlib's negative
    // code, or inflate_failed.
    int read(std::span<char> buffer);

    // Closes the entry and checks its CRC-32 when every declared byte was
    // read: UNZ_OK, UNZ_CRCERROR, or minizip's code.
    int close();

    // The CRC-32 of the data, after close gave UNZ_CRCERROR: for an entry
    // that minizip decoded, read once more from its start into buffer (so a
    // run whose data match pays nothing for it); nullopt when the data
    // cannot be read again.
    std::optional<std::uint32_t> crc_found(std::span<char> buffer);

    // ISA-L's code for the last read that gave inflate_failed: one of its
    // ISAL_INVALID_* codes, or ISAL_END_INPUT for data cut short.
    int inflate_status() const noexcept { return inflate_status_; }

private:
    bool inflated() const noexcept { return state_ != nullptr; }
    int inflate_into(std::span<char> buffer);
    int give_decoded(std::span<char> buffer);
    int given_out(std::span<const char> bytes);
    int damage_past_declared_size();
    std::uint64_t unwritten_match(std::uint64_t decoded_end);
    std::optional<std::uint64_t> bytes_before_damage();

    unzFile archive_;
    inflate_buffers& buffers_;
    unsigned long method_;
    std::uint64_t declared_size_;
    std::uint32_t declared_crc_;
    inflate_state* state_ = nullptr; // in buffers_, for a deflated entry once opened
    std::uint8_t* input_ = nullptr;  // in buffers_: the compressed bytes read last
    std::uint64_t left_ = 0;                // declared bytes not yet given out
    std::uint32_t crc_ = 0;                 // of the bytes given out
    bool input_ended_ = false;              // minizip has no compressed byte left
    int inflate_status_ = 0;
    int damage_ahead_ = 0;      // ISA-L's status for damage met past the bytes given out
    std::uint64_t unwritten_ = 0; // of the bytes ISA-L decoded before its failure, the last not the data's
};

} // namespace zemra
