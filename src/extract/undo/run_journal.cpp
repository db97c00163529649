#include "extract/undo/run_journal.h"

#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/error_text.h"
#include "win/file_system.h"
#include "win/path_calls.h"
#include "win/windows_path.h"

namespace zemra {
namespace {

// How long an undo, or the tidying after a run, keeps trying again what
// another program briefly holds (an on-access scanner reading a file the
// run just wrote, or one it is deleting), and the pause between tries.
// Once spent, each later step is tried once: the whole is bounded.
constexpr ULONGLONG retry_time_ms = 2000;
constexpr DWORD retry_pause_ms = 10;

// Whether error may end by itself when another program lets go.
bool is_passing_error(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_DIR_NOT_EMPTY;
}

std::wstring hex_digits(std::uint64_t value)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text(16, L'0');
    for (std::size_t i = text.size(); i-- > 0; value >>= 4)
        text[i] = digits[value & 0xf];
    return text;
}

} // namespace

run_journal::run_journal(std::uint64_t key)
    : fingerprint_(key), set_aside_suffix_(L".~zemra-" + hex_digits(key ^ 0x5bd1e9955bd1e995ull))
{
}

std::wstring run_journal::set_aside_name(const std::wstring& path) const
{
    return path + set_aside_suffix_;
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

void run_journal::file_set_aside(const std::wstring& path)
{
    records_.append(set_aside, path);
}

void run_journal::folder_found(const std::wstring& folder, std::uint64_t last_write)
{
    records_.append(folder_time, folder);
    folder_times_.push_back(last_write);
}

// Runs operation until it succeeds, fails for a reason that will not pass,
// or the time for retries is spent; the last error stays set.
bool run_journal::retrying(const std::function<bool()>& operation)
{
    for (;;) {
        if (operation())
            return true;
        const DWORD error = GetLastError();
        if (!is_passing_error(error) || GetTickCount64() >= retry_deadline_) {
            SetLastError(error);
            return false;
        }
        Sleep(retry_pause_ms);
    }
}

bool run_journal::remove_with_retries(const std::wstring& path, bool is_folder)
{
    const bool removed =
        retrying([&] { return is_folder ? remove_directory_at(path) : delete_file_at(path); });
    if (!removed) {
        const DWORD error = GetLastError();
        log_message(lines::undo_remove_failed, shown_form(path));
        log_message(lines::reason, shown_form(path), windows_reason(error));
    }
    return removed;
}

// Puts the file set aside for path back under its name, over the file the
// run made there, if any.
void run_journal::put_back(const std::wstring& path)
{
    const std::wstring aside = set_aside_name(path);
    if (!retrying([&] { return move_file_at(aside, path, MOVEFILE_REPLACE_EXISTING); })) {
        const DWORD error = GetLastError();
        log_message(lines::undo_put_back_failed, shown_form(path), shown_form(aside));
        log_message(lines::reason, shown_form(path), windows_reason(error));
    }
}

void run_journal::undo()
{
    retry_deadline_ = GetTickCount64() + retry_time_ms;
    std::size_t times_left = folder_times_.size();
    records_.for_each_backwards([&](std::uint8_t kind, const std::wstring& path) {
        switch (kind) {
        case made_tree:
            remove_folder_tree(path, [this](const std::wstring& item, bool is_folder) {
                return remove_with_retries(item, is_folder);
            });
            break;
        case made_file:
            remove_with_retries(path, false);
            break;
        case set_aside:
            put_back(path);
            break;
        case folder_time:
            // Noted before the run changed the folder, so what comes after
            // the note in it is taken back by now.
            set_folder_write_time(path, folder_times_[--times_left]);
            break;
        }
    });
}

void run_journal::commit()
{
    retry_deadline_ = GetTickCount64() + retry_time_ms;
    records_.for_each([this](std::uint8_t kind, const std::wstring& path) {
        if (kind != set_aside)
            return;
        const std::wstring aside = set_aside_name(path);
        if (!retrying([&] { return delete_file_at(aside); }))
            log_message(lines::earlier_copy_left, shown_form(aside));
    });
}

} // namespace zemra
