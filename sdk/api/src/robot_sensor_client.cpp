// RobotSensorClient: the environment-sensor listener and its relay.

#include "orvanta/api/robot_sensor_client.h"

#include "orvanta/core/app_call.h"

namespace Quorvel::OrvantaBot::SDK::API {

RobotSensorClient::RobotSensorClient(PerceptionAdapterPtr robotAdapter)
    : PerceptionClientSingleton(std::move(robotAdapter)) {}

void RobotSensorClient::RegisterEnvironmentSensorListener(std::shared_ptr<IEnvironmentSensorListener> listener) {
    if (!listener) throw ArgumentNullError("listener", "Environment sensor listener cannot be null");
    _sensorListener.Exchange(std::move(listener));
    if (auto adapter = Adapter()) {
        // The relay holds the client weakly: nothing below keeps it alive.
        std::weak_ptr<RobotSensorClient> weak = weak_from_this();
        adapter->AdapterSubscribeEnvironmentSensor([weak](const Protocal::Engine::EnvironmentSensorData& data) {
            if (auto self = weak.lock()) self->OnEnvironmentSensorDataReceived(data);
        });
    }
}

void RobotSensorClient::UnregisterEnvironmentSensorListener() {
    if (auto adapter = Adapter()) adapter->AdapterUnsubscribeEnvironmentSensor();
    _sensorListener.Exchange(nullptr);  // returns once no other thread still calls the old listener
}

void RobotSensorClient::OnEnvironmentSensorDataReceived(const Protocal::Engine::EnvironmentSensorData& data) {
    if (auto lease = _sensorListener.Lease()) {
        const Protocal::Engine::EnvironmentSensorData copy = data;
        Core::CallApplication("RobotSensorClient", "OnEnvironmentSensorData", [&] { lease->OnEnvironmentSensorData(copy); });
    }
}

void RobotSensorClient::DropApplicationCallbacks() { _sensorListener.Exchange(nullptr); }

void RobotSensorClient::ReleaseSensorClient() { UnregisterEnvironmentSensorListener(); }

}  // namespace Quorvel::OrvantaBot::SDK::API
