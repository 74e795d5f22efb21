/*
 * Checks that waits and threads end promptly when stopped. A stop token cuts a sleep short, an
 * event stays set until it is reset, and stopping a thread owner joins its thread unless the call
 * comes from that thread.
 */
#include "orvanta/core/cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace std::chrono_literals;

namespace {

TEST(SleepFor, EndsAtOnceWhenStopped) {
    std::stop_source source;
    std::atomic<bool> result{true};
    std::thread sleeper([&] { result = Core::SleepFor(source.get_token(), 1h); });
    source.request_stop();
    sleeper.join();  // would take an hour if the sleep ignored the stop
    EXPECT_FALSE(result);
    // True means the full time passed; a token without a source can never be stopped.
    EXPECT_TRUE(Core::SleepFor(std::stop_token{}, 1ms));
    EXPECT_FALSE(Core::SleepFor(source.get_token(), 1ms));
}

TEST(ManualResetEvent, StaysSetUntilReset) {
    Core::ManualResetEvent event;
    EXPECT_FALSE(event.WaitFor(1ms));
    std::thread setter([&] { event.Set(); });
    EXPECT_TRUE(event.Wait());
    setter.join();
    // The earlier Wait did not use up the signal, so even a zero wait succeeds.
    EXPECT_TRUE(event.WaitFor(0ms));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(BackgroundThread, StopWakesTheThreadAndJoins) {
    Core::BackgroundThread thread;
    std::atomic<bool> ended{false};
    thread.Start("test", [&](std::stop_token token) {
        Core::SleepFor(token, 1h);
        ended = true;
    });
    EXPECT_TRUE(thread.Running());
    thread.Stop();
    // Set after the hour-long sleep, so Stop both woke the thread and waited for its end.
    EXPECT_TRUE(ended);
    EXPECT_FALSE(thread.Running());
    thread.Stop();  // idempotent
}

TEST(PeriodicWorker, StopFromInsideTheTickDoesNotDeadlockAndEndsTheTicks) {
    Core::PeriodicWorker worker;
    std::atomic<int> ticks{0};
    Core::ManualResetEvent stoppedInside;
    worker.Start("tick", 1ms, [&] {
        ++ticks;
        // Runs on the worker's own thread, which cannot join itself.
        worker.Stop();
        stoppedInside.Set();
    });
    ASSERT_TRUE(stoppedInside.WaitFor(10s));
    worker.Stop();  // joins from this thread
    EXPECT_EQ(ticks.load(), 1);
}

}  // namespace
