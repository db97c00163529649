#include "extract/write/aside_ahead.h"

#include <exception>
#include <string_view>
#include <utility>

#include "extract/place/destination_path.h"
#include "extract/write/set_aside.h"
#include "win/exclusive_lock.h"
#include "win/file_system.h"

namespace zemra {
namespace {

// The thread's stack: it looks a name up and moves a file.
constexpr SIZE_T thread_stack_size = 256 << 10;

// Whether path names current or a folder above it, ignoring case.
bool names_current_or_above(const std::wstring& path, const std::wstring& current)
{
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
    if (!thread_)
        return;
    {
        const exclusive_lock hold(lock_);
        ending_ = true;
    }
    WakeAllConditionVariable(&changed_);
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
}

void aside_ahead::hand_over(std::uint64_t index, const entry_place& place) noexcept
{
    if (!thread_ && (thread_tried_ || !start_thread()))
        return;
    try {
        const exclusive_lock hold(lock_);
        if (state_ != job_state::none || ending_)
            return;
        path_ = place.path;
        folder_ = place.folder;
        index_ = index;
        freed_.reset();
        state_ = job_state::handed_over;
    } catch (const std::exception&) {
        return; // no memory for the place: the entry is made as if alone
    }
    WakeAllConditionVariable(&changed_);
}

std::optional<std::wstring> aside_ahead::take(std::uint64_t index) noexcept
{
    if (!thread_)
        return std::nullopt;
    exclusive_lock hold(lock_);
    if (state_ == job_state::none || index_ != index)
        return std::nullopt;
    hold.wait(changed_, [this] { return state_ == job_state::done; });
    state_ = job_state::none;
    return std::exchange(freed_, std::nullopt);
}

bool aside_ahead::start_thread() noexcept
{
    thread_tried_ = true;
    thread_.reset(CreateThread(nullptr, thread_stack_size, run_thread, this, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr));
    return static_cast<bool>(thread_);
}

DWORD WINAPI aside_ahead::run_thread(void* ahead)
{
    static_cast<aside_ahead*>(ahead)->do_jobs();
    return 0;
}

void aside_ahead::do_jobs()
{
    for (;;) {
        {
            exclusive_lock hold(lock_);
            hold.wait(changed_, [this] { return state_ == job_state::handed_over || ending_; });
            if (state_ != job_state::handed_over)
                return;
        }
        // Only this thread touches the job's place and outcome until it is
        // marked done.
        std::optional<std::wstring> freed;
        try {
            freed = set_aside_ahead(path_, folder_, destination_);
        } catch (const std::exception&) {
            // No memory: the entry's own creation meets whatever is there.
        }
        {
            const exclusive_lock hold(lock_);
            freed_ = std::move(freed);
            state_ = job_state::done;
        }
        WakeAllConditionVariable(&changed_);
    }
}

} // namespace zemra
