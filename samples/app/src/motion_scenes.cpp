/*
 * Builds the two motion-control screens out of named scene objects and registers them on the
 * stage. Both builders create a host object, attach a behaviour to it, hang a status column, a
 * controls panel and a hold-to-move pad under it, and then add the perception host. The helpers
 * hold the layout that the two screens share, so a change in one of them shows on both. A flag and
 * a pair of mode buttons carry the differences inside the shared parts. No click handler is
 * attached here.
 */
#include "orvanta/sample/motion_scenes.h"

#include <vector>

#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/perception_scenes.h"
#include "orvanta/sample/robot_sdk_sample.h"
#include "orvanta/sample/sample_scenes.h"
#include "scene_rows.h"

namespace Quorvel::OrvantaBot::Sample {
namespace {

using Scene::Colour;
using SceneRows::ButtonRow;
using SceneRows::Entry;
using SceneRows::kHeading;
using SceneRows::kTitle;
using SceneRows::Labels;

// Sits right under the status column: that panel starts at 12 and is 404 high, so it ends at 416,
// and the pad begins 8 below it. The pad's height of 118 brings its bottom edge to 542, level with
// the controls panel (12 + 530). These numbers have to move together to keep the edges aligned.
void MovePad(Scene::Scene& scene, Scene::SceneObject& host) {
    auto& parent = scene.Create("MovePad", &host).At(12, 424).Size(440, 118).Framed();
    scene.Create("row: move", &parent).AddLabel("按住移动 - Hold to move", kHeading);
    const Entry top[] = {{"turnLeftButton", "↺ 左转"}, {"moveforwardButton", "↑ 前进"}, {"turnRightButton", "↻ 右转"}};
    const Entry bottom[] = {{"moveLeftButton", "← 左移"}, {"movebackwardButton", "↓ 后退"}, {"moveRightButton", "→ 右移"}};
    // The arrays decay to pointers in this list and lose their length, hence the literal 3 in the
    // inner loop. A fourth button needs that bound raised and an entry in both arrays.
    for (const auto* row : {top, bottom})
        for (int i = 0; i < 3; ++i) {
            auto& object = scene.Create(row[i].name, &parent).Size(96, 40);
            // Index 0 starts a new line and the later buttons join it, so the six entries come out
            // as two rows of three.
            if (i > 0) object.SameLine();
            object.AddButton(row[i].text);
        }
}

// The rows both panels have; `modeA` and `modeB` end the fourth row.
void SharedRows(Scene::Scene& scene, Scene::SceneObject& controls, Entry modeA, Entry modeB) {
    // The first string of an entry is the object's name, the second its caption. Stage lookups go
    // by name, so spellings such as highSpeedButtom must stay the same here and wherever the
    // object is looked up.
    ButtonRow(scene, controls, "基本 - Basics",
              {{"TKBackToMainScene", "返回菜单"}, {"perceptionEnterBtn", "感知控制"}, {"enableRobotBtn", "上使能"},
               {"disableRobotBtn", "下使能"}, {"standUpBtn", "站立"}, {"lieDownBtn", "趴下"}});
    ButtonRow(scene, controls, "步态与急停 - Gait, e-stop",
              {{"walkingBtn", "步行"}, {"stairsBtn", "楼梯"}, {"RLBtn", "强化学习"}, {"slopeBtn", "斜坡"},
               {"driverEStopBtn", "急停"}, {"resumeEStopBtn", "解除急停"}});
    ButtonRow(scene, controls, "速度与高度 - Speed, height",
              {{"lowSpeedButton", "低速"}, {"mediumSpeedButton", "中速"}, {"highSpeedButtom", "高速"},
               {"minHeightButton", "低"}, {"mediumHeightButton", "中"}, {"maxHeightButton", "高"}});
    // Four fixed buttons plus the two passed in make six, the same number as in the rows above.
    ButtonRow(scene, controls, "避障、充电、模式 - Obstacles, charging, modes",
              {{"openAvoidObstacleButton", "开避障"}, {"closeAvoidObstacleButton", "关避障"},
               {"enterChargingBtn", "上桩充电"}, {"exitCharingBtn", "退桩"}, modeA, modeB});
    ButtonRow(scene, controls, "表情与动作 - Faces, routines",
              {{"smileEmojiButton", "微笑"}, {"onOffEmojiButton", "关表情"}, {"cryEmojiButton", "哭"},
               {"followEmojiButton", "跟随"}, {"sayHelloButton", "打招呼"}, {"shakeHandButton", "握手"},
               {"fishtailingButton", "摇尾"}});
}

// Without `full`, systemVersionText and dualBatteryStatusText are not created at all, so code that
// serves both screens has to cope with not finding them.
void StatusColumn(Scene::Scene& scene, Scene::SceneObject& host, bool full) {
    auto& status = scene.Create("StatusPanel", &host).At(12, 12).Size(440, 404).Framed();
    scene.Create("StatusTitle", &status).AddLabel(full ? "运动控制 - Motion control" : "运动控制（旧版）- Motion control", kTitle);
    scene.Create("startStatusText", &status).AddLabel("", Colour::Grey());
    Labels(scene, status, {{"connectStateText", "运控连接状态：未连接"}, {"PerceptionConnectState", "感知连接状态：未连接"}});
    Labels(scene, status, {{"robotNameText", "机器人编号："}});
    // A call of its own between the two lists, so that the version line lands directly under the
    // robot name.
    if (full) Labels(scene, status, {{"systemVersionText", "系统版本 SYSB: "}});
    Labels(scene, status, {{"motionStateText", "使能状态："},
                           {"batteryInfoText", "当前电量: "},
                           {"robotNetworkDuration", "通信时长："},
                           {"currentPosture", "当前姿态："},
                           {"currentScene", "当前步态: ", true},
                           {"currentSpeed", "当前速度："},
                           {"currentHeight", "当前高度：", true},
                           {"avoidObstacleState", "避障状态："},
                           {"obstacleDirection", "障碍物方向：", true},
                           {"sceneSwitchingState", "切换状态："},
                           {"robotControlMode", "控制模式：", true},
                           {"eStopState", "急停状态: "},
                           {"chargePilePositionStateText", "充电位置状态: "},
                           {"chargePileSwitchStateText", "充电桩状态: "}});
    auto& error = scene.Create("motionErrorMsg", &status);
    error.AddLabel("", Colour::Red());
    if (full) scene.Create("dualBatteryStatusText", &status).Size(420, 0).AddLabel("", Colour::Grey());
}

}  // namespace

void BuildMotionPanelScene(Scene::Scene& scene) {
    auto& host = scene.Create("MotionHost");
    host.AddBehaviour<OrvantaSDKMotionSample>();
    StatusColumn(scene, host, true);
    auto& controls = scene.Create("ControlsPanel", &host).At(466, 12).Size(802, 530).Framed();
    SharedRows(scene, controls, {"assistModeBtn", "辅助模式"}, {"driverParamSettingBtn", "编码器重置"});
    ButtonRow(scene, controls, "灯光 - Lights",
              {{"flash0OnBtn", "Flash0 开"}, {"flash0OffBtn", "Flash0 关"}, {"flash1OnBtn", "Flash1 开"},
               {"flash1OffBtn", "Flash1 关"}, {"backLightAllOffBtn", "后灯关"}, {"backLightAllOnBtn", "后灯亮"},
               {"backLightBlinkBtn", "闪烁"}, {"backLightBreathBtn", "呼吸"}});
    ButtonRow(scene, controls, "标定与腿形 - Calibration, legs",
              {{"autoChargePileCalibrationBtn", "桩自动标定"}, {"manualChargePileCalibrationBtn", "桩手动标定"},
               {"x_leg_shape", "X 形腿"}, {"c_leg_shape", "C 形腿"}});
    ButtonRow(scene, controls, "Wi-Fi 与电池 - Wi-Fi, batteries",
              {{"connectWifiBtn", "连接WiFi"}, {"disconnectWifiBtn", "断开WiFi"}, {"getWifiStatusBtn", "扫描WiFi"},
               {"clearMotionError", "WiFi状态"}, {"subscribeDualBatteryButton", "订阅双电池"},
               {"unsubscribeDualBatteryButton", "取消订阅"}});
    MovePad(scene, host);
    BuildPerceptionHost(scene);
}

// Uses the same object names as the other builder, MotionHost and ControlsPanel included, so a
// name alone does not tell which screen is showing. This one has no rows for lights, calibration
// or Wi-Fi.
void BuildOlderMotionScene(Scene::Scene& scene) {
    auto& host = scene.Create("MotionHost");
    host.AddBehaviour<RobotSDKSample>();
    StatusColumn(scene, host, false);
    auto& controls = scene.Create("ControlsPanel", &host).At(466, 12).Size(802, 530).Framed();
    SharedRows(scene, controls, {"control_mode", "遥控模式"}, {"nav_mode", "导航模式"});
    MovePad(scene, host);
    BuildPerceptionHost(scene);
}

void RegisterMotionScenes(Scene::Stage& stage) {
    SampleScenes scenes;
    // The builder has to be stored before the next call, which is handed the struct. The older
    // screen is not part of that struct here and is registered under its own key.
    scenes.robotScreen = BuildMotionPanelScene;
    RegisterSampleScenes(stage, scenes);
    stage.Register({kOlderMotionScene, {BuildOlderMotionScene}});
}

}  // namespace Quorvel::OrvantaBot::Sample
