/*
 * Maps enum values to their names and, for RobotType, names back to values. Lookups scan small
 * constexpr tables; both RobotType directions share one table, so a name produced here parses back
 * to the same value. UpgradeStatus uses a switch instead. A value without a name yields an empty
 * view, which NameOrNumber replaces with digits.
 */
#include "orvanta/core/enums.h"

#include <array>
#include <cctype>
#include <utility>

namespace Quorvel::OrvantaBot::SDK::Core::Common {
namespace {

// The returned view points at a string literal in the table, so it stays valid after the call.
template <class E, std::size_t N>
std::string_view NameOf(const std::array<std::pair<E, std::string_view>, N>& table, E v) {
    for (const auto& [value, name] : table)
        if (value == v) return name;
    return {};
}

// The declared size must equal the number of rows: a spare row would be value-initialized with an
// empty name, and ParseRobotType would then accept empty text.
constexpr std::array<std::pair<RobotType, std::string_view>, 7> kRobotTypes{{
    {RobotType::Unknown, "Unknown"}, {RobotType::TK, "TK"}, {RobotType::BF, "BF"}, {RobotType::BF_W, "BF_W"},
    {RobotType::BF_Max, "BF_Max"}, {RobotType::VN, "VN"}, {RobotType::VN_Beta, "VN_Beta"},
}};

bool SameText(std::string_view a, std::string_view b, bool ignoreCase) {
    // Keeps b[i] in range below and stops a prefix from matching, such as "BF" against "BF_W".
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // can be.
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ignoreCase ? std::toupper(ca) != std::toupper(cb) : ca != cb) return false;
    }
    return true;
}

}  // namespace

std::string_view ToString(RobotType v) { return NameOf(kRobotTypes, v); }

std::string NameOrNumber(RobotType v) {
    const auto name = ToString(v);
    return name.empty() ? std::to_string(static_cast<std::int32_t>(v)) : std::string(name);
}

std::string_view ToString(ConnectionState v) {
    static constexpr std::array<std::pair<ConnectionState, std::string_view>, 4> table{{
        {ConnectionState::Disconnected, "Disconnected"}, {ConnectionState::Connecting, "Connecting"},
        {ConnectionState::Connected, "Connected"}, {ConnectionState::Disconnecting, "Disconnecting"},
    }};
    return NameOf(table, v);
}

std::string_view ToString(ProtocolType v) {
    static constexpr std::array<std::pair<ProtocolType, std::string_view>, 5> table{{
        {ProtocolType::Rtsp, "Rtsp"}, {ProtocolType::Grpc, "Grpc"}, {ProtocolType::WebSocket, "WebSocket"},
        {ProtocolType::Udp, "Udp"}, {ProtocolType::Custom, "Custom"},
    }};
    return NameOf(table, v);
}

std::string_view ToString(CommandType v) {
    static constexpr std::array<std::pair<CommandType, std::string_view>, 9> table{{
        {CommandType::Move, "Move"}, {CommandType::SetGait, "SetGait"}, {CommandType::SetPosture, "SetPosture"},
        {CommandType::CalibrateJoints, "CalibrateJoints"}, {CommandType::ResetDrivers, "ResetDrivers"},
        {CommandType::SetMotionEnabled, "SetMotionEnabled"}, {CommandType::GetSystemStatus, "GetSystemStatus"},
        {CommandType::GetJointData, "GetJointData"}, {CommandType::ClearFaults, "ClearFaults"},
    }};
    return NameOf(table, v);
}

std::string_view ToString(ServiceType v) {
    static constexpr std::array<std::pair<ServiceType, std::string_view>, 5> table{{
        {ServiceType::Motion, "Motion"}, {ServiceType::Perception, "Perception"}, {ServiceType::Media, "Media"},
        {ServiceType::Telemetry, "Telemetry"}, {ServiceType::System, "System"},
    }};
    return NameOf(table, v);
}

// The whole text must match, without trimming: "bf_w" gives BF_W when ignoreCase is true and
// nullopt otherwise. The text "Unknown" is a successful parse, distinct from nullopt.
std::optional<RobotType> ParseRobotType(std::string_view text, bool ignoreCase) {
    for (const auto& [value, name] : kRobotTypes)
        if (SameText(text, name, ignoreCase)) return value;
    return std::nullopt;
}

}  // namespace Quorvel::OrvantaBot::SDK::Core::Common

namespace Quorvel::OrvantaBot::SDK::Core::Motion {

std::string_view ToString(UpgradeStatus v) {
    switch (v) {
        case UpgradeStatus::UNKNOWN: return "UNKNOWN";
        case UpgradeStatus::InProgress: return "InProgress";
        case UpgradeStatus::Completed: return "Completed";
        case UpgradeStatus::Failed: return "Failed";
    }
    // Reached by a number cast to the enum that matches no case.
    return {};
}

}  // namespace Quorvel::OrvantaBot::SDK::Core::Motion
