#include "extract/extraction_run.h"

#include <cstdint>
#include <exception>

#include "extract/place/destination_path.h"
#include "extract/place/entry_place.h"
#include "extract/read/archive_file.h"
#include "extract/read/archive_reader.h"
#include "extract/read/entry_info.h"
#include "extract/read/entry_name.h"
#include "extract/read/entry_spans.h"
#include "extract/read/unzip_handle.h"
#include "extract/write/destination.h"
#include "extract/write/entry_copy.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/random_key.h"

namespace zemra {
namespace {

// The refusal line for an entry that has no place: one whose path leaves
// the destination folder, or a name Windows' rules refuse.
void log_refused_entry(const entry_place& place)
{
    if (place.is_folder)
        log_message(lines::create_directory_failed, place.shown_path);
    else if (place.refusal == place_refusal::folder_name)
        log_message(lines::create_parent_failed, place.shown_folder);
    else
        log_message(lines::create_file_failed);
}

// Puts one entry on disk. Returns false when the run must stop; a data
// failure sets run_result and lets the run go on.
bool extract_entry(unzFile archive, const copy_tools& tools, const std::wstring& folder_form,
                   const std::wstring& destination_folder, const unz_file_info64& info, const std::wstring& name,
                   int& run_result)
{
    const entry_place place = place_entry(folder_form, destination_folder, name);
    if (place.refusal != place_refusal::none || !path_within_folder(place.path, folder_form)) {
        log_refused_entry(place);
        return false;
    }
    if (place.is_folder)
        return create_entry_folder(place, tools.destination);
    if (!tools.destination.recent.contains(place.folder) && !ensure_parent_folder(place, tools.destination))
        return false;
    const entry_data_info data{info.compression_method, info.flag, info.uncompressed_size,
                               info.compressed_size, info.size_filename, name};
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

// Visits every entry in directory order, with what the copies use;
// returns the run's result. Files may still be closing on return.
int visit_entries(unzFile archive, std::uint64_t entry_count, const copy_tools& tools,
                  const std::wstring& folder_form, const std::wstring& destination_folder)
{
    entry_info_reader entry;
    int run_result = 0;
    for (std::uint64_t index = 0; index < entry_count; ++index) {
        if (!entry.read(archive)) {
            log_message(lines::file_info_failed);
            return install_failure;
        }
        const std::wstring name = entry_name(entry.info(), entry.raw_name(), entry.central_extra());
        if (!extract_entry(archive, tools, folder_form, destination_folder, entry.info(), name, run_result))
            return install_failure;
        const int moved = unzGoToNextFile(archive);
        if (moved != UNZ_OK && moved != UNZ_END_OF_LIST_OF_FILE) {
            log_message(lines::next_entry_failed);
            return install_failure;
        }
    }
    return run_result;
}

// Extracts every entry; returns the run's result. Once every file is
// closed, a run that failed is undone, so that the disk is as the run
// found it, and one that succeeded removes the earlier copies of the
// files it replaced.
int extract_entries(unzFile archive, std::uint64_t entry_count, std::uint64_t central_directory_start,
                    const std::wstring& destination_folder)
{
    // What every copy uses. The pool goes last, after every file is closed.
    close_pool closes;
    chunk_pipe pipe;
    const std::wstring folder_form = destination_folder_form(destination_folder);
    run_destination destination(folder_form, random_key());
    entry_spans spans(central_directory_start, random_key());
    const copy_tools tools{pipe, destination, closes, spans};
    int run_result = install_failure;
    try {
        run_result = visit_entries(archive, entry_count, tools, folder_form, destination_folder);
    } catch (const std::exception&) {
        // Memory ran out partway: what was made is still taken back.
    }
    closes.wait_for_closes();
    if (run_result == 0)
        destination.journal.commit();
    else
        destination.journal.undo();
    return run_result;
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
        return install_failure;
    }
    const std::uint64_t central_directory_start = reader.central_directory_start();
    // The count whole: a Zip64 end record may give more than 32 bits hold.
    unz_global_info64 global_info;
    if (unzGetGlobalInfo64(archive.get(), &global_info) != UNZ_OK) {
        log_message(lines::global_info_failed);
        return install_failure;
    }
    return extract_entries(archive.get(), global_info.number_entry, central_directory_start, destination_folder);
}

} // namespace zemra
