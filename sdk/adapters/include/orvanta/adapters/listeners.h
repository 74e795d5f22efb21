#pragma once
// The listeners the application implements, and the Wi-Fi scan's callback. The SDK's facade
// re-exports them; the adapters raise them.
//
// Who calls what, and on which thread:
//   IConnectionStateListener          the facade's connection listener, passing on the motion link's
//                                     reports: on the motion link's supervision threads.
//   IPerceptionConnectionStateListener the perception adapter: on the perception link's threads, or
//                                     on the thread that releases the SDK (its disconnect).
//   IMotionStateListener              SportStateMachine: on the motion adapter's status-poll thread,
//                                     the state every cycle, the errors as they change.
//   IBasicSystemStateListener         BasicSystemStateMachine: on the status-poll thread, when the
//                                     battery pair changed (and once after each registration).
//   IEnableStateListener              SportStateMachine, after RegisterEnableState: on the poll thread.
//   IEnvironmentSensorListener        the sensor client: on the perception link's receive thread.
//   WifiScanCallback                  the network client, exactly once per scan.
// Calls of different listeners can run at the same moment on different threads; a listener object
// must tolerate concurrent calls of its different operations. No SDK lock is held while a listener
// runs, and a listener that blocks holds up its thread (for the poll: the next cycle). After the
// unsubscribe (or the release) that removed a listener has returned, it is not called again;
// therefore do not unsubscribe from a thread that the listener itself waits for. An exception thrown
// by a listener is logged by its caller and goes no further.
// Listeners are handed over as std::shared_ptr; the SDK keeps its reference until the listener is
// unsubscribed or the SDK released.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orvanta/adapters/motion_state.h"
#include "orvanta/adapters/perception_connection_listener.h"
#include "orvanta/perception_link/perception_records.h"

namespace Quorvel::OrvantaBot::SDK::API {

class IConnectionStateListener {
public:
    virtual ~IConnectionStateListener() = default;
    /// The motion link is alive: when it first comes up and after every recovery.
    virtual void onConnected() = 0;
    /// Never called by the motion link of this SDK; do not wait for it.
    virtual void onFailed() = 0;
    /// The motion link was lost.
    virtual void onDisConnect() = 0;
};

class IMotionStateListener {
public:
    virtual ~IMotionStateListener() = default;
    /// Every poll cycle, changed or not; always the same snapshot object for one registration.
    virtual void onMotionStateCallback(std::shared_ptr<const MotionState> motionState) = 0;
    /// The robot's error text: (-1, text) when a new text appears, (0, "") for every cycle in which
    /// the robot reports none.
    virtual void onMotionErrorCallback(std::int32_t errorCode, const std::string& errorMessage) = 0;
    /// The robot's extended error when it changes: code "0x%08X", sub-code "0x%04X", joint index.
    virtual void onMotionErrorCallback(const std::string& errorCode, const std::string& subErrorCode,
                                       std::int32_t jointIndex) = 0;
};

class IBasicSystemStateListener {
public:
    virtual ~IBasicSystemStateListener() = default;
    /// Charging flag and battery level [%].
    virtual void OnBatteryInfoCallback(bool isCharging, std::int32_t batteryLevel) = 0;
};

class IEnableStateListener {
public:
    virtual ~IEnableStateListener() = default;
    virtual void OnRobotEnabled() = 0;
    virtual void OnRobotDisable() = 0;
    virtual void OnEnableError(const std::string& errorCode) = 0;
};

class IEnvironmentSensorListener {
public:
    virtual ~IEnvironmentSensorListener() = default;
    /// One sensor sample, unchanged.
    virtual void OnEnvironmentSensorData(const Protocal::Engine::EnvironmentSensorData& data) = 0;
};

/// The outcome of a Wi-Fi scan: called exactly once.
using WifiScanCallback = std::function<void(bool success, const std::string& message)>;

}  // namespace Quorvel::OrvantaBot::SDK::API
