#pragma once
// RobotSensorClient: holds one application listener of environment-sensor samples and relays to it
// the samples of the perception link's environment-sensor topic.
//
//   auto sensors = RobotSDKManager::Instance()->CreateRobotSensorClient();
//   sensors->RegisterEnvironmentSensorListener(listener);   // subscribes the topic
//   sensors->UnregisterEnvironmentSensorListener();          // after it returns, no more samples
//
// Threads: the relay runs on the perception link's receive thread and calls the listener there, with
// no lock held; registration and unregistration may come from any thread. The listener is held in a
// slot that the relay leases for each call: replacing or dropping it waits until a call running on
// another thread has returned (not one on the calling thread: a listener may unregister itself),
// so after the unregistration (or ReleaseSensorClient) has returned the dropped listener is not
// called again. Do not unregister while holding a lock that the listener takes. Writes no log lines.

#include <memory>
#include <stdexcept>
#include <string>

#include "orvanta/adapters/listener_slot.h"
#include "orvanta/adapters/listeners.h"
#include "orvanta/api/perception_client.h"

namespace Quorvel::OrvantaBot::SDK::API {

/// A required argument was absent. what() is the message; ParamName() names the parameter.
class ArgumentNullError : public std::invalid_argument {
public:
    ArgumentNullError(std::string paramName, const std::string& message)
        : std::invalid_argument(message), _paramName(std::move(paramName)) {}
    const std::string& ParamName() const noexcept { return _paramName; }

private:
    std::string _paramName;
};

class RobotSensorClient : public PerceptionClientSingleton<RobotSensorClient> {
public:
    /// Stores `listener` in place of any earlier one and, with an adapter, subscribes the topic (every
    /// call subscribes again). A null listener throws ArgumentNullError ("listener", "Environment
    /// sensor listener cannot be null") and changes nothing.
    void RegisterEnvironmentSensorListener(std::shared_ptr<IEnvironmentSensorListener> listener);
    /// Unsubscribes (with an adapter), then drops the listener.
    void UnregisterEnvironmentSensorListener();
    /// The relay: hands a copy of the sample to the stored listener, if any. May be called directly.
    void OnEnvironmentSensorDataReceived(const Protocal::Engine::EnvironmentSensorData& data);
    /// Exactly UnregisterEnvironmentSensorListener; the client stays.
    void ReleaseSensorClient();

    /// Lets go of the application's listener (the release of the SDK calls it); returns once it
    /// runs on no other thread. The subscription below is not touched.
    void DropApplicationCallbacks();

private:
    friend class ClientSingleton<RobotSensorClient, Protocal::Adapter::IRobotPerceptionAdapter>;
    explicit RobotSensorClient(PerceptionAdapterPtr robotAdapter);

    ListenerSlot<IEnvironmentSensorListener> _sensorListener;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
