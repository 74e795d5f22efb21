#pragma once
// MoveArrivals: counts the DirectionMovement calls a simulated robot receives, so that a benchmark
// can time a move from the call to its arrival at the robot.
//
//   MoveArrivals moves;
//   moves.CountOn(sim.Motion());                          // before sim.Start()
//   moves.Measure(state, [&](float x) { send a move with linear x; });

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::Bench {

class MoveArrivals {
public:
    /// Answers every DirectionMovement of `motion` (a simulated motion server) and counts it.
    template <class Motion>
    void CountOn(Motion& motion) {
        namespace mcs = ::robot::middleware::mcs;
        motion.On("DirectionMovement").template Handle<mcs::MoveDirectionRequest, mcs::CommonReply>([this](const auto&) {
            {
                std::lock_guard lock(_mutex);
                ++_arrived;
            }
            _cv.notify_all();
            return mcs::CommonReply();
        });
    }
    long Arrived() {
        std::lock_guard lock(_mutex);
        return _arrived;
    }
    bool WaitFor(long n) {
        std::unique_lock lock(_mutex);
        return _cv.wait_for(lock, std::chrono::seconds(10), [&] { return _arrived >= n; });
    }
    /// Each iteration: `send(x)` with a new x, then the wait until that move has arrived.
    template <class Send>
    void Measure(benchmark::State& state, Send send) {
        long expected = Arrived();
        float x = 0;
        for (auto _ : state) {
            x += 0.001f;
            send(x);
            if (!WaitFor(++expected)) return state.SkipWithError("a move did not arrive");
        }
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    long _arrived = 0;
};

}  // namespace Quorvel::OrvantaBot::Bench
