// A half-open motion link (robot out of radio range: no FIN, no RST), simulated by a relay that
// goes silent: the supervision reports the loss, keepalive closes the dead transport, and when the
// robot is in range again the reconnect reaches it; and a link that refuses connections.

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/platform.h"
#include "orvanta/testing/sim_link_proxy.h"
#include "orvanta/testing/sim_robot.h"
#include "orvanta/test/support.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Testing::SimLinkProxy;
using Quorvel::OrvantaBot::Testing::SimRobot;

class HalfOpenLinkTest : public RobotFixture {
protected:
    HalfOpenLinkTest() : RobotFixture("127.0.0.65") {}
    void SetUp() override {
        RobotFixture::SetUp();
        link.Start("127.0.0.66", 0, robot.Motion().Host(), robot.Motion().Port());
    }
    void TearDown() override { engine.Disconnect(); }

    void ConnectThroughTheLink(const std::shared_ptr<RecordingListener>& listener) {
        ASSERT_TRUE(engine.ConnectAsync(link.Host(), std::to_string(link.Port()), listener).WaitFor(10s));
        ASSERT_TRUE(listener->WaitConnected());
    }

    Core::ScopedSettings keepalive{[](Core::Settings& s) {
        s.motion.keepaliveTime = 300ms;
        s.motion.keepaliveTimeout = 300ms;
    }};
    SimLinkProxy link;
    GrpcEngine& engine = GrpcEngine::Instance();
};

TEST_F(HalfOpenLinkTest, SilentLinkIsReportedAndRecoveredOnANewConnection) {
    auto listener = std::make_shared<RecordingListener>();
    ConnectThroughTheLink(listener);
    const auto connections = link.Accepted();

    link.SetMode(SimLinkProxy::Mode::BlackHole);
    ASSERT_TRUE(listener->WaitDisconnected());
    // The old connection stays silent for good; only a new one can reach the robot.
    link.SetMode(SimLinkProxy::Mode::Forward);
    const int connected = listener->Connected();
    ASSERT_TRUE(listener->WaitConnected(connected + 1, 20s));
    EXPECT_GT(link.Accepted(), connections);
    EXPECT_TRUE(console.Contains("[Reconnect] Notifying onConnected") || console.Contains("[Monitor] Notifying onConnected"));
}

TEST_F(HalfOpenLinkTest, RefusedConnectionsAreRetriedUntilTheRobotAnswers) {
    link.SetMode(SimLinkProxy::Mode::Refuse);
    auto listener = std::make_shared<RecordingListener>();
    auto connect = engine.ConnectAsync(link.Host(), std::to_string(link.Port()), listener);
    ASSERT_TRUE(console.WaitFor("Connection attempt 2 failed: "));
    link.SetMode(SimLinkProxy::Mode::Forward);
    ASSERT_TRUE(connect.WaitFor(10s));
    EXPECT_TRUE(connect.Wait().Ok());
    EXPECT_TRUE(listener->WaitConnected());
}

}  // namespace
