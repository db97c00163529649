// The run's threads, in one place: starting and ending a thread, and the
// queue through which the extracting thread hands a thread its work.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include <windows.h>

#include "win/exclusive_lock.h"
#include "win/unique_handle.h"

namespace zemra {

// One thread the run starts and ends. The thread runs one member function
// of its owner; the owner lets it end (a work_queue's end, say) before it
// joins it, and joins it before anything the thread uses is gone. The
// stack given is only reserved, so a thread that needs little costs
// little memory.
class worker_thread {
public:
    worker_thread() noexcept = default;
    ~worker_thread() { join(); }
    worker_thread(const worker_thread&) = delete;
    worker_thread& operator=(const worker_thread&) = delete;

    // Starts owner.Body() on a thread with stack_reservation bytes of
    // stack, when none runs here. False when Windows cannot start it
    // (then nothing runs).
    template <typename Owner, void (Owner::*Body)()>
    bool start(Owner& owner, SIZE_T stack_reservation) noexcept
    {
        return start(run_member<Owner, Body>, &owner, stack_reservation);
    }

    // True from a start that succeeded until join.
    bool running() const noexcept { return static_cast<bool>(thread_); }

    // Waits for the thread to end, if it runs.
    void join() noexcept;

private:
    template <typename Owner, void (Owner::*Body)()>
    static DWORD WINAPI run_member(void* owner)
    {
        (static_cast<Owner*>(owner)->*Body)();
        return 0;
    }

    bool start(LPTHREAD_START_ROUTINE routine, void* context, SIZE_T stack_reservation) noexcept;

    unique_thread thread_;
};

// Nothing kept beside a queue's items.
struct no_queue_state {};

// A first-in first-out queue of up to Capacity items between the threads
// that put them and the threads that take them. An item is held from its
// put until its taker marks it done: the one who put it may wait until
// fewer than so many are held (a buffer is free again), or none (all
// done). State is what the threads keep beside the items (an outcome, a
// failure), under the same lock. Each kind of wait has its own condition
// variable, and a condition waited on for more than one thing is woken
// with WakeAllConditionVariable, so no waiter misses its wake. The
// queue's lock is the only one it takes, let go while a waiter sleeps;
// nothing runs under it but the queue's own steps and the changes given
// to with_state and done.
template <typename Item, std::size_t Capacity, typename State = no_queue_state>
class work_queue {
public:
    work_queue() noexcept = default;
    work_queue(const work_queue&) = delete;
    work_queue& operator=(const work_queue&) = delete;

    // Waits until fewer than Capacity items wait to be taken, then queues
    // item behind them.
    void put(Item item) noexcept
    {
        {
            exclusive_lock hold(lock_);
            hold.wait(item_taken_, [this] { return queued_ < Capacity; });
            items_[(first_ + queued_) % Capacity] = std::move(item);
            ++queued_;
        }
        WakeConditionVariable(&item_queued_); // takers all wait for one thing: an item
    }

    // Waits for the oldest item queued and takes it; nullopt once the queue
    // has ended and no item is left. The taker calls done after its work.
    std::optional<Item> take() noexcept
    {
        std::optional<Item> item;
        {
            exclusive_lock hold(lock_);
            hold.wait(item_queued_, [this] { return queued_ > 0 || ending_; });
            if (queued_ == 0)
                return std::nullopt;
            item.emplace(std::move(items_[first_]));
            first_ = (first_ + 1) % Capacity;
            --queued_;
            ++in_progress_;
        }
        WakeConditionVariable(&item_taken_); // those who put all wait for one thing: room
        return item;
    }

    // Marks the item taken last by this thread done.
    void done() noexcept
    {
        done([](State&) {});
    }

    // The same, after record(state) has left the item's outcome in the
    // state, so that whoever sees the item done sees its outcome too.
    template <typename Record>
    void done(Record record) noexcept
    {
        {
            const exclusive_lock hold(lock_);
            record(state_);
            --in_progress_;
        }
        WakeAllConditionVariable(&item_done_); // waited on for any number held
    }

    // Waits until fewer than count items are held.
    void wait_until_fewer_held(std::size_t count) noexcept
    {
        exclusive_lock hold(lock_);
        hold.wait(item_done_, [this, count] { return queued_ + in_progress_ < count; });
    }

    // Waits until every item put is done.
    void wait_until_all_done() noexcept { wait_until_fewer_held(1); }

    // How many items wait to be taken, and how many are taken and not done.
    struct held_counts {
        std::size_t queued;
        std::size_t in_progress;
    };
    held_counts held() noexcept
    {
        const exclusive_lock hold(lock_);
        return {queued_, in_progress_};
    }

    // Returns change(state), run under the queue's lock; change must
    // neither wait nor call out.
    template <typename Change>
    auto with_state(Change change) noexcept
    {
        const exclusive_lock hold(lock_);
        return change(state_);
    }

    // Lets every taker end once the items queued are taken.
    void end() noexcept
    {
        {
            const exclusive_lock hold(lock_);
            ending_ = true;
        }
        WakeAllConditionVariable(&item_queued_);
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    // Under lock_:
    std::array<Item, Capacity> items_{};
    std::size_t first_ = 0;       // the oldest item queued
    std::size_t queued_ = 0;      // items put and not yet taken
    std::size_t in_progress_ = 0; // items taken and not yet done
    bool ending_ = false;
    State state_{};
    CONDITION_VARIABLE item_queued_ = CONDITION_VARIABLE_INIT; // takers wait here
    CONDITION_VARIABLE item_taken_ = CONDITION_VARIABLE_INIT;  // put waits here for room
    CONDITION_VARIABLE item_done_ = CONDITION_VARIABLE_INIT;   // waits for fewer held
};

} // namespace zemra
