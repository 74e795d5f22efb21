// What the simulated robot offers for link failures: calls that never answer, a restart on the same
// port, and the relay's modes (forward, black hole, refuse).

#include <chrono>
#include <string>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "orvanta/schema/robot_service_client.h"
#include "orvanta/testing/sim_link_proxy.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace mw = robot::middleware;
using Quorvel::OrvantaBot::Testing::SimLinkProxy;
using Quorvel::OrvantaBot::Testing::SimMotionServer;
using Quorvel::OrvantaBot::Testing::SimRobot;
using namespace std::chrono_literals;

// A client with a connection of its own (gRPC otherwise shares one connection per target between
// channels, and a silenced one would serve the new client too).
mw::RobotServiceMiddlewareClient ClientOf(const std::string& address) {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return mw::RobotServiceMiddlewareClient(grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args));
}

// Turns a duration into the absolute time the client takes as a deadline. It counts from the
// moment it is called, so it is written inside the call it limits.
std::chrono::system_clock::time_point In(std::chrono::milliseconds d) { return std::chrono::system_clock::now() + d; }

mw::ServerInfoResponse Info() {
    mw::ServerInfoResponse info;
    info.set_server_version("1.0");
    return info;
}

// Both methods are scripted to hang, so a call can end only by the means under test: its deadline,
// its stop token, or the robot stopping. Stopping comes last because the other two parts need a
// running robot.
TEST(SimLink, HungCallsEndByDeadlineCancellationOrStop) {
    // Each test in this suite has loopback addresses of its own, so none can meet a port or
    // connection of another.
    SimRobot robot({.motionHost = "127.0.0.71", .motionPort = 0});
    robot.Motion().On("ShakeHands").Hang();
    robot.Motion().On("SubscribeDualBatteryStatus").Hang();
    robot.Start();
    auto client = ClientOf(robot.Motion().Address());

    const auto timedOut = client.ShakeHands(mw::ClientInfoRequest(), {}, In(100ms));
    ASSERT_FALSE(timedOut.Ok());
    EXPECT_EQ(timedOut.Err().rpcCode, static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED));

    std::stop_source cancel;
    auto cancelled = client.ShakeHandsAsync(mw::ClientInfoRequest(), {}, std::nullopt, cancel.get_token());
    // Two, because the call that timed out above was recorded as well. Cancelling before the
    // second one arrives would not test a call the robot is holding.
    ASSERT_TRUE(robot.Motion().WaitForCalls("ShakeHands", 2));
    cancel.request_stop();
    // A bounded wait first, so a lost cancellation fails here after 10 s and does not block in
    // Wait below.
    ASSERT_TRUE(cancelled.ResponseAsync().WaitFor(10s));
    EXPECT_EQ(cancelled.ResponseAsync().Wait().Err().rpcCode, static_cast<int>(grpc::StatusCode::CANCELLED));

    auto stream = client.SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    // The subscription has to be at the robot before it stops; otherwise the stream could end with
    // a connection error that lacks the robot's own text, checked below.
    ASSERT_TRUE(robot.Motion().WaitForCalls("SubscribeDualBatteryStatus", 1));
    robot.Stop();
    const auto end = stream.Next();
    ASSERT_FALSE(end.Ok());
    EXPECT_EQ(end.Err().rpcCode, static_cast<int>(grpc::StatusCode::UNAVAILABLE));
    EXPECT_EQ(end.Err().rpcDetail, "The simulated robot stopped");
}

TEST(SimLink, RestartKeepsHostPortScriptsAndRecordings) {
    SimRobot robot({.motionHost = "127.0.0.72", .motionPort = 0});
    robot.Motion().On("ShakeHands").Reply(Info());
    robot.Start();
    // Port 0 let the system choose at the first start. The restart has to take this same port
    // again, as the client knows no other address.
    const std::string address = robot.Motion().Address();
    auto client = ClientOf(address);
    ASSERT_TRUE(client.ShakeHands(mw::ClientInfoRequest()).Ok());
    robot.Restart();
    EXPECT_EQ(robot.Motion().Address(), address);
    // The same client calls again, so its channel has to find the restarted robot by itself.
    const auto again = client.ShakeHands(mw::ClientInfoRequest(), {}, In(5s));
    ASSERT_TRUE(again.Ok()) << again.Err().message;
    EXPECT_EQ(again.Value().server_version(), "1.0");
    // One call from before the restart and one from after it.
    EXPECT_EQ(robot.Motion().Calls("ShakeHands").size(), 2u);
}

TEST(SimLink, RelayForwardsGoesSilentAndRefuses) {
    SimRobot robot({.motionHost = "127.0.0.73", .motionPort = 0});
    robot.Motion().On("ShakeHands").Reply(Info());
    robot.Start();
    SimLinkProxy link;
    // The robot is started first because the relay needs the port the system gave it.
    link.Start("127.0.0.74", 0, robot.Motion().Host(), robot.Motion().Port());
    auto client = ClientOf(link.Address());
    ASSERT_TRUE(client.ShakeHands(mw::ClientInfoRequest(), {}, In(5s)).Ok());
    EXPECT_EQ(link.Accepted(), 1u);

    // Silent: the call goes out on the open connection and nothing comes back.
    link.SetMode(SimLinkProxy::Mode::BlackHole);
    const auto silent = client.ShakeHands(mw::ClientInfoRequest(), {}, In(300ms));
    ASSERT_FALSE(silent.Ok());
    EXPECT_EQ(silent.Err().rpcCode, static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED));
    // Still only the call made while forwarding: the silent one never reached the robot.
    EXPECT_EQ(robot.Motion().Calls("ShakeHands").size(), 1u);

    // Refused: a new client's connection is reset at once.
    link.SetMode(SimLinkProxy::Mode::Refuse);
    auto fresh = ClientOf(link.Address());
    const auto refused = fresh.ShakeHands(mw::ClientInfoRequest(), {}, In(5s));
    ASSERT_FALSE(refused.Ok());
    // UNAVAILABLE and not DEADLINE_EXCEEDED: the refusal itself ended the call, not the 5 s limit.
    EXPECT_EQ(refused.Err().rpcCode, static_cast<int>(grpc::StatusCode::UNAVAILABLE));

    // Forwarding again: new connections reach the robot.
    link.SetMode(SimLinkProxy::Mode::Forward);
    // Another new client, since the channel of `fresh` may still be waiting out gRPC's reconnect
    // backoff after the refusal.
    auto later = ClientOf(link.Address());
    const auto answered = later.ShakeHands(mw::ClientInfoRequest(), {}, In(5s));
    EXPECT_TRUE(answered.Ok()) << answered.Err().message;
}

TEST(SimLink, BlackHoleFromTheStartAcceptsAndNeverAnswers) {
    SimLinkProxy hole;
    // The mode is given to Start itself, so no connection can be forwarded before it takes effect.
    // No robot runs in this test.
    hole.Start("127.0.0.75", 0, "127.0.0.75", 9, SimLinkProxy::Mode::BlackHole);
    auto client = ClientOf(hole.Address());
    const auto r = client.ShakeHands(mw::ClientInfoRequest(), {}, In(300ms));
    ASSERT_FALSE(r.Ok());
    // The connection is accepted, so gRPC sees no failure to report and the call stays pending
    // until its 300 ms are over.
    EXPECT_EQ(r.Err().rpcCode, static_cast<int>(grpc::StatusCode::DEADLINE_EXCEEDED));
    // A lower bound, because gRPC decides for itself how often it connects.
    EXPECT_GE(hole.Accepted(), 1u);
}

}  // namespace
