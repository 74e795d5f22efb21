// The perception dispatcher over the real engine: what reaches the wire, and the per-id gate that
// keeps blocking calls with one request id from taking each other's replies.

#include <future>
#include <mutex>
#include <thread>

#include "perception_adapter_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Testing::ServiceScript;
using Testing::SimServiceCall;

// Sends dispatcher calls through the real engine to the simulated computer and checks both the
// envelopes that arrive there and which caller gets which reply. Tests that use the link call
// ConnectEngine first, because it returns once the listener has fired and the robot has seen the
// engine advertise. Where two calls must overlap, one runs on a std::async thread and WaitForCalls
// confirms its request has arrived before the test goes on. Scripted reply delays then decide the
// order of the answers.
class DispatchLinkTest : public LinkFixture {};

// One blocking operation and the envelope it must produce. The id is text because service calls
// carry it as a JSON string, although the dispatcher takes a number.
struct WireRow {
    const char* name;
    std::function<void(Adapter::PerceptionDispatch&)> call;
    const char* service;
    const char* id;
};

// Some ids repeat between rows, such as 213 for the map list and the capture, which works because
// the rows run one after another. The speech rows pass no id, so their 401 and 403 come from the
// dispatcher itself.
TEST_F(DispatchLinkTest, ConcreteAndSpeechOperationsReachTheWireWithTheirIds) {
    ConnectEngine();
    const std::vector<WireRow> rows = {
        {"add location sync", [](auto& d) { d.AddLocationSync("door", 30, 200, 2000); }, "/sdk/nav/add_location", "200"},
        {"delete location sync", [](auto& d) { d.DeleteLocationSync("door", 201, 2000); }, "/sdk/nav/delete_location", "201"},
        {"locations sync", [](auto& d) { d.GetAvailableLocationsSync(202, 2000); }, "/sdk/nav/get_available_locations", "202"},
        {"map list", [](auto& d) { d.GetMapList(213, 2000); }, "/sdk/nav/get_available_maps", "213"},
        {"image list", [](auto& d) { d.GetImageList(214, 2000); }, "/sdk/cam/get_available_images", "214"},
        {"pose sync", [](auto& d) { d.GetCurrentPoseSync(207, 2000); }, "/sdk/nav/get_current_pose", "207"},
        {"create task", [](auto& d) { d.CreateTask("t", "print(1)", 401, 2000); }, "/sdk/create_task", "401"},
        {"query task", [](auto& d) { d.QueryTaskStatus("t", 403, 2000); }, "/sdk/query_status", "403"},
        {"all tasks", [](auto& d) { d.GetAllTasks(408, 2000); }, "/sdk/get_all_tasks", "408"},
        {"enable tts", [](auto& d) { d.EnableTTSEngine(true); }, "/sdk/speech/enable_tts_engine", "401"},
        {"stop tts", [](auto& d) { d.StopPlayingTTS(); }, "/sdk/speech/stop_playing_tts", "403"},
        {"capture", [](auto& d) { d.CaptureImage("jpg", "a", 213, 2000); }, "/sdk/cam/capture_image", "213"},
    };
    for (const auto& row : rows) {
        row.call(*dispatch);
        const auto calls = CallsOf(row.service);
        // Stops the test before calls[0] would read an empty vector. A service may appear in one
        // row only, as a second row for it would find two calls.
        ASSERT_EQ(calls.size(), 1u) << row.name;
        EXPECT_EQ(calls[0].value("id", ""), row.id) << row.name;
    }
    // This request is an op of its own, not a service call, so CallsOf would not find it; its
    // request_id is a JSON number.
    dispatch->FetchAssetChunk("s-1", 3, 77);
    const auto chunk = robot.WaitForOp("fetch_asset_chunk");
    EXPECT_EQ(chunk.value("session_id", ""), "s-1");
    EXPECT_EQ(chunk.value("request_id", 0), 77);
    EXPECT_EQ(dispatch->GetDeviceSN(), std::optional<std::string>(""));
}

// The two dispatchers have just the engine in common here, so the handler has to be reachable
// through it. No connection is needed, as the test invokes the handler itself.
TEST_F(DispatchLinkTest, CallbackFieldsWrittenThroughOneDispatcherAreReadThroughAnother) {
    Adapter::PerceptionDispatch other(engine);
    int calls = 0;
    dispatch->OnDownloadProgress([&](const Engine::AssetTransferProgress&) { ++calls; });
    auto read = other.OnDownloadProgress();
    // Calling an empty std::function would throw, so the test stops here if nothing was stored.
    ASSERT_TRUE(read);
    read(Engine::AssetTransferProgress{});
    EXPECT_EQ(calls, 1);
}

// A map-list reply with one name.
ServiceScript MapsReply(const std::string& name, std::chrono::milliseconds delay) {
    // The delay lets a later request be answered before an earlier one, and the name shows which
    // reply a caller received.
    return ServiceScript().Values({{"success", true}, {"map_names", {name}}, {"message", name}}).Delay(delay);
}

TEST_F(DispatchLinkTest, TwoBlockingCallsWithOneIdNeverReceiveEachOthersReply) {
    ConnectEngine();
    std::atomic<int> served{0};
    // The first call is answered late, the second at once: without the gate the second's reply
    // would answer both.
    robot.OnService("/sdk/nav/get_available_maps", [&](const SimServiceCall& call) {
        // Replies are picked by order of arrival, not by caller.
        return ++served == 1 ? MapsReply("first", 300ms).Build(call) : MapsReply("second", 0ms).Build(call);
    });
    auto first = std::async(std::launch::async, [&] { return dispatch->GetMapList(213, 5000); });
    // Without this wait the second thread's request could arrive first and be served "first".
    ASSERT_TRUE(WaitForCalls("/sdk/nav/get_available_maps", 1));
    auto second = std::async(std::launch::async, [&] { return dispatch->GetMapList(213, 5000); });
    EXPECT_EQ(first.get().names, std::vector<std::string>{"first"});
    EXPECT_EQ(second.get().names, std::vector<std::string>{"second"});
}

TEST_F(DispatchLinkTest, ALateReplyAfterATimeOutIsNotTakenByTheNextCallWithThatId) {
    ConnectEngine();
    std::atomic<int> served{0};
    std::mutex m;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    // The late reply comes 300 ms after the first call; the next call's own reply would come 400 ms
    // after it is sent, so without the gate the late one would answer it.
    robot.OnService("/sdk/nav/get_available_maps", [&](const SimServiceCall& call) {
        {
            std::lock_guard lock(m);
            arrivals.push_back(std::chrono::steady_clock::now());
        }
        return ++served == 1 ? MapsReply("late", 300ms).Build(call) : MapsReply("fresh", 400ms).Build(call);
    });
    // The call gives up after 50 ms, while its reply is still about 250 ms away.
    const auto timedOut = dispatch->GetMapList(213, 50);
    EXPECT_FALSE(timedOut.success);
    // Expected course: the request leaves at about 300 ms, once the late reply is in, and is
    // answered at about 700 ms, well inside the 5000 ms allowed.
    const auto next = dispatch->GetMapList(213, 5000);
    EXPECT_EQ(next.names, std::vector<std::string>{"fresh"});
    std::lock_guard lock(m);
    ASSERT_EQ(arrivals.size(), 2u);
    // The bound is 10 ms under the 300 ms delay to allow for timing jitter.
    EXPECT_GE(arrivals[1] - arrivals[0], 290ms) << "the next request left before the late reply came";
}

TEST_F(DispatchLinkTest, AnIdStillHeldWhenTheCallsTimeRunsOutAnswersBusyWithoutSending) {
    ConnectEngine();
    robot.OnService("/sdk/nav/get_available_maps", MapsReply("slow", 400ms));
    auto first = std::async(std::launch::async, [&] { return dispatch->GetMapList(213, 5000); });
    ASSERT_TRUE(WaitForCalls("/sdk/nav/get_available_maps", 1));
    // The first call holds the id for about 400 ms, so these 50 ms run out first.
    const auto busy = dispatch->GetMapList(213, 50);
    EXPECT_EQ(busy, (SDK::API::NameListResult{false, {}, "Request id 213 is still in use by another call"}));
    EXPECT_EQ(first.get().names, std::vector<std::string>{"slow"});
    // Counted after the first call has ended, so a busy request that was merely queued and sent
    // later would show up as a second one.
    EXPECT_EQ(CallsOf("/sdk/nav/get_available_maps").size(), 1u);
}

TEST_F(DispatchLinkTest, AReplyNamingAnotherServiceIsNotTakenByACallWithTheSameId) {
    ConnectEngine();
    robot.OnService("/sdk/cam/capture_image",
                    ServiceScript().Values({{"success", true}, {"message", "shot"}}).Delay(300ms));
    auto capture = std::async(std::launch::async, [&] { return dispatch->CaptureImage("jpg", "a", 213, 5000); });
    ASSERT_TRUE(WaitForCalls("/sdk/cam/capture_image", 1));
    // Sent by hand after the capture request has arrived and ahead of its own reply 300 ms later.
    // The id matches but the service does not; if it were taken, the capture would return false
    // with "a map list".
    robot.SendText(R"({"op":"service_response","service":"/sdk/nav/get_available_maps","id":"213",)"
                   R"("values":{"success":false,"message":"a map list"}})");
    EXPECT_EQ(capture.get(), (SDK::API::OperationResult{true, "shot"}));
}

TEST_F(DispatchLinkTest, CallsWithDifferentIdsRunSideBySide) {
    ConnectEngine();
    robot.OnService("/sdk/nav/get_available_maps", MapsReply("m", 300ms));
    robot.OnService("/sdk/cam/get_available_images", ServiceScript().Values({{"success", true}, {"image_names", {"i"}}}).Delay(300ms));
    const auto start = std::chrono::steady_clock::now();
    auto maps = std::async(std::launch::async, [&] { return dispatch->GetMapList(213, 5000); });
    auto images = std::async(std::launch::async, [&] { return dispatch->GetImageList(214, 5000); });
    // Success is checked too, since two calls that failed early would also meet the time limit.
    EXPECT_TRUE(maps.get().success);
    EXPECT_TRUE(images.get().success);
    // Neither waited for the other (one after the other would take 600 ms at least).
    EXPECT_LT(std::chrono::steady_clock::now() - start, 590ms);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
