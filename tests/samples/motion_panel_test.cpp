// The motion panels against the simulated robot (both links, on a loopback segment of each test's own):
// the start-up path, the button table checked on what the robot received, hold-to-move on a
// manual clock, the start that fails or times out, and the teardown on every way out.

#include "motion_panel_test_fixture.h"

namespace {

using namespace MotionPanelTests;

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
