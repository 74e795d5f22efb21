#pragma once
// Shared by the tests of the entry object and the motion-side clients: a simulated robot with both
// computers on loopback addresses of the test's own, short timings, recording application
// listeners and the answers of client operations as text.
//
// Every test case runs in a process of its own, side by side with the others: each gets its own
// robot network segment "127.<suite>.<n>" (n from the test's place in the binary), with the motion
// computer on .103:50051 and the perception computer on .105:5252, as on a robot.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../adapters/motion_adapter_test_support.h"
#include "../adapters/perception_adapter_test_support.h"
#include "../motion_link/motion_test_support.h"
#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/schema/messages.h"
#include "orvanta/test/support.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"

namespace Quorvel::OrvantaBot::Test {

namespace API = SDK::API;
namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using orvanta_adapters_test::Ran;
using orvanta_adapters_test::Settled;

/// The application's motion-connection listener, recording its calls by name.
class AppConnectionListener : public API::IConnectionStateListener {
public:
    void onConnected() override { events.Add("connected"); }
    void onFailed() override { events.Add("failed"); }
    void onDisConnect() override { events.Add("disconnected"); }
    Recorder<std::string> events;
};

/// The application's motion-state and battery listener, counting its calls.
class AppStateListener : public API::IMotionStateListener, public API::IBasicSystemStateListener {
public:
    void onMotionStateCallback(std::shared_ptr<const API::MotionState> state) override { states.Add(state->CurSpeed()); }
    void onMotionErrorCallback(std::int32_t code, const std::string&) override { errors.Add(std::to_string(code)); }
    void onMotionErrorCallback(const std::string& code, const std::string&, std::int32_t) override { errors.Add(code); }
    void OnBatteryInfoCallback(bool charging, std::int32_t level) override {
        batteries.Add(std::string(charging ? "charging " : "") + std::to_string(level));
    }
    std::size_t Calls() const { return states.Count() + errors.Count() + batteries.Count(); }
    Recorder<float> states;
    Recorder<std::string> errors;
    Recorder<std::string> batteries;
};

/// The link timings shortened for tests (the motion link's as in its own tests, with a little more
/// room for the probes); the start's wait keeps a generous bound.
inline void ShortenForSdk(Core::Settings& s) {
    orvanta_motion_test::Shorten(s);
    s.motion.connectAttempts = 3;
    s.motion.connectAttemptTimeout = 500ms;
    s.motion.livenessDeadline = 500ms;
    s.motion.callDeadline = 3000ms;
    FastPerception(s);
    s.facade.startConnectedWait = 5000ms;
    s.facade.wifiScanWait = 50ms;
}

/// This test's index among all tests of the binary (registration order), from 1.
inline int TestIndex() {
    const auto* unit = ::testing::UnitTest::GetInstance();
    const auto* current = unit->current_test_info();
    int index = 0;
    for (int i = 0; i < unit->total_test_suite_count(); ++i) {
        const auto* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); ++j) {
            ++index;
            if (suite->GetTestInfo(j) == current) return index;
        }
    }
    return index;
}

/// The robot type reply of `text` (a name or a number, as the robot sends it).
inline mcs::RobotTypeReply TypeReply(const std::string& text) {
    mcs::RobotTypeReply reply;
    reply.set_robot_type(text);
    return reply;
}

/// A robot on a segment of the test's own, answering the start and the status poll.
class SdkFixture : public ::testing::Test {
protected:
    explicit SdkFixture(int suiteOctet)
        : segment("127." + std::to_string(suiteOctet) + "." + std::to_string(TestIndex())),
          motionHost(segment + ".103"),
          perceptionHost(segment + ".105"),
          robot({.motionHost = motionHost, .motionPort = 50051}) {}

    void SetUp() override {
        platform.PersistentData(dataDir.path());
        Testing::InstallDemoBehaviour(robot.Motion());
        ReportType("BF");
        robot.Start();
        perception = std::make_unique<Testing::SimPerceptionServer>(Testing::SimPerceptionServer::Options{perceptionHost, 5252});
    }
    void TearDown() override { API::RobotSDKManager::Instance()->ReleaseSDK(); }

    void ReportType(const std::string& text) { robot.Motion().On("GetRobotType").Reply(TypeReply(text)); }

    /// Starts the SDK on this test's segment and waits for the start's end.
    Core::Outcome<void> Start() {
        auto task = API::RobotSDKManager::Instance()->InitialRobot(segment, connection, perceptionListener);
        if (!task.WaitFor(30s)) return Core::Error::Timeout("the start did not end");
        return task.Wait();
    }
    /// Starts and expects adapters.
    std::shared_ptr<API::RobotSDKManager> Started() {
        auto result = Start();
        EXPECT_TRUE(result.Ok()) << (result.Ok() ? "" : result.Err().message);
        auto sdk = API::RobotSDKManager::Instance();
        EXPECT_NE(sdk->RobotAdapter(), nullptr);
        return sdk;
    }

    Core::ScopedSettings settings{ShortenForSdk};
    TempDir dataDir;
    Platform::ScopedPlatform platform;
    const std::string segment, motionHost, perceptionHost;
    Testing::SimRobot robot;
    std::unique_ptr<Testing::SimPerceptionServer> perception;
    std::shared_ptr<AppConnectionListener> connection = std::make_shared<AppConnectionListener>();
    std::shared_ptr<AppListener> perceptionListener = std::make_shared<AppListener>();
    Platform::ConsoleCapture console;
};

}  // namespace Quorvel::OrvantaBot::Test
