// The story of one run: the archive opened, the room checked, every entry
// visited in central-directory order, and the run undone or tidied.
#include "extract/extraction_run.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "extract/place/destination_path.h"
#include "extract/place/entry_place.h"
#include "extract/place/refusal_reason.h"
#include "extract/read/archive_file.h"
#include "extract/read/archive_reader.h"
#include "extract/read/entry_info.h"
#include "extract/read/entry_name.h"
#include "extract/read/entry_spans.h"
#include "extract/read/library_codes.h"
#include "extract/read/unzip_handle.h"
#include "extract/recover/cut_off_runs.h"
#include "extract/room_check.h"
#include "extract/run_lock.h"
#include "extract/write/aside_ahead.h"
#include "extract/write/close_pool.h"
#include "extract/write/destination.h"
#include "extract/write/entry_copy.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_flush.h"
#include "win/random_key.h"

namespace zemra {
namespace {

// The refusal line and its reason record for an entry that has no place:
// one whose path leaves the destination folder, or a name Windows' rules
// refuse.
void log_refused_entry(const entry_place& place, const std::wstring& folder_form,
                       const std::wstring& destination_folder)
{
    const std::wstring reason = refusal_reason(place, folder_form, destination_folder);
    if (place.is_folder)
        log_failure(lines::create_directory_failed, {place.shown_path}, place.name, reason);
    else if (place.refusal == place_refusal::folder_name)
        log_failure(lines::create_parent_failed, {place.shown_folder}, place.name, reason);
    else
        log_failure(lines::create_file_failed, {}, place.name, reason);
}

// The reason for a central-directory record that could not be read or
// reached: the library's code, and the entry's number (from 1) of count.
std::wstring directory_reason(int code, std::uint64_t number, std::uint64_t count)
{
    return formatted(lines::at_directory_entry,
                     {library_reason(code), std::to_wstring(number), std::to_wstring(count)});
}

// Puts one entry, read into record and placed at place, on disk. Returns
// false when the run must stop; a data failure sets run_result and lets the
// run go on.
bool extract_entry(unzFile archive, copy_tools& tools, const std::wstring& folder_form,
                   const std::wstring& destination_folder, const unz_file_info64& info, const entry_place& place,
                   int& run_result)
{
    if (place.refusal != place_refusal::none || !path_within_folder(place.path, folder_form)) {
        log_refused_entry(place, folder_form, destination_folder);
        return false;
    }
    if (place.is_folder)
        return create_entry_folder(place, tools.destination);
    if (!tools.destination.recent.contains(place.folder) && !ensure_parent_folder(place, tools.destination))
        return false;
    const entry_data_info data{info.compression_method, info.flag, info.uncompressed_size,
                               info.compressed_size, info.size_filename, place.name,
                               static_cast<std::uint32_t>(info.crc)};
    switch (copy_entry_data(archive, tools, place, data)) {
    case copy_outcome::copied:
        return true;
    case copy_outcome::data_failed:
        run_result = install_failure;
        return true;
    case copy_outcome::stop_run:
        break;
    }
    return false;
}

// What a run on one archive reads with and writes into.
struct run_subject {
    unzFile archive;
    std::uint64_t entry_count;
    const std::wstring& archive_path;
    const std::wstring& folder_form;        // as destination_folder_form gives it
    const std::wstring& destination_folder; // as received
};

// The archive's current entry placed beneath the destination folder.
entry_place place_of(const run_subject& run, const entry_info_reader& entry)
{
    return place_entry(run.folder_form, run.destination_folder,
                       entry_name(entry.info(), entry.raw_name(), entry.central_extra()));
}

// Reads the entry after the current one into next and places it (next_place),
// so that the loop's next pass uses both as they are, and, when the
// set-aside thread may take it, hands it over as entry number index; the
// archive is brought back to the current entry. A next record that cannot
// be read leaves next_place empty, for the run to meet in turn. False when
// the archive cannot be brought back, and the library's code is then in
// code.
bool look_ahead(const run_subject& run, entry_info_reader& next, std::optional<entry_place>& next_place,
                const entry_place& current, std::uint64_t index, aside_ahead& ahead, int& code)
{
    unz64_file_pos position;
    if ((code = unzGetFilePos64(run.archive, &position)) != UNZ_OK)
        return false;
    if (unzGoToNextFile(run.archive) == UNZ_OK && next.read(run.archive)) {
        next_place = place_of(run, next);
        if (may_set_aside_ahead(*next_place, current, run.folder_form))
            ahead.hand_over(index, *next_place);
    }
    return (code = unzGoToFilePos64(run.archive, &position)) == UNZ_OK;
}

// How many entries' files an update names ahead in its list of copies,
// with one flush of the list for them all.
constexpr std::uint64_t entries_listed_ahead = 64;

// Names in the list of copies, ahead of their moves, the files of the
// entries from number from on, up to entries_listed_ahead of them, that an
// update may set aside, the current entry being number index; listed_until
// then gets the number of the first entry not looked at. The archive is
// brought back to the current entry. False when it cannot be brought back,
// and the library's code is then in code.
bool list_files_ahead(const run_subject& run, entry_info_reader& reader, std::uint64_t index, std::uint64_t from,
                      std::uint64_t& listed_until, shared_destination& shared, int& code)
{
    unz64_file_pos position;
    if ((code = unzGetFilePos64(run.archive, &position)) != UNZ_OK)
        return false;
    std::vector<std::wstring> paths;
    const std::uint64_t end = std::min(run.entry_count, from + entries_listed_ahead);
    std::uint64_t at = index;
    while (at < end) {
        if (at >= from) {
            if (!reader.read(run.archive))
                break;
            const entry_place place = place_of(run, reader);
            const bool may_be_set_aside = !place.is_folder && place.refusal == place_refusal::none &&
                                          path_within_folder(place.path, run.folder_form);
            if (may_be_set_aside)
                paths.push_back(place.path);
        }
        if (++at < end && unzGoToNextFile(run.archive) != UNZ_OK)
            break;
    }
    listed_until = at;
    shared.list_ahead(paths);
    return (code = unzGoToFilePos64(run.archive, &position)) == UNZ_OK;
}

// Visits every entry in directory order, reading each record with entry,
// with what the copies use; returns the run's result. Once the run has
// replaced a file, each entry's earlier file is set aside by the set-aside
// thread while the entry before it is written, and the entry read ahead
// for it is the one the next pass works on. Files may still be closing on
// return.
int visit_entries(const run_subject& run, entry_info_reader& entry, copy_tools& tools, aside_ahead& ahead)
{
    entry_info_reader next;
    std::optional<entry_place> next_place;
    entry_info_reader listing;
    std::uint64_t listed_until = 0; // the first entry whose file the list of copies may not name ahead
    int run_result = 0;
    for (std::uint64_t index = 0; index < run.entry_count; ++index) {
        if (next_place) {
            std::swap(entry, next);
        } else if (!entry.read(run.archive)) {
            log_failure(lines::file_info_failed, {}, run.archive_path,
                        directory_reason(entry.error(), index + 1, run.entry_count));
            return install_failure;
        }
        const entry_place place = next_place ? std::move(*next_place) : place_of(run, entry);
        next_place.reset();
        tools.destination.freed_ahead = ahead.take(index);
        if (tools.destination.replaced_any) {
            // The set-aside thread takes a third closing thread's place:
            // under Wine each thread costs about 1 MiB.
            tools.closes.limit_threads(close_pool::max_threads - 1);
            int code = UNZ_OK;
            if (index + 1 >= listed_until &&
                !list_files_ahead(run, listing, index, std::max(index, listed_until), listed_until,
                                  tools.destination.shared, code)) {
                log_failure(lines::next_entry_failed, {}, run.archive_path,
                            directory_reason(code, index + 1, run.entry_count));
                return install_failure;
            }
            if (index + 1 < run.entry_count && !look_ahead(run, next, next_place, place, index + 1, ahead, code)) {
                log_failure(lines::next_entry_failed, {}, run.archive_path,
                            directory_reason(code, index + 1, run.entry_count));
                return install_failure;
            }
        }
        if (!extract_entry(run.archive, tools, run.folder_form, run.destination_folder, entry.info(), place,
                           run_result))
            return install_failure;
        const int moved = unzGoToNextFile(run.archive);
        if (moved != UNZ_OK && moved != UNZ_END_OF_LIST_OF_FILE) {
            log_failure(lines::next_entry_failed, {}, run.archive_path,
                        directory_reason(moved, index + 2, run.entry_count));
            return install_failure;
        }
    }
    return run_result;
}

// Extracts every entry; returns the run's result. Once every file is
// flushed and closed, a run that failed is undone, so that the disk is as
// the run found it, and its undo flushed; one that succeeded flushes every
// name and size it made (the barrier) and then removes the earlier copies
// of the files it replaced.
int extract_entries(const run_subject& run, entry_info_reader& entry, std::uint64_t central_directory_start)
{
    // What every copy uses. The pool goes last, after every file is closed.
    close_pool closes;
    chunk_pipe pipe;
    run_destination destination(run.folder_form, random_key(), random_key());
    entry_spans spans(central_directory_start, random_key());
    inflate_buffers inflating;
    copy_tools tools{pipe, destination, closes, spans, inflating};
    aside_ahead ahead(destination.shared);
    int run_result = install_failure;
    try {
        run_result = visit_entries(run, entry, tools, ahead);
    } catch (const std::exception&) {
        // Memory ran out partway: what was made is still taken back.
    }
    // A file set aside for an entry not reached is in the record too.
    ahead.stop();
    closes.wait_for_closes();
    if (run_result == 0 && closes.flush_error() != ERROR_SUCCESS) {
        log_failure(lines::write_data_failed, {}, run.archive_path,
                    formatted(lines::flush_failed, {windows_reason(closes.flush_error())}));
        run_result = install_failure;
    }
    if (run_result == 0) {
        flush_barrier(run.folder_form);
        destination.shared.commit();
    } else {
        destination.shared.undo();
        flush_barrier(run.folder_form);
    }
    return run_result;
}

// Why the archive did not open: Windows refused the file, it is no file
// on a disk, a read failed, or minizip found no archive in it.
std::wstring open_failure_reason(const archive_file& file)
{
    if (const std::optional<DWORD> type = file.refused_type())
        return formatted(lines::not_a_disk_file, {std::to_wstring(*type)});
    if (file.error() == ERROR_SUCCESS)
        return lines::not_an_archive;
    if (!file.is_open())
        return windows_reason(file.error());
    return library_reason(UNZ_ERRNO) + L": " + windows_reason(file.error());
}

} // namespace

int run_extraction(const std::wstring& archive_path, const std::wstring& destination_folder)
{
    log_message(lines::start_unzip);
    log_message(lines::original_zip, archive_path);
    log_message(lines::original_folder, destination_folder);

    // The file and its reader outlive the archive, which reads through them.
    archive_file file(archive_path);
    archive_reader reader(file);
    const unique_unzip archive(file.is_open() ? unzOpen2_64(archive_path.c_str(), reader.functions()) : nullptr);
    if (!archive) {
        log_failure(lines::open_zip_failed, {}, archive_path, open_failure_reason(file));
        return install_failure;
    }
    const std::uint64_t central_directory_start = reader.central_directory_start();
    // The count whole: a Zip64 end record may give more than 32 bits hold.
    unz_global_info64 global_info;
    if (const int result = unzGetGlobalInfo64(archive.get(), &global_info); result != UNZ_OK) {
        log_failure(lines::global_info_failed, {}, archive_path, library_reason(result));
        return install_failure;
    }
    const std::wstring folder_form = destination_folder_form(destination_folder);
    // Held until the run's undo or tidying is done, so that no other run
    // into the folder changes it meanwhile; what a run cut off part-way
    // left there is put right first.
    run_lock lock;
    if (!folder_form.empty() &&
        (!lock.take(folder_form, destination_folder) || !put_right_cut_off_runs(folder_form, destination_folder)))
        return install_failure;
    const run_subject run{archive.get(), global_info.number_entry, archive_path, folder_form, destination_folder};
    entry_info_reader entry;
    if (!room_for_payload(run.archive, run.entry_count, folder_form, entry, archive_path))
        return install_failure;
    return extract_entries(run, entry, central_directory_start);
}

} // namespace zemra
