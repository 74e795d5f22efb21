#pragma once
// Enumerations shared by both links and the adapters. The numbers are part of the contract, gaps
// included.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::Core::Common {

/// The robot model as the robot reports it; the names are also the texts of the report.
enum class RobotType : std::int32_t { Unknown = 0, TK = 1, BF = 2, BF_W = 3, BF_Max = 4, VN = 5, VN_Beta = 6 };

enum class ConnectionState : std::int32_t { Disconnected = 0, Connecting = 10, Connected = 11, Disconnecting = 12 };

enum class ProtocolType : std::int32_t { Rtsp = 0, Grpc = 1, WebSocket = 2, Udp = 3, Custom = 255 };

enum class CommandType : std::int32_t {
    Move = 0,
    SetGait = 1,
    SetPosture = 2,
    CalibrateJoints = 100,
    ResetDrivers = 101,
    SetMotionEnabled = 200,
    GetSystemStatus = 201,
    GetJointData = 202,
    ClearFaults = 210,
};

/// Which computer or service an operation addresses.
enum class ServiceType : std::int32_t { Motion = 0, Perception = 1, Media = 2, Telemetry = 3, System = 10 };

/// The member name of a value ("BF_Max"), or empty for a value without a member.
std::string_view ToString(RobotType v);
std::string_view ToString(ConnectionState v);
std::string_view ToString(ProtocolType v);
std::string_view ToString(CommandType v);
std::string_view ToString(ServiceType v);

/// A robot type as log texts show it: the member name ("BF_Max"), or the number ("9") for a value
/// that the robot reports without a member.
std::string NameOrNumber(RobotType v);

/// Parses a RobotType member name, without regard to case when `ignoreCase`; nothing when no
/// member has that name. Numbers are not accepted.
std::optional<RobotType> ParseRobotType(std::string_view text, bool ignoreCase = true);

}  // namespace Quorvel::OrvantaBot::SDK::Core::Common

namespace Quorvel::OrvantaBot::SDK::Core::Motion {

/// What an update-package upload reports to its listener.
enum class UpgradeStatus : std::int32_t { UNKNOWN = 0, InProgress = 1, Completed = 2, Failed = 3 };

std::string_view ToString(UpgradeStatus v);

}  // namespace Quorvel::OrvantaBot::SDK::Core::Motion

namespace Quorvel::OrvantaBot::SDK::Protocal::Interface {

/// A seam for commands that carry their own encoding; nothing implements or calls it.
class IAdaptedCommand {
public:
    virtual ~IAdaptedCommand() = default;
    virtual Core::Common::ServiceType ServiceType() const = 0;
    virtual Core::Common::CommandType CommandType() const = 0;
    virtual std::vector<std::uint8_t> Serialize() const = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Interface
