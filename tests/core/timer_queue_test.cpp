#include "orvanta/core/timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "orvanta/core/cancellation.h"

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace std::chrono_literals;

namespace {

TEST(TimerQueue, RunsEachCallbackOnceInDueOrder) {
    std::mutex m;
    std::vector<int> order;
    Core::ManualResetEvent done;
    Core::TimerQueue timers;  // declared last: stopped (its thread joined) before the rest goes
    auto note = [&](int n) {
        return [&, n] {
            std::lock_guard lock(m);
            order.push_back(n);
            if (order.size() == 3) done.Set();
        };
    };
    timers.Schedule(60ms, note(3));
    timers.Schedule(0ms, note(1));
    timers.Schedule(20ms, note(2));
    ASSERT_TRUE(done.WaitFor(10s));
    std::lock_guard lock(m);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(timers.Pending(), 0u);
}

TEST(TimerQueue, ACancelledTimerNeverRunsAndCancelTellsWhetherItWasPending) {
    std::atomic<int> ran{0};
    Core::ManualResetEvent fired;
    Core::TimerQueue timers;
    const auto id = timers.Schedule(1h, [&] { ++ran; });
    EXPECT_TRUE(timers.Cancel(id));
    EXPECT_FALSE(timers.Cancel(id));
    const auto soon = timers.Schedule(0ms, [&] { fired.Set(); });
    ASSERT_TRUE(fired.WaitFor(10s));
    EXPECT_FALSE(timers.Cancel(soon));  // it ran already
    EXPECT_EQ(ran.load(), 0);
}

TEST(TimerQueue, StopDropsWhatIsNotDueAndRefusesNewTimers) {
    auto ran = std::make_shared<std::atomic<int>>(0);
    {
        Core::TimerQueue timers;
        timers.Schedule(1h, [ran] { ++*ran; });
        timers.Stop();  // returns at once although a timer is an hour away
        EXPECT_EQ(timers.Pending(), 0u);
        EXPECT_EQ(timers.Schedule(0ms, [ran] { ++*ran; }), 0u);
    }
    EXPECT_EQ(ran->load(), 0);
    EXPECT_EQ(ran.use_count(), 1);  // the dropped callbacks are gone
}

TEST(TimerQueue, ACallbackMayScheduleCancelThrowAndDestroyItsQueue) {
    auto timers = std::make_unique<Core::TimerQueue>();
    // Shared with the callbacks: a callback may still be setting one when the test goes on.
    auto second = std::make_shared<Core::ManualResetEvent>();
    auto destroyed = std::make_shared<Core::ManualResetEvent>();
    timers->Schedule(0ms, [] { throw std::runtime_error("dropped"); });
    timers->Schedule(5ms, [&timers, second] { timers->Schedule(0ms, [second] { second->Set(); }); });
    ASSERT_TRUE(second->WaitFor(10s));
    timers->Schedule(0ms, [&timers, destroyed] {
        timers.reset();  // the queue goes from inside its own callback
        destroyed->Set();
    });
    ASSERT_TRUE(destroyed->WaitFor(10s));
    EXPECT_EQ(timers, nullptr);
}

}  // namespace
