// Setting an update's earlier files aside one entry ahead, on a thread of
// its own, so that the move of the next entry's earlier file (a few hundred
// microseconds under Wine) is paid while the current entry is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <windows.h>

#include "extract/place/entry_place.h"
#include "extract/write/shared_destination.h"
#include "win/threads.h"

namespace zemra {

// Whether the set-aside thread may take the entry placed at next ahead of
// the one at current: a file the run would make, at a path that is neither
// current's nor a folder above it (ignoring case), and neither path holding
// a short name's "~" (another name of the same file), so that the two
// threads never work on one file at once and the current entry meets what
// it would have met alone. folder_form: the destination folder as
// destination_folder_form gives it.
bool may_set_aside_ahead(const entry_place& next, const entry_place& current, const std::wstring& folder_form);

// The set-aside thread and its one job. The extracting thread hands over
// the next entry's place before it makes the current entry, and takes the
// job's outcome before it makes that next entry, so that the two never
// work on one entry at once. The thread makes one try (set_aside_ahead)
// through the destination's shared state, and neither waits nor logs: whatever
// stands in the way is met again, in full, when the entry itself is made.
// The thread starts with the first job and ends with the object, after its
// last job; when it cannot be started, no job is done.
class aside_ahead {
public:
    explicit aside_ahead(shared_destination& destination) noexcept;
    ~aside_ahead();
    aside_ahead(const aside_ahead&) = delete;
    aside_ahead& operator=(const aside_ahead&) = delete;

    // Hands over the entry numbered index, to be made at place: the thread
    // gets its own copy of the file's path and folder. The outcome of the
    // job before must have been taken.
    void hand_over(std::uint64_t index, const entry_place& place) noexcept;

    // The path freed for the entry numbered index, once its job is done;
    // nullopt when it was not handed over or nothing was set aside.
    std::optional<std::wstring> take(std::uint64_t index) noexcept;

    // Lets the thread end after its job, and waits for it.
    void stop() noexcept;

private:
    // A job: the file to set aside and its folder, the thread's own copies.
    struct job {
        std::wstring path;
        std::wstring folder;
    };

    bool start_thread() noexcept;
    void do_jobs(); // the thread

    shared_destination& destination_;
    // The one job at a time, and beside it the path the job freed.
    work_queue<job, 1, std::optional<std::wstring>> jobs_; // outlives the thread
    worker_thread thread_;
    bool thread_tried_ = false;
    std::optional<std::uint64_t> handed_over_; // the job whose outcome is not taken yet
};

} // namespace zemra
