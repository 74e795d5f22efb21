/*
 * Exercises the promise and task pair with real threads. A Promise settles a shared result, and
 * tasks taken from it read that result through Get, which throws on failure, or Wait, which hands
 * back an Outcome. Further cases chain work with Then, where the executor passed in decides which
 * thread runs it, and end waits through stop tokens. No fixture is used: each test builds what it
 * needs on its own stack.
 */
#include "orvanta/core/task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace std::chrono_literals;

namespace {

TEST(Task, SettlesOnceAndEveryWaiterSeesTheValue) {
    Core::Promise<int> p;
    auto task = p.GetTask();
    EXPECT_FALSE(task.Ready());
    EXPECT_FALSE(task.WaitFor(1ms));

    // The thread settles through its own copy of the promise, while the task came from the
    // original: both copies refer to one state.
    std::thread setter([p] { p.SetValue(42); });
    EXPECT_EQ(task.Get(), 42);
    setter.join();
    EXPECT_FALSE(p.SetValue(7));           // the first result stays
    EXPECT_FALSE(p.SetError(Core::Error::Failed("late")));
    EXPECT_EQ(p.GetTask().Get(), 42);
}

TEST(Task, FailureAndCancellationKeepTheirError) {
    Core::Promise<std::string> failed;
    failed.SetError(Core::Error::Rpc(14, "connect failed", "Status(StatusCode=Unavailable, Detail=\"connect failed\")"));
    const auto& outcome = failed.GetTask().Wait();
    ASSERT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Err().kind, Core::ErrorKind::Rpc);
    EXPECT_EQ(outcome.Err().rpcCode, 14);
    EXPECT_EQ(outcome.Err().rpcDetail, "connect failed");
    try {
        failed.GetTask().Get();
        FAIL() << "Get must throw for a failed task";
    } catch (const Core::SdkException& e) {
        EXPECT_STREQ(e.what(), "Status(StatusCode=Unavailable, Detail=\"connect failed\")");
        EXPECT_EQ(e.error().rpcCode, 14);
    }

    Core::Promise<void> cancelled;
    cancelled.Cancel();
    EXPECT_TRUE(cancelled.GetTask().Wait().Cancelled());
}

TEST(Task, AbandonedPromiseFailsTheTaskInsteadOfHanging) {
    Core::Task<int> task;
    {
        Core::Promise<int> p;
        task = p.GetTask();
    }
    // The only promise died at the end of the scope with no result set. That alone settles the
    // task, so this wait must end with BrokenPromise.
    ASSERT_TRUE(task.WaitFor(1s));
    EXPECT_EQ(task.Wait().Err().kind, Core::ErrorKind::BrokenPromise);
}

TEST(Task, DroppingATaskNeverBlocks) {
    Core::Promise<int> p;
    { auto dropped = p.GetTask(); }  // nobody ever settles while the task is alive
    EXPECT_TRUE(p.SetValue(1));
}

TEST(Task, ContinuationRunsOnTheExecutorTheCallerNames) {
    Core::RunLoopExecutor ui;
    Core::Promise<int> p;
    // Needs no lock: the continuation writes it inside RunPending, on the same thread that reads
    // it afterwards.
    std::thread::id ranOn;
    auto next = p.GetTask().Then(ui, [&](const Core::Outcome<int>& r) {
        ranOn = std::this_thread::get_id();
        return r.Value() * 2;
    });
    std::thread producer([p] { p.SetValue(21); });
    // Joined before the check below, so the value is surely set by then and Ready can be false
    // only because the loop has not run the continuation.
    producer.join();
    EXPECT_FALSE(next.Ready());                 // not run until the loop drains
    EXPECT_EQ(ui.RunPending(), 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(next.Get(), 42);
}

TEST(Task, ContinuationOnSettledTaskAndFlatteningAndErrors) {
    auto base = Core::Task<int>::FromValue(5);
    auto flattened = base.Then(Core::Inline(), [](const Core::Outcome<int>& r) {
        return Core::Task<std::string>::FromValue(std::to_string(r.Value()));
    });
    static_assert(std::is_same_v<decltype(flattened), Core::Task<std::string>>);
    EXPECT_EQ(flattened.Get(), "5");

    auto thrown = base.Then(Core::Inline(), [](const Core::Outcome<int>&) -> int {
        throw std::runtime_error("boom");
    });
    EXPECT_EQ(thrown.Wait().Err().message, "boom");

    auto failedUpstream = Core::Task<int>::FromError(Core::Error::Timeout("late"));
    // The continuation has no error branch, yet the upstream error must come out of the chained
    // task with its kind intact.
    auto propagated = failedUpstream.Then(Core::Inline(), [](const Core::Outcome<int>& r) { return r.Value(); });
    EXPECT_EQ(propagated.Wait().Err().kind, Core::ErrorKind::Timeout);
}

// Settling for waiters only wakes a blocked waiter, and never runs a continuation on the settling
// thread: with one attached, the outcome is left to the caller to settle elsewhere.
TEST(Task, SettlingForWaitersOnlyNeverRunsAContinuationHere) {
    Core::Promise<int> waited;
    std::thread waiter([task = waited.GetTask()] { EXPECT_EQ(task.Get(), 1); });
    Core::Outcome<int> one(1);
    EXPECT_TRUE(waited.SettleForWaitersOnly(one));
    waiter.join();

    Core::Promise<int> continued;
    std::atomic<bool> ran{false};
    auto next = continued.GetTask().Then(Core::Inline(), [&](const Core::Outcome<int>& r) {
        ran = true;
        return r.Value();
    });
    Core::Outcome<int> two(2);
    // A continuation is attached, so the call must refuse: it returns false, leaves the task
    // unsettled and does not move from `two`.
    EXPECT_FALSE(continued.SettleForWaitersOnly(two));
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(continued.GetTask().Ready());
    ASSERT_TRUE(two.Ok());  // left to the caller, whole
    EXPECT_EQ(two.Value(), 2);
    // Inline runs the continuation on this helper thread during Settle, so `ran` is set once join
    // returns. The lambda is mutable because it moves from its captured copy.
    std::thread([continued, two]() mutable { continued.Settle(std::move(two)); }).join();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(next.Get(), 2);
}

TEST(Task, RunAsyncPassesTheStopTokenOfTheTask) {
    Core::ThreadPool pool(2);
    std::atomic<bool> started{false};
    auto task = Core::RunAsync(pool, [&](std::stop_token token) {
        started = true;
        while (!token.stop_requested()) std::this_thread::yield();
        throw Core::SdkException(Core::Error::Cancelled());
    });
    while (!started) std::this_thread::yield();
    // The body is known to be running here, so it can only finish by seeing the stop request
    // through its token.
    task.RequestCancel();
    ASSERT_TRUE(task.WaitFor(10s));
    EXPECT_TRUE(task.Wait().Cancelled());
}

TEST(Task, WaitEndsWhenTheCallersTokenStops) {
    Core::Promise<int> p;
    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    // Nobody settles `p`, so the wait can end only through the token, and false tells that apart
    // from a result.
    EXPECT_FALSE(p.GetTask().WaitUntil(stop.get_token()));
    stopper.join();
}

}  // namespace
