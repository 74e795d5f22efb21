/*
 * Builds a perception test around two simulators that take their addresses from one segment
 * string, which SetUp also hands to the launch parameters before any stage exists. SetUp prepares
 * only settings and robot replies; a test then calls OpenPerception, which drives the robot scene
 * through connection and a button click until the perception screen reports started. The look-ups
 * afterwards read the live stage, the captured console and the envelopes held by the perception
 * simulator. TearDown drops the stage while the simulators and platform overrides it ran against
 * are still alive.
 */
#pragma once
// The perception screen's test fixture: the simulated robot (both links) on a loopback segment of
// the running test's own, the robot screen started and the perception host shown, and the look-ups
// the panel tests share (console lines, the calls the perception computer received).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/motion_scenes.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/sample/sample_settings.h"
#include "orvanta/schema/messages.h"
#include "orvanta/test/support.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"
#include "panel_test_harness.h"

namespace PerceptionTests {

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;
namespace Platform = Quorvel::OrvantaBot::Platform;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace SDK = Quorvel::OrvantaBot::SDK;
namespace mcs = ::robot::middleware::mcs;
using namespace std::chrono_literals;
using Sample::PerceptionSDKSample;

inline std::string TestSegment() { return Quorvel::OrvantaBot::Test::PanelTestSegment("perception."); }

class PerceptionScreenTest : public ::testing::Test, protected Quorvel::OrvantaBot::Test::StageHarness {
protected:
    void SetUp() override {
        platform.PersistentData(dataDir.path()).ReadOnlyData(dataDir.path() / "app");
        Sample::SampleSettings::Set({});
        Sample::SampleLaunchParams::RobotIpSegment = segment;
        auto& m = robot.Motion();
        // Replies are registered before Start(), so a client that connects at once already finds
        // them.
        Testing::InstallDemoBehaviour(m);
        mcs::RobotTypeReply type;
        type.set_robot_type("2");
        m.On("GetRobotType").Reply(type);
        robot.Start();
    }
    // The stage belongs to a base class, which is destroyed after this class's members. Resetting
    // it here keeps it from outliving the simulators, console capture and data folder.
    void TearDown() override { stage.reset(); }

    /// The robot screen started, its buttons wired, and the perception host shown and started.
    void OpenPerception() {
        NewStage();
        Sample::MainThreadDispatcher::Instance();
        Sample::RegisterMotionScenes(*stage);
        ASSERT_TRUE(stage->LoadSceneNow(Sample::kRobotScene));
        // The null check on Motion() comes first because the panel may not be found in the early
        // frames.
        ASSERT_TRUE(Pump([&] { return Motion() && Motion()->Link() && Label("startStatusText") == "SDK 已启动 - SDK started"; }));
        ASSERT_TRUE(perception.WaitForOpenConnections(1));
        ASSERT_TRUE(Pump([&] { return Label("PerceptionConnectState") == "感知连接状态：已连接"; }));
        clock.Advance(2s);
        stage->Frame();
        ASSERT_TRUE(Motion()->Wired());
        Click("perceptionEnterBtn");
        ASSERT_TRUE(Pump([&] { return Screen() && Screen()->Started(); }));
    }

    // Needs a live stage, unlike Screen(), which returns null without one.
    Sample::MotionPanelBase* Motion() const {
        Scene::SceneObject* host = stage->FindAnywhere("MotionHost");
        return host ? host->GetBehaviour<Sample::MotionPanelBase>() : nullptr;
    }
    PerceptionSDKSample* Screen() const {
        Scene::SceneObject* host = stage ? stage->FindAnywhere("PerceptionHost") : nullptr;
        return host ? host->GetBehaviour<PerceptionSDKSample>() : nullptr;
    }
    std::size_t CountOf(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& e : console.Entries()) n += e.text == text;
        return n;
    }
    // Gives the first exact match, or the entry count when there is none: with three entries,
    // absent text yields 3. An "A before B" comparison therefore also holds when B was never
    // logged, so check B's presence too.
    std::size_t IndexOf(const std::string& text) const {
        const auto entries = console.Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].text == text) return i;
        return entries.size();
    }
    // Keeps the simulator's envelope order. Absent fields become an empty string or an empty
    // object.
    std::vector<Testing::SimServiceCall> CallsOf(const std::string& service) const {
        std::vector<Testing::SimServiceCall> out;
        for (const auto& e : perception.Envelopes("call_service"))
            if (e.value("service", "") == service)
                out.push_back({service, e.value("id", ""), e.value("args", nlohmann::json::object()), e, 0});
        return out;
    }

    // Binary mode stops newline translation from altering the bytes. A file that can't be opened
    // gives an empty vector, just like an empty file.
    static std::vector<std::uint8_t> FileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Members are built in declaration order, so these settings are in place before the simulators
    // are constructed and are released after them.
    SDK::Core::ScopedSettings fast{[](SDK::Core::Settings& s) {
        s.motion.connectRetryDelay = 20ms;
        s.motion.callDeadline = 3000ms;
    }};
    Quorvel::OrvantaBot::Test::TempDir dataDir;
    Platform::ScopedPlatform platform;
    Platform::ConsoleCapture console;
    // Must stay above robot and perception, whose initialisers append ".103" and ".105" to it.
    const std::string segment = TestSegment();
    Testing::SimRobot robot{{.motionHost = segment + ".103", .motionPort = 50051}};
    Testing::SimPerceptionServer perception{{segment + ".105", 5252}};
};

/// The same, in the test's own working folder: the panels' relative paths resolve there.
class PerceptionFolderTest : public PerceptionScreenTest {
protected:
    void SetUp() override {
        PerceptionScreenTest::SetUp();
        // The working folder is process-wide, so the old one is saved before switching.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dataDir.path());
    }
    void TearDown() override {
        // The stage goes first, while relative paths still resolve in dataDir; the old folder is
        // then restored before dataDir itself is destroyed.
        PerceptionScreenTest::TearDown();
        std::filesystem::current_path(previous);
    }
    std::filesystem::path previous;
};

}  // namespace PerceptionTests
