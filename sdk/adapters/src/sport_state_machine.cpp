/*
 * Turns polled robot status replies into listener calls and a current motion snapshot.
 * UpdateCommonStatus drives a cycle: it first checks the driver enable state for the enable
 * listener, then, if a motion listener is leased, maps the reply into that registration's
 * MotionState, hands it over, and passes on error text and extended errors. The last known values
 * live in fields guarded by one mutex, so unknown codes and repeats are judged against earlier
 * cycles. Listeners are called with that mutex released but with their lease held. Each motion
 * registration brings a new snapshot object, whose identity marks the registration as new.
 */
#include "orvanta/adapters/sport_state_machine.h"

#include <cfenv>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "adapter_text.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::API {

using namespace Core;
using namespace Core::Common;
using Utilities::SDKLogger;
namespace Text = Adapters::Text;

namespace {

// A listener call: whatever it throws is logged and goes no further.
template <class F>
void Guarded(const char* what, F call) {
    CallApplication(SportStateMachine::TAG, what, call);
}

// Named cases win over the numeric range in the default branch. An empty result tells TakeMapped
// to keep the scene of an earlier cycle, so an unknown code never reaches the listener.
std::optional<RobotSceneType> MapScene(int v) {
    switch (v) {
        case mcs::lie_down: return RobotSceneType::Lie_Down;
        case mcs::walking: return RobotSceneType::Walking;
        case mcs::stairs: return RobotSceneType::Stairs;
        case mcs::rough: return RobotSceneType::Slope;
        case mcs::rl_walk: return RobotSceneType::RlWalk;
        case mcs::stand_still: return RobotSceneType::Stand_Still;
        case mcs::pose_adjust: return RobotSceneType::Pose_Adjust;
        default:
            // The cast keeps the number, so the scenes from car_mode to recovery need equal values
            // in both enums; a scene numbered differently needs its own case above.
            if (v >= mcs::car_mode && v <= mcs::recovery) return static_cast<RobotSceneType>(v);
            return std::nullopt;
    }
}

// nall_control is a real answer and overwrites the kept mode with Unknown_Mode, while an unlisted
// number gives no answer and leaves the kept mode alone.
std::optional<RobotControlType> MapControl(int v) {
    switch (v) {
        case mcs::nall_control: return RobotControlType::Unknown_Mode;
        case mcs::nav_control: return RobotControlType::Nav_Mode;
        case mcs::joy_control: return RobotControlType::Joy_Mode;
        case mcs::uwb_control: return RobotControlType::Follow_Mode;
        case mcs::assist_control: return RobotControlType::ASSIST_Mode;
        default: return std::nullopt;
    }
}

// The robot's FALL_RECOVER is shown to the application as Falling; there is no separate value for
// the recovery.
std::optional<RobotPostureType> MapPosture(int v) {
    switch (v) {
        case mcs::LIEDOWN: return RobotPostureType::Lie_Down;
        case mcs::ST_LY_SWITCHING: return RobotPostureType::Posture_Switching;
        case mcs::STANDUP: return RobotPostureType::Stand_Up;
        case mcs::FALL_RECOVER: return RobotPostureType::Falling;
        case mcs::CRAWL: return RobotPostureType::Crawl;
        default: return std::nullopt;
    }
}

// Feeds only the snapshot's enable state. The calls on the enable listener are decided in
// CheckEnable from the unmapped value.
std::optional<RobotEnableState> MapEnable(int v) {
    switch (v) {
        case mcs::UNKNOW: return RobotEnableState::UNKNOW;
        case mcs::enabled: return RobotEnableState::Enabled;
        case mcs::enabling: return RobotEnableState::Enabling;
        case mcs::enable_failed: return RobotEnableState::EnableFailed;
        case mcs::disabled: return RobotEnableState::Disabled;
        default: return std::nullopt;
    }
}

// Same numbers, taken over only within [0, last].
template <class E>
void TakeInRange(int v, int last, E& kept) {
    // With last = 3, a 3 is taken over, while 4 or -1 leaves `kept` as it was. `last` has to
    // follow the highest value of E, since the cast itself checks nothing.
    if (v >= 0 && v <= last) kept = static_cast<E>(v);
}

template <class E>
void TakeMapped(const std::optional<E>& mapped, E& kept) {
    if (mapped) kept = *mapped;
}

}  // namespace

SportStateMachine::SportStateMachine(std::shared_ptr<Protocal::ProtocolManager> protocolManager)
    : _protocolManager(std::move(protocolManager)) {}

// The cast to unsigned prints the bit pattern instead of a minus sign: 26 becomes 0x0000001A and
// -1 becomes 0xFFFFFFFF.
std::string SportStateMachine::CodeText(std::int32_t code) { return fmt::format("0x{:08X}", static_cast<std::uint32_t>(code)); }

std::string SportStateMachine::SubCodeText(std::int32_t subCode) {
    // Four digits are a minimum, not a limit: 26 gives 0x001A, but -1 still gives 0xFFFFFFFF.
    return fmt::format("0x{:04X}", static_cast<std::uint32_t>(subCode));
}

// Rounds to two decimals: 1.234 scales to 123.4 and returns 1.23. Ties go to the even neighbour,
// so 0.125 (12.5) gives 0.12 and 0.375 (37.5) gives 0.38.
float SportStateMachine::RoundSpeed(float speed) {
    // Scale, round half to even (the default rounding mode), scale back; as the robot's own SDKs do.
    const double scaled = static_cast<double>(speed) * 100.0;
    // A NaN or infinite speed is handed on unchanged.
    if (!std::isfinite(scaled)) return speed;
    return static_cast<float>(std::nearbyint(scaled) / 100.0);
}

// --- Registrations -----------------------------------------------------------------------------

void SportStateMachine::RegisterMotionState(std::shared_ptr<IMotionStateListener> listener) {
    // Logged first, because the pointer is moved away by the exchange below.
    SDKLogger::LOGI(TAG, "RegisterMotionState : " + Text::Describe(listener));
    SDKLogger::LOGI(TAG, "RegisterMotionState - Current thread ID: " + Text::ThreadId());
    // A new object even when the same listener registers again: UpdateCommonStatus compares this
    // pointer to decide whether to forget the errors already reported.
    auto state = std::make_shared<MotionState>();
    // Listener and snapshot are swapped in together, so a cycle never pairs a listener with
    // another registration's snapshot.
    auto old = _motionStateListener.Exchange(std::move(listener), std::move(state));
    SDKLogger::LOGI(TAG, "RegisterMotionState - Set new listener, old value was: " + Text::Describe(old.listener));
}

void SportStateMachine::UnRegisterMotionState() {
    SDKLogger::LOGI(TAG, "UnRegisterMotionState - About to clear motion state listener");
    SDKLogger::LOGI(TAG, "UnRegisterMotionState - Current thread ID: " + Text::ThreadId());
    SDKLogger::LOGI(TAG, "UnRegisterMotionState - Current _motionStateListener: " + Text::Describe(_motionStateListener.Peek()));
    // Clears the snapshot along with the listener, after which CurrentMotionState returns null.
    auto old = _motionStateListener.Exchange(nullptr, nullptr);
    SDKLogger::LOGI(TAG, "UnRegisterMotionState - Cleared listener, old value was: " + Text::Describe(old.listener));
}

// The stored driver state is not reset here, so a new listener hears nothing until the robot
// reports a state other than the stored one.
void SportStateMachine::RegisterEnableState(std::shared_ptr<IEnableStateListener> listener) {
    SDKLogger::LOGI(TAG, "RegisterEnableState : " + Text::Describe(listener));
    _enableStateListener.Exchange(std::move(listener));
}

void SportStateMachine::UnRegisterEnableState() {
    SDKLogger::LOGI(TAG, "UnRegisterEnableState");
    _enableStateListener.Exchange(nullptr);
}

// Returns the live object that MapStatus writes on each cycle, const only for the caller; two
// reads from it may show different cycles. The shared pointer keeps it alive after the lease ends.
// Null without a motion registration.
std::shared_ptr<const MotionState> SportStateMachine::CurrentMotionState() const {
    auto lease = _motionStateListener.Lease();
    return lease ? lease.extra() : nullptr;
}

bool SportStateMachine::HasMotionListener() const { return _motionStateListener.Peek() != nullptr; }

// The getters lock one by one, so an error code, sub code and joint index read in three calls may
// belong to different cycles.
std::string SportStateMachine::ErrorMsg() const {
    std::lock_guard lock(_mutex);
    return _errorMsg;
}
std::int32_t SportStateMachine::ErrorCode() const {
    std::lock_guard lock(_mutex);
    return _errorCode;
}
std::int32_t SportStateMachine::SubErrorCode() const {
    std::lock_guard lock(_mutex);
    return _subErrorCode;
}
std::int32_t SportStateMachine::JointIndex() const {
    std::lock_guard lock(_mutex);
    return _jointIndex;
}
mcs::DriverEnableState SportStateMachine::EnableState() const {
    std::lock_guard lock(_mutex);
    return _driverEnableState;
}

// The setters change what the next cycle is compared with and call no listener. Setting the text
// to "x", for example, makes a following "x" from the robot count as already reported.
void SportStateMachine::ErrorMsg(std::string errorMsg) {
    std::lock_guard lock(_mutex);
    _errorMsg = std::move(errorMsg);
}
void SportStateMachine::ErrorCode(std::int32_t errorCode) {
    std::lock_guard lock(_mutex);
    _errorCode = errorCode;
}
void SportStateMachine::SubErrorCode(std::int32_t subErrorCode) {
    std::lock_guard lock(_mutex);
    _subErrorCode = subErrorCode;
}
void SportStateMachine::JointIndex(std::int32_t jointIndex) {
    std::lock_guard lock(_mutex);
    _jointIndex = jointIndex;
}
// Storing a state here makes CheckEnable treat it as already announced.
void SportStateMachine::EnableState(mcs::DriverEnableState enableState) {
    std::lock_guard lock(_mutex);
    _driverEnableState = enableState;
}

// --- One cycle ---------------------------------------------------------------------------------

void SportStateMachine::UpdateCommonStatus(const mcs::CommonStatusReply& commonStatus,
                                           const std::optional<mcs::ErrorExtReply>& errorExtReply,
                                           const std::optional<std::string>& errorMsg) {
    SDKLogger::LOGD(TAG, "UpdateCommonStatus start ");
    // Runs before the motion lease, so enable events arrive even when no motion listener is
    // registered.
    CheckEnable(commonStatus.driver_enable_state());

    // updateMotionStatus: the listener and its snapshot are held for the whole cycle, so an
    // unregistration waits for this cycle's calls instead of racing them.
    if (SDKLogger::DebugOn()) SDKLogger::LOGD(TAG, "updateMotionStatus - Current thread ID: " + Text::ThreadId());
    auto lease = _motionStateListener.Lease();
    if (SDKLogger::DebugOn())
        SDKLogger::LOGD(TAG, fmt::format("updateMotionStatus - has listener: {}", Text::Bool(static_cast<bool>(lease))));
    if (!lease || !lease.extra()) {
        SDKLogger::LOGD(TAG, "UpdateCommonStatus end ");
        return;
    }
    const std::shared_ptr<MotionState>& state = lease.extra();
    {
        std::lock_guard lock(_mutex);
        // Compares object identity, not content. Holding the shared pointer in _lastRegistration
        // also keeps the old snapshot's address from being reused by a new one, which would hide a
        // new registration.
        if (_lastRegistration != state) {
            // A new registration: it hears the standing error state as news.
            _lastRegistration = state;
            _errorMsg.clear();
            // -1 in all three stands for no error, so a robot that reports (-1, -1, -1) to a new
            // listener causes no error call.
            _errorCode = _subErrorCode = _jointIndex = -1;
        }
    }
    // Mapped before the call, so the listener sees this cycle's values.
    MapStatus(commonStatus, *state);
    // _mutex is free during listener calls, so a listener may use the getters of this class.
    Guarded("onMotionStateCallback", [&] { lease->onMotionStateCallback(state); });

    // The error text.
    if (errorMsg) {
        // Texts "A", "A", "", "A" on four cycles give the calls (-1, "A"), none, (0, empty) and
        // (-1, "A"). With no text at all, as after a failed query, this part is skipped and the
        // stored text stays.
        const std::string& e = *errorMsg;
        bool report = false;
        std::string previous;
        {
            // Comparing and storing happen under one lock; the outcome is carried out in `report`
            // and `previous` so that logging and calling can follow without it.
            std::lock_guard lock(_mutex);
            previous = _errorMsg;
            if (e.empty()) {
                _errorMsg.clear();  // the next text, even the same again, is news
            } else if (e != _errorMsg) {
                _errorMsg = e;
                report = true;
            }
        }
        if (e.empty()) {
            // Not limited to changes: every cycle with an empty text makes this call.
            Guarded("onMotionErrorCallback", [&] { lease->onMotionErrorCallback(0, std::string()); });
        } else if (report) {
            SDKLogger::LOGE(TAG, "motion current error msg : " + e + ", pre error msg : " + previous);
            Guarded("onMotionErrorCallback", [&] { lease->onMotionErrorCallback(-1, e); });
        }
    }

    // The extended error.
    if (errorExtReply && errorExtReply->has_value()) {
        const auto& v = errorExtReply->value();
        const std::int32_t E = v.error_code(), S = v.sub_error_code(), J = v.joint_index();
        bool report = false;
        {
            std::lock_guard lock(_mutex);
            // A special form of the unchanged case below with its own log entry; neither calls the
            // listener.
            if (E == -1 && S == -1 && J == -1 && _errorCode == -1 && _subErrorCode == -1 && _jointIndex == -1) {
                SDKLogger::LOGD(TAG, "Both current and previous error values are all -1, skipping error callback");
            } else if (E == _errorCode && S == _subErrorCode && J == _jointIndex) {
                if (SDKLogger::DebugOn()) SDKLogger::LOGD(TAG, fmt::format("Error state unchanged: errorCode={}, subErrorCode={}, jointIndex={}", E, S, J));
            } else {
                SDKLogger::LOGD(TAG, fmt::format("Error state changed: ({}, {}, {}) -> ({}, {}, {})", _errorCode, _subErrorCode,
                                                 _jointIndex, E, S, J));
                // The three values count as one state, so a change in any of them reports all.
                // From (-1, -1, -1) to (5, 2, 3) the listener gets "0x00000005", "0x0002" and 3;
                // the return to -1 is reported as a change too.
                _errorCode = E;
                _subErrorCode = S;
                _jointIndex = J;
                report = true;
            }
        }
        if (report) {
            const std::string code = CodeText(E), sub = SubCodeText(S);
            Guarded("onMotionErrorCallback", [&] { lease->onMotionErrorCallback(code, sub, J); });
        }
    }
    SDKLogger::LOGD(TAG, "UpdateCommonStatus end ");
}

// Calls the enable listener on a change of state. The lock is dropped before the lease is taken
// and again before the call.
void SportStateMachine::CheckEnable(mcs::DriverEnableState d) {
    {
        std::lock_guard lock(_mutex);
        if (d == _driverEnableState) return;
    }
    auto lease = _enableStateListener.Lease();
    if (!lease) return;  // not stored: the check repeats next cycle
    SDKLogger::LOGI(TAG, "enable state : " + Text::Name(d));
    {
        std::lock_guard lock(_mutex);
        // Stored before the call, so a callback that throws is not repeated on the next cycle.
        _driverEnableState = d;
    }
    switch (d) {
        case mcs::enabled: Guarded("OnRobotEnabled", [&] { lease->OnRobotEnabled(); }); break;
        case mcs::disabled: Guarded("OnRobotDisable", [&] { lease->OnRobotDisable(); }); break;
        case mcs::enable_failed: Guarded("OnEnableError", [&] { lease->OnEnableError("enable failed"); }); break;
        // Other states are stored without a call. Enabled, enabling, enabled therefore calls
        // OnRobotEnabled twice, since the middle state was remembered.
        default: break;
    }
}

// Works in two stages under one lock: the reply updates the kept fields where it holds a usable
// value, then the kept fields and the plain reply values go into `target`. The kept fields outlive
// a registration, so a new snapshot also starts from the last known values.
void SportStateMachine::MapStatus(const mcs::CommonStatusReply& s, MotionState& target) {
    std::lock_guard lock(_mutex);
    TakeMapped(MapScene(s.cur_scene()), robotSceneType);
    TakeMapped(MapControl(s.joy_mode()), robotControlType);
    TakeMapped(MapPosture(s.belie_or_stand()), robotPostureType);
    TakeMapped(MapEnable(s.driver_enable_state()), robotEnableState);
    TakeInRange(s.cur_scene_switch_state(), 3, switchState);
    TakeInRange(s.calibrate_pos_state(), 3, jointCalibrationState);
    TakeInRange(s.cur_leg_shape(), 2, robotLegShape);
    // An absent sub-message leaves the values of the last reply that had one, instead of resetting
    // them to zero.
    if (s.has_charge_status()) {
        TakeInRange(s.charge_status().position_state(), 4, chargePilePositionState);
        TakeInRange(s.charge_status().charge_switch_state(), 6, chargePileSwitchState);
    }
    if (s.has_position()) robotPos = {s.position().x(), s.position().y(), s.position().z(), s.position().w()};
    if (s.has_guardian_velocity_decay_ratio()) {
        const auto& g = s.guardian_velocity_decay_ratio();
        oabstacleDirection = {g.left_ratio(), g.front_ratio(), g.right_ratio(), g.rear_ratio()};
    }

    target.UpdateEnableState(robotEnableState);
    target.UpdateCurHeight(s.cur_height());
    // Only the current speed is rounded; the maximum speed below goes over as received.
    target.UpdateCurSpeed(RoundSpeed(s.cur_speed()));
    target.UpdateMaxHeight(s.max_height());
    target.UpdateMaxSpeed(s.max_speed());
    target.UpdateCurScene(robotSceneType);
    target.UpdateEmergencyState(s.emergency());
    target.UpdateErrorCode(s.error_code());
    target.UpdateControlType(robotControlType);
    target.UpdateAvoidanceState(s.guardian_switch());
    target.UpdateUWBState(s.uwb_state());
    target.UpdateBionicAction(s.salute_state());
    target.UpdatePosition(robotPos);
    target.UpdateSceneSwitchState(switchState);
    target.UpdateObstacleDirection(oabstacleDirection);
    target.UpdateJointCalibrationState(jointCalibrationState);
    // The same reply flag as UpdateEmergencyState above; both snapshot values move together.
    target.UpdateEStopState(s.emergency());
    target.UpdateChargePilePositionState(chargePilePositionState);
    target.UpdateChargePileSwitchState(chargePileSwitchState);
    target.UpdateCommunicationDuration(s.net_time_gap());
    target.UpdatePostureState(robotPostureType);
    target.UpdateLegShape(robotLegShape);
}

}  // namespace Quorvel::OrvantaBot::SDK::API
