#pragma once
// The system records: the perception computer's capabilities and module support, the robot's
// information, and the environment sensor topic.

#include <cstdint>
#include <string>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct ModuleSupport {
    bool supported = false;
    std::string status;
    std::string version;
    std::string description;
    bool operator==(const ModuleSupport&) const = default;
    ORVANTA_JSON_RECORD(ModuleSupport, supported, status, version, description)
};

/// What the perception computer can do; all modules unsupported until a reply fills it.
struct SystemCapabilities {
    ModuleSupport ptz;
    ModuleSupport navigation;
    ModuleSupport mapping;
    ModuleSupport localization;
    ModuleSupport voice;
    ModuleSupport vision;
    bool operator==(const SystemCapabilities&) const = default;
    ORVANTA_JSON_RECORD(SystemCapabilities, ptz, navigation, mapping, localization, voice, vision)
};

/// Read from the top level of a capabilities reply.
struct SystemCapabilitiesResponse {
    bool success = false;
    std::string message;
    SystemCapabilities capabilities;
    ORVANTA_JSON_RECORD(SystemCapabilitiesResponse, success, message, capabilities)
};

struct ModuleSupportCheckArgs {
    std::string module_name;
    ORVANTA_JSON_RECORD(ModuleSupportCheckArgs, module_name)
};

/// Read from the top level of a module-support reply.
struct ModuleSupportResponse {
    bool success = false;
    std::string module_name;
    ModuleSupport support_info;
    ORVANTA_JSON_RECORD(ModuleSupportResponse, success, module_name, support_info)
};

struct GetRobotInfoResult {
    bool result = false;
    Text rms_server_version;
    Text current_project;
    Text server_ip;
    ORVANTA_JSON_RECORD(GetRobotInfoResult, result, rms_server_version, current_project, server_ip)
};
using GetRobotInfoResponse = ServiceReply<GetRobotInfoResult>;

/// Kind of an environment sensor reading (no value 0).
enum class EnvironmentSensorType : std::uint32_t {
    Temperature = 1,
    Humidity = 2,
    WindSpeed = 3,
    Rainfall = 4,
    WindDirection = 5,
    AirPressure = 6,
    Oxygen = 7,
    SF6 = 8,
    SoundDetection = 9,
    SmokeDetection = 10,
    Nitrogen = 11,
    HydrogenSulfide = 12,
    CarbonMonoxide = 13,
    Methane = 14,
    Propane = 15,
    VOC = 16,
};

/// The member name ("Temperature"), or the number for a value without a member.
std::string ToString(EnvironmentSensorType type);

/// Payload of the environment sensor topic.
struct EnvironmentSensorData {
    EnvironmentSensorType type{};
    std::string value;
    std::string unit;
    ServiceTimestamp timestamp;
    ORVANTA_JSON_RECORD(EnvironmentSensorData, type, value, unit, timestamp)
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
