// The motion panel's status side against the simulated robot: the status labels, the battery and
// dual-battery texts, the Wi-Fi tests, the update upload and the joint queries.

#include "motion_panel_test_fixture.h"

namespace {

using namespace MotionPanelTests;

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
        if (row.silentMethod) {
            EXPECT_EQ(m.Calls(row.silentMethod).size(), silentBefore) << row.silentMethod;
        }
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
        if (i > 0) {
            EXPECT_LT(IndexOf(lines[i - 1]), IndexOf(lines[i])) << "in order: " << lines[i];
        }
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

}  // namespace
