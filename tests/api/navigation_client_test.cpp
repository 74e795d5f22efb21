// The navigation client over a recording adapter: every operation's arguments, results and failure
// values with and without an adapter and with an error below; the faults it mends (a goal from a
// failed pose, errors below the assistance switch, an empty awaitable, callbacks after their
// unregistration); the singleton and its rebinding.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "client_test_support.h"
#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotNavigationClient;
using Platform::ConsoleCapture;

// Gives each test a fresh recording adapter beneath the shared navigation client and captures the
// console for its log lines.
class NavigationClientTest : public ::testing::Test {
protected:
    // Bind is needed here, not Instance: a client left by an earlier test would keep its first
    // adapter under Instance, and the calls would miss this test's fake.
    void SetUp() override { client = RobotNavigationClient::Bind(adapter); }
    std::shared_ptr<FakePerceptionAdapter> adapter = std::make_shared<FakePerceptionAdapter>();
    std::shared_ptr<RobotNavigationClient> client;
    // As a member it is in place before SetUp runs, so the lines written while binding are
    // captured too.
    ConsoleCapture console;
};

// One operation with what it sends down and its result in each of three situations: adapter
// present, adapter raising an error, and no adapter.
struct Row {
    const char* name;
    std::function<std::string(RobotNavigationClient&)> call;
    // In order of arrival. An empty list means that the client refuses the arguments itself and
    // the adapter must not hear of the call.
    std::vector<std::string> calls;  // what reaches the adapter
    std::string answer;              // with the fake's answers
    std::string noAdapter;           // without an adapter
    std::string thrown;              // when the adapter raises "boom"
    // Looked for as a part of the console's output, so a row may give just the piece that matters,
    // such as the ending with params, in frame 'map'. An empty one is not checked.
    std::string line;                // a log line written on the way (with an adapter)
};

// The text of a pose as position, orientation and frame. It matches what AdapterCreatePose(1, 2,
// 0, 0, 0, 0, 1, map) gives back, which is why the goal rows can expect it in their second call.
const std::string kPose = "stamped[1 2 0|0 0 0 1|map]";

std::vector<Row> Rows() {
    using C = RobotNavigationClient;
    // Speed mode 2 differs from the default of 1, so the params[speed 2] in the expected calls
    // proves that the caller's parameters got through. The rows capture a copy, as they outlive
    // this function.
    const auto params = C::CreateDefaultTravelParams(2);
    // Rows with a bad argument give the same answer three times, because the check comes before
    // the adapter is looked at. Goals that need a pose expect two calls, first its creation and
    // then the navigation. UploadMapNameFirst passes neither a name nor data and fixes which of
    // the two errors is reported.
    return {
        {"AddLocation", [](C& c) { return Str(c.AddLocation("dock")); }, {"AdapterAddLocationSync(dock, 30, 200, 5000)"},
         "true|ok", "false|Adapter not available", "false|Exception: boom", "Adding current location as 'dock' with timeout 30s"},
        {"AddLocationEmpty", [](C& c) { return Str(c.AddLocation("")); }, {}, "false|Location name cannot be null or empty",
         "false|Location name cannot be null or empty", "false|Location name cannot be null or empty",
         "Location name cannot be null or empty"},
        {"AddLocationPose", [](C& c) { return Str(c.AddLocation("p", 1, 2, 3, 0, 0, 0.5f, 1, 9, 210, 100)); },
         {"AdapterAddLocationSync(p, pose[1 2 3|0 0 0.5 1|<none>], 9, 210, 100)"}, "true|ok", "false|Adapter not available",
         "false|Exception: boom", "Adding location 'p' at position (1, 2, 3) with timeout 9s"},
        {"DeleteLocation", [](C& c) { return Str(c.DeleteLocation("dock")); }, {"AdapterDeleteLocationSync(dock, 201, 5000)"},
         "true|ok", "false|Adapter not available", "false|Exception: boom", "Deleting location 'dock'"},
        {"GetAvailableLocations", [](C& c) { return Str(c.GetAvailableLocations()); },
         {"AdapterGetAvailableLocationsSync(202, 5000)"}, "[dock,door]", "[]", "[]", "Getting available locations with ID: 202"},
        {"NavigateToLocation", [](C& c) { c.NavigateToLocation("dock"); return std::string(); },
         {"AdapterNavigateToLocation(dock, 60, 203)"}, "", "", "", "Navigating to location 'dock' with timeout 60s"},
        {"NavigateToLocationParams", [params](C& c) { c.NavigateToLocation("dock", params, 5); return std::string(); },
         {"AdapterNavigateToLocation(dock, params[speed 2], 5, 203)"}, "", "", "",
         "Navigating to location 'dock' with params, timeout 5s"},
        {"NavigateToPosition", [](C& c) { c.NavigateToPosition(1, 2, 0); return std::string(); },
         {"AdapterNavigateToXYZ(1, 2, 0, 60, map, 205)"}, "", "", "",
         "Navigating to position (1, 2, 0) in frame 'map' with timeout 60s"},
        {"NavigateToPositionVector", [](C& c) { c.NavigateToPosition(PInterface::Point3D{1, 2, 0}, 7, "odom"); return std::string(); },
         {"AdapterNavigateToXYZ(1, 2, 0, 7, odom, 205)"}, "", "", "", ""},
        {"NavigateToPositionParams", [params](C& c) { c.NavigateToPosition(1, 2, 0, params); return std::string(); },
         {"AdapterCreatePose(1, 2, 0, 0, 0, 0, 1, map)", "AdapterNavigateToPosition(" + kPose + ", params[speed 2], 60, 204)"},
         "", "", "", "Navigating to position (1, 2, 0) with params, in frame 'map' with timeout 60s"},
        {"NavigateToPose", [](C& c) { c.NavigateToPose(1, 2, 0); return std::string(); },
         {"AdapterCreatePose(1, 2, 0, 0, 0, 0, 1, map)", "AdapterNavigateToPosition(" + kPose + ", 60, 204)"}, "", "", "",
         "Navigating to pose (1, 2, 0) with orientation (0, 0, 0, 1) in frame 'map'"},
        {"NavigateToPoseParams", [params](C& c) { c.NavigateToPose(1, 2, 0, 0, 0, 0, 1, params); return std::string(); },
         {"AdapterCreatePose(1, 2, 0, 0, 0, 0, 1, map)", "AdapterNavigateToPosition(" + kPose + ", params[speed 2], 60, 204)"},
         "", "", "", "with params, in frame 'map'"},
        {"NavigationViaPosesAbsent", [params](C& c) { c.NavigationViaPoses(params, 1, std::nullopt); return std::string(); },
         {"AdapterNavigationViaPoses(params[speed 2], 1, <none>, 215)"}, "", "", "",
         "Starting navigation via poses: execType=1, waypoints count=0"},
        {"NavigationViaPosesSimple", [](C& c) {
             // A single waypoint of seven values, position and then orientation. The fake notes
             // the number of waypoints, hence the 1 in the expected call.
             c.NavigationViaPosesSimple(std::vector<PInterface::WaypointTuple>{{1, 2, 3, 0, 0, 0, 1}});
             return std::string();
         },
         {"AdapterNavigationViaPosesSimple(1)"}, "", "", "", "Starting navigation via poses (simple): waypoints count=1"},
        {"NavigationViaPosesSimpleEmpty", [](C& c) { c.NavigationViaPosesSimple(std::vector<PInterface::WaypointTuple>{}); return std::string(); },
         {}, "", "", "", "Waypoints cannot be null or empty"},
        {"CancelCurrent", [](C& c) { c.CancelNavigation(); return std::string(); }, {"AdapterCancelNavigation(, 206)"}, "", "",
         "", "Cancelling navigation task: current task"},
        {"CancelTask", [](C& c) { c.CancelNavigation("t7", 9); return std::string(); }, {"AdapterCancelNavigation(t7, 9)"}, "",
         "", "", "Cancelling navigation task: t7"},
        {"SetNavigationMode", [](C& c) { c.SetNavigationMode("/cmd_vel"); return std::string(); },
         {"AdapterSetNavigationMode(/cmd_vel, 216)"}, "", "", "", "Setting navigation mode to: /cmd_vel"},
        {"SetNavigationModeEmpty", [](C& c) { c.SetNavigationMode(""); return std::string(); }, {}, "", "", "",
         "Destination topic cannot be null or empty"},
        {"NarrowPassage", [](C& c) { c.EnableNarrowPassageDetection(false); return std::string(); },
         {"AdapterEnableNarrowPassageDetection(false, 217)"}, "", "", "", "Setting narrow passage detection to: disabled"},
        {"SetAssistanceTeleop", [](C& c) { return Str(c.SetAssistanceTeleop(true)); },
         {"AdapterSetAssistanceTeleop(true, 218, 5000)"}, "true|ok", "false|Robot adapter not initialized",
         "false|Exception: boom", ""},
        {"Relocalization", [](C& c) { return Str(c.Relocalization(true, std::string("dock"))); },
         {"AdapterRelocalization(true, dock, <none>, 212, 60000)"}, "true|ok", "false|Adapter not available",
         "false|Exception: boom", "Relocalization: auto_relocation=True, location_name=dock, ID: 212, timeout: 60000ms"},
        {"GetCurrentPose", [](C& c) { return Str(c.GetCurrentPose()); }, {"AdapterGetCurrentPoseSync(207, 5000)"},
         "stamped[4 5 6|0 0 1 0|map]", "<none>", "<none>", "Getting current robot pose"},
        {"GetLocalizationState", [](C& c) { c.GetLocalizationState(); return std::string(); },
         {"AdapterGetLocalizationState(208)"}, "", "", "", "Getting localization state"},
        {"GetLocalizationStateSync", [](C& c) { return Str(c.GetLocalizationStateSync()); },
         {"AdapterGetLocalizationStateSync(208, 5000)"}, "1 2", "<none>", "<none>", "Getting localization state sync"},
        {"TransformImageToWorld", [](C& c) { return Str(c.TransformImageToWorld(1, 2, 3)); },
         {"AdapterPointMove(1, 2, 3, 401, 5000)"}, "7 8 9", "<none>", "<none>",
         "Calling TransformImageToWorld (service: point_move) with image point (1, 2, 3)"},
        {"CreatePose", [](C& c) { return Str(c.CreatePose(1, 2, 0)); }, {"AdapterCreatePose(1, 2, 0, 0, 0, 0, 1, map)"}, kPose,
         "<none>", "<none>", ""},
        {"CreatePoseFromTransform", [](C& c) { return Str(c.CreatePoseFromTransform(PInterface::Pose3D{{1, 2, 0}, {0, 0, 0, 1}})); },
         {"AdapterCreatePose(1, 2, 0, 0, 0, 0, 1, map)"}, kPose, "<none>", "<none>", ""},
        {"CreatePoseFromNoTransform", [](C& c) { return Str(c.CreatePoseFromTransform(std::nullopt)); }, {}, "<none>", "<none>",
         "<none>", "Transform cannot be null"},
        {"StartMapping", [](C& c) { return Str(c.StartMapping()); }, {"AdapterStartMapping(209, 10000)"}, "true|ok",
         "false|Adapter not available", "false|Exception: boom", "Starting mapping with ID: 209, timeout: 10000ms"},
        {"StopMapping", [](C& c) { return Str(c.StopMapping("office")); }, {"AdapterStopMapping(office, true, 210, 10000)"},
         "true|ok", "false|Adapter not available", "false|Exception: boom",
         "Stopping mapping: map_name=office, auto_reload=True, ID: 210, timeout: 10000ms"},
        {"StopMappingEmpty", [](C& c) { return Str(c.StopMapping("")); }, {}, "false|Map name cannot be null or empty",
         "false|Map name cannot be null or empty", "false|Map name cannot be null or empty", "Map name cannot be null or empty"},
        {"LoadMap", [](C& c) { return Str(c.LoadMap("office")); }, {"AdapterLoadMap(office, false, 211, 10000)"}, "true|ok",
         "false|Adapter not available", "false|Exception: boom",
         "Loading map: map_name=office, auto_reload=False, ID: 211, timeout: 10000ms"},
        {"GetMapList", [](C& c) { return Str(c.GetMapList()); }, {"AdapterGetMapList(213, 10000)"}, "true|a,b|listed",
         "false||Adapter not available", "false||Exception: boom", "Getting map list, ID: 213, timeout: 10000ms"},
        {"UploadMap", [](C& c) { return Str(c.UploadMap("office", {1, 2, 3})); }, {"AdapterUploadMap(office, 3, 300, 30000)"},
         "success|stored", "error|Adapter not available", "error|Exception: boom",
         "Uploading map 'office' (3 bytes), request_id: 300"},
        {"UploadMapNoData", [](C& c) { return Str(c.UploadMap("office", {})); }, {}, "error|Map data cannot be null or empty",
         "error|Map data cannot be null or empty", "error|Map data cannot be null or empty", ""},
        {"UploadMapNameFirst", [](C& c) { return Str(c.UploadMap("", {})); }, {}, "error|Map name cannot be null or empty",
         "error|Map name cannot be null or empty", "error|Map name cannot be null or empty", ""},
        {"DownloadMap", [](C& c) { c.DownloadMap("office"); return std::string(); }, {"AdapterDownloadMap(office, 301)"}, "",
         "", "", "Downloading map 'office', request_id: 301"},
        {"UploadAsset", [](C& c) { return Str(c.UploadAsset("package://x/a.bin", {1})); },
         {"AdapterUploadAsset(package://x/a.bin, 1, 302, 30000)"}, "success|stored", "error|Adapter not available",
         "error|Exception: boom", "Uploading asset 'package://x/a.bin' (1 bytes), request_id: 302"},
        {"UploadAssetNoUri", [](C& c) { return Str(c.UploadAsset("", {1})); }, {}, "error|URI cannot be null or empty",
         "error|URI cannot be null or empty", "error|URI cannot be null or empty", ""},
        {"UploadAssetAsync", [](C& c) { return Str(c.UploadAssetAsync("u", {1, 2}).Get()); },
         {"AdapterUploadAssetAsync(u, 2, 302, 30000)"}, "success|stored", "error|Adapter not available",
         "error|Exception: boom", "Uploading asset 'u' asynchronously (2 bytes), request_id: 302"},
        {"UploadAssetAsyncNoUri", [](C& c) { return Str(c.UploadAssetAsync("", {1}).Get()); }, {},
         "error|URI cannot be null or empty", "error|URI cannot be null or empty", "error|URI cannot be null or empty", ""},
        {"DownloadAsset", [](C& c) { c.DownloadAsset("u", 9); return std::string(); }, {"AdapterFetchAsset(u, 9)"}, "", "", "",
         "Downloading asset 'u', request_id: 9"},
        {"DownloadAssetNoUri", [](C& c) { c.DownloadAsset(""); return std::string(); }, {}, "", "", "",
         "URI cannot be null or empty"},
    };
}

TEST_F(NavigationClientTest, EveryOperationWithAdapterWithoutOneAndWithAnErrorBelow) {
    // The rows share one client and one adapter, so each row has to set up its own starting state
    // and must not rely on the row before it.
    for (const auto& row : Rows()) {
        SCOPED_TRACE(row.name);
        adapter->Clear();
        console.Clear();
        // Undoes the null binding at the end of the previous row. The client pointer from SetUp
        // stays valid through every rebinding.
        RobotNavigationClient::Bind(adapter);
        EXPECT_EQ(row.call(*client), row.answer);
        // The order is compared as well, which matters for the goals that create a pose before
        // they navigate.
        EXPECT_EQ(adapter->Calls(), row.calls);
        // Checked before the error step, whose own lines would otherwise mix with those of the
        // successful call.
        if (!row.line.empty()) EXPECT_TRUE(console.Contains(row.line)) << row.line;

        adapter->ThrowFromEveryCall("boom");
        adapter->Clear();
        // Operations without a result are expected to swallow the error and return. The others
        // turn it into their failure value, such as false|Exception: boom or an empty list.
        EXPECT_EQ(row.call(*client), row.thrown);
        adapter->ThrowFromEveryCall("");

        RobotNavigationClient::Bind(nullptr);
        // Answers can differ from those of the error step: AddLocation says Adapter not available
        // here and Exception: boom there, while GetCurrentPose gives none in both cases.
        EXPECT_EQ(row.call(*client), row.noAdapter);
    }
    // The record was last cleared before the final row's error step. That row stops at its empty
    // URI and adds no call of its own, so the list has to be empty.
    EXPECT_TRUE(adapter->Calls().empty()) << "nothing reaches an adapter that is no longer bound";
}

TEST_F(NavigationClientTest, ErrorLinesNameTheOperation) {
    // Stays in force for the whole test, as each test has its own fake adapter.
    adapter->ThrowFromEveryCall("boom");
    client->AddLocation("dock");
    // This overload goes straight to the adapter's coordinates call and creates no pose first, so
    // its error line is about the navigation itself.
    client->NavigateToPosition(1, 2, 0);
    client->CancelNavigation();
    client->UploadMap("office", {1});
    // The first text includes the surrounding tag and the class name and so fixes the full form of
    // an error line. The others check only the part that names the operation and its arguments.
    for (const char* line : {"Orvanta_Bot_SDK_Error[RobotNavigationClient: Failed to add location 'dock': boom]",
                             "Failed to navigate to position (1, 2, 0): boom", "Failed to cancel navigation: boom",
                             "Failed to upload map 'office': boom"})
        EXPECT_TRUE(console.Contains(line)) << line;
}

TEST_F(NavigationClientTest, AGoalIsNeverSentFromAFailedPose) {
    // The adapter answers a failure of its pose construction with the all-zero pose.
    adapter->poseAnswerFromArguments = false;
    // With the switch above turned off, the fake returns this default pose whatever it is asked
    // for, which stands for a failed construction.
    adapter->createdPose = {};
    // The three goals that need a pose first are each tried. In none of them may the zero pose go
    // on to the adapter as a target.
    client->NavigateToPose(1, 2, 0);
    client->NavigateToPose(1, 2, 0, 0, 0, 0, 1, RobotNavigationClient::CreateDefaultTravelParams());
    client->NavigateToPosition(1, 2, 0, RobotNavigationClient::CreateDefaultTravelParams());
    // Every recorded call has to be a pose creation, so a navigation call of either kind fails
    // here. The prefix is enough, as the arguments are covered by the table.
    for (const auto& call : adapter->Calls()) EXPECT_EQ(call.rfind("AdapterCreatePose", 0), 0u) << call;
    // One error for each of the three goals. This also shows that all three ran, which the loop
    // above could not tell from an empty list.
    EXPECT_EQ(console.Texts(Platform::ConsoleLevel::Error).size(), 3u);
    EXPECT_TRUE(console.Contains("Failed to create target pose"));

    // Without an adapter: the info line, the error line, nothing else.
    console.Clear();
    // The console has just been cleared, so the error line found below belongs to this goal and
    // not to the three before it.
    RobotNavigationClient::Bind(nullptr);
    client->NavigateToPose(1, 2, 0);
    EXPECT_TRUE(console.Contains("Navigating to pose (1, 2, 0) with orientation (0, 0, 0, 1) in frame 'map'"));
    EXPECT_TRUE(console.Contains("Failed to create target pose"));
}

TEST_F(NavigationClientTest, AnUploadTaskTheAdapterCouldNotGiveIsAFailedTaskNotAnEmptyOne) {
    // Makes the fake return a task without any state behind it, which the caller could not wait
    // on.
    adapter->invalidUploadTask = true;
    auto task = client->UploadAssetAsync("u", {1});
    // Has to hold before the wait below, which needs a real task.
    ASSERT_TRUE(task.Valid());
    const auto& outcome = task.Wait();
    // An ASSERT, because the next line reads the error and there is none in a successful outcome.
    ASSERT_FALSE(outcome.Ok());
    EXPECT_NE(outcome.Err().message.find("gave no result"), std::string::npos);
}

TEST_F(NavigationClientTest, DefaultTravelParameters) {
    const auto a = RobotNavigationClient::CreateDefaultTravelParams();
    // Zero is passed on purpose: it has to be kept as a speed mode and not be taken for a missing
    // value and replaced by the default of 1.
    const auto b = RobotNavigationClient::CreateDefaultTravelParams(0);
    EXPECT_EQ(a.speed_mode.value, 1);
    EXPECT_EQ(b.speed_mode.value, 0);
    EXPECT_FLOAT_EQ(a.distance_tolerance, 0.3f);
    EXPECT_FLOAT_EQ(a.yaw_angle_tolerance, 0.1f);
    EXPECT_EQ(a.gait.gait_name, "OrdinaryGait");
    EXPECT_EQ(a.gait.gait, 1);
    // The seconds come from the clock at the time of the call, so only a lower bound can be
    // checked. A timestamp left at zero would fail it.
    EXPECT_GT(a.gait.timestamp.sec, 1700000000);
    EXPECT_EQ(a.gait.timestamp.nanosec, 0u);
    // Four entries of equal value are expected, and the comparison covers the length as well as
    // the contents.
    EXPECT_EQ(a.obstacle_params.obstacle_avoidance_padding, std::vector<float>(4, 0.1f));
    // Each result needs its own storage, so that a caller who changes the padding in one set of
    // parameters does not change another.
    EXPECT_NE(a.obstacle_params.obstacle_avoidance_padding.data(), b.obstacle_params.obstacle_avoidance_padding.data());
    EXPECT_EQ(a.path_following_mode, 1);
    EXPECT_EQ(a.direction_constraint, 3);
    EXPECT_EQ(a.height, 1);
    EXPECT_FALSE(a.ignore_final_yaw);
}

TEST_F(NavigationClientTest, CallbackPairs) {
    using C = RobotNavigationClient;
    // A registration with its removal, the two adapter calls they lead to, and the console texts
    // that go with them.
    struct Pair {
        const char* name;
        // The flag chooses between a callback that does nothing and an empty one, so a single
        // entry covers both the accepted and the refused registration.
        std::function<bool(C&, bool give)> reg;
        std::function<bool(C&)> unreg;
        // The prefix is completed in the test with registration or unregistration and the outcome,
        // which keeps the four log lines of a pair in step.
        std::string regCall, unregCall, warning, prefix;
    };
    // Each conditional has a lambda on one side and an empty callback on the other. The named
    // callback type is what gives both sides a common type.
    const std::vector<Pair> pairs = {
        {"result", [](C& c, bool g) { return c.RegisterNavigationResultCallback(g ? [](const std::string&, const std::string&) {} : PInterface::NavigationResultCallback{}); },
         [](C& c) { return c.UnregisterNavigationResultCallback(); }, "AdapterRegisterNavigationResult(true)",
         "AdapterUnregisterNavigationResult()", "Navigation result callback cannot be null", "Navigation result callback"},
        {"feedback", [](C& c, bool g) { return c.RegisterNavigationFeedbackCallback(g ? [](const std::string&) {} : PInterface::PayloadCallback{}); },
         [](C& c) { return c.UnregisterNavigationFeedbackCallback(); }, "AdapterRegisterNavigationFeedback(true)",
         "AdapterUnregisterNavigationFeedback()", "Navigation feedback callback cannot be null", "Navigation feedback callback"},
        {"task", [](C& c, bool g) { return c.RegisterTaskStatusCallback(g ? [](const std::string&) {} : PInterface::PayloadCallback{}); },
         [](C& c) { return c.UnregisterTaskStatusCallback(); }, "AdapterRegisterTaskStatusCallback(true)",
         "AdapterUnregisterTaskStatusCallback()", "Task status callback cannot be null", "Task status callback"},
        {"upload", [](C& c, bool g) { return c.RegisterUploadProgressCallback(g ? [](const PEngine::AssetTransferProgress&) {} : C::ProgressCallback{}); },
         [](C& c) { return c.UnregisterUploadProgressCallback(); }, "AdapterRegisterUploadProgressCallback(true)",
         "AdapterUnregisterUploadProgressCallback()", "Upload progress callback cannot be null", "Upload progress callback"},
        {"download", [](C& c, bool g) { return c.RegisterDownloadProgressCallback(g ? [](const PEngine::AssetTransferProgress&) {} : C::ProgressCallback{}); },
         [](C& c) { return c.UnregisterDownloadProgressCallback(); }, "AdapterRegisterDownloadProgressCallback(true)",
         "AdapterUnregisterDownloadProgressCallback()", "Download progress callback cannot be null", "Download progress callback"},
        {"fetch", [](C& c, bool g) { return c.RegisterFetchAssetResponseCallback(g ? [](const PEngine::FetchAssetResponse&) {} : C::FetchResponseCallback{}); },
         [](C& c) { return c.UnregisterFetchAssetResponseCallback(); }, "AdapterRegisterFetchAssetResponseCallback(true)",
         "AdapterUnregisterFetchAssetResponseCallback()", "FetchAssetResponse callback cannot be null", "FetchAssetResponse callback"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(p.name);
        adapter->Clear();
        console.Clear();
        RobotNavigationClient::Bind(adapter);
        // Tried while the adapter is bound, so the refusal can only come from the empty callback.
        EXPECT_FALSE(p.reg(*client, false));
        EXPECT_TRUE(console.Contains(p.warning));
        // The empty callback must be stopped in the client. Passed further down, it could take the
        // place of a working one.
        EXPECT_TRUE(adapter->Calls().empty());
        EXPECT_TRUE(p.reg(*client, true));
        EXPECT_TRUE(p.unreg(*client));
        // Exactly one call for each step. The refused registration before them has left no trace.
        EXPECT_EQ(adapter->Calls(), (std::vector<std::string>{p.regCall, p.unregCall}));
        EXPECT_TRUE(console.Contains(p.prefix + " registration: success"));
        EXPECT_TRUE(console.Contains(p.prefix + " unregistration: success"));

        adapter->ThrowFromEveryCall("boom");
        // An error below counts as a failed registration and is reported by the return value; the
        // same goes for the removal.
        EXPECT_FALSE(p.reg(*client, true));
        EXPECT_FALSE(p.unreg(*client));
        adapter->ThrowFromEveryCall("");

        RobotNavigationClient::Bind(nullptr);
        // Cleared after the error step, so the failed lines looked for below can only come from
        // the calls without an adapter.
        console.Clear();
        EXPECT_FALSE(p.reg(*client, true));
        EXPECT_FALSE(p.unreg(*client));
        EXPECT_TRUE(console.Contains(p.prefix + " registration: failed"));
        EXPECT_TRUE(console.Contains(p.prefix + " unregistration: failed"));
    }
}

TEST_F(NavigationClientTest, ReleaseKeepsTheNarrowRoadSubscriptionAndTheFetchCallback) {
    client->RegisterNarrowRoadInfoCallback([](const PInterface::NarrowRoadInfo&) {});
    client->RegisterFetchAssetResponseCallback([](const PEngine::FetchAssetResponse&) {});
    // Removes the two registrations above from the record, leaving the calls of the release alone.
    adapter->Clear();
    client->ReleaseNavigationClient();
    // The full list is compared in order, so an unregistration of the narrow road or fetch
    // callback would show up as an extra entry. The five removals are sent although this test
    // never registered those callbacks.
    EXPECT_EQ(adapter->Calls(), (std::vector<std::string>{
                                    "AdapterUnregisterNavigationResult()", "AdapterUnregisterNavigationFeedback()",
                                    "AdapterUnregisterTaskStatusCallback()", "AdapterUnregisterUploadProgressCallback()",
                                    "AdapterUnregisterDownloadProgressCallback()"}));
    EXPECT_TRUE(console.Contains("RobotNavigationClient resources released"));
    int fetched = 0;
    // Registering on the released client has to work as before, since the release lets go of
    // callbacks but not of the adapter.
    client->RegisterFetchAssetResponseCallback([&](const PEngine::FetchAssetResponse&) { ++fetched; });
    adapter->HeldCallbacks().fetch(PEngine::FetchAssetResponse{});
    EXPECT_EQ(fetched, 1);
}

// A callback that runs on a link thread while the application unregisters it: the unregistration
// returns only after that call has ended, and nothing delivered later reaches the callback.
TEST_F(NavigationClientTest, NoCallbackAfterItsUnregistrationHasReturned) {
    // The first promise tells the test that the callback is inside its call; the second lets the
    // callback finish. Together they hold it open for as long as the test needs.
    std::promise<void> entered, leave;
    auto leaveFuture = leave.get_future().share();
    // Touched by the link thread, the unregistering thread and the test thread, hence atomic.
    std::atomic<bool> running{false}, unregistered{false};
    std::atomic<int> callsAfter{0};
    // The message first blocks until it is let go, and other messages return at once. A late
    // delivery that got through would therefore be counted and would not hang the test.
    client->RegisterNavigationFeedbackCallback([&](const std::string& msg) {
        if (unregistered) ++callsAfter;
        if (msg == "first") {
            running = true;
            entered.set_value();
            leaveFuture.wait();
            running = false;
        }
    });
    // A copy taken before the removal, so it can still be called after the client has dropped the
    // callback.
    const auto forward = adapter->HeldCallbacks().feedback;  // as the link holds it
    std::thread link([&] { forward("first"); });
    // Without this wait the removal could run before the callback has started, and there would be
    // no running call for it to wait for.
    entered.get_future().wait();
    // Runs on its own thread because it is expected to block, while the test thread still has to
    // observe that and then let the callback go.
    auto unregistering = std::async(std::launch::async, [&] {
        client->UnregisterNavigationFeedbackCallback();
        // Read straight after the removal has returned. A true here would mean that it came back
        // while the callback was still running.
        const bool stillRunning = running;
        // Set only after the return, so a call counted from now on is one that came too late.
        unregistered = true;
        return stillRunning;
    });
    // The timeout is the expected result: after 50 ms the removal must still be waiting. Finishing
    // earlier would mean that it ignored the running call.
    EXPECT_EQ(unregistering.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "the unregistration waits for the running call";
    // Has to come before the result is fetched. The removal waits for the callback and the
    // callback for this promise, so the other order would never end.
    leave.set_value();
    EXPECT_FALSE(unregistering.get());
    link.join();
    forward("late");  // a delivery the link had already taken in
    // The callback counts calls that see the flag set. The late message arrives after that, so
    // zero means the client stopped it on the way.
    EXPECT_EQ(callsAfter, 0);
}

TEST_F(NavigationClientTest, InstanceKeepsTheFirstAdapterAndBindFollowsTheCurrentStart) {
    // SetUp has already created the client with the fixture's adapter. Without dropping it, the
    // first Instance call below would return that one and ignore its argument.
    API::ClientTestSeam<RobotNavigationClient>::Reset();
    auto first = std::make_shared<FakePerceptionAdapter>();
    auto second = std::make_shared<FakePerceptionAdapter>();
    auto a = RobotNavigationClient::Instance(first);
    EXPECT_TRUE(console.Contains("RobotNavigationClient initialized"));
    // The client exists by now, so the second adapter is not taken over and the same object comes
    // back.
    auto b = RobotNavigationClient::Instance(second);
    EXPECT_EQ(a, b);
    b->StartMapping();
    // The mapping call shows which adapter is in use: the first has one call and the second none.
    EXPECT_EQ(first->Calls().size(), 1u);
    EXPECT_TRUE(second->Calls().empty());

    // Bind keeps the object but exchanges the adapter, so pointers handed out earlier follow the
    // change as well.
    auto c = RobotNavigationClient::Bind(second);
    EXPECT_EQ(a, c);
    c->StartMapping();
    // Still one call, the earlier one. The new call went to the second adapter alone and was not
    // sent to both.
    EXPECT_EQ(first->Calls().size(), 1u);
    EXPECT_EQ(second->Calls().size(), 1u);
    // The client outlives this test, so it is moved off the local adapter and back to the
    // fixture's own.
    RobotNavigationClient::Bind(adapter);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
