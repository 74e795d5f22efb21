// Which adapters a start builds for the robot type it detected: kept in this one place.
#include <memory>

#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/core/error.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Core::Common::RobotType;

RobotAdapters BuildRobotAdapters(RobotType type, std::shared_ptr<ProtocolManager> protocolManager) {
    RobotAdapters adapters;
    auto perception = std::make_shared<Protocal::Adapter::TKRobotPerceptionAdapter>(protocolManager);
    perception->RobotType(type);
    adapters.perception = std::move(perception);
    throw Core::SdkException(Core::Error::NotImplemented("No motion adapter for this robot type in this build"));
    return adapters;
}

}  // namespace Quorvel::OrvantaBot::SDK::API
