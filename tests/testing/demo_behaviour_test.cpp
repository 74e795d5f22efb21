// The demo robot keeps what it is told: the speed of its status follows SpeedAdjust, and it answers
// GetRobotName with its name.

#include <memory>

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>
#include <gtest/gtest.h>

#include "orvanta/schema/robot_service_client.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
using Quorvel::OrvantaBot::Testing::InstallDemoBehaviour;
using Quorvel::OrvantaBot::Testing::kDemoRobotName;
using Quorvel::OrvantaBot::Testing::SimRobot;

class DemoRobot : public ::testing::Test {
protected:
    void SetUp() override {
        InstallDemoBehaviour(robot.Motion());
        robot.Start();
        // The client is made after Start because port 0 lets the system pick the port, and the
        // address is complete only then.
        client = std::make_unique<mw::RobotServiceMiddlewareClient>(
            grpc::CreateChannel(robot.Motion().Address(), grpc::InsecureChannelCredentials()));
    }
    // Asks for the status over gRPC and returns its speed. It also checks that the maximum is 1.5,
    // the figure the expected speeds below are worked out from.
    float CurSpeed() {
        mcs::NullRequest request;
        request.set_dummy(true);
        const auto status = client->GetCommonStatus(request);
        EXPECT_TRUE(status) << status.Err().message;
        EXPECT_FLOAT_EQ(status.Value().max_speed(), 1.5f);
        return status.Value().cur_speed();
    }

    SimRobot robot{{.motionHost = "127.0.0.1", .motionPort = 0}};
    // Declared after `robot`, so it is destroyed first and the client is gone before its server.
    std::unique_ptr<mw::RobotServiceMiddlewareClient> client;
};

TEST_F(DemoRobot, TheStatusSpeedFollowsSpeedAdjust) {
    // The speed before any SpeedAdjust.
    EXPECT_FLOAT_EQ(CurSpeed(), 0.5f);
    struct Case {
        int percent;
        float speed;
    };
    // Percents outside 0 to 100 are kept within them.
    for (const Case& c : {Case{40, 0.6f}, Case{100, 1.5f}, Case{30, 0.45f}, Case{-20, 0.0f}, Case{250, 1.5f}, Case{0, 0.0f}}) {
        // The expected speed is that percent of the 1.5 maximum: 40 gives 0.6 and 30 gives 0.45,
        // while -20 counts as 0 and 250 as 100, which gives 1.5.
        SCOPED_TRACE(c.percent);
        mcs::SpeedPercentRequest request;
        request.set_percent(c.percent);
        request.set_from(mcs::joy_control);
        const auto reply = client->SpeedAdjust(request);
        ASSERT_TRUE(reply) << reply.Err().message;
        EXPECT_FLOAT_EQ(CurSpeed(), c.speed);
        EXPECT_FLOAT_EQ(CurSpeed(), c.speed);  // kept, not a one-off
    }
}

TEST_F(DemoRobot, ItAnswersGetRobotNameWithItsName) {
    mcs::McIndexRequest request;
    request.set_index(1);
    const auto name = client->GetRobotName(request);
    ASSERT_TRUE(name) << name.Err().message;
    EXPECT_EQ(name.Value().name(), kDemoRobotName);
    // The comparison above would also hold if both names were empty.
    EXPECT_FALSE(name.Value().name().empty());
}

}  // namespace
