#pragma once
// The motion adapters' conversion tables between the SDK's motion vocabulary (motion_types.h,
// core/enums.h) and the middleware schema's, one function per table and robot family. A value
// without a row gives what each function states (usually the schema default or no value); nothing
// here logs or throws except MoveTwist.

#include <optional>
#include <string>
#include <vector>

#include "orvanta/adapters/motion_types.h"
#include "orvanta/core/enums.h"
#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter::Conversions {

namespace mcs = ::robot::middleware::mcs;
using Core::Common::RobotControlType;
using Core::Common::RobotPostureType;
using Core::Common::RobotSceneType;

/// Four-legged scenes; Lie_Down, Stairs, Stone, Demo and values without a member give null_scene.
mcs::SceneType QuadrupedScene(RobotSceneType scene);
/// Six-legged scenes (Lie_Down to Slope); every other value gives null_scene.
mcs::SceneType HexapodScene(RobotSceneType scene);

/// Joy 1 -> joy_control 2, Nav 2 -> nav_control 1, Follow 3 -> uwb_control 3, ASSIST 4 ->
/// assist_control 4; no value for any other mode.
std::optional<mcs::NavOrJoy> CommandSource(RobotControlType mode);
/// The charging command's source: as CommandSource, every mode without a row joy_control.
mcs::NavOrJoy ChargingSource(RobotControlType mode);
/// The robot's reported source as a mode: nav 1 -> Nav, uwb 3 -> Follow, assist 4 -> ASSIST; every
/// other value (nall_control, joy_control, values without a member) Joy_Mode.
RobotControlType ReportedControlMode(mcs::NavOrJoy reported);

/// Four-legged postures: Lie_Down -> lie_down_posture, Stand_Up -> stand_up, Crawl -> crawl; no
/// value (refused) otherwise.
std::optional<mcs::PostureType> QuadrupedPosture(RobotPostureType posture);

/// The demo mode of a routine: the routine's own number for the accepted ones (four-legged: 2 to 4
/// and 101 to 103; six-legged: 2 to 4), else 0.
std::int32_t QuadrupedRoutine(Core::BionicActionType routine);
std::int32_t HexapodRoutine(Core::BionicActionType routine);

/// The light style sent: four-legged 1 to 21 unchanged, else 0; six-legged OFF 2, RUN 4 to SCARE 8
/// unchanged, ON 3 and every other value 0.
std::int32_t QuadrupedLightStyle(Core::LightEmojiStyles style);
std::int32_t HexapodLightStyle(Core::LightEmojiStyles style);

/// A move's three values (forward, left, turn left) as a twist of its own. Throws SdkException
/// (InvalidArgument) for fewer than three values.
mcs::rcTwist MoveTwist(const std::vector<float>& moveData);

/// The perception computer's namespace for a robot name: `fallback` for an empty name; a name
/// starting with "TK " has every space replaced by "20_", any other every space by "_". No value
/// when the result would not be a plain path segment (anything but letters, digits and "_").
std::optional<std::string> RobotNamespace(const std::string& robotName, const std::string& fallback);

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter::Conversions
