#pragma once
// CallbackGate: the application's callback as a client hands it to the adapter. The adapter and
// the link receive a forwarder; the callback itself stays in the gate, so that the client can
// promise what the layers below do not: once the unregistration (Close) has returned, the callback
// is not called again, also not by a delivery that had already begun on a link thread.
//
//   auto forward = _gate.Open(callback);       // hand `forward` to the adapter
//   adapter->AdapterRegisterX(forward);
//   ...
//   _gate.Close();                             // returns once no other thread runs `callback`
//   adapter->AdapterUnregisterX();
//
// The forwarder is where the SDK calls the application: whatever the callback throws (a
// std::exception or anything else) is logged with the gate's name ("<name> listener error : ...")
// and goes no further, so the link thread that delivered it goes on and later deliveries arrive.
//
// Mode::Replace: a new Open closes the callbacks opened before (the adapter keeps only the newest).
// Mode::Add: earlier ones stay open (the adapter calls every callback registered) until Close.
// Close and a replacing Open wait for calls running on other threads, not for a call on the
// closing thread itself (a callback may unregister itself); do not close while holding a lock that
// the callback takes.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "orvanta/core/app_call.h"
#include "orvanta/core/callback_slot.h"

namespace Quorvel::OrvantaBot::SDK::API {

template <class... Args>
class CallbackGate {
public:
    using Callback = std::function<void(Args...)>;
    enum class Mode { Replace, Add };

    static constexpr const char* TAG = "CallbackGate";

    /// `name`: the callback's name in the log entry of a callback that throws.
    explicit CallbackGate(const char* name, Mode mode = Mode::Replace) : _name(name), _mode(mode) {}
    CallbackGate(const CallbackGate&) = delete;
    CallbackGate& operator=(const CallbackGate&) = delete;

    /// Lets `callback` through; returns the forwarder to hand below (empty for an empty callback).
    Callback Open(Callback callback) {
        if (!callback) return {};
        auto slot = std::make_shared<Slot>();
        slot->Set(std::move(callback));
        std::vector<std::shared_ptr<Slot>> closing;
        {
            std::lock_guard lock(_mutex);
            if (_mode == Mode::Replace) closing.swap(_open);
            _open.push_back(slot);
        }
        for (auto& old : closing) old->Clear();
        return [slot, name = _name](Args... args) { Core::CallApplication(TAG, name, [&] { (*slot)(args...); }); };
    }

    /// Closes every open callback; returns once none runs on another thread.
    void Close() {
        std::vector<std::shared_ptr<Slot>> closing;
        {
            std::lock_guard lock(_mutex);
            closing.swap(_open);
        }
        for (auto& old : closing) old->Clear();
    }

private:
    using Slot = Core::CallbackSlot<Args...>;
    const char* const _name;
    const Mode _mode;
    std::mutex _mutex;  // guards _open
    std::vector<std::shared_ptr<Slot>> _open;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
