#pragma once
// The motion panel tests' fixture: the simulated robot scripted as a four-legged robot on a
// loopback segment of each test's own, the panel opened on a stage with a manual clock, and the
// helpers that read the console and the moves the robot received.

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

namespace MotionPanelTests {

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
inline std::string TestSegment() { return Quorvel::OrvantaBot::Test::PanelTestSegment(""); }
constexpr const char* kDeadSegment = "127.0.17";  // nothing listens there

inline std::string Entry(const char* level, const std::string& text) {
    return SDKLogger::Entry(level, Sample::OrvantaSDKMotionSample::TAG, text);
}
inline std::string Info(const std::string& text) { return Entry(SDKLogger::LOGI_WORD, text); }
inline std::string Debug(const std::string& text) { return Entry(SDKLogger::LOGD_WORD, text); }
inline std::string Warn(const std::string& text) { return Entry(SDKLogger::LOGW_WORD, text); }
inline std::string Error(const std::string& text) { return Entry(SDKLogger::LOGE_WORD, text); }
// The beginning of an entry, up to the end of `text` (for entries whose text goes on).
inline std::string Lead(std::string entry) {
    entry.pop_back();  // the entry's closing bracket
    return entry;
}
// The beginning of an error entry of the motion link's engine.
inline std::string EngineError(const std::string& text) {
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
        Testing::InstallQuadrupedIdentity(m);  // BF 3, the quadruped adapter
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

}  // namespace MotionPanelTests
