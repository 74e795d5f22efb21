#pragma once
// Host detection shared by both links: the robot's motion or perception host derived from the
// device's own IPv4 address on the robot network (same first three octets, a fixed last one:
// 103 for the motion computer, 105 for the perception computer, whatever the network mask).
//
// Runs on the caller's thread. Console entries go through SDKLogger under the tag
// "SDKConnectionManager".

#include <string>

#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {

struct RobotHosts {
    static constexpr int MOTION_HOST_TYPE = 0;
    static constexpr int PERCEPTION_HOST_TYPE = 1;
    static constexpr int DEFAULT_MOTION_IP_LAST = 103;
    static constexpr int DEFAULT_PERCEPTION_IP_LAST = 105;
};

/// The host for `hostType` from the first IPv4 address of the first interface whose name contains
/// "wlan" or "eth": empty text when there is none or the platform is not Android; an Error when the
/// platform cannot list its interfaces. Any other host type keeps the address unchanged.
Core::Outcome<std::string> DetectRobotHost(int hostType);

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
