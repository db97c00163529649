// Adding up an archive's uncompressed sizes in one walk over its central
// directory, and weighing them against the destination volume's free bytes.
#include "extract/room_check.h"

#include <limits>
#include <optional>

#include <windows.h>

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/free_space.h"

namespace zemra {
namespace {

// a + b, or the largest value when the sum does not fit: a forged size
// cannot wrap the total round to a small one.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The sum of the uncompressed sizes of the archive's entry_count entries,
// read record by record from the current one; nullopt when a record cannot
// be read or the walk cannot move on.
std::optional<std::uint64_t> sum_of_sizes(unzFile archive, std::uint64_t entry_count, entry_info_reader& entry)
{
    std::uint64_t total = 0;
    for (std::uint64_t index = 0; index < entry_count; ++index) {
        if (!entry.read(archive))
            return std::nullopt;
        total = saturating_sum(total, entry.info().uncompressed_size);
        const int moved = unzGoToNextFile(archive);
        if (moved != UNZ_OK && moved != UNZ_END_OF_LIST_OF_FILE)
            return std::nullopt;
    }
    return total;
}

// The archive's payload in bytes, read from its first entry on; the
// archive is back at its first entry afterwards, whatever the walk met.
std::optional<std::uint64_t> payload_size(unzFile archive, std::uint64_t entry_count, entry_info_reader& entry)
{
    const std::optional<std::uint64_t> total = sum_of_sizes(archive, entry_count, entry);
    if (unzGoToFirstFile(archive) != UNZ_OK)
        return std::nullopt;
    return total;
}

} // namespace

bool room_for_payload(unzFile archive, std::uint64_t entry_count, const std::wstring& folder_form,
                      entry_info_reader& entry, const std::wstring& archive_path)
{
    if (folder_form.empty() || is_compressed_folder(folder_form))
        return true;
    const std::optional<std::uint64_t> free_bytes = free_bytes_for_caller(folder_form);
    if (!free_bytes)
        return true;
    const std::optional<std::uint64_t> needed = payload_size(archive, entry_count, entry);
    if (!needed || *needed <= *free_bytes)
        return true;
    log_failure(lines::no_room, {std::to_wstring(*needed), std::to_wstring(*free_bytes)}, archive_path, windows_reason(ERROR_DISK_FULL));
    return false;
}

} // namespace zemra
