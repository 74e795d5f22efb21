#pragma once
// Pieces the motion link benchmarks share: a listener that ignores the link's state, and a counter
// of the calls that reach the simulated robot.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "orvanta/motion_link/motion_listeners.h"

namespace Quorvel::OrvantaBot::Bench {

class QuietListener : public SDK::Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override {}
    void onFailed() override {}
    void onDisConnect() override {}
};

/// Counts the calls that reach the robot; WaitFor waits (at most 10 s) until `n` have.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable cv;
    long count = 0;
    void Add() {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        cv.notify_all();
    }
    bool WaitFor(long n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n; });
    }
};

}  // namespace Quorvel::OrvantaBot::Bench
