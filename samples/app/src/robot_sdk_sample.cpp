/*
 * Supplies the parts of the motion screen that differ from MotionPanelBase: the starting network
 * segment, the words for the control modes, the button bindings and the routine that shows the
 * robot's name.
 */
#include "orvanta/sample/robot_sdk_sample.h"

#include "orvanta/sample/robot_demo_utils.h"

namespace Quorvel::OrvantaBot::Sample {

using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::ServiceType;

RobotSDKSample::RobotSDKSample() : MotionPanelBase(PanelLog{PanelLog::Sink::Console, TAG}, /*serialNumberLine=*/false) {}

std::string RobotSDKSample::StartSegment() { return RobotDemoUtils::getCurrentNetWorkIP(); }

// Only the two modes this screen can switch to have a word, and any other type gives an empty
// text.
std::string RobotSDKSample::ControlModeWord(RobotControlType type) const {
    if (type == RobotControlType::Joy_Mode) return "遥控器模式";
    if (type == RobotControlType::Nav_Mode) return "导航模式";
    return "";
}

// Without a sport client the click leaves just a warning in the log.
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
    BindRows(BasicRows());
    BindRows({{"control_mode", [this] { SwitchToControlMode(); }}, {"nav_mode", [this] { SwitchToNavMode(); }}});
    BindRows(MotionRows());
}

// Runs as a coroutine that checks each request once per frame, so the screen keeps drawing while
// the robot answers.
Scene::Routine RobotSDKSample::initShowRobotInfo() {
    _log.Info("start get robotName");
    co_await Scene::WaitSeconds(1.0);
    if (!_robotSportClient) co_return;
    auto nameTask = _robotSportClient->GetRobotName();
    while (!nameTask.Ready()) co_await Scene::NextFrame();
    const auto name = nameTask.TryGet();
    // The first test covers a request that left no result and the second a result that reports
    // failure. Either one ends the routine, so the version is requested only after a name has
    // arrived.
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
