#include "orvanta/core/cancellation.h"

#include <pthread.h>

#include <algorithm>

#include "orvanta/core/executor.h"

namespace Quorvel::OrvantaBot::SDK::Core {

bool SleepFor(std::stop_token token, std::chrono::nanoseconds duration) {
    if (token.stop_requested()) return false;
    if (duration <= std::chrono::nanoseconds::zero()) return true;
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, token, duration, [] { return false; });  // ends on the stop or the time-out
    return !token.stop_requested();
}

void ManualResetEvent::Set() {
    // Woken under the lock: a waiter that sees the event set may destroy it at once, so nothing of
    // it is touched once the lock is released.
    std::lock_guard lock(_mutex);
    _set = true;
    _cv.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(_mutex);
    _set = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(_mutex);
    return _set;
}

bool ManualResetEvent::Wait(std::stop_token token) {
    std::unique_lock lock(_mutex);
    return _cv.wait(lock, token, [&] { return _set; });
}

bool ManualResetEvent::WaitFor(std::chrono::nanoseconds timeout, std::stop_token token) {
    std::unique_lock lock(_mutex);
    return _cv.wait_for(lock, token, timeout, [&] { return _set; });
}

namespace {

// A thread that ended its own owner (or restarted it) from inside its body cannot join itself: it
// is joined on another thread once it has returned.
void JoinElsewhere(std::jthread thread) {
    EndOwnerElsewhere([thread = std::move(thread)]() mutable {
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();  // never run on it
        else if (thread.joinable()) thread.join();
    });
}

}  // namespace

BackgroundThread::~BackgroundThread() {
    Stop();
    std::lock_guard lock(_mutex);
    if (_thread.joinable() && _thread.get_id() == std::this_thread::get_id()) JoinElsewhere(std::move(_thread));
}

void BackgroundThread::Start(std::string name, std::function<void(std::stop_token)> body) {
    Stop();
    std::lock_guard lock(_mutex);
    if (_thread.joinable() && _thread.get_id() == std::this_thread::get_id()) {
        // Restarted from inside its own body: the old thread ends after this call returns.
        JoinElsewhere(std::move(_thread));
    } else if (_thread.joinable()) {
        _thread.join();
    }
    _thread = std::jthread([body = std::move(body)](std::stop_token token) { body(token); });
    pthread_setname_np(_thread.native_handle(), name.substr(0, 15).c_str());
}

void BackgroundThread::Stop() {
    const auto self = std::this_thread::get_id();
    std::jthread toJoin;
    {
        std::unique_lock lock(_mutex);
        if (!_thread.joinable()) {
            // Another Stop may be joining the thread: return only once it has ended (unless this is
            // the very thread being joined).
            if (std::find(_joining.begin(), _joining.end(), self) == _joining.end())
                _joined.wait(lock, [&] { return _joining.empty(); });
            return;
        }
        _thread.request_stop();
        if (_thread.get_id() == self) return;
        toJoin = std::move(_thread);
        _joining.push_back(toJoin.get_id());
    }
    const auto id = toJoin.get_id();
    toJoin.join();
    // Woken under the lock: a waiting Stop (the destructor's, say) may destroy this object as soon
    // as it has the lock again, so nothing of it is touched once the lock is released.
    std::lock_guard lock(_mutex);
    std::erase(_joining, id);
    _joined.notify_all();
}

bool BackgroundThread::Running() const {
    std::lock_guard lock(_mutex);
    return _thread.joinable() && !_thread.get_stop_token().stop_requested();
}

bool BackgroundThread::IsCurrentThread() const {
    std::lock_guard lock(_mutex);
    return _thread.joinable() && _thread.get_id() == std::this_thread::get_id();
}

void PeriodicWorker::Start(std::string name, std::chrono::nanoseconds period, std::function<void()> tick) {
    _thread.Start(std::move(name), [period, tick = std::move(tick)](std::stop_token token) {
        while (SleepFor(token, period)) {
            if (token.stop_requested()) break;
            tick();
        }
    });
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
