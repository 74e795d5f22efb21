// Two threads stopping one owner of threads at once: both return only after the owned threads
// have ended.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/test/support.h"

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace std::chrono_literals;

namespace {

// True when the kernel reports the thread as sleeping (blocked in a wait), from /proc.
bool IsBlocked(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// Work that, once asked to stop, holds on until it is released; `ended` is set as its last step.
struct HeldWork {
    Core::ManualResetEvent started;
    Core::ManualResetEvent stopSeen;
    Core::ManualResetEvent release;
    std::atomic<bool> ended{false};
    void Body(const std::stop_token& token) {
        started.Set();
        Core::ManualResetEvent never;
        never.Wait(token);  // until the stop
        stopSeen.Set();
        release.Wait();
        ended = true;
    }
};

struct Owner {
    const char* name;
    // Starts the owner with `work` running on its thread; returns its Stop.
    std::function<std::function<void()>(HeldWork& work)> start;
};

TEST(ConcurrentStop, BothStopsReturnOnlyAfterTheJoin) {
    const Owner owners[] = {
        {"BackgroundThread",
         [](HeldWork& work) {
             auto thread = std::make_shared<Core::BackgroundThread>();
             thread->Start("held", [&work](std::stop_token token) { work.Body(token); });
             return std::function<void()>([thread] { thread->Stop(); });
         }},
        {"PeriodicWorker",
         [](HeldWork& work) {
             auto worker = std::make_shared<Core::PeriodicWorker>();
             auto source = std::make_shared<std::stop_source>();
             // The tick holds its thread; the second Stop must still wait for it.
             worker->Start("held", 1ms, [&work, source] {
                 if (!work.stopSeen.IsSet()) work.Body(source->get_token());
             });
             return std::function<void()>([worker, source] {
                 source->request_stop();
                 worker->Stop();
             });
         }},
        {"ThreadPool",
         [](HeldWork& work) {
             auto pool = std::make_shared<Core::ThreadPool>(2, "held");
             auto source = std::make_shared<std::stop_source>();
             pool->Post([&work, source] { work.Body(source->get_token()); });
             return std::function<void()>([pool, source] {
                 source->request_stop();
                 pool->Stop();
             });
         }},
    };
    for (const auto& owner : owners) {
        SCOPED_TRACE(owner.name);
        HeldWork work;
        const auto stop = owner.start(work);
        ASSERT_TRUE(work.started.WaitFor(10s));

        std::thread first(stop);
        ASSERT_TRUE(work.stopSeen.WaitFor(10s));  // the first Stop is joining the held work

        std::atomic<pid_t> secondTid{0};
        std::atomic<bool> endedWhenSecondReturned{false};
        std::atomic<bool> secondReturned{false};
        std::thread second([&] {
            secondTid = static_cast<pid_t>(::syscall(SYS_gettid));
            stop();
            endedWhenSecondReturned = work.ended.load();
            secondReturned = true;
        });
        // Release the work once the second Stop has returned (the fault) or is waiting.
        ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil(
            [&] { return secondReturned || (secondTid != 0 && IsBlocked(secondTid)); }));
        work.release.Set();
        first.join();
        second.join();
        EXPECT_TRUE(work.ended);
        EXPECT_TRUE(endedWhenSecondReturned) << "the second Stop returned before the join";
    }
}

}  // namespace

namespace {

// A worker's id, once the pool has joined it, may be given to the next thread the process starts;
// that thread does not run on the pool (a Stop from it must still wait for the pool's threads).
TEST(ConcurrentStop, AThreadWithTheIdOfAJoinedWorkerIsNotOnThePool) {
    Core::ThreadPool pool(1, "reused");
    std::promise<std::thread::id> workerId;
    pool.Post([&workerId] { workerId.set_value(std::this_thread::get_id()); });
    const auto id = workerId.get_future().get();
    pool.Stop();
    // The C library hands a joined thread's stack, and so its id, to a new thread: look for one.
    bool reused = false;
    for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
        std::thread probe([&] {
            if (std::this_thread::get_id() != id) return;
            reused = true;
            EXPECT_FALSE(pool.RunsOnPool());
        });
        probe.join();
    }
    if (!reused) GTEST_SKIP() << "no new thread was given the joined worker's id";
}

}  // namespace
