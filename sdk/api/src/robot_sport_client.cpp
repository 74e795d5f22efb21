#include "orvanta/api/robot_sport_client.h"

#include "client_support.h"

namespace Quorvel::OrvantaBot::SDK::API {

using detail::Forward;

// Commands: one adapter call, nothing while there is no adapter; what the adapter raises goes on.
#define ORVANTA_COMMAND(call)                   \
    do {                                        \
        if (auto adapter = RobotAdapter()) {    \
            adapter->call;                      \
        }                                       \
    } while (false)

void RobotSportClient::EnableRobot() {
    if (auto adapter = RobotAdapter()) (void)adapter->AdaptedEnableRobot(true);
}
void RobotSportClient::DisableRobot() {
    if (auto adapter = RobotAdapter()) (void)adapter->AdaptedEnableRobot(false);
}
void RobotSportClient::setRobotScene(Core::Common::RobotSceneType robotSceneType) { ORVANTA_COMMAND(AdaptedSetScene(robotSceneType)); }
void RobotSportClient::setRobotSpeed(std::int32_t speedPercent) { ORVANTA_COMMAND(AdaptSpeedCommand(speedPercent)); }
void RobotSportClient::moveRobot(std::vector<float> moveDirection) { ORVANTA_COMMAND(AdaptMoveCommand(std::move(moveDirection))); }
void RobotSportClient::StopGetSystemStatus() { ORVANTA_COMMAND(AdapterStopGetSystemStatus()); }
void RobotSportClient::SetRobotHeight(std::int32_t heightPercent) { ORVANTA_COMMAND(AdapterHeightCommand(heightPercent)); }
void RobotSportClient::SetDriverEStop() { ORVANTA_COMMAND(AdapterDriverEStop()); }
void RobotSportClient::SetResumeEStop() { ORVANTA_COMMAND(AdapterResumeEStop()); }
void RobotSportClient::SwitchRobotControlMode(Core::Common::RobotControlType controlType) { ORVANTA_COMMAND(AdapterSetControlMode(controlType)); }
void RobotSportClient::SetClientCommandSource(Core::Common::RobotControlType controlSource) {
    ORVANTA_COMMAND(AdapterSetClientCommandSource(controlSource));
}
void RobotSportClient::SetChargingState(bool charge) { ORVANTA_COMMAND(AdapterSetChargingState(charge)); }
void RobotSportClient::SetAvoidObstacle(bool enable) { ORVANTA_COMMAND(AdapterSetAvoidObstacle(enable)); }
void RobotSportClient::SetPlaybackRoutine(Core::BionicActionType playType) { ORVANTA_COMMAND(AdapterPlaybackRoutine(playType)); }
void RobotSportClient::SetLightEmojiStyle(Core::LightEmojiStyles emojiStyles) { ORVANTA_COMMAND(AdapterSetLightingStyle(emojiStyles)); }
void RobotSportClient::ClearRobotError() { ORVANTA_COMMAND(AdapterClearRobotError()); }
void RobotSportClient::ZeroTorqueSensor() { ORVANTA_COMMAND(AdapterZeroTorqueSensor()); }
void RobotSportClient::ReCalibrateAllDriverAndSave(bool enable) { ORVANTA_COMMAND(AdapterReCalibrateAllDriverAndSave(enable)); }
void RobotSportClient::SetDriverParameterSetting(mcs::DriverParamSettingCmdType cmd, std::int32_t motorIndex,
                                                 std::int32_t whichCoreOfDriver) {
    ORVANTA_COMMAND(AdapterDriverParameterSetting(cmd, motorIndex, whichCoreOfDriver));
}
void RobotSportClient::SetRobotHeightOnStairsMode(std::int32_t heightGearMode) { ORVANTA_COMMAND(AdapterSetStairsHeight(heightGearMode)); }
void RobotSportClient::SetUWBState(bool follow) { ORVANTA_COMMAND(AdapterSetUWBState(follow)); }
void RobotSportClient::SetChargePileCalibration(std::int32_t calibrationType, double offsetX, double offsetY, double offsetZ) {
    ORVANTA_COMMAND(AdapterSetChargePileCalibration(calibrationType, offsetX, offsetY, offsetZ));
}
void RobotSportClient::SetLegShape(std::int32_t legShape) { ORVANTA_COMMAND(AdapterSetLegShape(legShape)); }
void RobotSportClient::SetPostureType(Core::Common::RobotPostureType type) { ORVANTA_COMMAND(AdapterSetPostureType(type)); }
void RobotSportClient::requestRobotSystemOTA(std::string otaPackagePath,
                                             std::shared_ptr<Core::Motion::IOTAUpgradeStatusListener> oTAUpgradeStatus) {
    ORVANTA_COMMAND(AdapterRobotSystemOTA(std::move(otaPackagePath), std::move(oTAUpgradeStatus)));
}
void RobotSportClient::ReleaseSportClient() {}

std::optional<mcs::JointsStatusReply> RobotSportClient::GetJointsStatus() {
    if (auto adapter = RobotAdapter()) return adapter->AdapterGetJointsStatus();
    return std::nullopt;
}

Task<std::optional<mcs::CommonStatusReply>> RobotSportClient::GetRobotSystemsStatus() {
    return Forward(RobotAdapter(), [](IRobotAdapter& a) { return a.AdapterGetSystemStatus(); });
}
Task<std::string> RobotSportClient::GetRobotName() {
    return Forward(RobotAdapter(), [](IRobotAdapter& a) { return a.AdapterGetRobotName(); });
}
Task<Core::Common::RobotType> RobotSportClient::GetRobotType() {
    auto adapter = RobotAdapter();
    if (!adapter) return Task<Core::Common::RobotType>::FromValue(Core::Common::RobotType::Unknown);
    return Forward(adapter, [](IRobotAdapter& a) { return a.AdapterGetRobotType(); });
}
Task<std::optional<mcs::JointsActivePVQReply>> RobotSportClient::GetJointsActivePVQ() {
    return Forward(RobotAdapter(), [](IRobotAdapter& a) { return a.AdapterGetJointsActivePVQ(); });
}
Task<bool> RobotSportClient::SetFlashLight(std::int32_t flashIndex, bool enable) {
    return Forward(RobotAdapter(), [&](IRobotAdapter& a) { return a.AdapterSetFlashLight(flashIndex, enable); });
}
Task<bool> RobotSportClient::SetBackLightStyle(std::int32_t backStyle) {
    return Forward(RobotAdapter(), [&](IRobotAdapter& a) { return a.AdapterSetBackLightStyle(backStyle); });
}
Task<std::string> RobotSportClient::GetRobotSystemVersion(Core::Common::ServiceType serviceType) {
    return Forward(RobotAdapter(), [&](IRobotAdapter& a) { return a.AdapterGetRobotSystemVersion(serviceType); });
}
Task<void> RobotSportClient::SubscribeDualBatteryStatus(std::int32_t updateIntervalMs,
                                                        Protocal::Adapter::DualBatteryCallback onBatteryUpdate,
                                                        std::stop_token cancellationToken) {
    return Forward(RobotAdapter(), [&](IRobotAdapter& a) {
        return a.AdapterSubscribeDualBatteryStatus(updateIntervalMs, std::move(onBatteryUpdate), std::move(cancellationToken));
    });
}
Task<mw::rps::DualBatteryUnsubscribeResponse> RobotSportClient::UnsubscribeDualBatteryStatus() {
    return Forward(RobotAdapter(), [](IRobotAdapter& a) { return a.AdapterUnsubscribeDualBatteryStatus(); });
}

void RobotStateListener::SubscribeBasicSystemState(std::shared_ptr<IBasicSystemStateListener> basicSystemStateListener) {
    ORVANTA_COMMAND(SubscribeBasicSystemState(std::move(basicSystemStateListener)));
}
void RobotStateListener::UnSubscribeBasicSystemState() { ORVANTA_COMMAND(UnSubscribeBasicSystemState()); }
void RobotStateListener::SubscribeMotionState(std::shared_ptr<IMotionStateListener> motionStateListener) {
    ORVANTA_COMMAND(SubscribeMotionState(std::move(motionStateListener)));
}
void RobotStateListener::UnSubscribeMotionState() { ORVANTA_COMMAND(UnSubscribeMotionState()); }

#undef ORVANTA_COMMAND

}  // namespace Quorvel::OrvantaBot::SDK::API
