#pragma once
// TimerQueue: callbacks that run once at a due time, all on one thread of the queue's own.
//
//   Core::TimerQueue timers("reply-timers");
//   auto id = timers.Schedule(std::chrono::seconds(30), [] { giveUp(); });
//   if (timers.Cancel(id)) { /* giveUp will not run */ }
//
// Use it for many bounded waits that must not hold a thread each (a deadline per request in flight).
//
// Threads: one thread, started by the first Schedule; callbacks run on it one at a time, in due
// order, with no lock of the queue held (a callback may Schedule or Cancel). Stop (and the
// destructor) drops the timers not yet due and joins the thread; called from inside a callback it
// marks the stop and returns (the queue may even be destroyed from inside one of its callbacks).
// After Stop no callback starts. An exception thrown by a callback is dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvanta/core/cancellation.h"

namespace Quorvel::OrvantaBot::SDK::Core {

class TimerQueue {
public:
    using TimerId = std::uint64_t;

    explicit TimerQueue(std::string name = "orvanta-timers");
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    /// Runs `callback` once, `delay` from now. After Stop the callback is dropped and 0 returned.
    TimerId Schedule(std::chrono::nanoseconds delay, std::function<void()> callback);
    /// True when the timer was still pending: its callback will not run. False once it has started
    /// (or ran, or was cancelled already).
    bool Cancel(TimerId id);
    /// Idempotent; see above.
    void Stop();
    /// Timers not yet started.
    std::size_t Pending() const;

    struct State;

private:
    const std::string _name;
    std::shared_ptr<State> _state;  // shared with the thread, which may outlive the queue by a callback
    BackgroundThread _thread;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
