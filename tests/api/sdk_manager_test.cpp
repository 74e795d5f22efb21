// The entry object against the simulated robot, both links: the start on a network segment (the
// type query, the adapter of every robot type, the perception connect, the log lines), its
// failures and its bounded wait, the release and what stops with it, a release during a start,
// and a second start after a release, also to a robot of the other family.

#include <gtest/gtest.h>

#include <thread>

#include "orvanta/adapters/hexapod_adapter.h"
#include "orvanta/adapters/quadruped_adapter.h"
#include "client_test_support.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "sdk_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotSDKManager;
using Core::Common::RobotType;
using SDK::Protocal::Adapter::HexapodAdapter;
using SDK::Protocal::Adapter::QuadrupedAdapter;

class SdkManagerTest : public SdkFixture {
protected:
    SdkManagerTest() : SdkFixture(151) {}

    /// Every factory's answer, "client" or "none", in declaration order.
    static std::string Factories(RobotSDKManager& sdk) {
        auto one = [](const auto& client) { return std::string(client ? "client" : "none"); };
        return one(sdk.CreateRobotSportClient()) + " " + one(sdk.CreateRobotMutiMediaClient()) + " " +
               one(sdk.CreateRobotNavigationClient()) + " " + one(sdk.CreateRobotSensorClient()) + " " +
               one(sdk.CreateRobotPerceptionClient()) + " " + one(sdk.CreateRobotBasicSystemState()) + " " +
               one(sdk.CreateRobotNetworkClient()) + " " + one(sdk.CreateRobotTaskClient());
    }
    static constexpr const char* kAllClients = "client client client client client client client client";
    static constexpr const char* kNoClients = "none none none none none none none none";

    static std::string Family(const std::shared_ptr<SDK::Protocal::Adapter::IRobotAdapter>& adapter) {
        if (!adapter) return "none";
        if (dynamic_cast<QuadrupedAdapter*>(adapter.get())) return "quadruped";
        if (dynamic_cast<HexapodAdapter*>(adapter.get())) return "hexapod";
        return "other";
    }

    /// Liveness probes answered without a version: the robot is reachable but never reported alive.
    void NeverAlive() {
        robot.Motion().On("ShakeHands").Handle<mw::ClientInfoRequest, mw::ServerInfoResponse>([](const mw::ClientInfoRequest& q) {
            mw::ServerInfoResponse info;
            info.set_server_name("sim");
            if (q.client_version() == "SDK_verification") info.set_server_version("1.0");
            return info;
        });
    }
    std::size_t Probes() {
        std::size_t n = 0;
        for (const auto& c : robot.Motion().Calls("ShakeHands"))
            if (c.RequestAs<mw::ClientInfoRequest>().client_version() == "hb_1.0") ++n;
        return n;
    }
    /// True when the robot receives no further call of `method` within a while (what must not
    /// happen once something has ended). A call already on its way when it ended may still reach
    /// the robot late on a loaded machine: one is allowed, a second means the caller still runs
    /// (the supervision probes every 0.1 s).
    bool Quiet(const std::string& method, std::chrono::milliseconds period = 600ms) {
        const auto before = robot.Motion().Calls(method).size();
        return !robot.Motion().WaitForCalls(method, before + 2, period);
    }
};

TEST_F(SdkManagerTest, EveryRobotTypeGetsItsAdapterAndThePerceptionConnect) {
    struct Row {
        std::string reported;  // what the robot answers; "" fails the query
        RobotType type;
        std::string name;      // in the log lines
        std::string family;
        bool unknownWarning;
        bool perceptionSuccessLine;
    };
    const std::vector<Row> rows = {
        {"TK", RobotType::TK, "TK", "hexapod", false, true},
        {"BF", RobotType::BF, "BF", "quadruped", false, true},
        {"3", RobotType::BF_W, "BF_W", "quadruped", false, true},
        {"BF_Max", RobotType::BF_Max, "BF_Max", "quadruped", false, false},
        {"vn", RobotType::VN, "VN", "quadruped", false, false},
        {"6", RobotType::VN_Beta, "VN_Beta", "quadruped", false, false},
        {"0", RobotType::Unknown, "Unknown", "hexapod", true, false},
        {"7", static_cast<RobotType>(7), "7", "hexapod", true, false},
        {"", RobotType::TK, "TK", "hexapod", false, true},
    };
    int connections = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE("reported type '" + row.reported + "'");
        if (row.reported.empty()) robot.Motion().On("GetRobotType").Fail(grpc::StatusCode::UNAVAILABLE, "no type");
        else ReportType(row.reported);
        console.Clear();
        auto sdk = Started();
        EXPECT_EQ(sdk->DetectedRobotType(), row.type);
        EXPECT_EQ(Family(sdk->RobotAdapter()), row.family);
        auto perceptionAdapter = sdk->RobotPerceptionAdapter();
        ASSERT_NE(perceptionAdapter, nullptr);
        EXPECT_EQ(perceptionAdapter->RobotType(), row.type);
        EXPECT_EQ(Factories(*sdk), kAllClients);

        EXPECT_TRUE(console.Contains("RobotSDKManager: Detected robot type: " + row.name + "]"));
        EXPECT_EQ(console.Contains("Unknown robot type: " + row.name + ", using default HexapodAdapter"), row.unknownWarning);
        EXPECT_EQ(console.Contains("AdapterConnectPerception success"), row.perceptionSuccessLine);
        EXPECT_TRUE(console.Contains("RobotSDKManager: InitialRobot success"));
        EXPECT_TRUE(console.Contains("InternalConnectionStateListener: [RobotSDKManager] Motion connected, triggering robot type detection"));
        EXPECT_FALSE(console.Contains("AdapterConnectPerception failed"));
        ASSERT_TRUE(connection->events.WaitForCount(1));
        EXPECT_EQ(connection->events.Items().front(), "connected");

        // The perception connect was started, not waited for; it comes up on .105.
        EXPECT_TRUE(perception->WaitForConnections(++connections));
        EXPECT_TRUE(perceptionListener->WaitFor("connected", connections));

        sdk->ReleaseSDK();
        EXPECT_NE(RobotSDKManager::Instance(), sdk);
        connection = std::make_shared<AppConnectionListener>();
    }
    // Every start connected to host 103 of the segment and asked once for the type.
    EXPECT_EQ(robot.Motion().Calls("GetRobotType").size(), rows.size());
}

TEST_F(SdkManagerTest, TheSpecialSegmentPutsTheMotionComputerAtHostOne) {
    robot.Stop();
    Testing::SimRobot one({.motionHost = segment + ".1", .motionPort = 50051});
    Testing::InstallDemoBehaviour(one.Motion());
    one.Motion().On("GetRobotType").Reply(TypeReply("VN"));
    one.Start();
    Core::ScopedSettings special([&](Core::Settings& s) { s.motion.specialSegment = segment; });

    auto sdk = Started();
    EXPECT_EQ(sdk->DetectedRobotType(), RobotType::VN);
    EXPECT_EQ(one.Motion().Calls("GetRobotType").size(), 1u);
    EXPECT_TRUE(perception->WaitForConnections(1));  // still host 105
    sdk->ReleaseSDK();
}

// The segment of the robot network the simulated robot of the main job uses.
TEST(SdkManagerSegmentTest, TheLoopbackSegmentStartsEverything) {
    Core::ScopedSettings settings{ShortenForSdk};
    TempDir dataDir;
    Platform::ScopedPlatform platform;
    platform.PersistentData(dataDir.path());
    Testing::SimRobot robot({.motionHost = "127.0.0.103", .motionPort = 50051});
    Testing::InstallDemoBehaviour(robot.Motion());
    robot.Motion().On("GetRobotType").Reply(TypeReply("BF"));
    robot.Start();
    Testing::SimPerceptionServer perception({"127.0.0.105", 5252});

    auto sdk = RobotSDKManager::Instance();
    auto start = sdk->InitialRobot("127.0.0");
    ASSERT_TRUE(start.WaitFor(30s));
    ASSERT_TRUE(start.Wait().Ok());
    EXPECT_EQ(sdk->DetectedRobotType(), RobotType::BF);
    EXPECT_NE(sdk->CreateRobotSportClient(), nullptr);
    EXPECT_TRUE(perception.WaitForConnections(1));
    sdk->ReleaseSDK();
}

TEST_F(SdkManagerTest, APerceptionConnectThatFailsToStartTakesTheErrorPath) {
    // A perception adapter whose connect fails at once, as one does when starting it throws.
    struct Refusing : FakePerceptionAdapter {
        void AdapterConnectPerception(std::string, std::string, Listener l) override {
            if (l) l->onPerceptionFailed();
        }
    };
    RobotSDKManager::SetAdapterFactory([](RobotType type, std::shared_ptr<SDK::Protocal::ProtocolManager> pm) {
        auto adapters = API::BuildRobotAdapters(type, std::move(pm));
        adapters.perception = std::make_shared<Refusing>();
        return adapters;
    });
    struct Restore {
        ~Restore() { RobotSDKManager::SetAdapterFactory(nullptr); }
    } restore;

    Started();
    EXPECT_TRUE(perceptionListener->WaitFor("failed"));
    EXPECT_TRUE(console.Contains("RobotSDKManager: AdapterConnectPerception failed"));
    EXPECT_FALSE(console.Contains("AdapterConnectPerception success"));
    EXPECT_TRUE(console.Contains("RobotSDKManager: InitialRobot success"));
}

TEST_F(SdkManagerTest, AMissingSegmentFailsBeforeAnyConnect) {
    auto sdk = RobotSDKManager::Instance();
    const auto outcome = sdk->InitialRobot(std::string()).Wait();
    ASSERT_FALSE(outcome.Ok());
    EXPECT_EQ(outcome.Err().kind, Core::ErrorKind::InvalidArgument);
    EXPECT_TRUE(robot.Motion().Calls().empty());
    EXPECT_EQ(Factories(*sdk), kNoClients);
}

TEST_F(SdkManagerTest, AFailedMotionConnectFailsTheStartWithTheEnginesError) {
    robot.Stop();
    const auto outcome = Start();
    ASSERT_FALSE(outcome.Ok());
    EXPECT_NE(outcome.Err().message.find("Failed to connect to " + motionHost + ":50051 after 3 attempts"), std::string::npos)
        << outcome.Err().message;
    auto sdk = RobotSDKManager::Instance();
    EXPECT_EQ(sdk->RobotAdapter(), nullptr);
    EXPECT_EQ(Factories(*sdk), kNoClients);
    EXPECT_EQ(perception->Connections(), 0);
}

TEST_F(SdkManagerTest, ARobotThatNeverReportsAliveEndsTheStartWithinItsBound) {
    NeverAlive();
    Core::ScopedSettings bound([](Core::Settings& s) { s.facade.startConnectedWait = 400ms; });
    const auto outcome = Start();
    ASSERT_TRUE(outcome.Ok()) << outcome.Err().message;  // ends normally, without adapters
    EXPECT_TRUE(console.Contains("RobotSDKManager: Failed to connect to robot"));
    auto sdk = RobotSDKManager::Instance();
    EXPECT_EQ(sdk->RobotAdapter(), nullptr);
    EXPECT_EQ(sdk->RobotPerceptionAdapter(), nullptr);
    EXPECT_EQ(Factories(*sdk), kNoClients);
    EXPECT_FALSE(robot.Motion().WaitForCalls("GetRobotType", 1, 100ms));
    EXPECT_EQ(perception->Connections(), 0);
    // Nothing of the start keeps running: the supervision no longer probes the robot.
    const auto probes = Probes();
    EXPECT_TRUE(Quiet("ShakeHands"));
    EXPECT_EQ(Probes(), probes);
}

TEST_F(SdkManagerTest, FactoriesAnswerNoneBeforeAStartAndAfterTheRelease) {
    auto sdk = RobotSDKManager::Instance();
    EXPECT_EQ(Factories(*sdk), kNoClients);
    Started();
    EXPECT_EQ(Factories(*sdk), kAllClients);
    EXPECT_EQ(sdk->CreateRobotSportClient(), sdk->CreateRobotSportClient());
    sdk->ReleaseSDK();
    EXPECT_EQ(Factories(*sdk), kNoClients);
    EXPECT_EQ(Factories(*RobotSDKManager::Instance()), kNoClients);
    // A released instance cannot be started again: the application takes a new one.
    EXPECT_FALSE(sdk->InitialRobot(segment).Wait().Ok());
}

TEST_F(SdkManagerTest, NoApplicationListenerIsCalledAfterTheRelease) {
    auto sdk = Started();
    auto state = std::make_shared<AppStateListener>();
    auto listener = sdk->CreateRobotBasicSystemState();
    listener->SubscribeBasicSystemState(state);
    listener->SubscribeMotionState(state);
    ASSERT_TRUE(state->states.WaitForCount(3));
    ASSERT_TRUE(state->batteries.WaitForCount(1));
    ASSERT_TRUE(perceptionListener->WaitFor("connected"));

    sdk->ReleaseSDK();
    const auto stateCalls = state->Calls();
    const auto connectionCalls = connection->events.Count();
    const auto perceptionCalls = perceptionListener->events.Count();

    // The status poll has stopped, both links are down: the robot hears nothing more...
    EXPECT_TRUE(Quiet("GetCommonStatus"));
    EXPECT_TRUE(Quiet("ShakeHands", 300ms));
    EXPECT_TRUE(perception->WaitForOpenConnections(0));
    // ...and a robot that goes away afterwards is not reported to anyone.
    robot.Stop();
    perception->Stop();
    EXPECT_FALSE(connection->events.WaitForCount(connectionCalls + 1, 500ms));
    EXPECT_EQ(perceptionListener->events.Count(), perceptionCalls);
    EXPECT_EQ(state->Calls(), stateCalls);
}

TEST_F(SdkManagerTest, AReleaseDuringTheStartLeavesNothingRunning) {
    struct Row {
        std::string phase;
        std::function<void()> script;    // how the robot holds the start up
        std::string waitFor;             // the method whose call shows the start reached the phase
    };
    const std::vector<Row> rows = {
        {"the wait for the first connected report", [this] { NeverAlive(); }, "ShakeHands"},
        {"the robot-type query", [this] { robot.Motion().On("GetRobotType").Hang(); }, "GetRobotType"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phase);
        robot.Motion().Reset();
        Testing::InstallDemoBehaviour(robot.Motion());
        row.script();
        auto sdk = RobotSDKManager::Instance();
        auto start = sdk->InitialRobot(segment, connection, perceptionListener);
        ASSERT_TRUE(robot.Motion().WaitForCalls(row.waitFor, 1));
        sdk->ReleaseSDK();
        ASSERT_TRUE(start.WaitFor(10s));
        ASSERT_FALSE(start.Wait().Ok());
        EXPECT_EQ(start.Wait().Err().kind, Core::ErrorKind::Cancelled);
        EXPECT_EQ(sdk->RobotAdapter(), nullptr);
        EXPECT_EQ(Factories(*RobotSDKManager::Instance()), kNoClients);
        EXPECT_TRUE(Quiet("ShakeHands"));  // the supervision has ended
        EXPECT_EQ(perception->Connections(), 0);
    }

    // The motion connect itself: a robot that is not up yet.
    robot.Stop();
    robot.Motion().Reset();
    Testing::InstallDemoBehaviour(robot.Motion());
    connection = std::make_shared<AppConnectionListener>();
    Core::ScopedSettings patient([](Core::Settings& s) {
        s.motion.connectAttempts = 1000;
        s.motion.connectRetryDelay = 20ms;
    });
    console.Clear();
    auto sdk = RobotSDKManager::Instance();
    auto start = sdk->InitialRobot(segment, connection, perceptionListener);
    ASSERT_TRUE(console.WaitFor("(attempt 2/1000)"));
    sdk->ReleaseSDK();
    ASSERT_TRUE(start.WaitFor(10s));
    EXPECT_FALSE(start.Wait().Ok());
    robot.Start();
    EXPECT_FALSE(robot.Motion().WaitForCalls("ShakeHands", 1, 600ms));
    EXPECT_EQ(connection->events.Count(), 0u);
}

TEST_F(SdkManagerTest, AReleaseOnAnInstanceNoLongerCurrentForgetsOnlyItself) {
    auto old = RobotSDKManager::Instance();
    old->ReleaseSDK();
    auto sdk = Started();
    ASSERT_NE(sdk, old);
    old->ReleaseSDK();
    EXPECT_EQ(RobotSDKManager::Instance(), sdk);
    EXPECT_EQ(Factories(*sdk), kAllClients);
    EXPECT_TRUE(robot.Motion().WaitForCalls("ShakeHands", robot.Motion().Calls("ShakeHands").size() + 2));  // still supervised
}

TEST_F(SdkManagerTest, ASecondStartAfterTheReleaseDrivesTheOtherFamily) {
    auto first = Started();
    auto sport = first->CreateRobotSportClient();
    auto nav = first->CreateRobotNavigationClient();
    ASSERT_NE(sport, nullptr);
    ASSERT_NE(nav, nullptr);
    sport->SetRobotHeight(70);  // the quadruped sends no height command
    ASSERT_TRUE(perceptionListener->WaitFor("connected"));
    first->ReleaseSDK();

    // A client kept over the release has no adapter: nothing reaches the robot.
    sport->SetRobotHeight(60);
    EXPECT_EQ(nav->AddLocation("dock").message, "Adapter not available");

    ReportType("TK");
    auto second = Started();
    EXPECT_EQ(Family(second->RobotAdapter()), "hexapod");
    EXPECT_EQ(second->CreateRobotSportClient(), sport);  // the same process-wide client, rebound
    sport->SetRobotHeight(80);
    ASSERT_TRUE(robot.Motion().WaitForCalls("BodyHighAdjust", 1));
    const auto heights = robot.Motion().Calls("BodyHighAdjust");
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_EQ(heights[0].RequestAs<mcs::HightPercentRequest>().percent(), 80);

    perception->OnService("/sdk/nav/add_location", Testing::ServiceScript().Values({{"success", true}, {"message", "saved"}}));
    ASSERT_TRUE(perception->WaitForConnections(2));
    ASSERT_TRUE(perceptionListener->WaitFor("connected", 2));
    EXPECT_EQ(second->CreateRobotNavigationClient(), nav);
    EXPECT_EQ(Str(nav->AddLocation("dock")), "true|saved");
}

TEST_F(SdkManagerTest, ASecondStartOnAStartedInstanceReplacesTheFirst) {
    auto sdk = Started();
    auto firstAdapter = sdk->RobotAdapter();
    ReportType("TK");
    ASSERT_TRUE(Start().Ok());
    EXPECT_EQ(Family(sdk->RobotAdapter()), "hexapod");
    EXPECT_NE(sdk->RobotAdapter(), firstAdapter);
    EXPECT_EQ(sdk->DetectedRobotType(), RobotType::TK);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
