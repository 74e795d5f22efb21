// The motion panels against the simulated robot (both links, on a loopback segment of each test's own):
// the start-up path, the button table checked on what the robot received, hold-to-move on a
// manual clock, the status labels, the Wi-Fi and battery tests, the start that fails or times out,
// and the teardown on every way out.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/motion_scenes.h"
#include "orvanta/sample/robot_sdk_sample.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/sample/sample_settings.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/schema/messages.h"
#include "orvanta/test/support.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"
#include "panel_test_harness.h"

namespace {

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;
namespace Platform = Quorvel::OrvantaBot::Platform;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace SDK = Quorvel::OrvantaBot::SDK;
namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using namespace std::chrono_literals;
using SDK::Utilities::SDKLogger;
using Testing::RecordedCall;

// A loopback segment of each test's own (tests run side by side): motion host .103:50051,
// perception host .105:5252.
std::string TestSegment() { return Quorvel::OrvantaBot::Test::PanelTestSegment(""); }
constexpr const char* kDeadSegment = "127.0.17";  // nothing listens there

std::string Entry(const char* level, const std::string& text) {
    return SDKLogger::Entry(level, Sample::OrvantaSDKMotionSample::TAG, text);
}
std::string Info(const std::string& text) { return Entry(SDKLogger::LOGI_WORD, text); }
std::string Debug(const std::string& text) { return Entry(SDKLogger::LOGD_WORD, text); }
std::string Warn(const std::string& text) { return Entry(SDKLogger::LOGW_WORD, text); }
std::string Error(const std::string& text) { return Entry(SDKLogger::LOGE_WORD, text); }
// The beginning of an entry, up to the end of `text` (for entries whose text goes on).
std::string Lead(std::string entry) {
    entry.pop_back();  // the entry's closing bracket
    return entry;
}
// The beginning of an error entry of the motion link's engine.
std::string EngineError(const std::string& text) {
    return Lead(SDKLogger::Entry(SDKLogger::LOGE_WORD, SDK::Protocal::Engine::GrpcEngine::TAG, text));
}

class MotionPanelTest : public ::testing::Test, protected Quorvel::OrvantaBot::Test::StageHarness {
protected:
    void SetUp() override {
        platform.PersistentData(dataDir.path());
        debugWas = SDKLogger::debug_log_enable.exchange(true);
        Sample::SampleSettings::Set({});
        Sample::SampleLaunchParams::RobotIpSegment = segment;
        ScriptRobot();
        robot.Start();
    }
    void TearDown() override {
        stage.reset();  // every screen's teardown runs here
        SDKLogger::debug_log_enable = debugWas;
    }

    void ScriptRobot() {
        auto& m = robot.Motion();
        Testing::InstallDemoBehaviour(m);
        mcs::RobotTypeReply type;
        type.set_robot_type("2");  // BF: the quadruped adapter
        m.On("GetRobotType").Reply(type);
        mcs::RobotNameReply name;
        name.set_name("BF 3");
        m.On("GetRobotName").Reply(name);
        mw::ota::RobotVersionInfoResponse version;
        version.set_json_data("sysa-1.4.0");
        m.On("GetRobotVersionInfo").Reply(version);
        mw::rps::RpsResponse ok;
        ok.set_success(true);
        m.On("SetRpsFlashLight").Reply(ok);
        mw::rps::RpsResponse refused;  // success false
        m.On("SetRpsBackLightStyle").Reply(refused);
        for (const char* command : {"DriverEstop", "ResumeEstop", "EnterOrExitCharge", "SetGuardianSwitch", "SetRobotPosture",
                                    "DemoControl", "SetRpsLightStyle", "SetChargePileCalibration", "SetLegShape",
                                    "SetNavOrJoyControl", "DriverParameterSetting"})
            m.On(command).Reply(mcs::CommonReply());
        perception.OnService("/BF_3/system/get_robot_info",
                             Testing::ServiceScript().Values({{"result", true}, {"current_project", "perception_v2.3.1"}}));
    }

    /// Loads `sceneName` and runs frames until the start-up has completed (the status line says so).
    void Open(const char* sceneName = Sample::kRobotScene) {
        NewStage();
        Sample::MainThreadDispatcher::Instance();
        Sample::RegisterMotionScenes(*stage);
        ASSERT_TRUE(stage->LoadSceneNow(sceneName));
    }
    void OpenStarted(const char* sceneName = Sample::kRobotScene) {
        Open(sceneName);
        ASSERT_TRUE(Pump([&] { return Label("startStatusText") != "正在连接机器人… - Connecting to the robot..." &&
                                      !Label("startStatusText").empty(); }));
        ASSERT_EQ(Label("startStatusText"), "SDK 已启动 - SDK started");
    }
    void OpenWired(const char* sceneName = Sample::kRobotScene) {
        OpenStarted(sceneName);
        clock.Advance(2s);
        stage->Frame();
        ASSERT_TRUE(Panel()->Wired());
    }

    Sample::MotionPanelBase* Panel() const {
        Scene::SceneObject* host = stage ? stage->FindAnywhere("MotionHost") : nullptr;
        return host ? host->GetBehaviour<Sample::MotionPanelBase>() : nullptr;
    }
    /// The position of the first entry that equals `text` (the entry count when none does).
    std::size_t IndexOf(const std::string& text) const {
        const auto entries = console.Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].text == text) return i;
        return entries.size();
    }
    bool HasEntry(const std::string& text) const {
        for (const auto& e : console.Entries())
            if (e.text == text) return true;
        return false;
    }
    Sample::OrvantaSDKMotionSample* FullPanel() const { return static_cast<Sample::OrvantaSDKMotionSample*>(Panel()); }
    std::size_t CountOf(const std::string& fragment) const {
        std::size_t n = 0;
        for (const auto& e : console.Entries()) n += e.text.find(fragment) != std::string::npos;
        return n;
    }
    /// The moves the robot received, as (x, y, z).
    std::vector<std::array<double, 3>> Moves() {
        std::vector<std::array<double, 3>> out;
        for (const auto& c : robot.Motion().Calls("DirectionMovement")) {
            const auto r = c.RequestAs<mcs::MoveDirectionRequest>();
            out.push_back({r.twist().linear().x(), r.twist().linear().y(), r.twist().angular().z()});
        }
        return out;
    }

    SDK::Core::ScopedSettings fast{[](SDK::Core::Settings& s) {
        s.motion.connectRetryDelay = 20ms;
        s.motion.callDeadline = 3000ms;
        s.facade.wifiScanWait = 20ms;
    }};
    Quorvel::OrvantaBot::Test::TempDir dataDir;
    Platform::ScopedPlatform platform;
    Platform::ConsoleCapture console;
    const std::string segment = TestSegment();
    Testing::SimRobot robot{{.motionHost = segment + ".103", .motionPort = 50051}};
    Testing::SimPerceptionServer perception{{segment + ".105", 5252}};
    bool debugWas = false;
};

TEST_F(MotionPanelTest, StartUpConnectsBothLinksShowsTheRobotAndWiresTheButtonsTwoSecondsLater) {
    Open();
    ASSERT_TRUE(Pump([&] { return Label("startStatusText") == "SDK 已启动 - SDK started"; }));
    EXPECT_TRUE(console.Contains(Info("segmentAddress : " + segment)));
    // The motion link reported alive while the start waited: its line comes before the start's.
    const auto entries = console.Entries();
    std::size_t connected = entries.size(), succeeded = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].text == Info("robot connect success!")) connected = std::min(connected, i);
        if (entries[i].text == Info("InitialRobot success : ")) succeeded = std::min(succeeded, i);
    }
    EXPECT_LT(connected, succeeded);
    EXPECT_EQ(Label("connectStateText"), "运控连接状态：已连接");
    EXPECT_TRUE(Pump([&] { return Label("PerceptionConnectState") == "感知连接状态：已连接"; }));

    // The status poll feeds the labels (the robot reports walking at 0.5 m/s, standing, enabled).
    EXPECT_TRUE(Pump([&] { return Label("currentSpeed") == "当前速度：0.5m/s"; }));
    EXPECT_EQ(Label("currentScene"), "当前步态: 步行");
    EXPECT_EQ(Label("currentPosture"), "当前姿态：站立");
    EXPECT_TRUE(Pump([&] { return Label("batteryInfoText").rfind("当前电量: 8", 0) == 0; })) << Label("batteryInfoText");

    // Not wired before 2 s: a click reaches nothing.
    const auto enablesBefore = robot.Motion().Calls("DriverEnable").size();
    clock.Advance(1999ms);
    Click("enableRobotBtn");
    EXPECT_FALSE(Panel()->Wired());
    clock.Advance(1ms);
    stage->Frame();
    ASSERT_TRUE(Panel()->Wired());
    Click("enableRobotBtn");
    EXPECT_TRUE(robot.Motion().WaitForCalls("DriverEnable", enablesBefore + 1));

    // One second after the start: the robot's name and the perception computer's version.
    EXPECT_TRUE(Pump([&] { return Label("systemVersionText") == "系统版本 SYSB: 2.3.1"; })) << Label("systemVersionText");
    EXPECT_EQ(Label("robotNameText"), "机器人编号：BF 3");
    EXPECT_TRUE(console.Contains(Info("systemAVersionInfo : sysa-1.4.0")));

    // Back to the menu: unsubscribed, released (the perception link closed with 1000 "Closing").
    const auto sdk = SDK::API::RobotSDKManager::Instance();
    Click("TKBackToMainScene");
    stage->Frame();
    EXPECT_EQ(driver->ActiveSceneName(), Sample::kMenuScene);
    EXPECT_TRUE(console.Contains(Debug("All connections disconnected successfully")));
    EXPECT_TRUE(console.Contains(Debug("Cleanup completed successfully")));
    const auto close = perception.WaitForClose();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->closeCode, 1000);
    EXPECT_EQ(close->closeReason, "Closing");
    EXPECT_NE(SDK::API::RobotSDKManager::Instance(), sdk) << "the released facade is forgotten";
}

TEST_F(MotionPanelTest, EveryControlButtonSendsItsCommandWithTheTablesArguments) {
    OpenWired();
    struct Row {
        const char* button;
        const char* method;  // nullptr: nothing reaches the robot
        std::function<std::string(const RecordedCall&)> got;
        std::string expected;
    };
    const auto enable = [](const RecordedCall& c) { return Sample::FlagText(c.RequestAs<mcs::EnableRequest>().enable()); };
    const auto scene = [](const RecordedCall& c) { return mcs::SceneType_Name(c.RequestAs<mcs::SceneRequest>().scene()); };
    const auto posture = [](const RecordedCall& c) {
        return mcs::PostureType_Name(c.RequestAs<mcs::PostureTypeRequest>().posture());
    };
    const auto speed = [](const RecordedCall& c) { return std::to_string(c.RequestAs<mcs::SpeedPercentRequest>().percent()); };
    const auto style = [](const RecordedCall& c) { return std::to_string(c.RequestAs<mw::rps::SetLightStyleRequest>().style()); };
    const auto demo = [](const RecordedCall& c) { return std::to_string(c.RequestAs<mcs::DemoCtrlRequest>().mode()); };
    const auto flash = [](const RecordedCall& c) {
        const auto r = c.RequestAs<mw::rps::SetFlashLightRequest>();
        return std::to_string(r.flash_index()) + " " + Sample::FlagText(r.enable());
    };
    const auto back = [](const RecordedCall& c) {
        return std::to_string(c.RequestAs<mw::rps::SetBackLightStyleRequest>().back_style());
    };
    const auto pile = [](const RecordedCall& c) {
        const auto r = c.RequestAs<mcs::ChargePileCalibrationRequest>();
        return fmt::format("{} ({}, {}, {})", static_cast<int>(r.type()), r.offset().x(), r.offset().y(), r.offset().z());
    };
    const auto leg = [](const RecordedCall& c) { return mcs::LegShape_Name(c.RequestAs<mcs::LegShapeRequest>().shape()); };
    const auto driverParam = [](const RecordedCall& c) {
        const auto r = c.RequestAs<mcs::DriverParamSettingRequest>();
        return fmt::format("{} 0x{:X} {}", mcs::DriverParamSettingCmdType_Name(r.cmd()), r.motor_index(),
                           r.which_core_of_driver());
    };
    const auto null = [](const RecordedCall&) { return std::string("sent"); };
    const auto mode = [](const RecordedCall& c) {
        return mcs::NavOrJoy_Name(c.RequestAs<mcs::NavOrJoyRequest>().control_mode());
    };
    const std::vector<Row> rows = {
        {"enableRobotBtn", "DriverEnable", enable, "True"},
        {"standUpBtn", "SetRobotPosture", posture, "stand_up"},
        {"lieDownBtn", "SetRobotPosture", posture, "lie_down_posture"},
        {"RLBtn", "SetScene", scene, "rl_walk"},
        {"stairsBtn", "SetScene", scene, "null_scene"},  // the quadruped family has no stairs gait
        {"walkingBtn", "SetScene", scene, "walking"},
        {"slopeBtn", "SetScene", scene, "rough"},
        {"driverEStopBtn", "DriverEstop", null, "sent"},
        {"resumeEStopBtn", "ResumeEstop", null, "sent"},
        {"enterChargingBtn", "EnterOrExitCharge", enable, "True"},
        {"exitCharingBtn", "EnterOrExitCharge", enable, "False"},
        {"lowSpeedButton", "SpeedAdjust", speed, "30"},
        {"mediumSpeedButton", "SpeedAdjust", speed, "60"},
        {"highSpeedButtom", "SpeedAdjust", speed, "100"},
        // The quadruped family has no body-height command: the three height buttons send nothing.
        {"minHeightButton", nullptr, nullptr, ""},
        {"mediumHeightButton", nullptr, nullptr, ""},
        {"maxHeightButton", nullptr, nullptr, ""},
        {"openAvoidObstacleButton", "SetGuardianSwitch", enable, "True"},
        {"closeAvoidObstacleButton", "SetGuardianSwitch", enable, "False"},
        {"smileEmojiButton", "SetRpsLightStyle", style, "5"},
        {"onOffEmojiButton", "SetRpsLightStyle", style, "2"},
        {"cryEmojiButton", "SetRpsLightStyle", style, "6"},
        {"followEmojiButton", "SetRpsLightStyle", style, "7"},
        {"flash0OnBtn", "SetRpsFlashLight", flash, "0 True"},
        {"flash0OffBtn", "SetRpsFlashLight", flash, "0 False"},
        {"flash1OnBtn", "SetRpsFlashLight", flash, "1 True"},
        {"flash1OffBtn", "SetRpsFlashLight", flash, "1 False"},
        {"backLightAllOffBtn", "SetRpsBackLightStyle", back, "51"},
        {"backLightAllOnBtn", "SetRpsBackLightStyle", back, "52"},
        {"backLightBlinkBtn", "SetRpsBackLightStyle", back, "54"},
        {"backLightBreathBtn", "SetRpsBackLightStyle", back, "57"},
        {"sayHelloButton", "DemoControl", demo, "4"},
        {"shakeHandButton", "DemoControl", demo, "2"},
        {"fishtailingButton", "DemoControl", demo, "3"},
        {"autoChargePileCalibrationBtn", "SetChargePileCalibration", pile, "0 (0, 0, 0)"},
        {"manualChargePileCalibrationBtn", "SetChargePileCalibration", pile, "1 (0.1, 0, 0)"},
        {"x_leg_shape", "SetLegShape", leg, "x_shape"},
        {"c_leg_shape", "SetLegShape", leg, "c_shape"},
        {"driverParamSettingBtn", "DriverParameterSetting", driverParam, "set_encoder_power_50 0x11002 0"},
        {"assistModeBtn", "SetNavOrJoyControl", mode, "assist_control"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        const auto before = row.method ? robot.Motion().Calls(row.method).size() : 0;
        const auto heightsBefore = robot.Motion().Calls("BodyHighAdjust").size();
        Click(row.button);
        if (!row.method) {
            EXPECT_EQ(robot.Motion().Calls("BodyHighAdjust").size(), heightsBefore);
            continue;
        }
        ASSERT_TRUE(robot.Motion().WaitForCalls(row.method, before + 1)) << row.method;
        EXPECT_EQ(row.got(robot.Motion().Calls(row.method).at(before)), row.expected);
    }

    // What the light calls and the other log-writing rows wrote.
    EXPECT_TRUE(Pump([&] { return console.Contains(Debug("打开Flash0补光灯 - Turn on Flash0 light: 成功/Success")); }));
    EXPECT_TRUE(Pump([&] { return console.Contains(Debug("后灯板呼吸灯效 - Back light breathing effect: 失败/Failed")); }));
    EXPECT_TRUE(console.Contains(Debug("执行充电桩手动标定 - Execute charge pile manual calibration")));
    EXPECT_TRUE(console.Contains(Debug("设置腿部形态为C形 - Set leg shape to C-shape")));
    EXPECT_TRUE(console.Contains(Debug("GS编码器重置 - 关节位掩码: 0x11002 (关节1,12,16)")));
    EXPECT_TRUE(console.Contains(
        Debug("Switched to Assist Control Mode (ASSIST_Mode) - Server and Client modes synchronized")));
    // The command source lives in the process-wide motion engine: back to joystick for later tests.
    static_cast<Sample::OrvantaSDKMotionSample*>(Panel())->SwitchToControlMode();
}

TEST_F(MotionPanelTest, AFailingLightCallLogsItsError) {
    // The robot answers every light call with an error status.
    robot.Motion().On("SetRpsFlashLight").Fail(grpc::StatusCode::UNAVAILABLE, "lamp driver down");
    robot.Motion().On("SetRpsBackLightStyle").Fail(grpc::StatusCode::INTERNAL, "back panel fault");
    OpenWired();
    struct Row {
        const char* button;
        const char* method;
        std::string engineLine;  // the error with the robot's text
        std::string panelLine;
    };
    const Row rows[] = {
        {"flash1OnBtn", "SetRpsFlashLight", "set flash light exception: ", "打开Flash1补光灯 - Turn on Flash1 light: "},
        {"flash0OffBtn", "SetRpsFlashLight", "set flash light exception: ", "关闭Flash0补光灯 - Turn off Flash0 light: "},
        {"backLightBlinkBtn", "SetRpsBackLightStyle", "set back light style exception: ",
         "后灯板标准闪烁 - Back light standard blink: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        console.Clear();
        const auto before = robot.Motion().Calls(row.method).size();
        Click(row.button);
        ASSERT_TRUE(robot.Motion().WaitForCalls(row.method, before + 1));
        ASSERT_TRUE(Pump([&] { return CountOf(row.panelLine) > 0; })) << "the light call vanished";
        EXPECT_TRUE(HasEntry(Debug(row.panelLine + "失败/Failed"))) << "never reported as success";
        EXPECT_EQ(CountOf(row.panelLine + "成功/Success"), 0u);
        std::size_t errors = 0;
        for (const auto& e : console.Entries()) {
            if (e.text.rfind(EngineError(row.engineLine), 0) == 0) {
                ++errors;
                const char* detail = std::string(row.method) == "SetRpsFlashLight" ? "lamp driver down" : "back panel fault";
                EXPECT_NE(e.text.find(detail), std::string::npos) << e.text;
            }
        }
        EXPECT_EQ(errors, 1u) << "the robot's error is logged once";
    }
}

TEST_F(MotionPanelTest, HoldToMoveSendsTheDirectionAtPressThenEveryTenthOfASecondAndOneZeroVectorAtRelease) {
    OpenWired();
    const auto base = robot.Motion().Calls("DirectionMovement").size();
    const auto wait = [&](std::size_t n) { return robot.Motion().WaitForCalls("DirectionMovement", base + n); };
    ASSERT_TRUE(driver->Press("moveforwardButton"));
    stage->Frame();
    ASSERT_TRUE(wait(1)) << "the direction goes out at the press";
    for (int i = 2; i <= 4; ++i) {
        clock.Advance(50ms);
        stage->Frame();
        EXPECT_EQ(CountOf("Moving: [1, 0, 0]"), static_cast<std::size_t>(i - 1)) << "not before 0.1 s";
        clock.Advance(50ms);
        stage->Frame();
        ASSERT_TRUE(wait(i));
        EXPECT_EQ(CountOf("Moving: [1, 0, 0]"), static_cast<std::size_t>(i));
    }
    ASSERT_TRUE(driver->Release("moveforwardButton"));
    stage->Frame();
    ASSERT_TRUE(wait(5));
    for (int i = 0; i < 5; ++i) {  // the repeat has ended: nothing more goes out
        clock.Advance(100ms);
        stage->Frame();
    }
    EXPECT_EQ(CountOf("Moving: ["), 5u);
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), base + 5);
    for (std::size_t i = base; i < base + 4; ++i) EXPECT_EQ(moves[i], (std::array<double, 3>{1, 0, 0}));
    EXPECT_EQ(moves.back(), (std::array<double, 3>{0, 0, 0}));
    EXPECT_FALSE(Panel()->Moving());
}

TEST_F(MotionPanelTest, LeavingDuringAHoldSendsTheZeroVectorFirst) {
    struct Way {
        const char* what;
        std::function<void()> leave;
    };
    const Way ways[] = {
        {"the switch to the perception host", [&] { Click("perceptionEnterBtn"); }},
        {"the back button", [&] { Click("TKBackToMainScene"); }},
        {"the application's end", [&] { stage.reset(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        OpenWired();
        const auto base = robot.Motion().Calls("DirectionMovement").size();
        ASSERT_TRUE(driver->Press("turnLeftButton"));
        stage->Frame();
        ASSERT_TRUE(robot.Motion().WaitForCalls("DirectionMovement", base + 1));
        console.Clear();
        way.leave();
        ASSERT_TRUE(robot.Motion().WaitForCalls("DirectionMovement", base + 2)) << "the zero vector";
        EXPECT_EQ(Moves().back(), (std::array<double, 3>{0, 0, 0}));
        EXPECT_EQ(CountOf("Moving: [0, 0, 0]"), 1u);
        if (stage) {
            for (int i = 0; i < 3; ++i) {  // the button's release that hiding it brings sends nothing more
                clock.Advance(100ms);
                stage->Frame();
            }
            EXPECT_EQ(CountOf("Moving: ["), 1u);
        }
        stage.reset();
        robot.Motion().Reset();
        ScriptRobot();
    }
}

TEST_F(MotionPanelTest, StatusValuesBecomeTheLabelTexts) {
    OpenStarted();
    using namespace SDK::Core;
    using namespace SDK::Core::Common;
    struct Row {
        const char* what;
        std::function<void(SDK::API::MotionState&)> set;
        const char* label;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"enabled", [](auto& s) { s.UpdateEnableState(RobotEnableState::Enabled); }, "motionStateText", "使能状态：上使能成功"},
        {"enable failed", [](auto& s) { s.UpdateEnableState(RobotEnableState::EnableFailed); }, "motionStateText", "使能状态：上使能失败"},
        {"enabling", [](auto& s) { s.UpdateEnableState(RobotEnableState::Enabling); }, "motionStateText", "使能状态："},
        {"link time", [](auto& s) { s.UpdateCommunicationDuration(37); }, "robotNetworkDuration", "通信时长：37ms"},
        {"lying", [](auto& s) { s.UpdatePostureState(RobotPostureType::Lie_Down); }, "currentPosture", "当前姿态：趴下"},
        {"switching posture", [](auto& s) { s.UpdatePostureState(RobotPostureType::Posture_Switching); }, "currentPosture", "当前姿态：姿态切换中"},
        {"stairs", [](auto& s) { s.UpdateCurScene(RobotSceneType::Stairs); }, "currentScene", "当前步态: 楼梯"},
        {"crawl", [](auto& s) { s.UpdateCurScene(RobotSceneType::Crawl); }, "currentScene", "当前步态: "},
        {"speed", [](auto& s) { s.UpdateCurSpeed(1.25f); }, "currentSpeed", "当前速度：1.25m/s"},
        {"height", [](auto& s) { s.UpdateCurHeight(0.3f); }, "currentHeight", "当前高度：0.3m"},
        {"avoidance on", [](auto& s) { s.UpdateAvoidanceState(true); }, "avoidObstacleState", "避障状态：打开"},
        {"obstacles left and rear",
         [](auto& s) {
             s.UpdateAvoidanceState(true);
             s.UpdateObstacleDirection(std::vector<float>{-0.5f, 0.2f, 0.f, -1.f});
         },
         "obstacleDirection", "障碍物方向：左后"},
        {"avoidance off", [](auto& s) { s.UpdateObstacleDirection(std::vector<float>{-0.5f, 0.2f, 0.f, -1.f}); },
         "obstacleDirection", "障碍物方向："},
        {"scene switch done", [](auto& s) { s.UpdateSceneSwitchState(RobotSceneSwitchState::Switch_Success); }, "sceneSwitchingState", "切换状态：切换成功"},
        {"assist", [](auto& s) { s.UpdateControlType(RobotControlType::ASSIST_Mode); }, "robotControlMode", "控制模式：辅助模式"},
        {"follow", [](auto& s) { s.UpdateControlType(RobotControlType::Follow_Mode); }, "robotControlMode", "控制模式："},
        {"e-stop", [](auto& s) { s.UpdateEStopState(true); }, "eStopState", "急停状态: On"},
        {"pile found", [](auto& s) { s.UpdateChargePilePositionState(ChargePilePositionState::CHARGE_POSITION_Find_Succeeded); },
         "chargePilePositionStateText", "充电位置状态: 充电位置寻找成功"},
        {"entering pile", [](auto& s) { s.UpdateChargePileSwitchState(ChargePileSwitchState::Entering_Pile); },
         "chargePileSwitchStateText", "充电桩状态: 入桩中"},
    };
    // The panel as the SDK's status poll sees it, while the real poll is stopped.
    SDK::API::RobotSDKManager::Instance()->CreateRobotBasicSystemState()->UnSubscribeMotionState();
    auto* panel = Panel();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto state = std::make_shared<SDK::API::MotionState>();
        row.set(*state);
        panel->updateMotionStateUI(*state);
        EXPECT_EQ(Label(row.label), row.text);
    }
    EXPECT_EQ(panel->ObstacleWords(), (std::array<std::string, 4>{"左", "", "", "后"})) << "kept while avoidance is off";

    // The listener's texts, through the dispatcher: battery and the extended error.
    SDK::API::RobotSDKManager::Instance()->CreateRobotBasicSystemState()->UnSubscribeBasicSystemState();
    auto link = panel->Link();
    link->OnBatteryInfoCallback(true, 57);
    EXPECT_TRUE(Pump([&] { return Label("batteryInfoText") == "当前电量: 57%(充电中)"; }));
    link->OnBatteryInfoCallback(false, 12);
    EXPECT_TRUE(Pump([&] { return Label("batteryInfoText") == "当前电量: 12%"; }));
    link->onMotionErrorCallback("0xFFFFFFFF", "0xFFFFFFFF", 3);
    EXPECT_TRUE(Pump([&] { return !Label("motionErrorMsg").empty(); }));
    EXPECT_EQ(Label("motionErrorMsg"), "Error Code: 0xFFFFFFFF, Sub Error Code: 0xFFFFFFFF, Joint Index: 3");
    link->onMotionErrorCallback("0xFFFFFFFF", "0xFFFFFFFF", -1);
    EXPECT_TRUE(Pump([&] { return Label("motionErrorMsg").empty(); }));
}

TEST(DualBatteryText, FormatsBothBatteriesAndTheRemainingTime) {
    mw::rps::DualBatteryStatusUpdate update;
    auto* b1 = update.mutable_battery_1();
    b1->set_battery_level(80);
    b1->set_voltage(25.5f);
    b1->set_current(-1.25f);
    b1->set_temperature(30.f);
    b1->set_battery_status(1);
    update.set_remaining_time(2.5f);
    EXPECT_EQ(Sample::OrvantaSDKMotionSample::DualBatteryText(update),
              "Battery1: 80% (25.50V, -1.25A, 30.0℃, Status:1, Err:0)\n"
              "Battery2: 0% (0.00V, 0.00A, 0.0℃, Status:0, Err:0)\n"
              "Remaining: 2.50h");
}

TEST_F(MotionPanelTest, DualBatterySubscriptionShowsEachUpdateAndCompletes) {
    OpenWired();
    Click("subscribeDualBatteryButton");
    EXPECT_TRUE(Pump([&] { return console.Contains(Info("双电池订阅已完成 - Dual battery subscription completed")); }));
    // The robot streams three updates (levels 90/80, 89/79, 88/78), then ends the stream.
    EXPECT_TRUE(Pump([&] { return Label("dualBatteryStatusText").rfind("Battery1: 88% ", 0) == 0; }))
        << Label("dualBatteryStatusText");
    EXPECT_EQ(CountOf("双电池状态更新 - Dual battery status update:"), 3u);
}

TEST_F(MotionPanelTest, WifiTestsUseTheSampleSettingsAndNeverWriteThePassPhrase) {
    {
        std::ofstream config(dataDir.path() / Sample::SampleSettings::kFileName);
        config << "# lab network\nWIFI_TEST_SSID = LabNet-7\nwifi_test_passphrase: s3cret-Phrase\n";
    }
    Sample::SampleSettings::Reload();
    auto& m = robot.Motion();
    mw::snmp::SnmpResponse joined;
    joined.set_success(true);
    joined.set_message("joined");
    m.On("ConnectWifiV2").Reply(joined);
    mw::snmp::WifiStatusResponse status;
    status.set_is_linked(true);
    status.set_wifi_2_4g_name("LabNet-7");
    m.On("GetWifiStatus").Reply(status);
    mw::snmp::SnmpResponse started;
    started.set_success(true);
    m.On("StartWifiScan").Reply(started);
    mw::snmp::WifiScanStatusResponse scanned;
    scanned.set_success(true);
    scanned.set_scan_completed(true);
    m.On("GetWifiScanStatus").Reply(scanned);
    mw::snmp::AvailableWifiListResponse list;
    for (const char* ssid : {"LabNet-7", "Guest"}) {
        auto* w = list.add_wifi_2_4g_list();
        w->set_ssid(ssid);
        w->set_rssi(-40);
        w->set_encryption(1);
    }
    m.On("GetAvailableWifiList").Reply(list);
    OpenWired();

    Click("connectWifiBtn");
    ASSERT_TRUE(m.WaitForCalls("ConnectWifiV2", 1));
    const auto request = m.Calls("ConnectWifiV2")[0].RequestAs<mw::snmp::ConnectWifiRequestV2>();
    EXPECT_EQ(request.ssid(), "LabNet-7");
    EXPECT_EQ(request.password(), "s3cret-Phrase");
    EXPECT_EQ(request.wifi_type(), mw::snmp::WIFI_2_4G);
    EXPECT_EQ(request.encryption(), 1);
    EXPECT_TRUE(Pump([&] { return console.Contains("WiFi连接结果 - WiFi connection result: success=True, message=joined"); }));
    EXPECT_TRUE(console.Contains(Info("开始连接WiFi - Start connecting to WiFi: LabNet-7")));

    Click("clearMotionError");
    EXPECT_TRUE(Pump([&] { return console.Contains(Info("  错误码 - Error code: 0")); }));
    EXPECT_TRUE(console.Contains(Info("  是否已连接 - Is linked: True")));

    Click("getWifiStatusBtn");
    EXPECT_TRUE(Pump([&] { return console.Contains(Info("5GHz WiFi数量 - 5GHz WiFi count: 0")); }));
    EXPECT_TRUE(console.Contains(Info("2.4GHz WiFi数量 - 2.4GHz WiFi count: 2")));
    EXPECT_TRUE(console.Contains(Info("  [2.4G] SSID: Guest, RSSI: -40, 加密 - Encryption: 1")));
    EXPECT_FALSE(console.Contains("[5G]"));

    for (const auto& e : console.Entries()) EXPECT_EQ(e.text.find("s3cret-Phrase"), std::string::npos) << e.text;
    stage->Frame();
    for (const char* name : Sample::MotionPanelBase::kLabelNames)
        EXPECT_EQ(Label(name).find("s3cret-Phrase"), std::string::npos) << name;
}

TEST_F(MotionPanelTest, WifiTestsWriteTheirResultFailureAndListLines) {
    auto& m = robot.Motion();
    OpenWired();
    struct Row {
        const char* what;
        std::function<void()> script;
        const char* button;
        std::vector<std::string> lines;   // in this order
        std::vector<std::string> absent;  // fragments that must not appear
        const char* silentMethod = nullptr;  // a call that must not be made
    };
    const std::vector<Row> rows = {
        {"disconnect",
         [&] {
             mw::snmp::SnmpResponse left;
             left.set_success(true);
             left.set_message("left");
             m.On("DisconnectWifiV2").Reply(left);
         },
         "disconnectWifiBtn",
         {Info("开始断开WiFi - Start disconnecting WiFi"),
          Info("WiFi断开结果 - WiFi disconnect result: success=True, message=left")},
         {}},
        {"disconnect that the robot fails",
         [&] { m.On("DisconnectWifiV2").Fail(grpc::StatusCode::UNAVAILABLE, "radio off"); },
         "disconnectWifiBtn",
         {Info("开始断开WiFi - Start disconnecting WiFi"), Lead(Info("WiFi断开结果 - WiFi disconnect result: success=False, message="))},
         {"success=True"}},
        {"connect that the robot fails",
         [&] { m.On("ConnectWifiV2").Fail(grpc::StatusCode::DEADLINE_EXCEEDED, "no answer from the radio"); },
         "connectWifiBtn",
         {Info("开始连接WiFi - Start connecting to WiFi: OrvantaBot_QT58"),
          Lead(Info("WiFi连接结果 - WiFi connection result: success=False, message="))},
         {"success=True", "PXcrowbindle"}},
        {"connection status, every field",
         [&] {
             mw::snmp::WifiStatusResponse status;
             status.set_is_linked(false);
             status.set_wifi_2_4g_name("Lab-2G");
             status.set_wifi_5g_name("Lab-5G");
             status.set_error_code(7);
             m.On("GetWifiStatus").Reply(status);
         },
         "clearMotionError",
         {Info("开始获取WiFi连接状态 - Start getting WiFi connection status"), Info("WiFi连接状态 - WiFi Connection Status:"),
          Info("  是否已连接 - Is linked: False"), Info("  2.4GHz WiFi名称 - 2.4GHz WiFi name: Lab-2G"),
          Info("  5GHz WiFi名称 - 5GHz WiFi name: Lab-5G"), Info("  错误码 - Error code: 7")},
         {}},
        {"scan that the robot refuses",
         [&] {
             mw::snmp::SnmpResponse busy;
             busy.set_success(false);
             busy.set_message("busy");
             m.On("StartWifiScan").Reply(busy);
         },
         "getWifiStatusBtn",
         {Info("开始WiFi扫描 - Start WiFi scanning..."), Info("WiFi扫描结果 - WiFi scan result: success=False, message=busy"),
          Error("WiFi扫描失败 - WiFi scan failed: busy")},
         {"扫描完成", "WiFi数量"},
         "GetAvailableWifiList"},
        {"scan with a 5 GHz network",
         [&] {
             mw::snmp::SnmpResponse started;
             started.set_success(true);
             m.On("StartWifiScan").Reply(started);
             mw::snmp::AvailableWifiListResponse list;
             auto* w = list.add_wifi_5g_list();
             w->set_ssid("Lab-5G");
             w->set_rssi(-61);
             w->set_encryption(3);
             m.On("GetAvailableWifiList").Reply(list);
         },
         "getWifiStatusBtn",
         {Info("开始WiFi扫描 - Start WiFi scanning..."),
          Info("WiFi扫描结果 - WiFi scan result: success=True, message=WiFi scan completed successfully"),
          Info("扫描完成，开始获取可用WiFi列表 - Scan completed, start getting available WiFi list"),
          Info("2.4GHz WiFi数量 - 2.4GHz WiFi count: 0"), Info("5GHz WiFi数量 - 5GHz WiFi count: 1"),
          Info("  [5G] SSID: Lab-5G, RSSI: -61, 加密 - Encryption: 3")},
         {"[2.4G]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.script();
        const auto silentBefore = row.silentMethod ? m.Calls(row.silentMethod).size() : 0;
        console.Clear();
        Click(row.button);
        // The last line is a prefix where the robot's error text follows it.
        const std::string& last = row.lines.back();
        ASSERT_TRUE(Pump([&] { return CountOf(last) > 0; })) << last;
        stage->Frame();
        std::size_t at = 0;
        const auto entries = console.Entries();
        for (const std::string& line : row.lines) {
            while (at < entries.size() && entries[at].text.rfind(line, 0) != 0) ++at;
            EXPECT_LT(at, entries.size()) << "missing or out of order: " << line;
        }
        for (const std::string& fragment : row.absent) EXPECT_EQ(CountOf(fragment), 0u) << fragment;
        if (row.silentMethod) EXPECT_EQ(m.Calls(row.silentMethod).size(), silentBefore) << row.silentMethod;
    }
}

TEST_F(MotionPanelTest, UpdateUploadLogsItsStatusAndProgress) {
    constexpr std::size_t kChunk = 1048576;  // the upload's chunk
    const std::string status = "OTA Upgrade Status Changed: ";
    struct Row {
        const char* what;
        std::optional<std::size_t> packageSize;  // absent: no package in the data folder
        std::optional<std::string> refusal;      // the robot's answer when it refuses the package
        std::vector<std::string> progress;
        std::string end;  // the last status line
    };
    const std::vector<Row> rows = {
        {"two and a half chunks", kChunk * 5 / 2, std::nullopt,
         {"0", "40", "80", "100"}, status + "Completed, Message: "},
        {"one byte", 1, std::nullopt, {"0", "100"}, status + "Completed, Message: "},
        {"refused by the robot", kChunk, std::string("disk full"), {"0", "100"},
         status + "Failed, Message: Upload failed: disk full"},
        {"no package", std::nullopt, std::nullopt, {}, status + "Failed, Message: "},
    };
    OpenWired();
    auto& m = robot.Motion();
    const auto package = dataDir.path() / Sample::OrvantaSDKMotionSample::kOtaPackageName;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(package);
        if (row.packageSize) {
            std::ofstream out(package, std::ios::binary);
            const std::string bytes(*row.packageSize, 'u');
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        if (row.refusal) {
            m.On("UploadOtaFile").Handle([message = *row.refusal](const RecordedCall&, std::string& reply) {
                mw::ota::FileUploadResponse refused;
                refused.set_success(false);
                refused.set_message(message);
                reply = robot::middleware::contract::Encode(refused);
                return grpc::Status::OK;
            });
        }
        const auto uploadsBefore = m.Calls("UploadOtaFile").size();
        console.Clear();
        FullPanel()->testSystemOTA();
        // The listener only logs, from the SDK's threads: no frame is needed.
        ASSERT_TRUE(console.WaitFor(row.end, 20000)) << row.end;

        std::vector<std::string> progress;
        for (const auto& e : console.Entries()) {
            const std::string lead = Lead(Debug("OTA Upgrade Progress: "));
            if (e.text.rfind(lead, 0) == 0 && e.text.ends_with("%]"))
                progress.push_back(e.text.substr(lead.size(), e.text.size() - lead.size() - 2));
        }
        EXPECT_EQ(progress, row.progress);
        EXPECT_EQ(CountOf(status), row.packageSize ? 2u : 1u) << "one start and one end";
        if (row.packageSize) {
            EXPECT_LT(IndexOf(Debug(status + "InProgress, Message: ")), IndexOf(Debug("OTA Upgrade Progress: 0%")));
            EXPECT_LT(IndexOf(Debug("OTA Upgrade Progress: 100%")), IndexOf(Debug(row.end)));
            ASSERT_EQ(m.Calls("UploadOtaFile").size(), uploadsBefore + 1);
            const auto call = m.Calls("UploadOtaFile").back();
            std::size_t bytes = 0;
            for (std::size_t i = 1; i < call.requests.size(); ++i)
                bytes += call.RequestAs<mw::ota::FileUploadRequest>(i).chunk().size();
            EXPECT_EQ(bytes, *row.packageSize);
            EXPECT_EQ(call.RequestAs<mw::ota::FileUploadRequest>(0).metadata().target_path(), package.string());
        } else {
            EXPECT_TRUE(console.Contains(Lead(Debug(row.end)))) << "a status line from the panel";
            EXPECT_EQ(m.Calls("UploadOtaFile").size(), uploadsBefore) << "nothing is sent";
        }
    }
}

TEST_F(MotionPanelTest, JointQueriesLogTheirLinesAndReturnTheReply) {
    auto& m = robot.Motion();
    mcs::JointsStatusReply joints;
    joints.set_heartbeat(4211);
    for (auto [name, position, velocity] : {std::tuple{"FL_hip", 0.12345, -1.5}, std::tuple{"RR_knee", -2.0, 0.0004}}) {
        auto* j = joints.add_state();
        j->set_name(name);
        j->set_position(position);
        j->set_velocity(velocity);
    }
    m.On("GetJointsStatus").Reply(joints);
    mcs::JointsActivePVQReply pvq;
    pvq.set_heartbeat(77);
    pvq.add_active_pvq()->set_position(0.5);
    m.On("GetJointsPVQ").Reply(pvq);
    OpenWired();
    auto* panel = Panel();

    console.Clear();
    const auto status = panel->GetJointsStatusData();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state_size(), 2);
    EXPECT_EQ(status->heartbeat(), 4211);
    const std::vector<std::string> lines = {
        Debug("[Joints]获取关节状态数据成功 - Get joints status data success"),
        Debug("[Joints]关节状态数量: 2 joints - Joint status count: 2 joints"),
        Debug("[Joints]心跳: 4211 - Heartbeat: 4211"),
        Debug("[Joints]关节名称: FL_hip, 位置: 0.123, 速度: -1.500 - Joint Name: FL_hip, Position: 0.123, Velocity: -1.500"),
        Debug("[Joints]关节名称: RR_knee, 位置: -2.000, 速度: 0.000 - Joint Name: RR_knee, Position: -2.000, Velocity: 0.000"),
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(HasEntry(lines[i])) << lines[i];
        if (i > 0) EXPECT_LT(IndexOf(lines[i - 1]), IndexOf(lines[i])) << "in order: " << lines[i];
    }

    console.Clear();
    auto task = panel->GetJointsActivePVQData();
    ASSERT_TRUE(task.WaitFor(20s));
    const auto reply = task.Get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->heartbeat(), 77);
    EXPECT_EQ(reply->active_pvq_size(), 1);
    EXPECT_TRUE(console.WaitFor(Debug("[Joints]获取关节PVQ数据成功 - Get joints PVQ data success")));

    // The robot fails both queries: its error is logged, the panel stays usable.
    m.On("GetJointsStatus").Fail(grpc::StatusCode::UNAVAILABLE, "joint bus down");
    m.On("GetJointsPVQ").Fail(grpc::StatusCode::UNAVAILABLE, "joint bus down");
    console.Clear();
    panel->GetJointsStatusData();
    EXPECT_TRUE(console.WaitFor(EngineError("get joints status exception: ")));
    auto failed = panel->GetJointsActivePVQData();
    ASSERT_TRUE(failed.WaitFor(20s));
    EXPECT_TRUE(console.WaitFor(EngineError("get joints active pvq exception: ")));
    EXPECT_GE(CountOf("joint bus down"), 2u);
}

TEST_F(MotionPanelTest, FailedStartSaysSoAndTheBackButtonStillLeaves) {
    SDK::Core::ScopedSettings quick([](SDK::Core::Settings& s) {
        s.motion.connectAttempts = 2;
        s.motion.connectAttemptTimeout = 200ms;
    });
    Sample::SampleLaunchParams::RobotIpSegment = kDeadSegment;
    Open();
    ASSERT_TRUE(Pump([&] { return Label("startStatusText").rfind("启动失败 - Start failed: ", 0) == 0; }))
        << Label("startStatusText");
    EXPECT_TRUE(console.Contains("Orvanta_Bot_SDK_Error[OrvantaSDKMotionSample: Failed to initialize robot: Failed to connect to 127.0.17.103:50051 after 2 attempts"));
    clock.Advance(3s);
    stage->Frame();
    EXPECT_FALSE(Panel()->Wired()) << "a failed start binds no control";

    // Without clients the tests log their failure lines and send nothing (the upload logs nothing).
    console.Clear();
    const auto callsBefore = robot.Motion().Calls().size();
    EXPECT_FALSE(Panel()->GetJointsStatusData());
    auto pvq = Panel()->GetJointsActivePVQData();
    ASSERT_TRUE(pvq.WaitFor(5s));
    EXPECT_FALSE(pvq.Get());
    FullPanel()->testSystemOTA();
    FullPanel()->TestConnectWifi();
    FullPanel()->TestSubscribeDualBattery();
    EXPECT_TRUE(HasEntry(Error("获取关节状态数据失败 - Failed to get joints status data")));
    EXPECT_TRUE(HasEntry(Error("[Joints]获取关节PVQ数据失败 - Failed to get joints PVQ data")));
    EXPECT_TRUE(HasEntry(Error("RobotNetworkClient is not initialized")));
    EXPECT_TRUE(HasEntry(Error("RobotSportClient is not initialized")));
    EXPECT_EQ(CountOf("OTA Upgrade"), 0u);
    EXPECT_EQ(robot.Motion().Calls().size(), callsBefore);
    Click("TKBackToMainScene");
    stage->Frame();
    EXPECT_EQ(driver->ActiveSceneName(), Sample::kMenuScene);
}

TEST_F(MotionPanelTest, TimedOutStartSaysSoAndTheModeSwitchClaimsNoSynchronisation) {
    SDK::Core::ScopedSettings quick([](SDK::Core::Settings& s) { s.facade.startConnectedWait = 300ms; });
    robot.Motion().On("ShakeHands").Fail(grpc::StatusCode::UNAVAILABLE, "not ready");  // never reports alive
    Open();
    ASSERT_TRUE(Pump([&] { return Label("startStatusText").rfind("连接超时", 0) == 0; })) << Label("startStatusText");
    clock.Advance(2s);
    stage->Frame();
    ASSERT_TRUE(Panel()->Wired());
    console.Clear();
    Click("assistModeBtn");
    EXPECT_FALSE(console.Contains("Server and Client modes synchronized"));
    EXPECT_TRUE(console.Contains("the control mode was not switched"));
    Click("TKBackToMainScene");
    stage->Frame();
    EXPECT_EQ(driver->ActiveSceneName(), Sample::kMenuScene);
}

TEST_F(MotionPanelTest, BackButtonWorksWhileTheStartStillWaits) {
    SDK::Core::ScopedSettings quick([](SDK::Core::Settings& s) { s.facade.startConnectedWait = 30s; });
    robot.Motion().On("ShakeHands").Fail(grpc::StatusCode::UNAVAILABLE, "not ready");
    Open();
    stage->Frame();
    Click("TKBackToMainScene");
    stage->Frame();
    EXPECT_EQ(driver->ActiveSceneName(), Sample::kMenuScene);
    EXPECT_TRUE(console.Contains(Debug("Cleanup completed successfully")));
}

TEST_F(MotionPanelTest, TeardownRunsOnceOnTheBackButtonAndAtTheApplicationsEnd) {
    for (bool back : {true, false}) {
        SCOPED_TRACE(back ? "back button" : "application's end");
        OpenStarted();
        console.Clear();
        const auto sdk = SDK::API::RobotSDKManager::Instance();
        if (back) {
            Click("TKBackToMainScene");
            stage->Frame();
        }
        stage.reset();
        EXPECT_EQ(CountOf("Cleanup completed successfully"), 1u);
        EXPECT_EQ(CountOf("All connections disconnected successfully"), 1u);
        EXPECT_EQ(CountOf(Debug("onDestroy")), 1u);
        EXPECT_NE(SDK::API::RobotSDKManager::Instance(), sdk) << "released";
    }
}

TEST_F(MotionPanelTest, OlderPanelStartsOnTheDetectedSegmentAndSwitchesOnlyTheRobotsMode) {
    Sample::SampleLaunchParams::RobotIpSegment = "10.9.9";  // not read by the older panel
    Platform::ScopedInterfaceProvider interfaces(std::vector<Platform::NetworkInterface>{{"wlan0", {segment + ".9"}}});
    OpenWired(Sample::kOlderMotionScene);
    EXPECT_TRUE(console.Contains("segmentAddress : " + segment));
    auto* panel = Panel();
    SDK::API::MotionState assist;
    assist.UpdateControlType(SDK::Core::Common::RobotControlType::ASSIST_Mode);
    panel->updateMotionStateUI(assist);
    EXPECT_EQ(Label("robotControlMode"), "控制模式：") << "the older panel knows no assist mode";

    const auto modes = robot.Motion().Calls("SetNavOrJoyControl").size();
    Click("control_mode");
    ASSERT_TRUE(robot.Motion().WaitForCalls("SetNavOrJoyControl", modes + 1));
    EXPECT_EQ(robot.Motion().Calls("SetNavOrJoyControl").back().RequestAs<mcs::NavOrJoyRequest>().control_mode(),
              mcs::joy_control);
    EXPECT_TRUE(console.Contains("Switched to Control Mode (Joy_Mode)"));
    EXPECT_EQ(stage->FindAnywhere("connectWifiBtn"), nullptr);
    Click("TKBackToMainScene");
    stage->Frame();
    EXPECT_EQ(driver->ActiveSceneName(), Sample::kMenuScene);
}

}  // namespace
