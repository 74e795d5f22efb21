/*
 * Runs callbacks at their due times, one after another, on a single thread that the first Schedule
 * starts. Schedule files a callback under its due time and wakes the loop in Run, which sleeps
 * until the earliest entry is due, takes it out and calls it. Stop is final: waiting callbacks are
 * dropped uncalled and a later Schedule returns 0.
 */
#include "orvanta/core/timer_queue.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace Quorvel::OrvantaBot::SDK::Core {

struct TimerQueue::State {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::condition_variable_any wake;
    std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> due;
    // Finds an entry's due time from its id; changes together with due under the mutex.
    std::map<TimerId, Clock::time_point> index;
    // Starts at 1, so 0 can mean that nothing was scheduled.
    TimerId next = 1;
    bool stopped = false;
    bool started = false;

    void Run(std::stop_token stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested() && !stopped) {
            if (due.empty()) {
                wake.wait(lock, stop, [&] { return stopped || !due.empty(); });
                continue;
            }
            const auto first = due.begin()->first;
            if (Clock::now() < first) {
                // Ends early when a sooner entry arrives: asleep until 500 ms, a callback due at
                // 200 ms becomes the new first and the loop starts over with it.
                wake.wait_until(lock, stop, first,
                                [&] { return stopped || due.empty() || due.begin()->first < first; });
                continue;
            }
            // Taken out before the call, so Cancel answers false for a callback that is already
            // running.
            auto entry = std::move(due.begin()->second);
            due.erase(due.begin());
            index.erase(entry.first);
            // Unlocked so that the callback can itself call Schedule or Cancel without deadlock.
            lock.unlock();
            try {
                entry.second();
            } catch (...) {
            }
            entry.second = nullptr;  // what the callback captured goes before the lock is taken again
            lock.lock();
        }
    }
};

TimerQueue::TimerQueue(std::string name) : _name(std::move(name)), _state(std::make_shared<State>()) {}

TimerQueue::~TimerQueue() { Stop(); }

TimerQueue::TimerId TimerQueue::Schedule(std::chrono::nanoseconds delay, std::function<void()> callback) {
    if (!callback) return 0;
    // A negative delay counts as zero: due at once.
    const auto due = State::Clock::now() + std::max(delay, std::chrono::nanoseconds::zero());
    TimerId id;
    bool start = false;
    {
        std::lock_guard lock(_state->mutex);
        if (_state->stopped) return 0;
        id = _state->next++;
        _state->due.emplace(due, std::make_pair(id, std::move(callback)));
        _state->index.emplace(id, due);
        start = !_state->started;
        _state->started = true;
    }
    if (start) _thread.Start(_name, [state = _state](std::stop_token stop) { state->Run(stop); });
    _state->wake.notify_all();
    return id;
}

bool TimerQueue::Cancel(TimerId id) {
    std::function<void()> dropped;  // destroyed after the lock is released
    std::lock_guard lock(_state->mutex);
    const auto at = _state->index.find(id);
    if (at == _state->index.end()) return false;
    // Several entries can share one due time, so the id picks the right one.
    auto [first, last] = _state->due.equal_range(at->second);
    for (auto it = first; it != last; ++it) {
        if (it->second.first != id) continue;
        dropped = std::move(it->second.second);
        _state->due.erase(it);
        break;
    }
    _state->index.erase(at);
    return true;
}

void TimerQueue::Stop() {
    // Outlives the lock below, so destroying the captures cannot deadlock on the mutex.
    decltype(_state->due) dropped;
    {
        std::lock_guard lock(_state->mutex);
        _state->stopped = true;
        dropped.swap(_state->due);
        _state->index.clear();
    }
    _state->wake.notify_all();
    _thread.Stop();
}

std::size_t TimerQueue::Pending() const {
    std::lock_guard lock(_state->mutex);
    return _state->due.size();
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
