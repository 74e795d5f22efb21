// RobotPerceptionClient: the device serial number.

#include "orvanta/api/robot_perception_client.h"

namespace Quorvel::OrvantaBot::SDK::API {

RobotPerceptionClient::RobotPerceptionClient(PerceptionAdapterPtr robotAdapter)
    : PerceptionClientSingleton(std::move(robotAdapter)) {}

std::optional<std::string> RobotPerceptionClient::GetDeviceSN() {
    auto adapter = Adapter();
    if (!adapter) return std::nullopt;
    return adapter->AdapterGetDeviceSN();
}

}  // namespace Quorvel::OrvantaBot::SDK::API
