#include "orvanta/sample/robot_sdk_sample.h"

#include "orvanta/sample/robot_demo_utils.h"

namespace Quorvel::OrvantaBot::Sample {

using SDK::Core::BionicActionType;
using SDK::Core::LightEmojiStyles;
using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::RobotPostureType;
using SDK::Core::Common::RobotSceneType;
using SDK::Core::Common::ServiceType;

RobotSDKSample::RobotSDKSample() : MotionPanelBase(PanelLog{PanelLog::Sink::Console, TAG}, /*serialNumberLine=*/false) {}

std::string RobotSDKSample::StartSegment() { return RobotDemoUtils::getCurrentNetWorkIP(); }

std::string RobotSDKSample::ControlModeWord(RobotControlType type) const {
    if (type == RobotControlType::Joy_Mode) return "遥控器模式";
    if (type == RobotControlType::Nav_Mode) return "导航模式";
    return "";
}

void RobotSDKSample::SwitchToControlMode() {
    if (!_robotSportClient) {
        _log.Warn("RobotSportClient is null, the control mode was not switched");
        return;
    }
    _robotSportClient->SwitchRobotControlMode(RobotControlType::Joy_Mode);
    _log.Info("Switched to Control Mode (Joy_Mode)");
}

void RobotSDKSample::SwitchToNavMode() {
    if (!_robotSportClient) {
        _log.Warn("RobotSportClient is null, the control mode was not switched");
        return;
    }
    _robotSportClient->SwitchRobotControlMode(RobotControlType::Nav_Mode);
    _log.Info("Switched to Navigation Mode (Nav_Mode)");
}

void RobotSDKSample::initUIEvent() {
    const auto sport = [this](std::function<void(API::RobotSportClient&)> call) {
        return [this, call = std::move(call)] {
            if (_robotSportClient) call(*_robotSportClient);
        };
    };
    using S = API::RobotSportClient;
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        // "TKBackToMainScene" is bound when the panel starts.
        {"enableRobotBtn", sport([](S& s) { s.EnableRobot(); })},
        {"disableRobotBtn", sport([](S& s) { s.DisableRobot(); })},
        {"standUpBtn", sport([](S& s) { s.SetPostureType(RobotPostureType::Stand_Up); })},
        {"lieDownBtn", sport([](S& s) { s.SetPostureType(RobotPostureType::Lie_Down); })},
        {"RLBtn", sport([](S& s) { s.setRobotScene(RobotSceneType::RlWalk); })},
        {"stairsBtn", sport([](S& s) { s.setRobotScene(RobotSceneType::Stairs); })},
        {"walkingBtn", sport([](S& s) { s.setRobotScene(RobotSceneType::Walking); })},
        {"slopeBtn", sport([](S& s) { s.setRobotScene(RobotSceneType::Slope); })},
        {"driverEStopBtn", sport([](S& s) { s.SetDriverEStop(); })},
        {"resumeEStopBtn", sport([](S& s) { s.SetResumeEStop(); })},
        {"enterChargingBtn", sport([](S& s) { s.SetChargingState(true); })},
        {"exitCharingBtn", sport([](S& s) { s.SetChargingState(false); })},
        {"perceptionEnterBtn", [this] { EnterPerceptionControlUI(); }},
        {"control_mode", [this] { SwitchToControlMode(); }},
        {"nav_mode", [this] { SwitchToNavMode(); }},
        {"lowSpeedButton", sport([](S& s) { s.setRobotSpeed(30); })},
        {"mediumSpeedButton", sport([](S& s) { s.setRobotSpeed(60); })},
        {"highSpeedButtom", sport([](S& s) { s.setRobotSpeed(100); })},
        {"minHeightButton", sport([](S& s) { s.SetRobotHeight(25); })},
        {"mediumHeightButton", sport([](S& s) { s.SetRobotHeight(35); })},
        {"maxHeightButton", sport([](S& s) { s.SetRobotHeight(45); })},
        {"openAvoidObstacleButton", sport([](S& s) { s.SetAvoidObstacle(true); })},
        {"closeAvoidObstacleButton", sport([](S& s) { s.SetAvoidObstacle(false); })},
        {"smileEmojiButton", sport([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_SMILE); })},
        {"onOffEmojiButton", sport([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_OFF); })},
        {"cryEmojiButton", sport([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_CRY); })},
        {"followEmojiButton", sport([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_FOLLOW); })},
        {"sayHelloButton", sport([](S& s) { s.SetPlaybackRoutine(BionicActionType::SAY_HELLO); })},
        {"shakeHandButton", sport([](S& s) { s.SetPlaybackRoutine(BionicActionType::SHAKE_HAND); })},
        {"fishtailingButton", sport([](S& s) { s.SetPlaybackRoutine(BionicActionType::FISHTAILING); })},
    };
    for (const auto& [name, handler] : rows) BindClick(name, handler);
}

Scene::Routine RobotSDKSample::initShowRobotInfo() {
    _log.Info("start get robotName");
    co_await Scene::WaitSeconds(1.0);
    if (!_robotSportClient) co_return;
    auto nameTask = _robotSportClient->GetRobotName();
    while (!nameTask.Ready()) co_await Scene::NextFrame();
    const auto name = nameTask.TryGet();
    if (!name || !*name) co_return;
    const std::string robotName = "机器人编号：" + name->Value();
    SetLabel("robotNameText", robotName);
    _log.Info("robotName : " + robotName);
    auto version = _robotSportClient->GetRobotSystemVersion(ServiceType::Motion);
    while (!version.Ready()) co_await Scene::NextFrame();
    const auto a = version.TryGet();
    if (!a || !*a) co_return;
    _log.Info("systemAVersionInfo : " + a->Value());
}

}  // namespace Quorvel::OrvantaBot::Sample
