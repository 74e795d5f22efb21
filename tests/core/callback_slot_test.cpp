#include "orvanta/core/callback_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "orvanta/core/cancellation.h"

namespace {

using Quorvel::OrvantaBot::SDK::Core::CallbackSlot;
using Quorvel::OrvantaBot::SDK::Core::ManualResetEvent;
using namespace std::chrono_literals;

TEST(CallbackSlot, CallsHandlersInOrderAndAssignmentReplacesThemAll) {
    CallbackSlot<int> slot;
    std::vector<int> calls;
    EXPECT_FALSE(slot(1));  // empty: nothing called
    slot = [&](int v) { calls.push_back(v); };
    slot.Add([&](int v) { calls.push_back(v * 10); });
    EXPECT_TRUE(slot(2));
    EXPECT_EQ(calls, (std::vector<int>{2, 20}));

    auto combined = slot.Get();  // read, extend, write back
    slot = [combined, &calls](int v) {
        combined(v);
        calls.push_back(-v);
    };
    calls.clear();
    slot(3);
    EXPECT_EQ(calls, (std::vector<int>{3, 30, -3}));
    slot = nullptr;
    EXPECT_FALSE(slot);
}

TEST(CallbackSlot, ClearingWaitsForACallRunningOnAnotherThread) {
    CallbackSlot<> slot;
    ManualResetEvent entered, release;
    std::atomic<bool> finished{false};
    slot = [&] {
        entered.Set();
        release.WaitFor(10s);
        finished = true;
    };
    std::thread caller([&] { slot(); });
    ASSERT_TRUE(entered.WaitFor(10s));
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.Set();
    });
    slot.Clear();
    EXPECT_TRUE(finished.load());  // the old handler had returned before Clear did
    caller.join();
    releaser.join();
}

TEST(CallbackSlot, RemoveTakesOutOneAddedHandlerAndWaitsForItsRunningCall) {
    CallbackSlot<int> slot;
    std::vector<int> calls;
    ManualResetEvent entered, release;
    std::atomic<bool> finished{false};
    const auto first = slot.Add([&](int v) {
        if (v == 0) {
            entered.Set();
            release.WaitFor(10s);
            finished = true;
        }
    });
    const auto second = slot.Add([&](int v) { calls.push_back(v); });
    EXPECT_NE(first, second);
    EXPECT_EQ(slot.Add(nullptr), 0u);  // nothing added

    std::thread caller([&] { slot(0); });
    ASSERT_TRUE(entered.WaitFor(10s));
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        release.Set();
    });
    slot.Remove(first);
    EXPECT_TRUE(finished.load());  // the removed handler had returned before Remove did
    caller.join();
    releaser.join();

    calls.clear();
    slot(7);
    EXPECT_EQ(calls, (std::vector<int>{7}));  // the other one stays
    slot.Remove(first);                        // no longer held: nothing happens
    slot.Remove(second);
    EXPECT_FALSE(slot);
}

TEST(CallbackSlot, AHandlerMayClearItsOwnSlotAndAThrowReachesTheInvoker) {
    CallbackSlot<> slot;
    int calls = 0;
    slot = [&] {
        ++calls;
        slot = nullptr;  // does not wait for itself
    };
    slot();
    slot();
    EXPECT_EQ(calls, 1);

    slot = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(slot(), std::runtime_error);
    slot = nullptr;  // the failed call is not counted as running
}

}  // namespace
