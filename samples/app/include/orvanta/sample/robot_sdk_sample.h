#pragma once
// RobotSDKSample: the older, smaller motion panel. It starts the SDK with the segment that a fresh
// host detection proposes, creates only the sport client and the state subscriptions, binds 31
// buttons and the six hold-to-move buttons and shows the robot's state with the motion panel's
// texts. No Wi-Fi, battery, light, calibration, leg-shape, assist or driver-parameter controls, no
// perception client. Its lines go to the console; only its motion-state line goes through
// SDKLogger with the tag "RobotSDKSample".
//
// Threads: as MotionPanelBase.

#include "orvanta/sample/motion_panel.h"

namespace Quorvel::OrvantaBot::Sample {

class RobotSDKSample final : public MotionPanelBase {
public:
    static constexpr const char* TAG = "RobotSDKSample";

    RobotSDKSample();

    /// Joystick mode on the robot only (the command source stays).
    void SwitchToControlMode();
    void SwitchToNavMode();

protected:
    std::string StartSegment() override;
    void LogStartSucceeded() override {}
    void initUIEvent() override;
    Scene::Routine initShowRobotInfo() override;
    std::string ControlModeWord(SDK::Core::Common::RobotControlType type) const override;
};

}  // namespace Quorvel::OrvantaBot::Sample
