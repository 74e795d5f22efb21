// The simulated robot's motion server: scripts, recordings, start and stop.

#include <chrono>
#include <stdexcept>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "orvanta/schema/robot_service_client.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace mw = robot::middleware;
using Quorvel::OrvantaBot::Testing::RecordedCall;
using Quorvel::OrvantaBot::Testing::SimMotionServer;
using Quorvel::OrvantaBot::Testing::SimRobot;
using namespace std::chrono_literals;

// Reads the address of the server, so call it after Start, when the port is known.
mw::RobotServiceMiddlewareClient ClientOf(const SimMotionServer& server) {
    return mw::RobotServiceMiddlewareClient(grpc::CreateChannel(server.Address(), grpc::InsecureChannelCredentials()));
}

TEST(SimMotionServer, ScriptsAndRecordsCalls) {
    SimRobot robot({.motionHost = "127.0.0.1", .motionPort = 0});
    robot.Start();
    auto& server = robot.Motion();
    EXPECT_EQ(server.Host(), "127.0.0.1");
    EXPECT_GT(server.Port(), 0);
    auto client = ClientOf(server);

    // Set while the server is already running, and it applies to the calls that follow. The name
    // is built from the request, so index 1 gives "robot-1".
    server.On("GetRobotName").Handle<mw::mcs::McIndexRequest, mw::mcs::RobotNameReply>([](const mw::mcs::McIndexRequest& q) {
        mw::mcs::RobotNameReply reply;
        reply.set_name("robot-" + std::to_string(q.index()));
        return reply;
    });
    mw::mcs::McIndexRequest index;
    index.set_index(1);
    const auto name = client.GetRobotName(index, {{"who", "test"}});
    ASSERT_TRUE(name) << name.Err().message;
    EXPECT_EQ(name.Value().name(), "robot-1");

    ASSERT_TRUE(server.WaitForCalls("GetRobotName", 1));
    const RecordedCall call = server.Calls("GetRobotName").at(0);
    EXPECT_EQ(call.method, "GetRobotName");
    EXPECT_EQ(call.RequestAs<mw::mcs::McIndexRequest>().index(), 1);
    // The metadata passed with the call is recorded beside its request.
    EXPECT_EQ(call.headers.find("who")->second, "test");
    EXPECT_TRUE(server.Calls("ShakeHands").empty());

    server.Reset();
    EXPECT_TRUE(server.Calls().empty());
    // Reset dropped the script along with the recordings: 12 is gRPC's UNIMPLEMENTED, here the
    // answer for a method without a script.
    EXPECT_EQ(client.GetRobotName(index).Err().rpcCode, 12);
    // The name is checked when the script is set, so a misspelt method fails at once and not as a
    // missing answer later.
    EXPECT_THROW(server.On("NoSuchMethod"), std::invalid_argument);
}

TEST(SimMotionServer, StopEndsCallsInFlightAndFreesThePort) {
    SimMotionServer server;
    server.Start("127.0.0.1", 0);
    const int port = server.Port();
    // Starting a running server throws but leaves it serving, as the call further down relies on.
    EXPECT_THROW(server.Start("127.0.0.1", 0), std::runtime_error);
    SimMotionServer other;
    // gRPC can let several servers share a port on Linux (SO_REUSEPORT); the throw shows that this
    // server does not.
    EXPECT_THROW(other.Start("127.0.0.1", port), std::runtime_error);

    server.On("ShakeHands").Delay(60s);
    auto client = ClientOf(server);
    auto call = client.ShakeHandsAsync(mw::ClientInfoRequest());
    // Stop has to meet a call in flight, so the test waits until the server has it.
    ASSERT_TRUE(server.WaitForCalls("ShakeHands", 1));
    server.Stop();  // does not wait for the 60 s delay
    // The call ended with an error, not with a late reply.
    EXPECT_FALSE(call.ResponseAsync().Wait());
    // A repeated Stop must neither throw nor hang.
    server.Stop();
    EXPECT_FALSE(server.Running());

    server.Start("127.0.0.1", port);  // the same port again
    EXPECT_EQ(server.Port(), port);
}

TEST(SimMotionServer, DemoBehaviourAnswersTheMainJob) {
    SimMotionServer server;
    // Found through the namespace of its argument's type, which is why no using declaration names
    // it.
    InstallDemoBehaviour(server);
    server.Start("127.0.0.1", 0);
    auto client = ClientOf(server);
    const auto info = client.ShakeHands(mw::ClientInfoRequest());
    ASSERT_TRUE(info);
    EXPECT_FALSE(info.Value().server_version().empty());
    mw::GenericRequest request;
    request.set_request_id("x");
    const auto generic = client.GenericCall(request);
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic.Value().request_id(), "x");
    auto stream = client.SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    int updates = 0;
    // Stops on an error as well as on the empty value that ends the stream. The loop finishes
    // because the demo sends a fixed number of updates and then closes.
    for (auto next = stream.Next(); next && next.Value(); next = stream.Next()) ++updates;
    EXPECT_EQ(updates, 3);
}

}  // namespace
