// The story of one run: the archive opened, the room checked, every entry
// visited in central-directory order, and the run undone or tidied.
#include "extract/extraction_run.h"

#include <cstdint>
#include <exception>
#include <optional>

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
#include "extract/room_check.h"
#include "extract/write/aside_ahead.h"
#include "extract/write/close_pool.h"
#include "extract/write/destination.h"
#include "extract/write/entry_copy.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/random_key.h"

namespace zemra {
namespace {

// The refusal line and its reason record for an entry that has no place:
// one whose path leaves the destination folder, or a name Windows' rules
// refuse.
void log_refused_entry(const entry_place& place, const std::wstring& folder_form,
                       const std::wstring& destination_folder)
{
    if (place.is_folder)
        log_message(lines::create_directory_failed, place.shown_path);
    else if (place.refusal == place_refusal::folder_name)
        log_message(lines::create_parent_failed, place.shown_folder);
    else
        log_message(lines::create_file_failed);
    log_message(lines::reason, place.name, refusal_reason(place, folder_form, destination_folder));
}

// The reason for a central-directory record that could not be read or
// reached: the library's code, and the entry's number (from 1) of count.
std::wstring directory_reason(int code, std::uint64_t number, std::uint64_t count)
{
    return formatted(lines::at_directory_entry,
                     {library_reason(code), std::to_wstring(number), std::to_wstring(count)});
}

// Puts one entry, named name and placed at place, on disk. Returns false
// when the run must stop; a data failure sets run_result and lets the run
// go on.
bool extract_entry(unzFile archive, const copy_tools& tools, const std::wstring& folder_form,
                   const std::wstring& destination_folder, const unz_file_info64& info, const std::wstring& name,
                   const entry_place& place, int& run_result)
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
                               info.compressed_size, info.size_filename, name,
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

// Reads the entry after the current one with peek and, when the set-aside
// thread may take it, hands it over as entry number index; the archive is
// brought back to the current entry. A next record that cannot be read is
// left for the run to meet in turn. False when the archive cannot be
// brought back, and the library's code is then in code.
bool hand_over_next(const run_subject& run, entry_info_reader& peek, const entry_place& current, std::uint64_t index,
                    aside_ahead& ahead, int& code)
{
    unz64_file_pos position;
    if ((code = unzGetFilePos64(run.archive, &position)) != UNZ_OK)
        return false;
    if (unzGoToNextFile(run.archive) == UNZ_OK && peek.read(run.archive)) {
        const std::wstring name = entry_name(peek.info(), peek.raw_name(), peek.central_extra());
        const entry_place next = place_entry(run.folder_form, run.destination_folder, name);
        if (may_set_aside_ahead(next, current, run.folder_form))
            ahead.hand_over(index, next);
    }
    return (code = unzGoToFilePos64(run.archive, &position)) == UNZ_OK;
}

// Visits every entry in directory order, reading each record with entry,
// with what the copies use; returns the run's result. Once the run has
// replaced a file, each entry's earlier file is set aside by the set-aside
// thread while the entry before it is written. Files may still be closing
// on return.
int visit_entries(const run_subject& run, entry_info_reader& entry, const copy_tools& tools, aside_ahead& ahead)
{
    entry_info_reader peek;
    int run_result = 0;
    for (std::uint64_t index = 0; index < run.entry_count; ++index) {
        if (!entry.read(run.archive)) {
            log_message(lines::file_info_failed);
            log_message(lines::reason, run.archive_path, directory_reason(entry.error(), index + 1, run.entry_count));
            return install_failure;
        }
        const std::wstring name = entry_name(entry.info(), entry.raw_name(), entry.central_extra());
        const entry_place place = place_entry(run.folder_form, run.destination_folder, name);
        tools.destination.freed_ahead = ahead.take(index);
        if (tools.destination.replaced_any) {
            // The set-aside thread takes a third closing thread's place:
            // under Wine each thread costs about 1 MiB.
            tools.closes.limit_threads(close_pool::max_threads - 1);
            int code = UNZ_OK;
            if (index + 1 < run.entry_count && !hand_over_next(run, peek, place, index + 1, ahead, code)) {
                log_message(lines::next_entry_failed);
                log_message(lines::reason, run.archive_path, directory_reason(code, index + 1, run.entry_count));
                return install_failure;
            }
        }
        if (!extract_entry(run.archive, tools, run.folder_form, run.destination_folder, entry.info(), name, place,
                           run_result))
            return install_failure;
        const int moved = unzGoToNextFile(run.archive);
        if (moved != UNZ_OK && moved != UNZ_END_OF_LIST_OF_FILE) {
            log_message(lines::next_entry_failed);
            log_message(lines::reason, run.archive_path, directory_reason(moved, index + 2, run.entry_count));
            return install_failure;
        }
    }
    return run_result;
}

// Extracts every entry; returns the run's result. Once every file is
// closed, a run that failed is undone, so that the disk is as the run
// found it, and one that succeeded removes the earlier copies of the
// files it replaced.
int extract_entries(const run_subject& run, entry_info_reader& entry, std::uint64_t central_directory_start)
{
    // What every copy uses. The pool goes last, after every file is closed.
    close_pool closes;
    chunk_pipe pipe;
    run_destination destination(run.folder_form, random_key());
    entry_spans spans(central_directory_start, random_key());
    inflate_buffers inflating;
    const copy_tools tools{pipe, destination, closes, spans, inflating};
    aside_ahead ahead(destination);
    int run_result = install_failure;
    try {
        run_result = visit_entries(run, entry, tools, ahead);
    } catch (const std::exception&) {
        // Memory ran out partway: what was made is still taken back.
    }
    // A file set aside for an entry not reached is in the record too.
    ahead.stop();
    closes.wait_for_closes();
    if (run_result == 0)
        destination.journal.commit();
    else
        destination.journal.undo();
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
        log_message(lines::open_zip_failed);
        log_message(lines::reason, archive_path, open_failure_reason(file));
        return install_failure;
    }
    const std::uint64_t central_directory_start = reader.central_directory_start();
    // The count whole: a Zip64 end record may give more than 32 bits hold.
    unz_global_info64 global_info;
    if (const int result = unzGetGlobalInfo64(archive.get(), &global_info); result != UNZ_OK) {
        log_message(lines::global_info_failed);
        log_message(lines::reason, archive_path, library_reason(result));
        return install_failure;
    }
    const std::wstring folder_form = destination_folder_form(destination_folder);
    const run_subject run{archive.get(), global_info.number_entry, archive_path, folder_form, destination_folder};
    entry_info_reader entry;
    if (!room_for_payload(run.archive, run.entry_count, folder_form, entry, archive_path))
        return install_failure;
    return extract_entries(run, entry, central_directory_start);
}

} // namespace zemra
