#pragma once
// Timed routines: C++ coroutines owned by a behaviour and stepped by the stage's frame loop.
//
//   Scene::Routine Blink(Label& label) {
//       Scene::WaitSeconds wait(0.5);           // one wait object, reused for the routine's life
//       for (;;) { label.text = "*"; co_await wait; label.text = ""; co_await wait; }
//   }
//   auto handle = StartRoutine(Blink(label));   // runs up to its first co_await at once
//   StopRoutine(handle);                        // or: hide the owner's object
//
// A routine runs on the UI thread only. `co_await WaitSeconds(d)` resumes it in the first frame
// whose frame time is at least d after the frame in which it waited; `co_await NextFrame()` in the
// next frame; `co_await until` (a named `WaitUntil until(pred)`) in the first later frame in which
// pred() is true (checked once per frame). A WaitUntil must be named: GCC 12 destroys the temporaries
// of a co_await operand twice (a lambda's captures freed twice), so a temporary does not compile. A routine is stepped at most once per frame. It ends when its body returns,
// when it is stopped, when its owner's object stops being shown or when the owner is destroyed;
// an exception that leaves its body is written to the console as an error and ends it.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "orvanta/scene/clock.h"

namespace Quorvel::OrvantaBot::Scene {

struct WaitSeconds {
    explicit WaitSeconds(double seconds)
        : duration(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds))) {}
    explicit WaitSeconds(Duration d) : duration(d) {}
    Duration duration;
};

struct NextFrame {};

struct WaitUntil {
    explicit WaitUntil(std::function<bool()> ready) : ready(std::move(ready)) {}
    std::function<bool()> ready;
};

/// The handle StartRoutine returns; empty (false) when no routine was started.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

class Routine {
public:
    enum class WaitKind { None, Frame, Seconds, Until };

    struct promise_type {
        WaitKind kind = WaitKind::None;
        Duration duration{0};
        std::function<bool()> until;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        std::suspend_always await_transform(const WaitSeconds& w) {
            kind = WaitKind::Seconds;
            duration = w.duration;
            return {};
        }
        std::suspend_always await_transform(NextFrame) {
            kind = WaitKind::Frame;
            return {};
        }
        std::suspend_always await_transform(const WaitUntil& w) {
            kind = WaitKind::Until;
            until = w.ready;
            return {};
        }
        void await_transform(WaitUntil&&) = delete;  // name it (see above)
    };

    Routine(Routine&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            _handle = std::exchange(other._handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    /// Runs the body up to its next co_await or its end (stage only).
    void Resume() {
        _handle.promise().kind = WaitKind::None;
        _handle.resume();
    }
    bool Done() const { return !_handle || _handle.done(); }
    promise_type& Promise() { return _handle.promise(); }

private:
    explicit Routine(std::coroutine_handle<promise_type> handle) : _handle(handle) {}
    void Reset() {
        if (_handle) _handle.destroy();
        _handle = {};
    }
    std::coroutine_handle<promise_type> _handle;
};

}  // namespace Quorvel::OrvantaBot::Scene
