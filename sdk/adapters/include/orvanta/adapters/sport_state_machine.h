#pragma once
// SportStateMachine: turns each polled robot status into the SDK's values, fills the registered
// listener's MotionState and raises the motion-state, error and enable callbacks.
//
// The adapter's status poll calls UpdateCommonStatus once per cycle, on the poll's thread; every
// callback is made there. Registrations come from any thread. A registration replaces the listener
// and its MotionState; after UnRegisterMotionState (or a new registration) has returned, the old
// listener is not called again (unless it unregisters from inside its own callback, which returns
// at once). No lock is held while a listener runs; a listener that throws is logged and the cycle
// goes on.
//
// Errors: while the robot reports no error text, the listener hears (0, "") every cycle; a new text
// t is reported once as (-1, t); after a cycle without a text, t is new again. A cycle whose error
// query got no answer reports nothing about the text. A new registration hears the standing error
// text and extended error at the next cycle. Extended errors are reported when they change.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "orvanta/adapters/listener_slot.h"
#include "orvanta/adapters/listeners.h"
#include "orvanta/adapters/motion_state.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::SDK::API {

namespace mcs = ::robot::middleware::mcs;

class SportStateMachine {
public:
    static constexpr const char* TAG = "SportStateMachine";

    /// The dispatcher is stored; the state machine sends nothing.
    explicit SportStateMachine(std::shared_ptr<Protocal::ProtocolManager> protocolManager);

    /// One cycle's input: the status, the extended error (none: the query gave no answer) and the
    /// error text (none: no answer; empty: the robot reports no error).
    void UpdateCommonStatus(const mcs::CommonStatusReply& commonStatus, const std::optional<mcs::ErrorExtReply>& errorExtReply,
                            const std::optional<std::string>& errorMsg);

    void RegisterMotionState(std::shared_ptr<IMotionStateListener> listener);
    void UnRegisterMotionState();
    void RegisterEnableState(std::shared_ptr<IEnableStateListener> listener);
    void UnRegisterEnableState();

    /// The snapshot of the current registration (none while no listener is registered).
    std::shared_ptr<const MotionState> CurrentMotionState() const;
    bool HasMotionListener() const;

    // The last reported error state: the text and the extended triple (-1 each at first). A new
    // value written here is what the next cycle compares the robot's report with, so a cycle that
    // reports it is not news and one that reports the former value is.
    std::string ErrorMsg() const;
    void ErrorMsg(std::string errorMsg);
    std::int32_t ErrorCode() const;
    void ErrorCode(std::int32_t errorCode);
    std::int32_t SubErrorCode() const;
    void SubErrorCode(std::int32_t subErrorCode);
    std::int32_t JointIndex() const;
    void JointIndex(std::int32_t jointIndex);
    /// The last driver state the enable check acted on (UNKNOW at first); the enable listener hears
    /// of a reported state only when it differs from this one.
    mcs::DriverEnableState EnableState() const;
    void EnableState(mcs::DriverEnableState enableState);

    /// "0x%08X" of a code, "0x%04X" of a sub-code (a negative one shows its eight 32-bit digits).
    static std::string CodeText(std::int32_t code);
    static std::string SubCodeText(std::int32_t subCode);
    /// A speed rounded to two decimals, halves to even (0.125 gives 0.12).
    static float RoundSpeed(float speed);

private:
    void CheckEnable(mcs::DriverEnableState state);
    void MapStatus(const mcs::CommonStatusReply& status, MotionState& target);

    std::shared_ptr<Protocal::ProtocolManager> _protocolManager;
    ListenerSlot<IEnableStateListener> _enableStateListener;
    ListenerSlot<IMotionStateListener, std::shared_ptr<MotionState>> _motionStateListener;

    mutable std::mutex _mutex;  // guards the fields below; never held while a listener runs
    std::shared_ptr<MotionState> _lastRegistration;  // the snapshot the last cycle filled
    std::string _errorMsg;
    std::int32_t _errorCode = -1;
    std::int32_t _subErrorCode = -1;
    std::int32_t _jointIndex = -1;
    mcs::DriverEnableState _driverEnableState = mcs::UNKNOW;
    Core::RobotEnableState robotEnableState = Core::RobotEnableState::Disabled;
    Core::Common::RobotSceneType robotSceneType = Core::Common::RobotSceneType::Walking;
    Core::Common::RobotPostureType robotPostureType = Core::Common::RobotPostureType::Lie_Down;
    Core::Common::RobotControlType robotControlType = Core::Common::RobotControlType::Joy_Mode;
    std::vector<double> robotPos = std::vector<double>(4, 0.0);
    Core::RobotSceneSwitchState switchState = Core::RobotSceneSwitchState::Null_Switch;
    std::vector<float> oabstacleDirection = std::vector<float>(4, 0.0f);
    Core::JointCalibrationState jointCalibrationState = Core::JointCalibrationState::Null_State;
    Core::Common::ChargePilePositionState chargePilePositionState = Core::Common::ChargePilePositionState::NULL_CHARGE_POSITION;
    Core::Common::ChargePileSwitchState chargePileSwitchState = Core::Common::ChargePileSwitchState::Null_Charge_Pile_Switch_State;
    Core::Common::RobotLegShapeType robotLegShape = Core::Common::RobotLegShapeType::Null_Leg_Shape;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
