// The undo record: what a run made and set aside, taken back after a
// failure and tidied after success.
#include "extract/undo/run_journal.h"

#include "extract/undo/logged_removal.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {

run_journal::run_journal(const std::wstring& root, std::uint64_t key, std::uint64_t digits_key)
    : fingerprint_(key), store_(root, digits_key)
{
}

std::uint64_t run_journal::fingerprint_of(std::wstring_view path) const noexcept
{
    std::uint64_t fingerprint = 0;
    for (const wchar_t unit : path)
        fingerprint = fingerprint_.step(fingerprint, unit);
    return fingerprint;
}

bool run_journal::within_made_tree(std::wstring_view folder) const
{
    if (made_trees_.empty())
        return false;
    // Every prefix that ends before a backslash, and the whole, is a folder
    // above or the folder itself.
    std::uint64_t fingerprint = 0;
    for (const wchar_t unit : folder) {
        if (unit == L'\\' && made_trees_.contains(fingerprint))
            return true;
        fingerprint = fingerprint_.step(fingerprint, unit);
    }
    return made_trees_.contains(fingerprint);
}

bool run_journal::set_aside(const std::wstring& path)
{
    // The store's folder is noted before anything moves into it, so that
    // the undo, going backwards, puts the copies back before removing it.
    if (store_.make_folder_once())
        folders_made(store_.folder());
    const std::optional<aside_store::place> moved = store_.move_in(path);
    if (!moved)
        return false;
    switch (*moved) {
    case aside_store::place::in_folder:
        records_.append(set_aside_in_folder, path);
        break;
    case aside_store::place::beside:
        records_.append(set_aside_beside, path);
        break;
    case aside_store::place::own_removed:
        break; // the earlier file's own record puts it back
    }
    return true;
}

void run_journal::folders_made(const std::wstring& first_made)
{
    if (first_made.empty() || within_made_tree(first_made))
        return;
    records_.append(made_tree, first_made);
    made_trees_.insert(fingerprint_of(first_made));
}

void run_journal::file_made(const std::wstring& path)
{
    const std::size_t separator = path.rfind(L'\\');
    if (separator != std::wstring::npos && within_made_tree(std::wstring_view(path).substr(0, separator)))
        return;
    records_.append(made_file, path);
}

void run_journal::folder_found(const std::wstring& folder, std::uint64_t last_write)
{
    records_.append(folder_time, folder);
    folder_times_.push_back(last_write);
}

// Puts the copy back under path's name, over the file the run made there,
// if any.
void run_journal::put_back(const std::wstring& path, const std::wstring& copy)
{
    if (!waits_.call(path, [&] { return move_file_at(copy, path, MOVEFILE_REPLACE_EXISTING); }))
        log_failure(lines::undo_put_back_failed, {shown_form(path), shown_form(copy)}, shown_form(path),
                    windows_reason(GetLastError()));
}

void run_journal::undo()
{
    store_.close_list();
    std::size_t times_left = folder_times_.size();
    std::uint64_t copies_left = store_.copies_in_folder();
    records_.for_each_backwards([&](std::uint8_t kind, const std::wstring& path) {
        switch (kind) {
        case made_tree:
            if (path == store_.folder())
                store_.remove_emptied(waits_);
            else
                remove_tree_logged(path, removal_report::undo_failure, removal_report::undo_failure, waits_);
            break;
        case made_file:
            remove_logged(path, false, removal_report::undo_failure, false, waits_);
            break;
        case set_aside_in_folder:
            put_back(path, store_.copy_in_folder(--copies_left));
            break;
        case set_aside_beside:
            put_back(path, store_.copy_beside(path));
            break;
        case folder_time:
            // Noted before the run changed the folder, so what comes after
            // the note in it is taken back by now.
            set_folder_write_time(path, folder_times_[--times_left]);
            break;
        }
    });
}

void run_journal::list_ahead(const std::vector<std::wstring>& paths)
{
    if (store_.make_folder_once())
        folders_made(store_.folder());
    store_.list_ahead(paths);
}

void run_journal::commit()
{
    if (!store_.mark_committed())
        store_.remove_list(waits_);
    store_.close_list();
    records_.for_each([this](std::uint8_t kind, const std::wstring& path) {
        if (kind == set_aside_beside)
            remove_logged(store_.copy_beside(path), false, removal_report::earlier_copy_left, false, waits_);
    });
    store_.remove_copies(waits_);
}

} // namespace zemra
