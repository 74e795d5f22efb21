#pragma once
// Task<T>: the SDK's one awaitable result.
//
// An operation that completes later returns a Task<T>; its producer holds the matching Promise<T>
// and settles it exactly once: with a value, with an Error, or as cancelled (an Error of kind
// Cancelled). A caller can
//   - block:                 T v = task.Get();               // throws SdkException on failure
//                            const Outcome<T>& r = task.Wait();
//   - block with a time-out: if (task.WaitFor(std::chrono::seconds(5))) { ... }
//   - continue elsewhere:    task.Then(ui, [](const Outcome<T>& r) { show(r); });
//   - ask for cancellation:  task.RequestCancel();   // the producer sees it on StopToken()
//   - or simply drop it:     dropping a Task never blocks and never cancels the work.
//
// Producer side:
//   Promise<int> p;
//   Task<int> t = p.GetTask();
//   BackgroundPool().Post([p]() mutable {
//       if (p.StopToken().stop_requested()) return p.Cancel();
//       p.SetValue(42);
//   });
// A promise whose last copy is destroyed unsettled fails its task with ErrorKind::BrokenPromise, so
// a caller never waits for a result nobody will deliver.
//
// Continuations run on the executor the caller names (Inline() runs them on the thread that settles
// the task, or at once when it is already settled). Then() returns a new Task for the
// continuation's result; a continuation returning Task<U> is flattened to Task<U>. An exception
// thrown by a continuation fails the returned task (ErrorFromException: an SdkException keeps its
// Error, any other gives Failed with its message).
//
// Thread safety: every member may be called from any thread; a Task and its copies share one state.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "orvanta/core/error.h"
#include "orvanta/core/executor.h"

namespace Quorvel::OrvantaBot::SDK::Core {

/// The value type Task<void> carries.
struct Unit {
    bool operator==(const Unit&) const = default;
};

template <class T>
class Task;
template <class T>
class Promise;

namespace detail {
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Unit, T>;
}

/// A settled result: a value or an Error.
template <class T>
class Outcome {
public:
    using value_type = detail::Stored<T>;

    Outcome(value_type value) : _v(std::in_place_index<0>, std::move(value)) {}  // NOLINT
    Outcome(Error error) : _v(std::in_place_index<1>, std::move(error)) {}       // NOLINT
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
    Outcome() : _v(std::in_place_index<0>, Unit{}) {}

    bool Ok() const noexcept { return _v.index() == 0; }
    explicit operator bool() const noexcept { return Ok(); }
    bool Cancelled() const noexcept { return !Ok() && Err().kind == ErrorKind::Cancelled; }

    /// The value; throws SdkException with the error when the outcome failed.
    const value_type& Value() const& {
        if (!Ok()) throw SdkException(Err());
        return std::get<0>(_v);
    }
    value_type& Value() & {
        if (!Ok()) throw SdkException(Err());
        return std::get<0>(_v);
    }
    value_type&& Value() && {
        if (!Ok()) throw SdkException(Err());
        return std::get<0>(std::move(_v));
    }
    /// The value, or `fallback` when the outcome failed.
    value_type ValueOr(value_type fallback) const {
        return Ok() ? std::get<0>(_v) : std::move(fallback);
    }
    /// The error; only valid when !Ok().
    const Error& Err() const { return std::get<1>(_v); }

private:
    std::variant<value_type, Error> _v;
};

namespace detail {

template <class T>
struct TaskState {
    std::mutex mutex;
    std::condition_variable_any settledCv;
    std::optional<Outcome<T>> outcome;
    std::vector<std::function<void()>> continuations;  // run once, after settling
    std::stop_source stop;

    // Settles once; later calls are ignored and return false.
    bool Settle(Outcome<T> result) {
        std::vector<std::function<void()>> toRun;
        {
            std::lock_guard lock(mutex);
            if (outcome) return false;
            outcome.emplace(std::move(result));
            toRun.swap(continuations);
        }
        settledCv.notify_all();
        for (auto& c : toRun) c();
        return true;
    }

    // Settles only while no continuation waits, so that settling does nothing on this thread but
    // wake the blocked waiters; false, with `result` left as it was, when one does. True as well
    // when the state is already settled (nothing is left to do).
    bool SettleForWaitersOnly(Outcome<T>& result) {
        {
            std::lock_guard lock(mutex);
            if (outcome) return true;
            if (!continuations.empty()) return false;
            outcome.emplace(std::move(result));
        }
        settledCv.notify_all();
        return true;
    }

    // Runs `fn` once the state is settled (at once, on this thread, when it already is).
    void OnSettled(std::function<void()> fn) {
        {
            std::lock_guard lock(mutex);
            if (!outcome) {
                continuations.push_back(std::move(fn));
                return;
            }
        }
        fn();
    }
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {
    using inner = T;
};

}  // namespace detail

template <class T>
class Promise {
public:
    Promise() : _holder(std::make_shared<Holder>()) {}

    /// The task settled by this promise; may be taken any number of times.
    Task<T> GetTask() const { return Task<T>(_holder->state); }

    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    bool SetValue(detail::Stored<U> value) const {
        return _holder->state->Settle(Outcome<T>(std::move(value)));
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
    bool SetValue() const {
        return _holder->state->Settle(Outcome<T>(Unit{}));
    }
    bool SetError(Error error) const { return _holder->state->Settle(Outcome<T>(std::move(error))); }
    bool Cancel(std::string message = "The operation was canceled.") const {
        return SetError(Error::Cancelled(std::move(message)));
    }
    bool Settle(Outcome<T> outcome) const { return _holder->state->Settle(std::move(outcome)); }
    /// Settles only when no continuation has been attached to the task yet (blocked waiters are
    /// woken), so no continuation ever runs on the calling thread; false, with `outcome` untouched,
    /// when one has (settle it then with Settle, on a thread where continuations may run).
    bool SettleForWaitersOnly(Outcome<T>& outcome) const { return _holder->state->SettleForWaitersOnly(outcome); }

    /// Signalled when a holder of the task calls RequestCancel.
    std::stop_token StopToken() const { return _holder->state->stop.get_token(); }
    bool Settled() const {
        std::lock_guard lock(_holder->state->mutex);
        return _holder->state->outcome.has_value();
    }

private:
    struct Holder {
        std::shared_ptr<detail::TaskState<T>> state = std::make_shared<detail::TaskState<T>>();
        ~Holder() {
            state->Settle(Outcome<T>(Error{ErrorKind::BrokenPromise, "The result was abandoned by its producer."}));
        }
    };
    std::shared_ptr<Holder> _holder;
};

template <class T>
class Task {
public:
    using value_type = detail::Stored<T>;

    /// An empty task (no state); Valid() is false. Waiting on it is an error.
    Task() = default;

    bool Valid() const noexcept { return static_cast<bool>(_state); }
    bool Ready() const {
        std::lock_guard lock(_state->mutex);
        return _state->outcome.has_value();
    }

    /// Blocks until settled; returns the outcome.
    const Outcome<T>& Wait() const {
        std::unique_lock lock(_state->mutex);
        _state->settledCv.wait(lock, [&] { return _state->outcome.has_value(); });
        return *_state->outcome;
    }
    /// Blocks at most `timeout`; true when the task is settled.
    template <class Rep, class Period>
    bool WaitFor(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(_state->mutex);
        return _state->settledCv.wait_for(lock, timeout, [&] { return _state->outcome.has_value(); });
    }
    /// Blocks until settled or `stop` is requested; true when settled.
    bool WaitUntil(std::stop_token stop) const {
        std::unique_lock lock(_state->mutex);
        return _state->settledCv.wait(lock, stop, [&] { return _state->outcome.has_value(); });
    }
    /// Blocks until settled, `stop` is requested or `timeout` passes; true when settled.
    template <class Rep, class Period>
    bool WaitFor(std::stop_token stop, std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock lock(_state->mutex);
        return _state->settledCv.wait_for(lock, stop, timeout, [&] { return _state->outcome.has_value(); });
    }
    /// The outcome when settled, else nothing. Never blocks.
    std::optional<Outcome<T>> TryGet() const {
        std::lock_guard lock(_state->mutex);
        return _state->outcome;
    }
    /// Blocks until settled and returns the value; throws SdkException when the task failed.
    value_type Get() const { return Wait().Value(); }

    /// Asks the producer to stop; the producer decides whether and how the task settles.
    void RequestCancel() const { _state->stop.request_stop(); }

    /// Runs `fn(const Outcome<T>&)` on `executor` once the task is settled. Returns the task of
    /// fn's result (a Task<U> result is flattened). `executor` must outlive the continuation.
    template <class F>
    auto Then(IExecutor& executor, F fn) const {
        using R = std::invoke_result_t<F&, const Outcome<T>&>;
        if constexpr (detail::IsTask<R>::value) {
            using U = typename detail::IsTask<R>::inner;
            Promise<U> next;
            auto state = _state;
            state->OnSettled([state, &executor, next, fn = std::move(fn)]() mutable {
                executor.Post([state, next, fn = std::move(fn)]() mutable {
                    try {
                        R inner = fn(*state->outcome);
                        inner.ForwardTo(next);
                    } catch (...) {
                        next.SetError(ErrorFromCurrentException());
                    }
                });
            });
            return next.GetTask();
        } else {
            Promise<R> next;
            auto state = _state;
            state->OnSettled([state, &executor, next, fn = std::move(fn)]() mutable {
                executor.Post([state, next, fn = std::move(fn)]() mutable {
                    try {
                        if constexpr (std::is_void_v<R>) {
                            fn(*state->outcome);
                            next.SetValue();
                        } else {
                            next.SetValue(fn(*state->outcome));
                        }
                    } catch (...) {
                        next.SetError(ErrorFromCurrentException());
                    }
                });
            });
            return next.GetTask();
        }
    }

    /// Settles `promise` with this task's outcome once it is settled.
    void ForwardTo(Promise<T> promise) const {
        auto state = _state;
        state->OnSettled([state, promise] { promise.Settle(*state->outcome); });
    }

    /// An already settled task.
    template <class U = T, class = std::enable_if_t<!std::is_void_v<U>>>
    static Task FromValue(detail::Stored<U> value) {
        Promise<T> p;
        p.SetValue(std::move(value));
        return p.GetTask();
    }
    template <class U = T, class = std::enable_if_t<std::is_void_v<U>>>
    static Task Completed() {
        Promise<T> p;
        p.SetValue();
        return p.GetTask();
    }
    static Task FromError(Error error) {
        Promise<T> p;
        p.SetError(std::move(error));
        return p.GetTask();
    }

private:
    friend class Promise<T>;
    explicit Task(std::shared_ptr<detail::TaskState<T>> state) : _state(std::move(state)) {}
    std::shared_ptr<detail::TaskState<T>> _state;
};

/// Runs `fn()` on `executor` and returns the task of its result. `fn` may take a std::stop_token
/// (signalled by RequestCancel on the returned task). An exception thrown by fn fails the task
/// (SdkException keeps its Error). If the executor drops the job, the task fails with
/// ErrorKind::BrokenPromise.
template <class F>
auto RunAsync(IExecutor& executor, F fn) {
    constexpr bool takesToken = std::is_invocable_v<F&, std::stop_token>;
    using R = std::conditional_t<takesToken, std::invoke_result<F&, std::stop_token>, std::invoke_result<F&>>;
    using T = typename R::type;
    Promise<T> promise;
    auto task = promise.GetTask();
    executor.Post([promise, fn = std::move(fn)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                if constexpr (takesToken) fn(promise.StopToken()); else fn();
                promise.SetValue();
            } else {
                if constexpr (takesToken) promise.SetValue(fn(promise.StopToken()));
                else promise.SetValue(fn());
            }
        } catch (...) {
            promise.SetError(ErrorFromCurrentException());
        }
    });
    return task;
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
