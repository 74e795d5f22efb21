#include "orvanta/core/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/task.h"

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace std::chrono_literals;

namespace {

TEST(ThreadPool, NeverUsesMoreThreadsThanItOwns) {
    Core::ThreadPool pool(3);
    std::mutex m;
    std::set<std::thread::id> ids;
    std::atomic<int> running{0}, peak{0};
    std::vector<Core::Task<void>> tasks;
    for (int i = 0; i < 60; ++i) {
        tasks.push_back(Core::RunAsync(pool, [&] {
            const int now = ++running;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
            {
                std::lock_guard lock(m);
                ids.insert(std::this_thread::get_id());
            }
            std::this_thread::sleep_for(200us);
            --running;
        }));
    }
    for (auto& t : tasks) ASSERT_TRUE(t.WaitFor(10s));
    EXPECT_LE(ids.size(), 3u);
    EXPECT_LE(peak.load(), 3);
}

TEST(ThreadPool, StopDropsQueuedWorkAndItsTasksFail) {
    Core::ThreadPool pool(1);
    Core::ManualResetEvent entered, release;
    auto blocker = Core::RunAsync(pool, [&] {
        entered.Set();
        release.Wait();
    });
    ASSERT_TRUE(entered.WaitFor(10s));
    auto queued = Core::RunAsync(pool, [] { return 1; });
    std::thread stopper([&] { pool.Stop(); });
    // Stop drops the queued job at once and then waits for the running one.
    ASSERT_TRUE(queued.WaitFor(10s));
    EXPECT_EQ(queued.Wait().Err().kind, Core::ErrorKind::BrokenPromise);
    release.Set();
    stopper.join();
    EXPECT_TRUE(blocker.Wait().Ok());
    // After the stop nothing runs.
    auto late = Core::RunAsync(pool, [] { return 2; });
    EXPECT_EQ(late.Wait().Err().kind, Core::ErrorKind::BrokenPromise);
}

TEST(ThreadPool, StopFromInsideAJobDoesNotDeadlock) {
    auto pool = std::make_unique<Core::ThreadPool>(2);
    auto task = Core::RunAsync(*pool, [&] { pool->Stop(); });
    ASSERT_TRUE(task.WaitFor(10s));
    pool.reset();  // joins the workers from this thread
}

TEST(ThreadPool, APoolDestroyedFromOneOfItsOwnJobsLeavesItsWorkersNothingFreed) {
    // The job that ends the pool and the other workers still go back to the queue afterwards; they
    // used the destroyed pool's (heap-use-after-free under AddressSanitizer).
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto* pool = new Core::ThreadPool(4, "self-end");
        Core::ManualResetEvent ended;
        // Work on the other workers, which may still run once the pool has gone.
        auto others = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < 3; ++i) pool->Post([others] { ++*others; });
        pool->Post([pool, &ended] {
            delete pool;
            ended.Set();
        });
        ASSERT_TRUE(ended.WaitFor(10s));
    }
    // Each pool's workers are joined on the background pool; a job posted behind those joins runs.
    auto after = Core::RunAsync(Core::BackgroundPool(), [] { return 1; });
    ASSERT_TRUE(after.WaitFor(10s));
}

TEST(BackgroundThread, OneDestroyedFromItsOwnBodyIsJoinedElsewhere) {
    auto thread = std::make_unique<Core::BackgroundThread>();
    auto* raw = thread.release();
    Core::ManualResetEvent ended;
    raw->Start("self-end", [raw, &ended](std::stop_token) {
        delete raw;  // its destructor cannot join this thread
        ended.Set();
    });
    ASSERT_TRUE(ended.WaitFor(10s));
}

TEST(SerialExecutor, RunsJobsOneAtATimeInPostingOrder) {
    Core::ThreadPool pool(8);
    Core::SerialExecutor serial(pool);
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<Core::Task<void>> tasks;
    for (int i = 0; i < 200; ++i) {
        tasks.push_back(Core::RunAsync(serial, [&, i] {
            if (++inside > 1) overlapped = true;
            {
                std::lock_guard lock(m);
                order.push_back(i);
            }
            --inside;
        }));
    }
    for (auto& t : tasks) ASSERT_TRUE(t.WaitFor(10s));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialExecutor, DestructionWaitsForTheRunningJob) {
    Core::ThreadPool pool(2);
    Core::ManualResetEvent entered, release;
    std::atomic<bool> finished{false};
    auto serial = std::make_unique<Core::SerialExecutor>(pool);
    serial->Post([&] {
        entered.Set();
        release.Wait();
        finished = true;
    });
    ASSERT_TRUE(entered.WaitFor(10s));
    std::thread destroyer([&] { serial.reset(); });
    release.Set();
    destroyer.join();
    EXPECT_TRUE(finished);
}

TEST(SerialExecutor, DestructionDropsJobsThatHaveNotStarted) {
    Core::RunLoopExecutor underlying;  // nothing runs until the loop is drained
    auto serial = std::make_unique<Core::SerialExecutor>(underlying);
    std::atomic<bool> ran{false};
    auto first = Core::RunAsync(*serial, [&] { ran = true; });
    auto second = Core::RunAsync(*serial, [&] { ran = true; });
    serial.reset();  // returns at once: nothing is running
    underlying.RunPending(true);
    EXPECT_FALSE(ran);
    EXPECT_EQ(first.Wait().Err().kind, Core::ErrorKind::BrokenPromise);
    EXPECT_EQ(second.Wait().Err().kind, Core::ErrorKind::BrokenPromise);
}

TEST(RunLoopExecutor, RunsOnlyOnTheDrainingThread) {
    Core::RunLoopExecutor loop;
    std::thread::id ranOn;
    std::thread poster([&] { loop.Post([&] { ranOn = std::this_thread::get_id(); }); });
    poster.join();
    EXPECT_EQ(loop.RunFor(10000), 1u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
