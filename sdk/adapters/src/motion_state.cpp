/*
 * Holds one set of motion values in _f, with _mutex guarding it while whole objects are copied.
 * The getters and updaters are thin forwards that hand a pointer to a member of Fields to Read or
 * Write, so a new value needs a field, a getter and an updater but no logic here. The two array
 * updates first check their input and drop anything that does not hold four values.
 */
#include "orvanta/adapters/motion_state.h"

#include <algorithm>

namespace Quorvel::OrvantaBot::SDK::API {

using namespace Core;
using namespace Core::Common;

// Locks just the source, since no other thread can know the new object yet. The fields are
// assigned in the body, not in an initializer list, because other._f may be read only once the
// lock is held. The mutex is not copied; the new object gets its own.
MotionState::MotionState(const MotionState& other) {
    std::lock_guard lock(other._mutex);
    _f = other._f;
}

// Copies through a local so that the two mutexes are never held together. With both held, a = b on
// one thread and b = a on another could each wait for the other's lock.
MotionState& MotionState::operator=(const MotionState& other) {
    if (this == &other) return *this;
    Fields copy;
    {
        // This lock ends with the inner block, before the object's own mutex is taken below.
        std::lock_guard lock(other._mutex);
        copy = other._f;
    }
    std::lock_guard lock(_mutex);
    _f = copy;
    return *this;
}

// Two getter calls are two separate reads, and an update may fall between them. Copy the object
// first when several values must belong together.
Core::RobotEnableState MotionState::RobotEnableState() const { return Read(&Fields::robotEnableState); }
Common::ChargePilePositionState MotionState::ChargePilePositionState() const { return Read(&Fields::chargePilePositionState); }
Common::ChargePileSwitchState MotionState::ChargePileSwitchState() const { return Read(&Fields::chargePileSwitchState); }
float MotionState::CurSpeed() const { return Read(&Fields::curSpeed); }
float MotionState::CurHeight() const { return Read(&Fields::curHeight); }
float MotionState::MaxSpeed() const { return Read(&Fields::maxSpeed); }
float MotionState::MaxHeight() const { return Read(&Fields::maxHeight); }
RobotSceneType MotionState::CurScene() const { return Read(&Fields::curScene); }
bool MotionState::IsEmergency() const { return Read(&Fields::isEmergency); }
std::int32_t MotionState::ErrorCode() const { return Read(&Fields::errorCode); }
RobotControlType MotionState::ControlType() const { return Read(&Fields::controlType); }
bool MotionState::AvoidObstacle() const { return Read(&Fields::avoidObstacle); }
bool MotionState::UWBState() const { return Read(&Fields::uwbState); }
bool MotionState::BionicActionState() const { return Read(&Fields::bionicActionState); }
std::array<double, 4> MotionState::RobotPosition() const { return Read(&Fields::robotPosition); }
Core::RobotSceneSwitchState MotionState::SceneSwitchState() const { return Read(&Fields::sceneSwitchState); }
std::array<float, 4> MotionState::ObstacleDirection() const { return Read(&Fields::obstacleDirection); }
JointCalibrationState MotionState::JointCalibrateState() const { return Read(&Fields::jointCalibrateState); }
bool MotionState::EStopState() const { return Read(&Fields::eStopState); }
std::int64_t MotionState::CommunicationDuration() const { return Read(&Fields::communicationDuration); }
RobotPostureType MotionState::PostureState() const { return Read(&Fields::postureState); }
RobotLegShapeType MotionState::LegShape() const { return Read(&Fields::legShape); }

// Parameter types are looked up in class scope, where RobotEnableState names the getter, hence the
// Core:: qualifier. The same holds for ChargePilePositionState and ChargePileSwitchState below.
void MotionState::UpdateEnableState(Core::RobotEnableState v) { Write(&Fields::robotEnableState, v); }
void MotionState::UpdateCurSpeed(float v) { Write(&Fields::curSpeed, v); }
void MotionState::UpdateCurHeight(float v) { Write(&Fields::curHeight, v); }
void MotionState::UpdateMaxSpeed(float v) { Write(&Fields::maxSpeed, v); }
void MotionState::UpdateMaxHeight(float v) { Write(&Fields::maxHeight, v); }
void MotionState::UpdateCurScene(RobotSceneType v) { Write(&Fields::curScene, v); }
void MotionState::UpdateEmergencyState(bool v) { Write(&Fields::isEmergency, v); }
void MotionState::UpdateErrorCode(std::int32_t v) { Write(&Fields::errorCode, v); }
void MotionState::UpdateControlType(RobotControlType v) { Write(&Fields::controlType, v); }
void MotionState::UpdateAvoidanceState(bool v) { Write(&Fields::avoidObstacle, v); }
void MotionState::UpdateUWBState(bool v) { Write(&Fields::uwbState, v); }
void MotionState::UpdateBionicAction(bool v) { Write(&Fields::bionicActionState, v); }
void MotionState::UpdateSceneSwitchState(Core::RobotSceneSwitchState v) { Write(&Fields::sceneSwitchState, v); }
void MotionState::UpdateJointCalibrationState(JointCalibrationState v) { Write(&Fields::jointCalibrateState, v); }
void MotionState::UpdateEStopState(bool v) { Write(&Fields::eStopState, v); }
void MotionState::UpdateChargePilePositionState(Common::ChargePilePositionState v) { Write(&Fields::chargePilePositionState, v); }
void MotionState::UpdateChargePileSwitchState(Common::ChargePileSwitchState v) { Write(&Fields::chargePileSwitchState, v); }
void MotionState::UpdateCommunicationDuration(std::int64_t v) { Write(&Fields::communicationDuration, v); }
void MotionState::UpdatePostureState(RobotPostureType v) { Write(&Fields::postureState, v); }
void MotionState::UpdateLegShape(RobotLegShapeType v) { Write(&Fields::legShape, v); }

namespace {
// Copies into the array when exactly four values are present. Three values, five values or an
// absent vector give false and leave out untouched.
template <class T>
bool FourOf(const std::optional<std::vector<T>>& values, std::array<T, 4>& out) {
    if (!values || values->size() != 4) return false;
    std::copy(values->begin(), values->end(), out.begin());
    return true;
}
}  // namespace

// Input without four values keeps the last position. Good input is stored in one Write of the
// whole array, not element by element.
void MotionState::UpdatePosition(const std::optional<std::vector<double>>& newPosition) {
    std::array<double, 4> copy{};
    if (FourOf(newPosition, copy)) Write(&Fields::robotPosition, copy);
}

void MotionState::UpdateObstacleDirection(const std::optional<std::vector<float>>& directions) {
    std::array<float, 4> copy{};
    if (FourOf(directions, copy)) Write(&Fields::obstacleDirection, copy);
}

}  // namespace Quorvel::OrvantaBot::SDK::API
