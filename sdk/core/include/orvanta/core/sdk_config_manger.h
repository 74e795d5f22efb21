#pragma once
// The SDK's constants (the class name is spelled so on purpose: applications know it by it).

#include <cstdint>

namespace Quorvel::OrvantaBot::SDK::Protocal {

class SDKConfigManger {
public:
    SDKConfigManger() = delete;

    /// The SDK's version, sent as the handshake's client_version by the motion adapters.
    static constexpr const char* SDK_VERSION = "2.2.4";
    /// The name by which the SDK introduces itself in the motion adapters' handshake.
    static constexpr const char* SDK_CLIENT_NAME = "OrvantaBotSDK";

    /// Perception link: ping period [ms].
    static constexpr std::int32_t SYSB_PingIntervalMs = 30000;
    /// Perception link: ping periods without an answer before the link counts as lost.
    static constexpr std::int32_t SYSB_PingTimeoutIntervals = 3;
    /// Not used by any code.
    static constexpr float SYSB_ClientHeartbeatIntervalSec = 3.0f;
    /// Not used by any code.
    static constexpr float SYSB_ClientHeartbeatTimeoutSec = 10.0f;
    /// Perception link: seconds between reconnect attempts.
    static constexpr float SYSB_ReconnectIntervalSec = 5.0f;
    /// Perception link: reconnect attempts; the largest 32-bit value, so in effect no limit.
    static constexpr std::int32_t SYSB_MaxReconnectAttempts = 2147483647;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
