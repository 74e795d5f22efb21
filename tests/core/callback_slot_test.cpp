/*
 * Checks how a callback slot calls, replaces and drops its handlers. A call runs the held handlers
 * in the order they were added and tells whether there were any. Taking a handler out waits for
 * its call on another thread; the tests show this by holding a handler between two events,
 * `entered` and `release`. A handler that throws neither stops the later ones nor leaves the slot
 * waiting for a call that has ended.
 */
#include "orvanta/core/callback_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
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

    // `combined` goes on calling both old handlers after the assignment has replaced them in the
    // slot. For 3 it adds 3 and 30, then the new handler adds -3.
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
        // The bound lets a failing test end instead of hanging.
        release.WaitFor(10s);
        finished = true;
    };
    std::thread caller([&] { slot(); });
    // Clear must meet a call in progress; before this point there might be nothing to wait for.
    ASSERT_TRUE(entered.WaitFor(10s));
    // This thread will be blocked in Clear, so another one has to release the handler. The 50 ms
    // give Clear time to begin first; a Clear that did not wait would return with `finished` still
    // false.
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
        // Only the value 0 blocks, so a later call with another value runs straight through.
        if (v == 0) {
            entered.Set();
            release.WaitFor(10s);
            finished = true;
        }
    });
    const auto second = slot.Add([&](int v) { calls.push_back(v); });
    EXPECT_NE(first, second);
    // Zero is the id for "nothing added".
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

    // The call with 0 may have reached the second handler too. Its thread has been joined, so the
    // vector can be emptied without a race.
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
        // Waiting here would deadlock, since the running call is the handler's own.
        slot = nullptr;  // does not wait for itself
    };
    slot();
    // Finds the slot empty, so the count stays at 1.
    slot();
    EXPECT_EQ(calls, 1);

    slot = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(slot(), std::runtime_error);
    slot = nullptr;  // the failed call is not counted as running
}

TEST(CallbackSlot, AThrowingHandlerDoesNotKeepTheLaterOnesFromTheirCall) {
    // Has no std::exception base, so a slot that caught only standard exceptions would fail this
    // case.
    struct NotAnException {};
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const Case cases[] = {{"std::exception", [] { throw std::runtime_error("boom"); }},
                          {"other object", [] { throw NotAnException{}; }}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackSlot<> slot;
        std::vector<int> called;
        slot.Add([&] {
            called.push_back(1);
            c.raise();
        });
        slot.Add([&] { called.push_back(2); });
        // If this later throw won, the int would land in the catch-all below and `first` would
        // stay false.
        slot.Add([&] {
            called.push_back(3);
            throw 3;  // a later throw: the first one reaches the invoker
        });
        bool first = false;
        try {
            slot();
        } catch (const std::runtime_error&) {
            first = true;
        } catch (const NotAnException&) {
            first = true;
        } catch (...) {
        }
        EXPECT_TRUE(first);
        EXPECT_EQ(called, (std::vector<int>{1, 2, 3}));
        called.clear();
        // The function read from the slot keeps the same rule: all three handlers run, then the
        // call throws.
        EXPECT_ANY_THROW(slot.Get()());
        EXPECT_EQ(called, (std::vector<int>{1, 2, 3}));
        slot = nullptr;  // no call is counted as still running
    }
}

}  // namespace
