// GrpcEngine's queries, Wi-Fi operations, handshake and generic call, dual-battery stream and
// update upload against the simulated robot: replies, the four kinds of failure value, log lines,
// the password kept out of the log, stream cancellation and release, and the upload's wire order.

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/motion_link/grpc_engine.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Core::Common::RobotType;
namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
namespace rps = robot::middleware::rps;
namespace snmp = robot::middleware::snmp;
namespace Utilities = Quorvel::OrvantaBot::SDK::Utilities;

// Drives the process-wide engine over gRPC against a simulated robot. A test scripts the robot's
// answer for a method name, makes the engine call, then compares three views of it: the value
// handed back, the request the robot recorded, and the captured console lines. The fixture
// connects before each test and disconnects after it, because the engine instance and its settings
// outlive a single test. Streams and uploads add callbacks from other threads, so their tests
// collect results in locked recorders and wait for a condition before they compare. Recorded calls
// accumulate during a test, so an index such as [0] or [1] means order of arrival.
class QueryTest : public RobotFixture {
protected:
    // A derived fixture can give its robot another loopback address, as UploadTest does with
    // 127.0.0.65.
    explicit QueryTest(const std::string& host = "127.0.0.64") : RobotFixture(host) {}
    void SetUp() override {
        RobotFixture::SetUp();
        auto listener = std::make_shared<RecordingListener>();
        // Two waits are needed: the task says the connect attempt ended, the listener says the
        // engine announced the connection. A fatal failure here makes GoogleTest skip the test
        // body, while TearDown still runs.
        ASSERT_TRUE(engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), listener).WaitFor(10s));
        ASSERT_TRUE(listener->WaitConnected());
        // The flag is static and so survives the fixture; TearDown clears it so that a later test
        // does not inherit it.
        Utilities::SDKLogger::debug_log_enable = true;
    }
    void TearDown() override {
        Utilities::SDKLogger::debug_log_enable = false;
        // Also runs after tests that disconnected by themselves, so a second Disconnect in a row
        // has to be harmless.
        engine.Disconnect();
    }
    // For tasks expected to deliver a value. Tests that expect a cancelled or failed task look at
    // Wait() or at Ok() in a continuation instead. The wait uses EXPECT because GoogleTest's
    // ASSERT macros cannot be used in a function that returns a value.
    template <class T>
    static T Await(const Core::Task<T>& task) {
        EXPECT_TRUE(task.WaitFor(10s));
        return task.Get();
    }
    // A reference to the singleton, so settings such as the command source carry over to the next
    // test unless a test puts them back.
    GrpcEngine& engine = GrpcEngine::Instance();
};

TEST_F(QueryTest, QueriesHandBackTheRobotsAnswers) {
    mcs::CommonStatusReply status;
    status.set_cur_scene(mcs::walking);
    status.set_cur_speed(0.5f);
    robot.Motion().On("GetCommonStatus").Reply(status);
    mcs::RobotNameReply name;
    name.set_name("Rover");
    robot.Motion().On("GetRobotName").Reply(name);
    mcs::ErrorReply error;
    error.set_error_code("E42");
    robot.Motion().On("GetLatestError").Reply(error);
    mcs::ErrorExtReply ext;
    ext.mutable_value()->set_error_code(9);
    robot.Motion().On("GetLatestErrorExt").Reply(ext);
    rps::EstopStateResponse estop;
    estop.set_is_estop(true);
    robot.Motion().On("RpsGetEstopState").Reply(estop);
    rps::ChargingStatusResponse charging;
    charging.set_is_charging(true);
    robot.Motion().On("RpsGetChargingStatus").Reply(charging);
    rps::BatteryLevelResponse battery;
    battery.set_battery_level(83);
    robot.Motion().On("RpsGetBatteryLevel").Reply(battery);
    rps::RpsResponse lit;
    lit.set_success(true);
    lit.set_message("lit");
    robot.Motion().On("SetRpsFlashLight").Reply(lit);
    mw::ota::RobotVersionInfoResponse version;
    version.set_json_data("{\"v\":1}");
    robot.Motion().On("GetRobotVersionInfo").Reply(version);

    // The command source is engine state that gets stamped on outgoing requests. The robot must
    // see nav_control, while poll keeps its default nall_control, which shows that the engine
    // fills in a copy.
    engine.SetClientCommandSource(mcs::nav_control);
    mcs::NullRequest poll;  // the caller's request object is not changed
    EXPECT_EQ(Await(engine.GetSystemStatusAsync(poll))->cur_scene(), mcs::walking);
    EXPECT_EQ(poll.from(), mcs::nall_control);
    EXPECT_EQ(robot.Motion().Calls("GetCommonStatus")[0].RequestAs<mcs::NullRequest>().from(), mcs::nav_control);
    EXPECT_TRUE(console.Contains("get system status result scene : Walking speed : 0.5"));
    EXPECT_EQ(Await(engine.GetSystemStatus())->cur_speed(), 0.5f);
    EXPECT_EQ(Await(engine.GetRobotName()), "Rover");
    EXPECT_TRUE(console.Contains("robotNameReply : Rover"));
    // GetRobotName takes no argument from the caller, so the index 1 in the request is put there
    // by the engine.
    EXPECT_EQ(robot.Motion().Calls("GetRobotName")[0].RequestAs<mcs::McIndexRequest>().index(), 1);
    // The optional lets a caller tell "no answer" from an error code; GetRobotName has no such
    // distinction and uses the empty text for both.
    EXPECT_EQ(Await(engine.GetLatestError(mcs::NullRequest())), std::optional<std::string>("E42"));
    EXPECT_EQ(Await(engine.GetLatestErrorExt(mcs::NullRequest()))->value().error_code(), 9);
    EXPECT_TRUE(console.Contains("get latest error ext : 9"));
    EXPECT_TRUE(Await(engine.GetEStopState(mw::common::Empty()))->is_estop());
    EXPECT_TRUE(console.Contains("get estop status : True"));
    EXPECT_TRUE(Await(engine.GetChargingStatus()));
    EXPECT_EQ(Await(engine.GetBatteryLevel()), 83);
    EXPECT_EQ(Await(engine.SetFlashLight(3, true)).message(), "lit");
    EXPECT_TRUE(console.Contains("send set flash light command: flashIndex=3, enable=True"));
    EXPECT_TRUE(console.Contains("set flash light result: True, message: lit"));
    const auto flash = robot.Motion().Calls("SetRpsFlashLight")[0].RequestAs<rps::SetFlashLightRequest>();
    EXPECT_EQ(flash.flash_index(), 3);
    EXPECT_TRUE(flash.enable());
    EXPECT_EQ(Await(engine.GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest())), "{\"v\":1}");
    // Leaves the shared engine on joy_control, since the nav_control set above would otherwise
    // stamp the requests of later tests.
    engine.SetClientCommandSource(mcs::joy_control);
}

TEST_F(QueryTest, RobotTypeTextsParseByNameOrNumber) {
    // Names match without regard to case and outer spaces, so "  VN  " gives 5. A whole integer is
    // taken as it stands, even 7 or -2. The rest falls back to 1, which is TK: empty text, an
    // unknown word, "3x" because digits must fill the whole text, and 99999999999 because it does
    // not fit a 32-bit int.
    const std::vector<std::pair<std::string, int>> table = {
        {"bf_max", 4}, {"  VN  ", 5}, {"3", 3}, {"7", 7}, {"Unknown", 0}, {"tk", 1}, {"-2", -2},
        {"", 1},       {"robot", 1},  {"3x", 1}, {"99999999999", 1},
    };
    for (const auto& [text, expected] : table) {
        SCOPED_TRACE("robot_type \"" + text + "\"");
        mcs::RobotTypeReply reply;
        reply.set_robot_type(text);
        // Each pass scripts the method anew, and the latest script is the one that answers.
        robot.Motion().On("GetRobotType").Reply(reply);
        EXPECT_EQ(static_cast<int>(Await(engine.GetRobotType())), expected);
    }
    // Empty text has its own log line and is not counted as a parse failure. The three failures
    // are "robot", "3x" and "99999999999"; 7 and -2 parse and log none.
    EXPECT_EQ(CountEntries(console, "Robot type data is empty, using default: TK"), 1);
    EXPECT_EQ(CountEntries(console, "Failed to parse robot type: "), 3);
    EXPECT_TRUE(console.Contains("Failed to parse robot type: robot, using default: TK"));
    // A failed call gives the same default as unreadable text, so only the log line tells the two
    // apart.
    robot.Motion().On("GetRobotType").Fail(grpc::StatusCode::UNAVAILABLE, "down");
    EXPECT_EQ(Await(engine.GetRobotType()), RobotType::TK);
    EXPECT_TRUE(console.Contains("RPC error getting robot type: Unavailable, using default: TK"));
}

// Each query's failure value, distinct in its type: when the robot fails the call, and without a client.
TEST_F(QueryTest, FailureValuesKeepTheirKinds) {
    for (const char* rpc : {"GetCommonStatus", "GetRobotName", "GetRobotVersionInfo", "GetLatestError", "GetLatestErrorExt",
                            "GetJointsStatus", "GetJointsPVQ", "RpsGetEstopState", "SetRpsLightStyle",
                            "RpsGetChargingStatus", "RpsGetBatteryLevel", "ShakeHands", "GenericCall"})
        robot.Motion().On(rpc).Fail(grpc::StatusCode::UNAVAILABLE, "down");
    // The connected pass has to come first, because Disconnect is not undone inside the loop. In
    // the second pass the scripted failures no longer matter: the engine has no client to call
    // them with.
    for (bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "robot fails" : "no client");
        if (!connected) engine.Disconnect();
        EXPECT_EQ(Await(engine.GetSystemStatus()), std::nullopt);                          // no reply
        EXPECT_EQ(Await(engine.GetSystemStatusAsync(mcs::NullRequest())), std::nullopt);
        EXPECT_EQ(Await(engine.GetRobotName()), "");                                        // the empty text
        EXPECT_EQ(Await(engine.GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest())), "");
        EXPECT_EQ(Await(engine.GetLatestError(mcs::NullRequest())), std::nullopt);          // no value
        EXPECT_EQ(Await(engine.GetLatestErrorExt(mcs::NullRequest())), std::nullopt);
        EXPECT_EQ(Await(engine.GetEStopState(mw::common::Empty())), std::nullopt);
        EXPECT_EQ(Await(engine.GetRobotType()), RobotType::TK);                             // a default
        const auto light = Await(engine.SetLightingStyle(rps::SetLightStyleRequest()));    // an empty reply
        EXPECT_FALSE(light.success());
        EXPECT_EQ(light.message(), "");
        EXPECT_EQ(Await(engine.ShakeHands(mw::ClientInfoRequest())).server_version(), "");
        EXPECT_FALSE(Await(engine.GenericCall(mw::GenericRequest())).success());
        // This query answers on the calling thread and returns the optional itself, so it is not
        // awaited like its neighbour.
        const auto joints = engine.GetJointsStatus(mcs::NullRequest());
        const auto pvq = Await(engine.GetJointsActivePVQ(mcs::NullRequest()));
        EXPECT_EQ(joints.has_value(), connected);  // an empty reply on a failed call, no reply without a client
        EXPECT_EQ(pvq.has_value(), connected);
        // A bare bool or int has no spare value to mean failure, so these two queries fail their
        // task instead. The continuation turns the outcome into a bool, which gives both the same
        // task type for the list and lets Await read it as a normal value.
        for (const auto& failing : {engine.GetChargingStatus().Then(Core::Inline(), [](const auto& r) { return r.Ok(); }),
                                    engine.GetBatteryLevel().Then(Core::Inline(), [](const auto& r) { return r.Ok(); })})
            EXPECT_FALSE(Await(failing));                                                   // the task fails
    }
    // This line comes from the connected pass; the three checks after it match lines written in
    // the pass without a client.
    EXPECT_TRUE(console.Contains("send get system status exception: Status(StatusCode=Unavailable, Detail=\"down\")"));
    EXPECT_TRUE(console.Contains("Cannot get robot type - client is null, returning default: TK"));
    EXPECT_TRUE(console.Contains("Cannot get system status - client is null"));
    EXPECT_TRUE(console.Contains("send shake hand exception: The motion link is not connected"));
}

// Covers two ways to cancel a query that is still queued: a second GetRobotType replaces the
// first, and StopGetSystemStatus ends a pending status query. Both must end as cancelled tasks
// rather than as default values.
TEST_F(QueryTest, QueriesReplacedBeforeTheirWorkerBeginsEndCancelled) {
    // Saturate the shared pool so the first call cannot start before the second replaces it.
    // (Shared with the blocking jobs, which may still be returning from their wait after the test.)
    auto release = std::make_shared<Core::ManualResetEvent>();
    // Counts the blocking jobs that have begun, not those merely posted.
    auto busy = std::make_shared<std::atomic<std::size_t>>(0);
    const auto threads = Core::BackgroundPool().ThreadCount();
    // One blocking job per worker. With a single worker left free, the first query could reach the
    // robot before it is replaced.
    for (std::size_t i = 0; i < threads; ++i)
        Core::BackgroundPool().Post([release, busy] {
            ++*busy;
            release->Wait();
        });
    // Posting does not prove that the workers are taken; only when the count equals the thread
    // count is each of them held in the wait.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return busy->load() == threads; }));
    mcs::RobotTypeReply reply;
    reply.set_robot_type("BF");
    robot.Motion().On("GetRobotType").Reply(reply);
    auto first = engine.GetRobotType();
    auto second = engine.GetRobotType();
    // This stop finds no status query started by the test. The one after GetSystemStatus is the
    // stop that cancels the queued query.
    engine.StopGetSystemStatus();
    auto status = engine.GetSystemStatus();
    engine.StopGetSystemStatus();
    // The replacement and the stop have both happened by now, so the outcome does not depend on
    // how fast the workers wake up.
    release->Set();
    ASSERT_TRUE(first.WaitFor(10s));
    EXPECT_TRUE(first.Wait().Cancelled());
    EXPECT_EQ(Await(second), RobotType::BF);
    ASSERT_TRUE(status.WaitFor(10s));
    EXPECT_TRUE(status.Wait().Cancelled());
    // One call and not two: the replaced query ended before it sent anything to the robot.
    EXPECT_EQ(robot.Motion().Calls("GetRobotType").size(), 1u);
    EXPECT_TRUE(console.Contains("StopGetSystemStatus"));
}

// A reply is taken where gRPC delivers it; a continuation that a caller attached to the query's
// task still runs on the background pool, never on a gRPC thread.
TEST_F(QueryTest, ContinuationsOfAQueryRunOnTheBackgroundPool) {
    // Holds back all three answers until the continuations are attached. A task that had already
    // finished could run its inline continuation on the test's own thread, which would say nothing
    // about where the engine completes queries. The handlers share ownership, so the event lives
    // as long as they need it.
    auto answer = std::make_shared<Core::ManualResetEvent>();
    struct Release {
        std::shared_ptr<Core::ManualResetEvent> e;
        ~Release() { e->Set(); }  // a failed assertion must not leave the robot's handlers waiting
    } release{answer};
    robot.Motion().On("GetCommonStatus").Handle<mcs::NullRequest, mcs::CommonStatusReply>([answer](const mcs::NullRequest&) {
        answer->Wait();
        return mcs::CommonStatusReply();
    });
    robot.Motion().On("GetLatestError").Handle<mcs::NullRequest, mcs::ErrorReply>([answer](const mcs::NullRequest&) {
        answer->Wait();
        return mcs::ErrorReply();
    });
    robot.Motion().On("GetLatestErrorExt").Handle<mcs::NullRequest, mcs::ErrorExtReply>([answer](const mcs::NullRequest&) {
        answer->Wait();
        return mcs::ErrorExtReply();
    });
    mcs::NullRequest request;
    request.set_dummy(true);
    struct Row {
        const char* rpc;
        Core::Task<bool> onPool;  // where the continuation ran
    };
    // Asks the pool about the thread that is running the continuation. Inline asks for no thread
    // change of its own, so the answer shows where the engine completed the task.
    const auto onPool = [](const auto&) { return Core::BackgroundPool().RunsOnPool(); };
    std::vector<Row> rows;
    rows.push_back({"GetCommonStatus", engine.GetSystemStatusAsync(request).Then(Core::Inline(), onPool)});
    rows.push_back({"GetLatestError", engine.GetLatestError(request).Then(Core::Inline(), onPool)});
    rows.push_back({"GetLatestErrorExt", engine.GetLatestErrorExt(request).Then(Core::Inline(), onPool)});
    // Each request must have arrived at the robot before the release, so that the replies come
    // back through gRPC while the continuations are waiting.
    for (const auto& row : rows) ASSERT_TRUE(robot.Motion().WaitForCalls(row.rpc, 1, 10s)) << row.rpc;
    answer->Set();
    for (const auto& row : rows) {
        ASSERT_TRUE(row.onPool.WaitFor(10s)) << row.rpc;
        EXPECT_TRUE(row.onPool.Get()) << row.rpc;
    }
}

// --- Wi-Fi, handshake and generic call ----------------------------------------------------------

TEST_F(QueryTest, WifiJoinNeverLogsThePassword) {
    const std::string password = "s3cret-Pa55";
    snmp::ConnectWifiRequestV2 join;
    join.set_ssid("Lab");
    join.set_wifi_type(snmp::WIFI_5G);
    join.set_password(password);
    join.set_encryption(3);
    snmp::SnmpResponse ok;
    ok.set_success(true);
    ok.set_message("joined");
    robot.Motion().On("ConnectWifiV2").Reply(ok);
    const auto joined = engine.ConnectWifiV2(join);
    ASSERT_TRUE(joined.WaitFor(10s));  // settled once the robot has answered
    EXPECT_EQ(joined.Get().message(), "joined");
    // Masking concerns only logs and engine-made texts. The robot still has to get the real
    // password, or the join could not work.
    EXPECT_EQ(robot.Motion().Calls("ConnectWifiV2")[0].RequestAs<snmp::ConnectWifiRequestV2>().password(), password);
    EXPECT_TRUE(console.Contains("send connect wifi v2 command, ssid: Lab, wifiType: Wifi5G, encryption: 3"));
    EXPECT_TRUE(console.Contains("connect wifi v2 result: success=True, message=joined"));
    // A robot whose error detail repeats the password: neither the log nor the reply shows it.
    robot.Motion().On("ConnectWifiV2").Fail(grpc::StatusCode::INTERNAL, "bad password " + password);
    const auto failed = engine.ConnectWifiV2(join).Get();
    EXPECT_FALSE(failed.success());
    // The call failed, so the engine builds this reply itself. It keeps the status text and the
    // robot's detail but puts *** where the password stood.
    EXPECT_EQ(failed.message(), "Status(StatusCode=Internal, Detail=\"bad password ***\")");
    EXPECT_EQ(robot.Motion().Calls("ConnectWifiV2").size(), 2u);  // the second call did not cancel the first
    // Comes last so that it covers the lines of both the successful and the failed join.
    for (const auto& e : console.Entries()) EXPECT_EQ(e.text.find(password), std::string::npos) << e.text;
}

TEST_F(QueryTest, WifiFailuresAreRepliesMadeByTheEngine) {
    robot.Motion().On("GetAvailableWifiList").Fail(grpc::StatusCode::UNAVAILABLE, "down");
    robot.Motion().On("GetWifiStatus").Fail(grpc::StatusCode::UNAVAILABLE, "down");
    const auto list = engine.GetAvailableWifiList(snmp::SnmpRequest()).Get();
    EXPECT_FALSE(list.success());
    // A failed listing carries no networks in either band, so a caller who only reads the lists
    // sees none.
    EXPECT_EQ(list.wifi_2_4g_list_size() + list.wifi_5g_list_size(), 0);
    // rfind with position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(list.message().rfind("Status(StatusCode=", 0), 0u);
    const auto status = engine.GetWifiStatus(snmp::SnmpRequest()).Get();
    // Unlike the other Wi-Fi replies, a failed status query gives a wholly default message with no
    // failure text in it; the reason is found only in the log line checked next.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(status, snmp::WifiStatusResponse()));
    EXPECT_TRUE(console.Contains("get wifi status exception: Status(StatusCode=Unavailable"));
    // A failed call writes the exception line in place of the result line, not in addition to it.
    EXPECT_EQ(CountEntries(console, "get wifi status result"), 0);
    engine.Disconnect();
    snmp::WifiScanRequest scan;
    scan.set_enable(true);
    const auto started = engine.StartWifiScan(scan).Get();
    EXPECT_FALSE(started.success());
    EXPECT_EQ(started.message(), "The motion link is not connected: there is no client");
    // The command line is logged before the engine finds that it has no client, so it appears even
    // though nothing is sent.
    EXPECT_TRUE(console.Contains("send start wifi scan command, enable: True"));
    EXPECT_TRUE(console.Contains("start wifi scan exception: The motion link is not connected: there is no client"));
}

/// One Wi-Fi twin: the caller's request, the robot's answer and the result line it gives, and the
/// engine's own reply when the robot fails the call with Unavailable "down".
struct WifiTwin {
    // The log line expected before the call is sent, and the result line expected only after an
    // answer.
    std::string rpc, before, after;
    // Type-erased, so that methods with different request and reply types can share one table.
    std::function<void(GrpcEngine&, ::Quorvel::OrvantaBot::Testing::SimMotionServer&)> answered, failed;
};

// Builds a table row from a pointer to an engine method. Q is deduced both from the method and
// from the request, so the method must take its request by value and the types must match exactly;
// R ties the method's task to both the reply and the failure value.
template <class Q, class R>
WifiTwin Twin(const char* rpc, Core::Task<R> (GrpcEngine::*twin)(Q), Q request, R reply, R failure,
              std::string before, std::string after) {
    using google::protobuf::util::MessageDifferencer;
    // Captures by copy, because the row's functions run after this function has returned.
    auto call = [twin, request](GrpcEngine& engine) {
        const auto task = (engine.*twin)(request);
        EXPECT_TRUE(task.WaitFor(10s));
        return task.Get();
    };
    // The copying captures hold rpc as a pointer, not as text, so the name passed in has to
    // outlive the row. The string literals in the table do.
    return {rpc, std::move(before), std::move(after),
            [=](GrpcEngine& engine, ::Quorvel::OrvantaBot::Testing::SimMotionServer& robot) {
                robot.On(rpc).Reply(reply);
                const R got = call(engine);
                EXPECT_TRUE(MessageDifferencer::Equals(got, reply)) << got.DebugString();
                // Calls grow over the test, so back() is the request just sent.
                const auto calls = robot.Calls(rpc);
                ASSERT_FALSE(calls.empty());
                EXPECT_TRUE(MessageDifferencer::Equals(calls.back().RequestAs<Q>(), request));
            },
            [=](GrpcEngine& engine, ::Quorvel::OrvantaBot::Testing::SimMotionServer& robot) {
                robot.On(rpc).Fail(grpc::StatusCode::UNAVAILABLE, "down");
                const R got = call(engine);
                EXPECT_TRUE(MessageDifferencer::Equals(got, failure)) << got.DebugString();
            }};
}

// Fills the success and message fields that several reply types have in common. R appears in no
// parameter and so must be named at the call; a type without these two fields, which
// WifiStatusResponse never is used as here, would not compile.
template <class R>
R Answer(bool success, const std::string& message) {
    R r;
    r.set_success(success);
    r.set_message(message);
    return r;
}

TEST_F(QueryTest, WifiTwinsSendTheCallersRequestAndHandBackTheRobotsReplyOrTheEnginesOwn) {
    // The text the engine makes from the scripted status. It is the message of each failure reply
    // below except the one for GetWifiStatus, which stays default.
    const std::string down = "Status(StatusCode=Unavailable, Detail=\"down\")";
    snmp::WifiScanRequest scan;
    scan.set_ip_address("10.0.0.7");
    scan.set_enable(true);
    snmp::SnmpRequest ask;
    ask.set_ip_address("10.0.0.8");
    auto scanState = Answer<snmp::WifiScanStatusResponse>(true, "done");
    scanState.set_scan_completed(true);
    auto scanStateFailed = Answer<snmp::WifiScanStatusResponse>(false, down);
    auto networks = Answer<snmp::AvailableWifiListResponse>(true, "listed");
    // Two networks here and one on 5 GHz below give the "2.4G count=2, 5G count=1" expected in the
    // result line.
    for (const char* ssid : {"Lab", "Hall"}) networks.add_wifi_2_4g_list()->set_ssid(ssid);
    auto* fast = networks.add_wifi_5g_list();
    fast->set_ssid("Lab5");
    fast->set_wifi_type(snmp::WIFI_5G);
    fast->set_rssi(-40);
    snmp::WifiStatusResponse linked;
    linked.set_wifi_2_4g_name("Lab");
    linked.set_wifi_5g_name("Lab5");
    linked.set_error_code(7);
    linked.set_is_linked(true);
    snmp::ConnectWifiRequestV2 join;
    join.set_ssid("Lab");
    join.set_wifi_type(snmp::WIFI_2_4G);
    join.set_password("pw");
    join.set_encryption(2);
    snmp::DisconnectWifiRequest leave;
    leave.set_ip_address("10.0.0.9");
    leave.set_wifi_type(snmp::WIFI_5G);

    const std::vector<WifiTwin> rows = {
        Twin("StartWifiScan", &GrpcEngine::StartWifiScanAsync, scan, Answer<snmp::SnmpResponse>(true, "scanning"),
             Answer<snmp::SnmpResponse>(false, down), "send start wifi scan command, enable: True",
             "start wifi scan result: success=True, message=scanning"),
        Twin("GetWifiScanStatus", &GrpcEngine::GetWifiScanStatusAsync, ask, scanState, scanStateFailed,
             "send get wifi scan status command", "get wifi scan status result: success=True, scanCompleted=True"),
        Twin("GetAvailableWifiList", &GrpcEngine::GetAvailableWifiListAsync, ask, networks,
             Answer<snmp::AvailableWifiListResponse>(false, down), "send get available wifi list command",
             "get available wifi list result: success=True, 2.4G count=2, 5G count=1"),
        Twin("GetWifiStatus", &GrpcEngine::GetWifiStatusAsync, ask, linked, snmp::WifiStatusResponse(),
             "send get wifi status command", "get wifi status result: isLinked=True, wifi2.4g=Lab, wifi5g=Lab5"),
        Twin("ConnectWifiV2", &GrpcEngine::ConnectWifiV2Async, join, Answer<snmp::SnmpResponse>(true, "joined"),
             Answer<snmp::SnmpResponse>(false, down),
             "send connect wifi v2 command, ssid: Lab, wifiType: Wifi24G, encryption: 2",
             "connect wifi v2 result: success=True, message=joined"),
        Twin("DisconnectWifiV2", &GrpcEngine::DisconnectWifiV2Async, leave, Answer<snmp::SnmpResponse>(true, "left"),
             Answer<snmp::SnmpResponse>(false, down), "send disconnect wifi v2 command, wifiType: Wifi5G",
             "disconnect wifi v2 result: success=True, message=left"),
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rpc);
        // Drops the lines of the previous row, so that the positions and counts below concern this
        // method only.
        console.Clear();
        row.answered(engine, robot.Motion());
        const int before = IndexOf(console, row.before);
        EXPECT_GE(before, 0);
        // The search starts at the command line, and a greater index proves the order: command
        // first, result after it.
        EXPECT_GT(IndexOf(console, row.after, before), before);
        row.failed(engine, robot.Motion());
        // Counted after both calls: the one result line belongs to the answered call.
        EXPECT_EQ(CountEntries(console, row.after), 1) << "the failed call wrote a result line";
        // One answered call and one failed call. A third would mean that the engine had retried.
        EXPECT_EQ(robot.Motion().Calls(row.rpc).size(), 2u);
    }
}

TEST_F(QueryTest, GenericCallPassesThroughUnchanged) {
    mw::GenericRequest request;
    request.set_method_name("lights.blink");
    (*request.mutable_params())["times"].set_int_value(3);
    (*request.mutable_metadata())["trace"] = "t1";
    mw::GenericResponse answer;
    // An unsuccessful answer is still an answer: the call itself went through, so the engine hands
    // back the robot's code and message rather than an empty reply.
    answer.set_success(false);
    answer.set_error_code(5);
    answer.set_error_message("busy");
    robot.Motion().On("GenericCall").Reply(answer);
    const auto reply = Await(engine.GenericCall(request));
    // Compares encoded bytes and not fields, so anything the engine added to the request would
    // show.
    EXPECT_EQ(robot.Motion().Calls("GenericCall")[0].Request(), mw::contract::Encode(request));  // request_id empty, as given
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(reply, answer));
    EXPECT_TRUE(console.Contains("send genericCall method name : lights.blink"));
    EXPECT_TRUE(console.Contains("send genericCall result : False"));
    mw::ClientInfoRequest hello;
    hello.set_client_name("app");
    hello.set_client_version("9.9");
    // ShakeHands is not scripted in this test, so 1.0 is the simulated robot's built-in answer.
    EXPECT_EQ(Await(engine.ShakeHands(hello)).server_version(), "1.0");
    EXPECT_TRUE(console.Contains("send shake hand client version: 9.9"));
    EXPECT_TRUE(console.Contains("shake hand result server version : 1.0"));
}

// --- Dual-battery stream ----------------------------------------------------------------------

rps::DualBatteryStatusUpdate Update(int level) {
    rps::DualBatteryStatusUpdate u;
    u.mutable_battery_1()->set_battery_level(level);
    u.mutable_battery_2()->set_battery_level(level + 1);
    u.set_average_battery_level(level);
    return u;
}

// Collects levels on the callback's thread for the test's thread to read. Tests hold it in a
// shared pointer that the callback copies, so it stays alive as long as the callback does.
class Levels {
public:
    void Add(int level) {
        std::lock_guard lock(_mutex);
        _levels.push_back(level);
        _changed.notify_all();
    }
    std::vector<int> Get() const {
        std::lock_guard lock(_mutex);
        return _levels;
    }
    // True once at least n levels have arrived, false after ten seconds. More may follow, so an
    // exact count needs a separate check.
    bool WaitCount(std::size_t n) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 10s, [&] { return _levels.size() >= n; });
    }

private:
    // Mutable because the const readers also have to lock, and WaitCount has to wait.
    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    std::vector<int> _levels;
};

TEST_F(QueryTest, BatteryUpdatesArriveInOrderUntilTheUnsubscribe) {
    // HoldOpen keeps the stream from ending after the third update, so only the unsubscribe can
    // finish the subscription.
    robot.Motion().On("SubscribeDualBatteryStatus").Stream(std::vector{Update(10), Update(20), Update(30)}).HoldOpen();
    rps::DualBatteryUnsubscribeResponse bye;
    bye.set_success(true);
    bye.set_message("bye");
    robot.Motion().On("UnsubscribeDualBatteryStatus").Reply(bye);
    auto levels = std::make_shared<Levels>();
    auto subscription = engine.SubscribeDualBatteryStatus(
        1000, [levels](const rps::DualBatteryStatusUpdate& u) { levels->Add(u.battery_1().battery_level()); }, {});
    ASSERT_TRUE(levels->WaitCount(3));
    EXPECT_EQ(levels->Get(), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(robot.Motion().Calls("SubscribeDualBatteryStatus")[0].RequestAs<rps::DualBatterySubscribeRequest>().update_interval_ms(), 1000);
    EXPECT_TRUE(console.Contains("Received dual battery update: Battery1=20%, Battery2=21%, Avg=20%"));
    // Does two things: it ends the engine's own read of the stream and it sends a separate
    // unsubscribe call, whose reply is handed back.
    const auto unsubscribed = Await(engine.UnsubscribeDualBatteryStatus());
    EXPECT_EQ(unsubscribed.message(), "bye");
    ASSERT_TRUE(subscription.WaitFor(10s));
    // An unsubscribe is a normal end, so the task completes as Ok and not as cancelled.
    EXPECT_TRUE(subscription.Wait().Ok());
    EXPECT_TRUE(console.Contains("Dual battery status subscription cancelled"));
    EXPECT_TRUE(console.Contains("Unsubscribe dual battery result: success=True, message=bye"));
    // The robot learns of the cancellation a little after the engine's task has ended, hence the
    // polling.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return robot.Motion().Calls("SubscribeDualBatteryStatus")[0].cancelledByClient; }));
}

TEST_F(QueryTest, ASlowBatteryCallbackKeepsABoundedBacklogEndingWithTheNewestUpdate) {
    std::vector<rps::DualBatteryStatusUpdate> updates;
    // Level n is the n-th update, so the levels handed over show directly which updates were kept
    // and in which order.
    for (int level = 1; level <= 200; ++level) updates.push_back(Update(level));
    robot.Motion().On("SubscribeDualBatteryStatus").Stream(updates).HoldOpen();
    auto release = std::make_shared<Core::ManualResetEvent>();
    auto levels = std::make_shared<Levels>();
    auto subscription = engine.SubscribeDualBatteryStatus(
        100,
        [release, levels](const rps::DualBatteryStatusUpdate& u) {
            release->Wait();  // the application is busy with the first update
            levels->Add(u.battery_1().battery_level());
        },
        {});
    // The robot's whole burst has arrived while the first update is still in the callback.
    ASSERT_TRUE(console.WaitFor("Dual battery update dropped: the callback is behind"));
    // At most nine updates may survive, the one in the callback and eight waiting, so at least 200
    // - 9 = 191 must be logged as dropped before the callback is let go.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return CountEntries(console, "update dropped") >= 200 - 9; }));
    // The event stays set, so the first callback continues and the later ones pass their wait at
    // once.
    release->Set();
    ASSERT_TRUE(levels->WaitCount(1));
    // The newest update must not be among the dropped ones, as the application would otherwise be
    // left with an old level.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { auto l = levels->Get(); return !l.empty() && l.back() == 200; }));
    const auto handed = levels->Get();
    EXPECT_LE(handed.size(), 9u);  // the one in the callback and the bounded backlog
    // Gaps are allowed, but the levels must rise strictly: nothing repeated and nothing out of
    // order.
    for (std::size_t i = 1; i < handed.size(); ++i) EXPECT_LT(handed[i - 1], handed[i]);
    // The robot holds the stream open, so the link has to be closed for the subscription to end.
    engine.Disconnect();
    ASSERT_TRUE(subscription.WaitFor(10s));
}

TEST_F(QueryTest, BatterySubscriptionEndsWithTheLinkAndItsCallbackIsNotCalledAfter) {
    robot.Motion().On("SubscribeDualBatteryStatus").Stream(std::vector{Update(50)}).HoldOpen();
    // Captured by reference from this stack frame, which relies on the rule under test: no
    // callback once Disconnect has returned.
    std::atomic<int> calls{0};
    auto levels = std::make_shared<Levels>();
    auto subscription = engine.SubscribeDualBatteryStatus(
        500, [&calls, levels](const rps::DualBatteryStatusUpdate& u) { ++calls, levels->Add(u.average_battery_level()); }, {});
    ASSERT_TRUE(levels->WaitCount(1));
    engine.Disconnect();
    // Read straight after Disconnect returns. It has to be the final count already, not merely the
    // count when the task ends.
    const int atRelease = calls.load();
    ASSERT_TRUE(subscription.WaitFor(10s));
    EXPECT_EQ(calls.load(), atRelease);
    EXPECT_TRUE(console.Contains("Dual battery status subscription cancelled"));
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return robot.Motion().Calls("SubscribeDualBatteryStatus")[0].cancelledByClient; }));
}

TEST_F(QueryTest, BatteryStreamEndsForEachReasonWithItsLogLine) {
    // A robot without the method; the end of the stream; an update without its second battery; the
    // caller's own token (already cancelled).
    auto subscribe = [&](std::stop_token token = {}) {
        auto levels = std::make_shared<Levels>();
        auto task = engine.SubscribeDualBatteryStatus(1000, [levels](const auto& u) { levels->Add(u.average_battery_level()); }, token);
        if (!task.WaitFor(10s)) {
            ADD_FAILURE() << "the subscription did not end";
            return std::size_t{99};
        }
        // Each kind of end, even a broken update or a missing method, completes the task as Ok;
        // the reason is only in the log.
        EXPECT_TRUE(task.Wait().Ok());
        return levels->Get().size();
    };
    // Has to run before the method is scripted below, because only then does the robot answer as
    // one that lacks it.
    EXPECT_EQ(subscribe(), 0u);
    EXPECT_TRUE(console.Contains("Dual battery monitoring is not supported on this robot type"));
    EXPECT_EQ(Await(engine.UnsubscribeDualBatteryStatus()).message(), "Dual battery monitoring is not supported on this robot type");

    // Without HoldOpen the robot closes the stream after its single update, which is the normal
    // end.
    robot.Motion().On("SubscribeDualBatteryStatus").Stream(std::vector{Update(7)});
    EXPECT_EQ(subscribe(), 1u);
    EXPECT_TRUE(console.Contains("Dual battery status subscription ended normally"));

    auto broken = Update(5);
    broken.clear_battery_2();
    // The stream's own status is OK, so the exception line can only come from the broken update.
    // That update is not handed over and ends the read, so Update(6) behind it is not delivered
    // either and the count is 0.
    robot.Motion().On("SubscribeDualBatteryStatus").Stream(std::vector{broken, Update(6)}).Fail(grpc::StatusCode::OK);
    EXPECT_EQ(subscribe(), 0u);
    EXPECT_TRUE(console.Contains("Dual battery status subscription exception: An update without battery_2"));

    robot.Motion().On("SubscribeDualBatteryStatus").Stream(std::vector{Update(1)}).HoldOpen();
    std::stop_source stopped;
    stopped.request_stop();
    // The earlier subscriptions wrote the same starting line, so the log is emptied to make the
    // check concern this one.
    console.Clear();
    // The robot has an update ready, yet a token that is already stopped keeps it from the
    // callback.
    EXPECT_EQ(subscribe(stopped.get_token()), 0u);
    EXPECT_TRUE(console.Contains("Starting dual battery status subscription, updateIntervalMs: 1000"));
    EXPECT_TRUE(console.Contains("Dual battery status subscription cancelled"));
}

TEST_F(QueryTest, TheCallersTokenOrANewSubscriptionEndsTheReadAndTheRobotSeesTheCallCancelled) {
    robot.Motion().On("SubscribeDualBatteryStatus").Stream(std::vector{Update(40)}).HoldOpen();
    std::stop_source caller;
    auto first = std::make_shared<Levels>();
    auto byToken = engine.SubscribeDualBatteryStatus(
        1000, [first](const auto& u) { first->Add(u.average_battery_level()); }, caller.get_token());
    ASSERT_TRUE(first->WaitCount(1));
    // Cancels only through the caller's token; the engine stays connected for the subscriptions
    // that follow.
    caller.request_stop();
    ASSERT_TRUE(byToken.WaitFor(10s));
    EXPECT_TRUE(byToken.Wait().Ok());
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return robot.Motion().Calls("SubscribeDualBatteryStatus")[0].cancelledByClient; }));

    auto second = std::make_shared<Levels>();
    auto replaced = engine.SubscribeDualBatteryStatus(1000, [second](const auto& u) { second->Add(u.average_battery_level()); }, {});
    ASSERT_TRUE(second->WaitCount(1));
    auto third = std::make_shared<Levels>();
    // A new subscription ends the one before it, so the engine has one battery stream at a time.
    auto newest = engine.SubscribeDualBatteryStatus(1000, [third](const auto& u) { third->Add(u.average_battery_level()); }, {});
    ASSERT_TRUE(replaced.WaitFor(10s));
    // Index 1 is the second subscription; index 0 was ended by the token above.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return robot.Motion().Calls("SubscribeDualBatteryStatus")[1].cancelledByClient; }));
    ASSERT_TRUE(third->WaitCount(1));
    // A zero wait only asks whether the task has ended.
    EXPECT_FALSE(newest.WaitFor(0ms));  // still reading
    // Each collector holds exactly one update, so no subscription delivered into the callback of
    // another.
    EXPECT_EQ(first->Get(), std::vector<int>{40});
    EXPECT_EQ(second->Get(), std::vector<int>{40});
    EXPECT_EQ(third->Get(), std::vector<int>{40});
    // Ends the held-open stream. The reply does not matter here, only that the newest task
    // finishes.
    Await(engine.UnsubscribeDualBatteryStatus());
    ASSERT_TRUE(newest.WaitFor(10s));
}

// --- Update upload -----------------------------------------------------------------------------

class RecordingOta : public Core::Motion::IOTAUpgradeStatusListener {
public:
    // Locks because the engine may call from its own thread. The tests read the lists without the
    // lock, but only after the upload task has ended.
    void onOTAUpgradeStatusChanged(Core::Motion::UpgradeStatus status, const std::string& message) override {
        std::lock_guard lock(mutex);
        statuses.emplace_back(status, message);
    }
    void onOTAUpgradeProgress(float progress) override {
        std::lock_guard lock(mutex);
        progresses.push_back(progress);
    }
    std::mutex mutex;
    std::vector<std::pair<Core::Motion::UpgradeStatus, std::string>> statuses;
    std::vector<float> progresses;
};

class UploadTest : public QueryTest {
protected:
    UploadTest() : QueryTest("127.0.0.65") {}
    // Writes a file whose bytes follow i * 7 + 3 modulo 256: 3, 10, 17 and so on, with 255 at
    // index 36 and 6 after it. The name depends on the size alone, so a second package of the same
    // size overwrites the first. The stream closes on return, before a caller can read the file.
    std::string Package(std::size_t size) {
        const auto path = (dataDir / ("pkg_" + std::to_string(size) + ".bin")).string();
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i * 7 + 3));
        return path;
    }
};

TEST_F(UploadTest, PackageGoesOutAsMetadataThenChunksInFileOrder) {
    mw::ota::FileUploadResponse accepted;
    accepted.set_success(true);
    accepted.set_file_id("f1");
    robot.Motion().On("UploadOtaFile").Reply(accepted);
    struct Row {
        std::size_t size;
        std::vector<std::size_t> chunks;
        std::vector<float> progress;
    };
    // Chunks hold up to 1048576 bytes. Progress starts at 0 and follows each chunk as a percentage
    // rounded to two decimals: one of three chunks gives 33.33. For 1048577 bytes the first chunk
    // is already 99.9999 percent, which rounds to 100, so 100 appears twice. An empty file sends
    // no chunk and reports only the 0.
    const std::vector<Row> rows = {
        {3145728, {1048576, 1048576, 1048576}, {0.0f, 33.33f, 66.67f, 100.0f}},
        {1048577, {1048576, 1}, {0.0f, 100.0f, 100.0f}},
        {1048576, {1048576}, {0.0f, 100.0f}},
        {0, {}, {0.0f}},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        SCOPED_TRACE(row.size);
        const auto path = Package(row.size);
        auto ota = std::make_shared<RecordingOta>();
        EXPECT_TRUE(Await(engine.UploadFileAsync(path, ota)));
        // Each row adds one upload call, so row r is call r.
        const auto call = robot.Motion().Calls("UploadOtaFile").at(r);
        // The extra message is the metadata, which has to be first on the wire.
        ASSERT_EQ(call.requests.size(), row.chunks.size() + 1);
        EXPECT_TRUE(call.requestStreamComplete);
        const auto meta = call.RequestAs<mw::ota::FileUploadRequest>(0).metadata();
        EXPECT_EQ(meta.filename(), "pkg_" + std::to_string(row.size) + ".bin");
        EXPECT_EQ(meta.target_path(), path);
        EXPECT_EQ(meta.file_size(), static_cast<std::int64_t>(row.size));
        EXPECT_EQ(meta.file_hash(), GrpcEngine::CalculateFileHash(path).Value());
        // SHA-256 has 32 bytes, written as 64 hexadecimal digits.
        EXPECT_EQ(meta.file_hash().size(), 64u);
        std::string content;
        for (std::size_t i = 0; i < row.chunks.size(); ++i) {
            const auto chunk = call.RequestAs<mw::ota::FileUploadRequest>(i + 1).chunk();
            EXPECT_EQ(chunk.size(), row.chunks[i]);
            content += chunk;
        }
        std::ifstream in(path, std::ios::binary);
        // Joining the chunks in the order received must give back the file, byte for byte.
        EXPECT_EQ(content, std::string(std::istreambuf_iterator<char>(in), {}));
        EXPECT_EQ(ota->progresses, row.progress);
        ASSERT_EQ(ota->statuses.size(), 2u);
        EXPECT_EQ(ota->statuses[0], std::make_pair(Core::Motion::UpgradeStatus::InProgress, std::string()));
        EXPECT_EQ(ota->statuses[1], std::make_pair(Core::Motion::UpgradeStatus::Completed, std::string()));
    }
    // The well-known SHA-256 digest of empty input fixes both the algorithm and the lower-case
    // form of the hash.
    EXPECT_EQ(GrpcEngine::CalculateFileHash(Package(0)).Value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(console.Contains("Server response received: Success=True, Message=, FileID=f1"));
}

TEST_F(UploadTest, APackageThatGrowsWhileItIsReadNeverReportsMoreThanAHundredPercent) {
    mw::ota::FileUploadResponse accepted;
    accepted.set_success(true);
    robot.Motion().On("UploadOtaFile").Reply(accepted);
    const auto path = Package(2 * 1048576);
    // After the first chunk the package grows by two more chunks.
    class Growing : public RecordingOta {
    public:
        explicit Growing(std::string path) : _path(std::move(path)) {}
        // Called during the upload, which lets the file change between two reads of the engine.
        void onOTAUpgradeProgress(float progress) override {
            RecordingOta::onOTAUpgradeProgress(progress);
            // Skips the opening report of 0 and then acts once; without the flag the file would
            // grow at each report and the upload might not end.
            if (progress > 0 && !_grown) {
                _grown = true;
                // The temporary stream is closed at the end of this statement, so the new bytes
                // are in the file before the engine reads on.
                std::ofstream(_path, std::ios::binary | std::ios::app) << std::string(2 * 1048576, 'g');
            }
        }

    private:
        std::string _path;
        bool _grown = false;
    };
    auto ota = std::make_shared<Growing>(path);
    EXPECT_TRUE(Await(engine.UploadFileAsync(path, ota)));
    // The size was taken before the growth, so the metadata says two chunks although four are
    // sent.
    EXPECT_EQ(robot.Motion().Calls("UploadOtaFile").at(0).RequestAs<mw::ota::FileUploadRequest>(0).metadata().file_size(),
              2 * 1048576);
    // Against the announced two chunks the four give 50, 100, 150 and 200 percent; the last two
    // are held at 100.
    EXPECT_EQ(ota->progresses, (std::vector<float>{0.0f, 50.0f, 100.0f, 100.0f, 100.0f}));
}

TEST_F(UploadTest, FailuresReachTheListenerAsFailed) {
    // Uploads, expects false, and returns the message of the last status. It reads back(), so each
    // failure has to report at least one status to the listener.
    const auto failedWith = [&](const std::string& path) {
        auto ota = std::make_shared<RecordingOta>();
        EXPECT_FALSE(Await(engine.UploadFileAsync(path, ota)));
        EXPECT_EQ(ota->statuses.back().first, Core::Motion::UpgradeStatus::Failed);
        return ota->statuses.back().second;
    };
    // A missing file opens no call; the listener hears only Failed.
    EXPECT_EQ(failedWith((dataDir / "missing.bin").string()), "Error during file upload: Io");
    // The file is opened before the call, so an unreadable path costs the robot nothing.
    EXPECT_EQ(robot.Motion().Calls("UploadOtaFile").size(), 0u);
    EXPECT_TRUE(console.Contains("Start uploading OTA package: " + (dataDir / "missing.bin").string()));
    EXPECT_TRUE(console.Contains("Exception details: Could not open file: "));

    mw::ota::FileUploadResponse refused;
    // Success is left at its default of false, so this is a completed call in which the robot
    // refuses the package.
    refused.set_message("bad image");
    robot.Motion().On("UploadOtaFile").Reply(refused);
    EXPECT_EQ(failedWith(Package(10)), "Upload failed: bad image");
    EXPECT_TRUE(console.Contains("OTA Package uploaded Failed!"));

    robot.Motion().On("UploadOtaFile").Fail(grpc::StatusCode::UNAVAILABLE, "storage offline");
    // Only the start is compared. The robot's own detail is checked in the log line that follows.
    EXPECT_EQ(failedWith(Package(10)).rfind("gRPC error during file upload: Status=Unavailable, Message=", 0), 0u);
    EXPECT_TRUE(console.Contains("Status detail: storage offline"));

    engine.Disconnect();
    // The package exists, so the missing link is what fails here.
    EXPECT_EQ(failedWith(Package(10)), "Error during file upload: NotConnected");
}

TEST_F(UploadTest, ARobotThatEndsTheStreamEarlyFailsTheUploadEvenWhenItAnswersSuccess) {
    // The robot answers "success" after the metadata and reads no chunk: far more than HTTP/2's
    // flow-control window is left unsent, so the engine's writes meet the ended call.
    mw::ota::FileUploadResponse accepted;
    accepted.set_success(true);
    robot.Motion().On("UploadOtaFile").Reply(accepted).AnswerAfterMessages(1);
    auto ota = std::make_shared<RecordingOta>();
    // The robot's "success" must not count: the engine still had chunks to send when the call
    // ended, so the robot cannot hold the whole package.
    EXPECT_FALSE(Await(engine.UploadFileAsync(Package(16 * 1048576), ota)));
    ASSERT_FALSE(ota->statuses.empty());
    EXPECT_EQ(ota->statuses.back().first, Core::Motion::UpgradeStatus::Failed);
    EXPECT_FALSE(console.Contains("OTA Package uploaded successfully!"));
    const auto call = robot.Motion().Calls("UploadOtaFile").at(0);
    EXPECT_FALSE(call.requestStreamComplete);
    // A full upload would be 17 messages, the metadata and 16 chunks of 1048576 bytes; the robot
    // must have recorded fewer.
    EXPECT_LT(call.requests.size(), 17u);
}

}  // namespace
