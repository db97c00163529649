// The destination folder's lock: its name from the folder's identity, the
// wait for another run and its records.
#include "extract/run_lock.h"

#include <cstdint>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/folder_identity.h"

namespace zemra {
namespace {

// A 128-bit number as its two halves.
struct wide_number {
    std::uint64_t high;
    std::uint64_t low;
};

// value times FNV's 128-bit prime, 2^88 + 0x13b, modulo 2^128.
wide_number times_fnv_prime(wide_number value)
{
    constexpr std::uint64_t small = 0x13b;
    const std::uint64_t low_part = (value.low & 0xffffffffu) * small;
    const std::uint64_t carry = ((value.low >> 32) * small + (low_part >> 32)) >> 32;
    return {value.high * small + carry + (value.low << 24), value.low * small};
}

// The 128-bit FNV-1a hash of text's UTF-16 units, low byte first, as 32
// hexadecimal digits: spread well enough that two folders share a lock
// only by a chance no installation meets.
std::wstring hash_digits(const std::wstring& text)
{
    wide_number hash{0x6c62272e07bb0142ull, 0x62b821756295c58dull};
    for (const wchar_t unit : text) {
        hash.low ^= static_cast<unsigned>(unit) & 0xff;
        hash = times_fnv_prime(hash);
        hash.low ^= static_cast<unsigned>(unit) >> 8;
        hash = times_fnv_prime(hash);
    }
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    std::wstring digits(32, L'0');
    for (std::size_t i = 0; i < 16; ++i) {
        digits[15 - i] = hex[(hash.high >> (4 * i)) & 0xf];
        digits[31 - i] = hex[(hash.low >> (4 * i)) & 0xf];
    }
    return digits;
}

} // namespace

std::wstring run_lock_name(const std::wstring& folder_form)
{
    return L"ZemraUnzip-destination-" + hash_digits(folder_identity(folder_form));
}

bool run_lock::take(const std::wstring& folder_form, const std::wstring& destination_folder, DWORD wait_ms)
{
    named_mutex& mutex = mutex_.emplace(run_lock_name(folder_form));
    if (!mutex.is_open()) {
        log_failure(lines::lock_failed, {destination_folder}, destination_folder, windows_reason(mutex.error()));
        return false;
    }
    if (mutex.session_only())
        log_message(lines::lock_session_only, destination_folder, windows_reason(mutex.global_error()));
    named_mutex::outcome outcome = mutex.wait(0);
    if (outcome == named_mutex::outcome::timed_out) {
        log_message(lines::lock_wait_started, destination_folder, std::to_wstring(wait_ms / 1000));
        const ULONGLONG started = GetTickCount64();
        outcome = mutex.wait(wait_ms);
        if (outcome == named_mutex::outcome::taken || outcome == named_mutex::outcome::abandoned)
            log_message(lines::lock_wait_ended, std::to_wstring(GetTickCount64() - started), destination_folder);
    }
    switch (outcome) {
    case named_mutex::outcome::abandoned:
    case named_mutex::outcome::taken:
        return true;
    case named_mutex::outcome::timed_out:
        log_failure(lines::lock_wait_failed, {destination_folder}, destination_folder,
                    formatted(lines::lock_still_held, {std::to_wstring(wait_ms / 1000)}));
        return false;
    case named_mutex::outcome::failed:
        break;
    }
    const DWORD error = GetLastError();
    log_failure(lines::lock_failed, {destination_folder}, destination_folder, windows_reason(error));
    return false;
}

} // namespace zemra
