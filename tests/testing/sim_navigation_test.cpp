// The simulated perception computer's navigation state, driven by the SDK's perception engine: what
// the engine saves comes back in the list with its pose, deletes and updates hold, the current pose
// answers both the waiting and the plain request, and navigating moves the robot. Raw replies are
// read with the SDK's own reply records, so the replies are checked as the SDK parses them.

#include <gtest/gtest.h>

#include "orvanta/testing/sim_navigation.h"
#include "../perception_link/perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Testing::SimLocation;
using Testing::SimPose;

void ExpectPose(const std::optional<Engine::PoseData>& got, const SimPose& want) {
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(got->position && got->orientation);
    EXPECT_FLOAT_EQ(got->position->x, static_cast<float>(want.x));
    EXPECT_FLOAT_EQ(got->position->y, static_cast<float>(want.y));
    EXPECT_FLOAT_EQ(got->position->z, static_cast<float>(want.z));
    EXPECT_FLOAT_EQ(got->orientation->x, static_cast<float>(want.qx));
    EXPECT_FLOAT_EQ(got->orientation->y, static_cast<float>(want.qy));
    EXPECT_FLOAT_EQ(got->orientation->z, static_cast<float>(want.qz));
    EXPECT_FLOAT_EQ(got->orientation->w, static_cast<float>(want.qw));
    EXPECT_EQ(got->frame_id, want.frame);
}

void ExpectPose(const Interface::PoseStamped& got, const SimPose& want) {
    EXPECT_FLOAT_EQ(got.pose.position.x, static_cast<float>(want.x));
    EXPECT_FLOAT_EQ(got.pose.position.y, static_cast<float>(want.y));
    EXPECT_FLOAT_EQ(got.pose.position.z, static_cast<float>(want.z));
    EXPECT_FLOAT_EQ(got.pose.orientation.x, static_cast<float>(want.qx));
    EXPECT_FLOAT_EQ(got.pose.orientation.y, static_cast<float>(want.qy));
    EXPECT_FLOAT_EQ(got.pose.orientation.z, static_cast<float>(want.qz));
    EXPECT_FLOAT_EQ(got.pose.orientation.w, static_cast<float>(want.qw));
    EXPECT_EQ(got.header.frame_id, want.frame);
}

Engine::PoseData PoseDataOf(const SimPose& p) {
    Engine::PoseData pose;
    pose.position = Engine::PositionData{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    pose.orientation = Engine::OrientationData{static_cast<float>(p.qx), static_cast<float>(p.qy),
                                               static_cast<float>(p.qz), static_cast<float>(p.qw)};
    return pose;  // frame_id left out, as the navigation client sends it
}

class SimNavigationTest : public PerceptionLinkTest {
protected:
    void SetUp() override {
        navigation.Install(robot);
        Connect();
        engine->OnServiceResponse = replies.Handler();
    }
    void TearDown() override {
        engine->OnServiceResponse = nullptr;
        engine->Dispose(true);
    }

    /// The raw reply to call `id` (sent without waiting), read as the SDK reads it.
    template <class Reply>
    Reply RawReply(const std::string& id) {
        for (std::size_t seen = 0; replies.WaitForCount(seen + 1); ++seen) {
            const std::string text = replies.Items()[seen];
            if (nlohmann::json::parse(text).value("id", "") != id) continue;
            auto reply = Engine::Json::FromJson<Reply>(text);
            EXPECT_TRUE(reply.Ok()) << text;
            return reply.Ok() ? reply.Value() : Reply{};
        }
        ADD_FAILURE() << "no reply with id " << id;
        return Reply{};
    }

    Testing::SimNavigation navigation;
    Recorder<std::string> replies;
};

const SimPose kDock{1.5, -2.25, 0, 0, 0, 0.38268343, 0.92387953, "map"};
const SimPose kDesk{-1.5, 3.07, 0.13, 0.02, 0, 0.73, 0.68, "map"};

TEST_F(SimNavigationTest, SavedLocationsComeBackInTheListWithTheirPoses) {
    navigation.SetCurrentPose(kDock);
    EXPECT_EQ(engine->AddLocationSync("dock", 30, 200, 5000), (Interface::OperationPair{true, "Location saved"}));
    EXPECT_EQ(engine->AddLocationSync("desk", PoseDataOf(kDesk), 30, 200, 5000),
              (Interface::OperationPair{true, "Location saved"}));

    EXPECT_EQ(engine->GetAvailableLocationsSync(202, 5000), (std::vector<std::string>{"dock", "desk"}));
    engine->GetAvailableLocations(902);
    const auto list = RawReply<Engine::GetAvailableLocationsResponse>("902");
    ASSERT_TRUE(list.values);
    EXPECT_TRUE(list.values->success);
    EXPECT_EQ(list.values->location_names, (std::vector<std::string>{"dock", "desk"}));
    ASSERT_TRUE(list.values->location_poses);
    ASSERT_EQ(list.values->location_poses->size(), 2u);
    ExpectPose((*list.values->location_poses)[0], kDock);
    ExpectPose((*list.values->location_poses)[1], kDesk);  // a pose without frame is kept in "map"

    // The add reply carries the pose it saved.
    engine->AddLocation("desk", PoseDataOf(kDesk), 30, 900);
    const auto added = RawReply<Engine::AddLocationResponse>("900");
    ASSERT_TRUE(added.values);
    ExpectPose(added.values->location_pose, kDesk);
    EXPECT_EQ(added.values->map_name, "sim_map");
    EXPECT_EQ(navigation.Locations().size(), 2u);
}

// Each row: the calls made in turn, then the list and the robot's record that they leave.
TEST_F(SimNavigationTest, DeletesAndRepeatedSavesChangeTheListInPlace) {
    const SimPose elsewhere{4, 5, 0, 0, 0, 1, 0, "map"};
    struct Step {
        enum { Add, Delete, MoveTo } kind;
        const char* name;
        Interface::OperationPair result;  // of Add and Delete
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        std::vector<SimLocation> left;
    };
    const Row rows[] = {
        {"a deleted location leaves the list",
         {{Step::Add, "a", {true, "Location saved"}},
          {Step::Add, "b", {true, "Location saved"}},
          {Step::Delete, "a", {true, "Location deleted"}}},
         {{"b", kDock}}},
        {"an unknown name is refused and changes nothing",
         {{Step::Add, "a", {true, "Location saved"}},
          {Step::Delete, "Location_20260209_174712", {false, "Location not found"}},
          {Step::Delete, "a", {true, "Location deleted"}},
          {Step::Delete, "a", {false, "Location not found"}}},
         {}},
        {"a name saved again keeps its place and takes the new pose",
         {{Step::Add, "a", {true, "Location saved"}},
          {Step::Add, "b", {true, "Location saved"}},
          {Step::MoveTo, "", {}},
          {Step::Add, "a", {true, "Location updated"}}},
         {{"a", elsewhere}, {"b", kDock}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const auto& location : navigation.Locations())
            ASSERT_TRUE(engine->DeleteLocationSync(location.name, 201, 5000).first);
        navigation.SetCurrentPose(kDock);
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.name);
            if (step.kind == Step::Add) {
                EXPECT_EQ(engine->AddLocationSync(step.name, 30, 200, 5000), step.result);
            } else if (step.kind == Step::Delete) {
                EXPECT_EQ(engine->DeleteLocationSync(step.name, 201, 5000), step.result);
            } else {
                navigation.SetCurrentPose(elsewhere);
            }
        }
        EXPECT_EQ(navigation.Locations(), row.left);
        std::vector<std::string> names;
        for (const auto& location : row.left) names.push_back(location.name);
        EXPECT_EQ(engine->GetAvailableLocationsSync(202, 5000), names);
    }
}

TEST_F(SimNavigationTest, AnEmptyNameIsNotSaved) {
    EXPECT_EQ(engine->AddLocationSync("", 30, 200, 5000), (Interface::OperationPair{false, "Location name is empty"}));
    EXPECT_TRUE(engine->GetAvailableLocationsSync(202, 5000).empty());
}

TEST_F(SimNavigationTest, TheCurrentPoseAnswersTheWaitingAndThePlainRequest) {
    const auto start = engine->GetCurrentPoseSync(207, 5000);
    ASSERT_TRUE(start.has_value());
    ExpectPose(*start, SimPose{});  // the identity pose at the origin of "map"

    navigation.SetCurrentPose(kDesk);
    const auto now = engine->GetCurrentPoseSync(207, 5000);
    ASSERT_TRUE(now.has_value());
    ExpectPose(*now, kDesk);

    engine->GetCurrentPose(907);
    const auto plain = RawReply<Engine::GetCurrentPoseResponse>("907");
    ASSERT_TRUE(plain.values);
    EXPECT_TRUE(plain.values->success);
    ExpectPose(plain.values->location_pose, kDesk);
}

// Navigation requests return at once; the robot arrives at once, so the next request sees it there.
TEST_F(SimNavigationTest, NavigatingMovesTheRobotToTheTarget) {
    navigation.SetCurrentPose(kDock);
    ASSERT_TRUE(engine->AddLocationSync("dock", 30, 200, 5000).first);

    engine->NavigateToXYZ(1, 0, 0, 60, "map", 205);
    auto pose = engine->GetCurrentPoseSync(207, 5000);
    ASSERT_TRUE(pose.has_value());
    ExpectPose(*pose, SimPose{1, 0, 0});

    engine->NavigateToLocation("nowhere", 60, 203);
    const auto refused = RawReply<Engine::NavigateToLocationResponse>("203");
    ASSERT_TRUE(refused.values);
    EXPECT_FALSE(refused.values->success);
    EXPECT_EQ(navigation.CurrentPose(), (SimPose{1, 0, 0}));

    engine->NavigateToLocation("dock", 60, 213);
    pose = engine->GetCurrentPoseSync(207, 5000);
    ASSERT_TRUE(pose.has_value());
    ExpectPose(*pose, kDock);

    engine->NavigationViaPosesSimple({{2, 1, 0, 0, 0, 0, 1}, {-23.277f, -6.817f, 0.025f, 0, 0, 0, 1}});
    pose = engine->GetCurrentPoseSync(207, 5000);
    ASSERT_TRUE(pose.has_value());
    ExpectPose(*pose, SimPose{-23.277, -6.817, 0.025});
}

// The robot raises a navigation's outcome on the event services only while the SDK advertises them:
// the ids of its calls show how many it made.
TEST_F(SimNavigationTest, NavigationEventsReachOnlyAnSdkThatAdvertisedThem) {
    Recorder<std::string> results;
    const auto record = [&](const std::string& result, const std::string&) { results.Add(result); };
    const auto eventReplies = [&] {
        std::vector<std::string> ids;
        for (const auto& reply : robot.Envelopes("service_response")) ids.push_back(reply.value("id", ""));
        return ids;
    };
    engine->NavigateToXYZ(1, 0, 0, 60, "map", 205);  // nothing advertised yet

    ASSERT_TRUE(engine->RegisterNavigationResult(record));
    engine->NavigateToXYZ(2, 0, 0, 60, "map", 205);
    engine->NavigateToLocation("nowhere", 60, 203);
    ASSERT_TRUE(results.WaitForCount(2));
    EXPECT_EQ(results.Items(), (std::vector<std::string>{"complete", "failed"}));

    ASSERT_TRUE(engine->UnregisterNavigationResult());
    engine->NavigateToXYZ(3, 0, 0, 60, "map", 205);
    ASSERT_TRUE(engine->RegisterNavigationResult(record));
    engine->NavigateToXYZ(4, 0, 0, 60, "map", 205);
    ASSERT_TRUE(results.WaitForCount(3));
    EXPECT_EQ(results.Items()[2], "complete");
    // The SDK answered each call of the robot; the robot numbered only those it made.
    EXPECT_TRUE(robot.WaitFor([&] { return eventReplies().size() >= 3; }));
    EXPECT_EQ(eventReplies(), (std::vector<std::string>{"sim-nav-1", "sim-nav-2", "sim-nav-3"}));
    EXPECT_EQ(navigation.CurrentPose(), (SimPose{4, 0, 0}));
}

// A script set for one of the paths afterwards takes the place of the kept state.
TEST_F(SimNavigationTest, AScriptSetAfterwardsTakesThePlaceOfTheState) {
    ASSERT_TRUE(engine->AddLocationSync("dock", 30, 200, 5000).first);
    robot.OnService("/sdk/nav/get_available_locations",
                    Testing::ServiceScript().Values({{"success", false}, {"message", "map not loaded"}}));
    EXPECT_TRUE(engine->GetAvailableLocationsSync(202, 5000).empty());
    navigation.Install(robot);
    EXPECT_EQ(engine->GetAvailableLocationsSync(202, 5000), (std::vector<std::string>{"dock"}));
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
