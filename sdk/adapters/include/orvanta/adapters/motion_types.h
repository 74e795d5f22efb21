#pragma once
// The SDK's own motion vocabulary. These numbers are not the middleware schema's: every crossing
// goes through a table (an adapter's, for requests; SportStateMachine's, for reported status).
// All are 32-bit enumerations; a value without a member can be passed and stored, and each
// consumer says what it does with one. CommandType, ServiceType (core/enums.h) complete the set.

#include <cstdint>
#include <string>

#include "orvanta/core/enums.h"

namespace Quorvel::OrvantaBot::SDK::Core {

/// A routine played by AdapterPlaybackRoutine; the number is sent unchanged as the demo mode.
enum class BionicActionType : std::int32_t {
    SHAKE_HAND = 2, FISHTAILING = 3, SAY_HELLO = 4, JUMP = 101, FRONT_JUMP = 102, BACK_FLIP = 103,
};

/// Progress of a joint calibration; the schema's CalibrateJointState numbers.
enum class JointCalibrationState : std::int32_t {
    Null_State = 0, Calibration_In_Progress = 1, Calibration_Success = 2, Calibration_Failed = 3,
};

/// Light or face pattern (SetLightStyleRequest.style).
enum class LightEmojiStyles : std::int32_t {
    LED_NULL = 0, EMOJI_CLOSE = 1, EMOJI_OFF = 2, EMOJI_ON = 3, EMOJI_RUN = 4, EMOJI_SMILE = 5, EMOJI_CRY = 6,
    EMOJI_FOLLOW = 7, EMOJI_SCARE = 8, EMOJI_LOW_BATTERY = 9, EMOJI_CHARGING = 10, EMOJI_LOWCHARGING = 11,
    EMOJI_CHARGE_DONE = 12, EMOJI_ANGRY = 13, EMOJI_WINK = 14, EMOJI_TOO_CLOSE = 15, EMOJI_TURNING_LEFT = 16,
    EMOJI_TURNING_RIGHT = 17, EMOJI_ERROR = 18, EMOJI_LIE_DOWN = 19, EMOJI_POOR = 20, EMOJI_HENG = 21,
};

/// The joint drivers as the SDK reports them (the schema's DriverEnableState counts 0 to 4).
enum class RobotEnableState : std::int32_t { UNKNOW = 0, Enabled = 10, Enabling = 11, EnableFailed = 12, Disabled = 13 };

/// Progress of a scene change; the schema's SceneSwitchState numbers.
enum class RobotSceneSwitchState : std::int32_t { Null_Switch = 0, Switching = 1, Switch_Success = 2, Switch_Failed = 3 };

}  // namespace Quorvel::OrvantaBot::SDK::Core

namespace Quorvel::OrvantaBot::SDK::Core::Common {

/// The search for the charging pile; the schema's ChargePositionState numbers.
enum class ChargePilePositionState : std::int32_t {
    NULL_CHARGE_POSITION = 0, CHARGE_POSITION_OFF = 1, CHARGE_POSITION_Finding = 2,
    CHARGE_POSITION_Find_Succeeded = 3, CHARGE_POSITION_Find_Failed = 4,
};

/// Entering and leaving the charging pile; the schema's ChargeSwitchState numbers.
enum class ChargePileSwitchState : std::int32_t {
    Null_Charge_Pile_Switch_State = 0, Exit_Pile_Succeeded = 1, Exiting_Pile = 2, Exit_Pile_Failed = 3,
    Enter_Pile_Succeeded = 4, Entering_Pile = 5, Enter_Pile_Failed = 6,
};

/// Who commands the robot (schema counterpart NavOrJoy, other numbers).
enum class RobotControlType : std::int32_t { Unknown_Mode = 0, Joy_Mode = 1, Nav_Mode = 2, Follow_Mode = 3, ASSIST_Mode = 4 };

/// The leg configuration; the schema's LegShape numbers.
enum class RobotLegShapeType : std::int32_t { Null_Leg_Shape = 0, X_Shape = 1, C_Shape = 2 };

/// The body posture.
enum class RobotPostureType : std::int32_t {
    NullPosture = -1, Posture_Switching = 0, Lie_Down = 1, Stand_Up = 2, Crawl = 3, Falling = 4,
};

/// The gait scene (no members 0, 9 and 13).
enum class RobotSceneType : std::int32_t {
    Lie_Down = 1, Walking = 2, Stairs = 3, RlWalk = 4, Slope = 5, Crawl = 6, Climb = 7, Pose_Adjust = 8, Stone = 10,
    Demo = 11, Stand_Still = 12, Car_Mode = 14, Backflip = 15, Biped_Rotation = 16, Biped_Walk = 17,
    High_Platform = 18, High_Speed = 19, FALL_Recovery = 20,
};

}  // namespace Quorvel::OrvantaBot::SDK::Core::Common

namespace Quorvel::OrvantaBot::SDK::Core {

/// The member name of a value ("Joy_Mode"), or its number for a value without a member.
std::string ToString(BionicActionType v);
std::string ToString(JointCalibrationState v);
std::string ToString(LightEmojiStyles v);
std::string ToString(RobotEnableState v);
std::string ToString(RobotSceneSwitchState v);
std::string ToString(Common::ChargePilePositionState v);
std::string ToString(Common::ChargePileSwitchState v);
std::string ToString(Common::RobotControlType v);
std::string ToString(Common::RobotLegShapeType v);
std::string ToString(Common::RobotPostureType v);
std::string ToString(Common::RobotSceneType v);

}  // namespace Quorvel::OrvantaBot::SDK::Core
