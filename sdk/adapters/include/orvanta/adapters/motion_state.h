#pragma once
// MotionState: one motion-status snapshot, as IMotionStateListener::onMotionStateCallback receives
// it. SportStateMachine makes one per registration of a motion listener, updates it in place every
// poll cycle and hands the same object to the listener each time.
//
// The application gets it as std::shared_ptr<const MotionState>: read-only, and safe to keep and
// read from any thread for as long as it likes (it changes between callbacks, never tearing a
// field; an array property is read as a whole). To freeze the values of one moment, copy it: the
// copy is taken under the snapshot's lock, so all fields belong to the same cycle.
//
// Thread safety: every member may be called from any thread; one mutex guards the fields and is
// held only to read or write them.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "orvanta/adapters/motion_types.h"

namespace Quorvel::OrvantaBot::SDK::API {

class MotionState {
public:
    /// Enable state Disabled, scene Walking, control type Joy_Mode, posture NullPosture, two arrays of
    /// four zeros, zero or false everywhere else.
    MotionState() = default;
    MotionState(const MotionState& other);
    MotionState& operator=(const MotionState& other);

    // --- Properties, in declaration order ---------------------------------------------------------
    Core::RobotEnableState RobotEnableState() const;
    Core::Common::ChargePilePositionState ChargePilePositionState() const;
    Core::Common::ChargePileSwitchState ChargePileSwitchState() const;
    float CurSpeed() const;
    float CurHeight() const;
    float MaxSpeed() const;
    float MaxHeight() const;
    Core::Common::RobotSceneType CurScene() const;
    bool IsEmergency() const;
    std::int32_t ErrorCode() const;
    Core::Common::RobotControlType ControlType() const;
    bool AvoidObstacle() const;
    bool UWBState() const;
    bool BionicActionState() const;
    /// x, y, z, w of the robot's position.
    std::array<double, 4> RobotPosition() const;
    Core::RobotSceneSwitchState SceneSwitchState() const;
    /// Velocity-decay ratios left, front, right, rear.
    std::array<float, 4> ObstacleDirection() const;
    Core::JointCalibrationState JointCalibrateState() const;
    bool EStopState() const;
    std::int64_t CommunicationDuration() const;
    Core::Common::RobotPostureType PostureState() const;
    Core::Common::RobotLegShapeType LegShape() const;

    // --- Updates: each stores its argument in its property -----------------------------------------
    void UpdateEnableState(Core::RobotEnableState enableState);
    void UpdateCurSpeed(float current_speed);
    void UpdateCurHeight(float current_height);
    void UpdateMaxSpeed(float max_speed);
    void UpdateMaxHeight(float max_height);
    void UpdateCurScene(Core::Common::RobotSceneType current_scene);
    void UpdateEmergencyState(bool isEmergency);
    void UpdateErrorCode(std::int32_t code);
    void UpdateControlType(Core::Common::RobotControlType type);
    void UpdateAvoidanceState(bool avoidActive);
    void UpdateUWBState(bool activated);
    void UpdateBionicAction(bool inProgress);
    /// Stores a copy of exactly four values; no array (nullopt) or another length changes nothing.
    void UpdatePosition(const std::optional<std::vector<double>>& newPosition);
    void UpdateSceneSwitchState(Core::RobotSceneSwitchState switchState);
    /// As UpdatePosition.
    void UpdateObstacleDirection(const std::optional<std::vector<float>>& directions);
    void UpdateJointCalibrationState(Core::JointCalibrationState calibrationPhase);
    void UpdateEStopState(bool estop);
    void UpdateChargePilePositionState(Core::Common::ChargePilePositionState pilePositionState);
    void UpdateChargePileSwitchState(Core::Common::ChargePileSwitchState pileSwitchState);
    void UpdateCommunicationDuration(std::int64_t duration);
    void UpdatePostureState(Core::Common::RobotPostureType postureState);
    void UpdateLegShape(Core::Common::RobotLegShapeType legShape);

private:
    struct Fields {
        Core::RobotEnableState robotEnableState = Core::RobotEnableState::Disabled;
        Core::Common::ChargePilePositionState chargePilePositionState =
            Core::Common::ChargePilePositionState::NULL_CHARGE_POSITION;
        Core::Common::ChargePileSwitchState chargePileSwitchState =
            Core::Common::ChargePileSwitchState::Null_Charge_Pile_Switch_State;
        float curSpeed = 0;
        float curHeight = 0;
        float maxSpeed = 0;
        float maxHeight = 0;
        Core::Common::RobotSceneType curScene = Core::Common::RobotSceneType::Walking;
        bool isEmergency = false;
        std::int32_t errorCode = 0;
        Core::Common::RobotControlType controlType = Core::Common::RobotControlType::Joy_Mode;
        bool avoidObstacle = false;
        bool uwbState = false;
        bool bionicActionState = false;
        std::array<double, 4> robotPosition{};
        Core::RobotSceneSwitchState sceneSwitchState = Core::RobotSceneSwitchState::Null_Switch;
        std::array<float, 4> obstacleDirection{};
        Core::JointCalibrationState jointCalibrateState = Core::JointCalibrationState::Null_State;
        bool eStopState = false;
        std::int64_t communicationDuration = 0;
        Core::Common::RobotPostureType postureState = Core::Common::RobotPostureType::NullPosture;
        Core::Common::RobotLegShapeType legShape = Core::Common::RobotLegShapeType::Null_Leg_Shape;
    };
    template <class M>
    auto Read(M Fields::*member) const {
        std::lock_guard lock(_mutex);
        return _f.*member;
    }
    template <class M, class V>
    void Write(M Fields::*member, V value) {
        std::lock_guard lock(_mutex);
        _f.*member = value;
    }

    mutable std::mutex _mutex;
    Fields _f;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
