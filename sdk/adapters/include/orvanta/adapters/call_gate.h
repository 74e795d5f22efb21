#pragma once
// CallGate: the door between an owner's release and the callbacks that other threads run for it.
// Every call of a callback enters the gate first; the release closes it. Once Close has returned,
// no call is inside (on another thread) and none enters again.
//
//   auto gate = std::make_shared<CallGate>();
//   engine->OnSomething = Guarded(gate, appCallback);   // or: if (auto pass = gate->Enter()) call();
//   ...
//   gate->Close();        // in the release: returns once no other thread runs appCallback
//
// A call on the closing thread itself (a callback that releases its owner from inside) is not
// waited for, so such a release does not deadlock; the call finishes after Close has returned.
// Do not close while holding a lock that a callback behind the gate takes.
//
// Cost: one short mutex hold on entry and one on leave.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class CallGate {
public:
    /// A call inside the gate, from Enter to its destruction; empty (false) when the gate was closed.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : _gate(std::exchange(other._gate, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (_gate) _gate->Leave();
        }
        explicit operator bool() const { return _gate != nullptr; }

    private:
        friend class CallGate;
        explicit Pass(const CallGate* gate) : _gate(gate) {}
        const CallGate* _gate = nullptr;
    };

    CallGate() = default;
    CallGate(const CallGate&) = delete;
    CallGate& operator=(const CallGate&) = delete;

    /// Lets one call in; an empty pass once the gate is closed. The gate must outlive the pass.
    Pass Enter() const {
        std::lock_guard lock(_mutex);
        if (_closed) return Pass();
        _inside.push_back(std::this_thread::get_id());
        return Pass(this);
    }

    /// Closes the gate (idempotent) and returns once no call is inside on another thread.
    void Close() {
        std::unique_lock lock(_mutex);
        _closed = true;
        const auto self = std::this_thread::get_id();
        _idle.wait(lock, [&] {
            return std::all_of(_inside.begin(), _inside.end(), [&](std::thread::id t) { return t == self; });
        });
    }

    bool IsOpen() const {
        std::lock_guard lock(_mutex);
        return !_closed;
    }

private:
    void Leave() const {
        std::lock_guard lock(_mutex);
        const auto it = std::find(_inside.begin(), _inside.end(), std::this_thread::get_id());
        if (it != _inside.end()) _inside.erase(it);
        // Only a closer waits; under the lock, since the closer may free the gate as soon as it wakes.
        if (_closed) _idle.notify_all();
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _idle;
    bool _closed = false;
    mutable std::vector<std::thread::id> _inside;  // one entry per call inside, by its thread
};

/// `callback` behind `gate`: the forwarder calls it only while the gate is open. An empty callback
/// stays empty (the layers below treat "no callback" on their own).
template <class... Args>
std::function<void(Args...)> Guarded(std::shared_ptr<const CallGate> gate, std::function<void(Args...)> callback) {
    if (!callback) return {};
    return [gate = std::move(gate), callback = std::move(callback)](Args... args) {
        if (auto pass = gate->Enter()) callback(std::forward<Args>(args)...);
    };
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
