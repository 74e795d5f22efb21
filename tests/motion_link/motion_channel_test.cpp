// MotionChannel: the stop-aware waits, the shutdown that ends waits but not running calls, and
// the keepalive settings against a server with gRPC's default ping policy.

#include <chrono>
#include <future>
#include <memory>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/motion_link/motion_channel.h"
#include "orvanta/schema/robot_service_client.h"
#include "orvanta/testing/sim_motion_server.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::MotionChannel;
using Quorvel::OrvantaBot::Testing::SimMotionServer;
namespace mw = robot::middleware;
using Wait = MotionChannel::WaitResult;

class MotionChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.On("ShakeHands").Reply(ServerInfo("1.0"));
        server.Start("127.0.0.63", 0);
        channel = MotionChannel::Create(server.Address());
        ASSERT_TRUE(channel->WaitForReady({}, 5s).Ok());
    }

    // Runs a wait for a change away from Ready on another thread.
    std::future<Wait> WaitAway(std::stop_token stop) {
        return std::async(std::launch::async, [this, stop] { return channel->WaitForStateChange(GRPC_CHANNEL_READY, stop); });
    }

    SimMotionServer server;
    std::shared_ptr<MotionChannel> channel;
};

TEST_F(MotionChannelTest, WaitWithoutDeadlineEndsOnStopOrChange) {
    std::stop_source stop;
    auto stopped = WaitAway(stop.get_token());
    EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);  // nothing changes by itself
    stop.request_stop();
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(stopped.get(), Wait::Stopped);

    auto changed = WaitAway({});
    server.Stop();
    ASSERT_EQ(changed.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(changed.get(), Wait::Changed);
    EXPECT_NE(channel->State(), GRPC_CHANNEL_READY);
}

TEST_F(MotionChannelTest, ShutdownEndsWaitsAndRefusesASecondShutdown) {
    auto waiting = WaitAway({});
    auto closed = channel->ShutdownAsync();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), Wait::Changed);
    EXPECT_EQ(channel->State(), GRPC_CHANNEL_SHUTDOWN);
    EXPECT_EQ(channel->Grpc(), nullptr);
    EXPECT_TRUE(closed.WaitFor(10s));  // nothing else used it
    EXPECT_EQ(channel->WaitForReady({}).Err().kind, Core::ErrorKind::NotConnected);
    auto again = channel->ShutdownAsync();
    ASSERT_TRUE(again.Ready());
    EXPECT_FALSE(again.Wait().Ok());
}

TEST_F(MotionChannelTest, ShutdownLeavesRunningCallsAloneAndClosesAfterTheLast) {
    server.On("SubscribeDualBatteryStatus").Hang();
    mw::RobotServiceMiddlewareClient client(channel->Grpc());
    auto stream = client.SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    ASSERT_TRUE(server.WaitForCalls("SubscribeDualBatteryStatus", 1));
    client.SetChannel(nullptr);  // only the running call holds the channel now

    auto closed = channel->ShutdownAsync();
    EXPECT_FALSE(closed.WaitFor(200ms));
    // The call is still open: it ends when the server ends it, with the server's status (the
    // shutdown did not cancel it).
    server.Stop();
    auto end = stream.Next();
    ASSERT_FALSE(end.Ok());
    EXPECT_EQ(end.Err().rpcDetail, "The simulated robot stopped");
    stream.Release();
    EXPECT_TRUE(closed.WaitFor(10s));
}

TEST(MotionChannel, ReadyWaitTimesOutOnAnUnreachableTarget) {
    SimMotionServer nothing;
    nothing.Start("127.0.0.64", 0);
    const std::string address = nothing.Address();
    nothing.Stop();
    auto channel = MotionChannel::Create(address);
    const auto r = channel->WaitForReady({}, 150ms);
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(r.Err().kind, Core::ErrorKind::Timeout);
    EXPECT_NE(r.Err().message.find("did not become ready within 150 ms"), std::string::npos);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(channel->WaitForReady(stop.get_token()).Err().kind, Core::ErrorKind::Cancelled);
}

// A server with gRPC's default ping policy (the simulated robot sets none) sends GOAWAY
// "too_many_pings" on the third ping that comes too early without data from it. Pinging every
// second (the client's fastest) without calls would get there within 4 s; the channel's settings
// stop after two pings without data, so an idle channel stays connected.
TEST_F(MotionChannelTest, IdleChannelWithKeepaliveIsNotSentAwayByADefaultServer) {
    Core::ScopedSettings fastPings([](Core::Settings& s) {
        s.motion.keepaliveTime = 100ms;
        s.motion.keepaliveTimeout = 1000ms;
    });
    auto pinging = MotionChannel::Create(server.Address());
    ASSERT_TRUE(pinging->WaitForReady({}, 5s).Ok());
    EXPECT_EQ(pinging->WaitForStateChange(GRPC_CHANNEL_READY, {}, 4500ms), Wait::TimedOut);
    EXPECT_EQ(pinging->State(), GRPC_CHANNEL_READY);
}

}  // namespace
