#pragma once
// The listeners a start hands to the two links in place of the application's: they pass every
// report on to the application's listener until the release detaches it, and they give the start
// what it waits for (the motion link's first connected report; whether the perception connect
// failed while it was being started).

#include <atomic>
#include <memory>
#include <thread>

#include "orvanta/adapters/listener_slot.h"
#include "orvanta/api/listeners.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_listeners.h"

namespace Quorvel::OrvantaBot::SDK::API {

/// The facade's motion-link listener: completes the start's connected signal with the first
/// connected (true) or failed (false) report and forwards every report to the application.
class InternalConnectionStateListener : public Core::Motion::IMotionConnectStateListener {
public:
    static constexpr const char* TAG = "InternalConnectionStateListener";

    InternalConnectionStateListener(Core::Promise<bool> connectionTcs, std::shared_ptr<IConnectionStateListener> userListener);

    void onConnected() override;
    void onFailed() override;
    void onDisConnect() override;

    /// Forgets the application's listener; returns once no call of it runs on another thread.
    void Detach();

private:
    Core::Promise<bool> _connectionTcs;
    ListenerSlot<IConnectionStateListener> _userListener;
};

/// The perception link's listener of one start: forwards to the application's listener, and
/// notes a failure reported on the thread that starts the connect.
class PerceptionRelay : public IPerceptionConnectionStateListener {
public:
    static constexpr const char* TAG = "PerceptionRelay";

    explicit PerceptionRelay(std::shared_ptr<IPerceptionConnectionStateListener> userListener);

    void onPerceptionConnected() override;
    void onPerceptionFailed() override;
    void onPerceptionDisConnect() override;

    /// Around the call that starts the connect: EndConnect is false when the start failed.
    void BeginConnect();
    bool EndConnect();
    void Detach();

private:
    ListenerSlot<IPerceptionConnectionStateListener> _userListener;
    std::atomic<std::thread::id> _connecting{};
    std::atomic<bool> _failedWhileConnecting{false};
};

}  // namespace Quorvel::OrvantaBot::SDK::API
