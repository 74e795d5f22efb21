// Which adapters a start builds for the robot type it detected: kept in this one place.
#include <memory>

#include "orvanta/adapters/hexapod_adapter.h"
#include "orvanta/adapters/quadruped_adapter.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/api/robot_sdk_manager.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Core::Common::RobotType;

RobotAdapters BuildRobotAdapters(RobotType type, std::shared_ptr<ProtocolManager> protocolManager) {
    RobotAdapters adapters;
    switch (type) {
        case RobotType::BF:
        case RobotType::BF_W:
        case RobotType::BF_Max:
        case RobotType::VN:
        case RobotType::VN_Beta:
            adapters.motion = std::make_shared<Protocal::Adapter::QuadrupedAdapter>(protocolManager);
            break;
        default:  // the six-legged model, and any type without a family of its own
            adapters.motion = std::make_shared<Protocal::Adapter::HexapodAdapter>(protocolManager);
            break;
    }
    auto perception = std::make_shared<Protocal::Adapter::TKRobotPerceptionAdapter>(std::move(protocolManager));
    perception->RobotType(type);
    adapters.perception = std::move(perception);
    return adapters;
}

}  // namespace Quorvel::OrvantaBot::SDK::API
