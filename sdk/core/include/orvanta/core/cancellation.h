#pragma once
// One way to cancel: std::stop_source / std::stop_token. An owner keeps the source, work takes the
// token; every wait of the SDK's background work is a stop-aware wait, so a 5 s reconnect wait or a
// back-off sleep ends at once when its owner stops.
//
//   Core::CancellationSource source;
//   pool.Post([token = source.get_token()] {
//       while (Core::SleepFor(token, std::chrono::seconds(5))) poll();   // false once stopped
//   });
//   source.request_stop();
//
// BackgroundThread owns one thread; PeriodicWorker runs a callback at a fixed period on one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::Core {

using CancellationSource = std::stop_source;
using CancellationToken = std::stop_token;

/// Sleeps `duration` or until `token` is stopped. True when the full duration passed, false when
/// the sleep was cut short by a stop (also when the token was already stopped).
bool SleepFor(std::stop_token token, std::chrono::nanoseconds duration);

/// A manual-reset event: Set wakes every waiter and stays set until Reset.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : _set(initiallySet) {}
    void Set();
    void Reset();
    bool IsSet() const;
    /// Waits until set; false when `token` stops first.
    bool Wait(std::stop_token token = {});
    /// Waits until set, at most `timeout`; false on time-out or stop.
    bool WaitFor(std::chrono::nanoseconds timeout, std::stop_token token = {});

private:
    mutable std::mutex _mutex;
    std::condition_variable_any _cv;
    bool _set;
};

/// Owns at most one thread at a time. Stop() requests stop on the thread's token and joins it;
/// called from the thread itself it only requests the stop and returns (the join happens at the
/// next Start, Stop from another thread, or destruction). Several threads may call Stop at once:
/// each returns once the thread has ended. The destructor calls Stop().
class BackgroundThread {
public:
    BackgroundThread() = default;
    ~BackgroundThread();
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;

    /// Stops and joins a previous thread, then starts `body(stop_token)` on a new thread named `name`.
    void Start(std::string name, std::function<void(std::stop_token)> body);
    /// Idempotent; see above.
    void Stop();
    bool Running() const;
    bool IsCurrentThread() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _joined;          // a join by some Stop has ended
    std::vector<std::thread::id> _joining;    // threads a Stop is joining right now
    std::jthread _thread;
};

/// Calls `tick()` every `period` on its own thread (the first call one period after Start) until
/// Stop. Stop may be called from inside tick() without deadlock; after Stop returns on another
/// thread, tick is not called again (also when several threads stop it at once).
class PeriodicWorker {
public:
    PeriodicWorker() = default;
    ~PeriodicWorker() { Stop(); }
    void Start(std::string name, std::chrono::nanoseconds period, std::function<void()> tick);
    void Stop() { _thread.Stop(); }
    bool Running() const { return _thread.Running(); }

private:
    BackgroundThread _thread;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
