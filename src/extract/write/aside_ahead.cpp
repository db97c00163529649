#include "extract/write/aside_ahead.h"

#include <exception>
#include <string_view>
#include <utility>

#include "extract/place/destination_path.h"
#include "extract/write/set_aside.h"
#include "win/file_system.h"

namespace zemra {
namespace {

// The thread's stack: it looks a name up and moves a file.
constexpr SIZE_T thread_stack_size = 256 << 10;

// Whether path names current or a folder above it, ignoring case.
bool names_current_or_above(const std::wstring& path, const std::wstring& current)
{
    // The character after the shared part must be a backslash: C:\a counts as above C:\a\b but not
    // above C:\ab.
    return path.size() <= current.size() && (path.size() == current.size() || current[path.size()] == L'\\') &&
           same_file_name(std::wstring_view(current).substr(0, path.size()), path);
}

} // namespace

bool may_set_aside_ahead(const entry_place& next, const entry_place& current, const std::wstring& folder_form)
{
    return next.refusal == place_refusal::none && !next.is_folder && path_within_folder(next.path, folder_form) &&
           !names_current_or_above(next.path, current.path) && next.path.find(L'~') == std::wstring::npos &&
           current.path.find(L'~') == std::wstring::npos;
}

aside_ahead::aside_ahead(shared_destination& destination) noexcept : destination_(destination) {}

aside_ahead::~aside_ahead()
{
    stop();
}

void aside_ahead::stop() noexcept
{
    if (!thread_.running())
        return;
    jobs_.end();
    thread_.join();
}

void aside_ahead::hand_over(std::uint64_t index, const entry_place& place) noexcept
{
    if (handed_over_ || (!thread_.running() && (thread_tried_ || !start_thread())))
        return;
    try {
        job copy{place.path, place.folder}; // made before the queue's lock is taken
        jobs_.put(std::move(copy));
    } catch (const std::exception&) {
        return; // no memory for the place: the entry is made as if alone
    }
    handed_over_ = index;
}

std::optional<std::wstring> aside_ahead::take(std::uint64_t index) noexcept
{
    if (!thread_.running() || handed_over_ != index)
        return std::nullopt;
    jobs_.wait_until_all_done();
    handed_over_.reset();
    return jobs_.with_state([](std::optional<std::wstring>& freed) { return std::exchange(freed, std::nullopt); });
}

bool aside_ahead::start_thread() noexcept
{
    thread_tried_ = true;
    return thread_.start<aside_ahead, &aside_ahead::do_jobs>(*this, thread_stack_size);
}

void aside_ahead::do_jobs()
{
    while (const std::optional<job> taken = jobs_.take()) {
        std::optional<std::wstring> freed;
        try {
            freed = set_aside_ahead(taken->path, taken->folder, destination_);
        } catch (const std::exception&) {
            // No memory: the entry's own creation meets whatever is there.
        }
        jobs_.done([&freed](std::optional<std::wstring>& outcome) { outcome = std::move(freed); });
    }
}

} // namespace zemra
