#pragma once
// The choices the menu and the connect screen carry into the robot screen. They live for the whole
// process and survive scene loads. UI thread only.

#include <string>

#include "orvanta/core/enums.h"

namespace Quorvel::OrvantaBot::Sample {

struct SampleLaunchParams {
    SampleLaunchParams() = delete;
    /// The robot family last chosen with a robot type; Unknown until then.
    static inline SDK::Core::Common::RobotType RobotCategory = SDK::Core::Common::RobotType::Unknown;
    /// The robot network's first three octets ("a.b.c"), as stored by the connect button; empty until then.
    static inline std::string RobotIpSegment;
};

}  // namespace Quorvel::OrvantaBot::Sample
