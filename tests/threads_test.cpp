// The thread helper of the Windows layer: a work queue's waiters, each woken
// when what it waits for holds, though several wait at once for different
// things; takers that share the items and end once the queue is drained.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <windows.h>

#include "win/threads.h"
#include "win/unique_handle.h"

namespace zemra::test {
namespace {

constexpr SIZE_T test_stack_size = 64 << 10;

struct event_handle_traits {
    using pointer = HANDLE;
    static pointer invalid() noexcept { return nullptr; }
    static void close(pointer handle) noexcept { CloseHandle(handle); }
};
using unique_event = unique_handle<event_handle_traits>;

// The items done, in the order they were marked done.
struct finished_items {
    std::array<int, 8> items{};
    std::size_t count = 0;
};

// A queue of one item whose only taker holds each item until a gate opens,
// and the threads that wait on it meanwhile: one to put a third item (no
// room), some until every item is done, some until fewer than two are
// held.
struct gated_queue {
    static constexpr std::size_t waiter_count = 6;

    work_queue<int, 1, finished_items> queue;
    unique_event gate{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<std::size_t> waits_ended{0};
    worker_thread taker;
    std::array<worker_thread, waiter_count> waiters;

    void take_at_the_gate()
    {
        while (const std::optional<int> item = queue.take()) {
            WaitForSingleObject(gate.get(), INFINITE);
            queue.done([&item](finished_items& finished) { finished.items[finished.count++] = *item; });
        }
    }
    void put_third()
    {
        queue.put(3);
        ++waits_ended;
    }
    void wait_for_all_done()
    {
        queue.wait_until_all_done();
        ++waits_ended;
    }
    void wait_for_fewer_than_two()
    {
        queue.wait_until_fewer_held(2);
        ++waits_ended;
    }

    // True when every waiter's wait ends within timeout_ms.
    bool waits_end_within(DWORD timeout_ms)
    {
        for (DWORD waited = 0; waits_ended < waiter_count && waited < timeout_ms; waited += 10)
            Sleep(10);
        return waits_ended == waiter_count;
    }
};

TEST(WorkQueue, EveryWaiterWakesWhenWhatItWaitsForHolds)
{
    auto scene = std::make_unique<gated_queue>();
    ASSERT_TRUE(scene->gate);
    ASSERT_TRUE((scene->taker.start<gated_queue, &gated_queue::take_at_the_gate>(*scene, test_stack_size)));
    scene->queue.put(1); // taken, and held at the gate
    scene->queue.put(2); // once 1 is taken: queued, and the queue is full

    bool started = scene->waiters[0].start<gated_queue, &gated_queue::put_third>(*scene, test_stack_size);
    for (std::size_t index = 1; index < 4; ++index)
        started = started &&
                  scene->waiters[index].start<gated_queue, &gated_queue::wait_for_all_done>(*scene, test_stack_size);
    for (std::size_t index = 4; index < gated_queue::waiter_count; ++index)
        started = started && scene->waiters[index].start<gated_queue, &gated_queue::wait_for_fewer_than_two>(
                                 *scene, test_stack_size);
    if (!started) {
        SetEvent(scene->gate.get());
        scene->queue.end();
        FAIL() << "no thread for a waiter";
    }
    Sleep(200);
    EXPECT_EQ(scene->waits_ended, 0u) << "a wait ended while the gate held every item";

    SetEvent(scene->gate.get());
    if (!scene->waits_end_within(20000)) {
        // A waiter left asleep would hold up every join: the scene is left
        // to the process's end.
        ADD_FAILURE() << scene->waits_ended << " of " << gated_queue::waiter_count << " waits ended";
        scene.release();
        return;
    }
    scene->queue.end();
    scene->taker.join();
    const finished_items finished = scene->queue.with_state([](const finished_items& done) { return done; });
    EXPECT_EQ(std::vector<int>(finished.items.begin(), finished.items.begin() + finished.count),
              (std::vector<int>{1, 2, 3}));
}

// What the takers did, all told.
struct tally {
    long long sum = 0;
    std::size_t count = 0;
};

// A small queue shared by three takers.
struct shared_queue {
    work_queue<int, 4, tally> queue;
    std::array<worker_thread, 3> takers;

    void take_all()
    {
        while (const std::optional<int> item = queue.take())
            queue.done([&item](tally& done) {
                done.sum += *item;
                ++done.count;
            });
    }
};

TEST(WorkQueue, TakersShareTheItemsAndEndOnceTheQueueIsDrained)
{
    shared_queue shared;
    for (worker_thread& taker : shared.takers)
        ASSERT_TRUE((taker.start<shared_queue, &shared_queue::take_all>(shared, test_stack_size)));
    for (int item = 1; item <= 1000; ++item)
        shared.queue.put(item);
    for (int item = 1001; item <= 1010; ++item)
        shared.queue.put(item); // some still queued when the queue ends: taken all the same
    shared.queue.end();
    for (worker_thread& taker : shared.takers) {
        taker.join();
        EXPECT_FALSE(taker.running());
    }
    const tally done = shared.queue.with_state([](const tally& all) { return all; });
    EXPECT_EQ(done.count, 1010u);
    EXPECT_EQ(done.sum, 1010LL * 1011 / 2);
    EXPECT_EQ(shared.queue.held().queued + shared.queue.held().in_progress, 0u);
    EXPECT_EQ(shared.queue.take(), std::nullopt) << "an ended, empty queue hands out nothing";
}

} // namespace
} // namespace zemra::test
