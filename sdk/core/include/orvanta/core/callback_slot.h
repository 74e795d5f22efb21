#pragma once
// CallbackSlot: a public callback field that several threads read and write.
//
// A slot holds zero or more handlers, called in the order they were added. Assigning the slot
// replaces all of them (`slot = fn;`, `slot = nullptr;`), Add appends one and Remove takes that one
// out again. Invoking the slot calls
// every handler on the invoking thread, with no lock of the slot held, so a handler may replace
// or clear the slot it runs from, or any other.
//
//   Core::CallbackSlot<const std::string&> OnMessage;
//   OnMessage = [](const std::string& text) { show(text); };
//   OnMessage("hello");          // calls the handler; does nothing when the slot is empty
//   OnMessage = nullptr;         // returns once no other thread still runs the old handler
//
// Replacing, clearing or removing waits until every call of the replaced handlers that runs on another
// thread has returned, so after `slot = nullptr;` returns, nothing the old handler captured is
// touched again. A call on the replacing thread itself (a handler that clears its own slot) is not
// waited for. Consequence: do not replace or clear a slot while holding a lock that one of its
// handlers takes.
//
// A handler that throws (anything, std::exception or not) does not keep the later handlers of that
// invocation from their call: every handler runs, and then the first exception thrown reaches the
// invoker, which logs it in its own words (see app_call.h).

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::Core {

template <class... Args>
class CallbackSlot {
public:
    using Handler = std::function<void(Args...)>;

    CallbackSlot() = default;
    CallbackSlot(const CallbackSlot&) = delete;
    CallbackSlot& operator=(const CallbackSlot&) = delete;

    /// Replaces every handler with `handler` (none when it is empty).
    CallbackSlot& operator=(Handler handler) {
        Set(std::move(handler));
        return *this;
    }
    CallbackSlot& operator=(std::nullptr_t) {
        Set(Handler{});
        return *this;
    }

    void Set(Handler handler) {
        auto next = std::make_shared<List>();
        if (handler) {
            std::lock_guard lock(_mutex);
            next->push_back({++_lastId, std::move(handler)});
        }
        Replace(std::move(next));
    }
    /// Appends a handler; the existing ones stay and are called first. Returns its id for Remove
    /// (0 for an empty handler, which is not added).
    std::uint64_t Add(Handler handler) {
        if (!handler) return 0;
        std::lock_guard lock(_mutex);
        auto next = std::make_shared<List>(*_handlers);
        next->push_back({++_lastId, std::move(handler)});
        _handlers = std::move(next);
        return _lastId;
    }
    /// Takes out the handler Add answered `id` for (nothing when it is no longer held); returns once
    /// no other thread still runs it.
    void Remove(std::uint64_t id) {
        if (id == 0) return;
        std::unique_lock lock(_mutex);
        const auto& held = *_handlers;
        if (std::none_of(held.begin(), held.end(), [&](const Entry& e) { return e.id == id; })) return;
        auto next = std::make_shared<List>();
        for (const auto& e : held)
            if (e.id != id) next->push_back(e);
        ReplaceLocked(lock, std::move(next));
    }
    void Clear() { Set(Handler{}); }

    explicit operator bool() const {
        std::lock_guard lock(_mutex);
        return !_handlers->empty();
    }

    /// Whether this thread is inside a call of the slot right now (a handler of it runs here).
    bool CallingOnThisThread() const {
        std::lock_guard lock(_mutex);
        const auto self = std::this_thread::get_id();
        return std::any_of(_running.begin(), _running.end(), [&](const Running& r) { return r.thread == self; });
    }

    /// One callable over the handlers held now (empty when there are none), e.g. to add to it and
    /// assign it back.
    Handler Get() const {
        std::shared_ptr<const List> list;
        {
            std::lock_guard lock(_mutex);
            list = _handlers;
        }
        if (list->empty()) return {};
        return [list](Args... args) { CallAll(*list, args...); };
    }

    /// Calls every handler in order; nothing when the slot is empty. Returns whether any was called.
    bool operator()(Args... args) const {
        std::shared_ptr<const List> list;
        std::uint64_t epoch;
        {
            std::lock_guard lock(_mutex);
            if (_handlers->empty()) return false;
            list = _handlers;
            epoch = _epoch;
            _running.push_back({std::this_thread::get_id(), epoch});
        }
        struct Done {
            const CallbackSlot* self;
            std::uint64_t epoch;
            ~Done() { self->Finish(epoch); }
        } done{this, epoch};
        CallAll(*list, args...);
        return true;
    }

private:
    struct Entry {
        std::uint64_t id;
        Handler handler;
    };
    using List = std::vector<Entry>;

    // Every handler of `list`, in order; the first exception thrown is rethrown after the last.
    static void CallAll(const List& list, Args... args) {
        std::exception_ptr first;
        for (const auto& e : list) {
            try {
                e.handler(args...);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
    }
    struct Running {
        std::thread::id thread;
        std::uint64_t epoch;
    };

    void Replace(std::shared_ptr<const List> next) {
        std::unique_lock lock(_mutex);
        ReplaceLocked(lock, std::move(next));
    }
    // Installs `next`, then waits (the lock released meanwhile) until no other thread runs a handler
    // of the lists it replaced.
    void ReplaceLocked(std::unique_lock<std::mutex>& lock, std::shared_ptr<const List> next) {
        _handlers = std::move(next);
        const std::uint64_t replaced = _epoch++;
        const auto self = std::this_thread::get_id();
        _idle.wait(lock, [&] {
            return std::none_of(_running.begin(), _running.end(), [&](const Running& r) {
                return r.epoch <= replaced && r.thread != self;
            });
        });
    }

    // Woken under the lock: a replacer that sees no call running may destroy the slot at once, so
    // nothing of it is touched once the lock is released.
    void Finish(std::uint64_t epoch) const {
        std::lock_guard lock(_mutex);
        const auto self = std::this_thread::get_id();
        auto it = std::find_if(_running.begin(), _running.end(),
                               [&](const Running& r) { return r.thread == self && r.epoch == epoch; });
        if (it != _running.end()) _running.erase(it);
        _idle.notify_all();
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _idle;
    std::shared_ptr<const List> _handlers = std::make_shared<List>();
    std::uint64_t _epoch = 0;               // bumped by every replacement
    std::uint64_t _lastId = 0;              // of the newest handler
    mutable std::vector<Running> _running;  // calls in progress, with the epoch they started in
};

}  // namespace Quorvel::OrvantaBot::SDK::Core
