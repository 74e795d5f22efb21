// ProtocolManager's motion operations over a recording fake of the motion engine: each ends in
// exactly one engine operation with the caller's argument and hands back the engine's result; the
// answers without an engine; the light wrappers' conversion; no empty task ever reaches a caller.

#include <chrono>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "adapter_test_support.h"
#include "fake_motion_engine.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/console.h"

namespace orvanta_adapters_test {
namespace {

using namespace std::chrono_literals;
using ::Quorvel::OrvantaBot::SDK::Protocal::ProtocolManager;
using Core::Common::RobotType;
using Mode = FakeMotionEngine::Mode;

// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object, which is why nothing here deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FileLogEnvironment);

// Text forms of results, so one table can compare them.
std::string Describe(const Core::Unit&) { return "done"; }
std::string Describe(bool v) { return Text(v); }
std::string Describe(std::int32_t v) { return Text(v); }
std::string Describe(const std::string& v) { return Text(v); }
std::string Describe(RobotType v) { return std::string(Core::Common::ToString(v)); }
// Takes the protobuf base class, so replies of different message types share this one overload.
std::string Describe(const google::protobuf::Message& m) { return Text(m); }
// An empty optional reads "none"; a filled one goes on to the overload for its value.
// GetJointsStatus, which answers with an optional and not a task, relies on this.
template <class T>
std::string Describe(const std::optional<T>& v) {
    return v ? Describe(*v) : "none";
}

// Folds the ways a task can end into one string, so a table row can compare a value, a failure
// kind, a missing task or a hang in the same manner.
template <class T>
std::string Got(const Task<T>& task) {
    // Checked before the wait, because a task with nothing behind it is the very case the tests
    // want to see reported by name.
    if (!task.Valid()) return "EMPTY TASK";
    // The limit turns a task that never finishes into a readable mismatch instead of a test run
    // that hangs.
    if (!task.WaitFor(10s)) return "PENDING";
    const auto& outcome = task.Wait();
    // A failure is read from the outcome and not caught as an exception. Only its kind enters the
    // text, so a changed error message does not break the tables, while a changed kind does.
    if (!outcome.Ok()) return std::string("error:") + Core::ErrorKindName(outcome.Err().kind);
    return Describe(outcome.Value());
}

// The flag is set so that the request differs from a default one; a wrapper that passed on a fresh
// request in place of the caller's would then be noticed in the recorded arguments.
mcs::NullRequest Dummy() {
    mcs::NullRequest r;
    r.set_dummy(true);
    return r;
}

struct Row {
    // Label for the trace, and also the key by which the tests pick out rows with special answers.
    // Renaming GetRobotType, GetJointsStatus, SetFlashLight or SetBackLightStyle here means
    // changing those comparisons too.
    const char* op;
    std::function<std::string(ProtocolManager&)> call;  // the result's text ("" for none)
    // The name the fake records, which can differ from the wrapper's: SetRobotSpeed ends in
    // adjustMoveSpeed and DisconnectMotionAsync in DisconnectAsync.
    const char* engineOp;
    std::string args;
    // The expected text with a working engine. An empty string also marks a command that returns
    // nothing, and the other tests use it to tell commands from queries, so a row that answers
    // something must not leave it empty.
    std::string result;
};

// Builds the table anew on each call. The requests are locals, so the lambdas capture them by
// copy; capturing by reference would leave them dangling once the table is returned.
std::vector<Row> Rows() {
    mcs::SceneRequest scene;
    scene.set_scene(mcs::stairs);
    mcs::rcTwist twist;
    twist.mutable_linear()->set_x(0.25);
    twist.mutable_angular()->set_z(-0.5);
    mcs::SpeedPercentRequest speed;
    speed.set_percent(40);
    mcs::HightPercentRequest height;
    height.set_percent(70);
    mcs::NavOrJoyRequest mode;
    mode.set_control_mode(mcs::nav_control);
    mcs::EnableRequest on;
    on.set_enable(true);
    mcs::DemoCtrlRequest demo;
    demo.set_mode(101);
    demo.set_enable(true);
    mw::rps::SetLightStyleRequest light;
    light.set_style(5);
    mcs::DriverParamSettingRequest driver;
    driver.set_cmd(mcs::set_encoder_power_50);
    driver.set_motor_index(3);
    mcs::StairsHeighRequest stairs;
    stairs.set_stairs_heigh_value(static_cast<mcs::StairsHeighType>(1));
    mcs::ChargePileCalibrationRequest pile;
    pile.set_type(static_cast<mcs::CalibrationType>(1));
    pile.mutable_offset()->set_x(0.1);
    mcs::LegShapeRequest leg;
    leg.set_shape(mcs::c_shape);
    mw::ClientInfoRequest client;
    client.set_client_name("sdk");
    client.set_client_version("2.2.4");
    mw::GenericRequest generic;
    generic.set_method_name("ping");
    mcs::LieDownOrStandUpRequest stand;
    stand.set_state(true);
    mcs::PostureTypeRequest posture;
    posture.set_posture(mcs::crawl);
    mw::snmp::WifiScanRequest scan;
    scan.set_enable(true);
    mw::snmp::SnmpRequest snmp;
    mw::snmp::ConnectWifiRequestV2 join;
    join.set_ssid("lab");
    join.set_password("secret-pass");
    join.set_wifi_type(mw::snmp::WIFI_5G);
    join.set_encryption(1);
    mw::snmp::DisconnectWifiRequest leave;
    leave.set_wifi_type(mw::snmp::WIFI_5G);
    mw::ota::RobotVersionInfoRequest version;
    version.set_file_path("now_version.txt");
    const mw::common::Empty empty;
    // The fake's canned status as text, shared by the two rows that ask for the system status.
    const auto status = Text(FakeMotionEngine::Status());

    // Adapts a call whose result is nothing. It does not wait, so whatever the operation does must
    // have reached the engine by the time the wrapper returns. The returned empty string matches
    // the row's empty result.
    auto none = [](auto f) { return [f](ProtocolManager& pm) { f(pm); return std::string(); }; };
    // Adapts a call that answers with a task: Got waits for it, so the engine's part is over
    // before the test looks at the recorded calls.
    auto got = [](auto f) { return [f](ProtocolManager& pm) { return Got(f(pm)); }; };

    // Each row reads label, call, engine operation, recorded arguments, result. For SetFlashLight
    // the call passes 2 and true, the fake records "2 true", and the wrapper answers "true",
    // although the engine itself replies with a whole message. A new motion operation needs a row
    // here to be covered by the tests that loop over the table.
    return {
        {"ConnectMotionAsync(host)", none([](auto& pm) { pm.ConnectMotionAsync("10.1.2.3", "5000", nullptr); }), "ConnectAsync",
         "10.1.2.3 5000 null", ""},
        {"ConnectMotionAsync", none([](auto& pm) { pm.ConnectMotionAsync(nullptr); }), "ConnectAsync", "null", ""},
        {"DisconnectMotionAsync", got([](auto& pm) { return pm.DisconnectMotionAsync(); }), "DisconnectAsync", "", "done"},
        {"EnableRobot", none([](auto& pm) { pm.EnableRobot(true); }), "EnableRobot", "true", ""},
        {"SetScene", none([=](auto& pm) { pm.SetScene(scene); }), "SetScene", Text(scene), ""},
        {"SendMoveCommand", none([=](auto& pm) { pm.SendMoveCommand(twist); }), "SendMoveMessage", Text(twist), ""},
        {"SetRobotSpeed", none([=](auto& pm) { pm.SetRobotSpeed(speed); }), "adjustMoveSpeed", Text(speed), ""},
        {"SetRobotHeight", none([=](auto& pm) { pm.SetRobotHeight(height); }), "adjustBodyHeight", Text(height), ""},
        {"RobotEStop", none([](auto& pm) { pm.RobotEStop(); }), "DriverEStop", "", ""},
        {"ResumeEStop", none([](auto& pm) { pm.ResumeEStop(); }), "ResumeEStop", "", ""},
        {"SetControlMode", none([=](auto& pm) { pm.SetControlMode(mode); }), "SetControlMode", Text(mode), ""},
        {"SetClientCommandSource", none([](auto& pm) { pm.SetClientCommandSource(mcs::uwb_control); }), "SetClientCommandSource",
         "uwb_control", ""},
        {"SetChargingState", none([=](auto& pm) { pm.SetChargingState(on); }), "SetChargingState", Text(on), ""},
        {"PlaybackRoutine", none([=](auto& pm) { pm.PlaybackRoutine(demo); }), "PlaybackRoutine", Text(demo), ""},
        {"SetLightingStyle", got([=](auto& pm) { return pm.SetLightingStyle(light); }), "SetLightingStyle", Text(light),
         Text(FakeMotionEngine::Rps(true))},
        {"SetFlashLight", got([](auto& pm) { return pm.SetFlashLight(2, true); }), "SetFlashLight", "2 true", "true"},
        {"SetBackLightStyle", got([](auto& pm) { return pm.SetBackLightStyle(6); }), "SetBackLightStyle", "6", "true"},
        {"ClearRobotError", none([](auto& pm) { pm.ClearRobotError(); }), "ClearRobotError", "", ""},
        {"ZeroTorqueSensor", none([](auto& pm) { pm.ZeroTorqueSensor(); }), "ZeroTorqueSensor", "", ""},
        {"ReCalibrateAllDriverAndSave", none([](auto& pm) { pm.ReCalibrateAllDriverAndSave(false); }),
         "ReCalibrateAllDriverAndSave", "false", ""},
        {"DriverParameterSetting", none([=](auto& pm) { pm.DriverParameterSetting(driver); }), "DriverParameterSetting",
         Text(driver), ""},
        {"SetStairsHeight", none([=](auto& pm) { pm.SetStairsHeight(stairs); }), "SetStairsHeight", Text(stairs), ""},
        {"SetAvoidObstacle", none([=](auto& pm) { pm.SetAvoidObstacle(on); }), "SetAvoidObstacle", Text(on), ""},
        {"SetUWBState", none([=](auto& pm) { pm.SetUWBState(on); }), "SetUWBState", Text(on), ""},
        {"SetChargePileCalibration", none([=](auto& pm) { pm.SetChargePileCalibration(pile); }), "SetChargePileCalibration",
         Text(pile), ""},
        {"SetLegShape", none([=](auto& pm) { pm.SetLegShape(leg); }), "SetLegShape", Text(leg), ""},
        {"GetJointsStatus", [](auto& pm) { return Describe(pm.GetJointsStatus(Dummy())); }, "GetJointsStatus", Text(Dummy()),
         "{\"heartbeat\":\"7\"}"},
        {"GetSystemStatus", got([](auto& pm) { return pm.GetSystemStatus(); }), "GetSystemStatus", "", status},
        {"GetSystemStatusAsync", got([](auto& pm) { return pm.GetSystemStatusAsync(Dummy()); }), "GetSystemStatusAsync",
         Text(Dummy()), status},
        {"GetEStopState", got([=](auto& pm) { return pm.GetEStopState(empty); }), "GetEStopState", Text(empty),
         "{\"isEstop\":true}"},
        {"GetLatestError", got([](auto& pm) { return pm.GetLatestError(Dummy()); }), "GetLatestError", Text(Dummy()), "\"E42\""},
        {"GetLatestErrorExt", got([](auto& pm) { return pm.GetLatestErrorExt(Dummy()); }), "GetLatestErrorExt", Text(Dummy()),
         "{\"value\":{\"errorCode\":258}}"},
        {"GetChargingStatus", got([](auto& pm) { return pm.GetChargingStatus(); }), "GetChargingStatus", "", "true"},
        {"GetBatteryLevel", got([](auto& pm) { return pm.GetBatteryLevel(); }), "GetBatteryLevel", "", "57"},
        {"StopGetSystemStatus", none([](auto& pm) { pm.StopGetSystemStatus(); }), "StopGetSystemStatus", "", ""},
        {"ShakeHands", got([=](auto& pm) { return pm.ShakeHands(client); }), "ShakeHands", Text(client),
         "{\"serverVersion\":\"9.9\"}"},
        {"GenericCall", got([=](auto& pm) { return pm.GenericCall(generic); }), "GenericCall", Text(generic), "{\"success\":true}"},
        {"SetPostureType", none([=](auto& pm) { pm.SetPostureType(stand); }), "SetPostureType", Text(stand), ""},
        {"SetRobotPosture_All", none([=](auto& pm) { pm.SetRobotPosture_All(posture); }), "SetRobotPosture_All", Text(posture), ""},
        {"UploadFileAsync", got([](auto& pm) { return pm.UploadFileAsync("/tmp/pkg.tgz", nullptr); }), "UploadFileAsync",
         "/tmp/pkg.tgz null", "true"},
        {"SubscribeDualBatteryStatus", got([](auto& pm) {
             // The source is destroyed when this lambda returns, before Got waits for the task.
             // Destroying a stop source does not request a stop, so the row still expects "done".
             std::stop_source source;
             return pm.SubscribeDualBatteryStatus(500, [](const auto&) {}, source.get_token());
         }),
         "SubscribeDualBatteryStatus", "500 callback token", "done"},
        {"UnsubscribeDualBatteryStatus", got([](auto& pm) { return pm.UnsubscribeDualBatteryStatus(); }),
         "UnsubscribeDualBatteryStatus", "", "{\"success\":true}"},
        {"StartWifiScan", got([=](auto& pm) { return pm.StartWifiScan(scan); }), "StartWifiScan", Text(scan),
         Text(FakeMotionEngine::Snmp("scan"))},
        {"GetWifiScanStatus", got([=](auto& pm) { return pm.GetWifiScanStatus(snmp); }), "GetWifiScanStatus", Text(snmp),
         "{\"scanCompleted\":true}"},
        {"GetAvailableWifiList", got([=](auto& pm) { return pm.GetAvailableWifiList(snmp); }), "GetAvailableWifiList", Text(snmp),
         "{\"wifi24gList\":[{\"ssid\":\"net\"}]}"},
        {"ConnectWifiV2", got([=](auto& pm) { return pm.ConnectWifiV2(join); }), "ConnectWifiV2", Text(join),
         Text(FakeMotionEngine::Snmp("joined"))},
        {"GetWifiStatus", got([=](auto& pm) { return pm.GetWifiStatus(snmp); }), "GetWifiStatus", Text(snmp), "{\"isLinked\":true}"},
        {"DisconnectWifiV2", got([=](auto& pm) { return pm.DisconnectWifiV2(leave); }), "DisconnectWifiV2", Text(leave),
         Text(FakeMotionEngine::Snmp("left"))},
        {"GetRobotName", got([](auto& pm) { return pm.GetRobotName(); }), "GetRobotName", "", "\"fake-name\""},
        {"GetJointsActivePVQ", got([](auto& pm) { return pm.GetJointsActivePVQ(Dummy()); }), "GetJointsActivePVQ", Text(Dummy()),
         "{}"},
        {"GetRobotSystemVersion", got([=](auto& pm) { return pm.GetRobotSystemVersion(version); }), "GetRobotSystemVersion",
         Text(version), "\"{\"v\":1}\""},
        {"GetRobotType", got([](auto& pm) { return pm.GetRobotType(); }), "GetRobotType", "", "VN"},
    };
}

TEST(ProtocolManagerTest, EveryMotionOperationEndsInExactlyOneEngineOperation) {
    for (const auto& row : Rows()) {
        SCOPED_TRACE(row.op);
        // A fresh engine for each row keeps the recorded calls of one operation from counting
        // towards the next.
        auto engine = std::make_shared<FakeMotionEngine>();
        ProtocolManager pm(engine);
        // Must come before Calls is read, since this line is what makes the wrapper run.
        EXPECT_EQ(row.call(pm), row.result);
        const auto calls = engine->Calls();
        // An ASSERT, because the lines below index the first call and would read past an empty
        // vector. A wrong count therefore ends the whole test, not just this row.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, row.engineOp);
        EXPECT_EQ(calls[0].args, row.args);
    }
}

// Uses the same table as above, but there the result column only sorts the rows: commands stay
// silent, and queries answer in one of three ways.
TEST(ProtocolManagerTest, WithoutAnEngineNothingCrashesAndNoTaskIsEmpty) {
    ProtocolManager pm(nullptr);
    EXPECT_EQ(pm.getMotionEngine(), nullptr);
    for (const auto& row : Rows()) {
        SCOPED_TRACE(row.op);
        const std::string answer = row.call(pm);
        if (row.result.empty()) {
            EXPECT_EQ(answer, "");  // a command without an engine does nothing
        } else if (std::string(row.op) == "GetRobotType") {
            // The type query does not fail without an engine; its task succeeds with the value
            // Unknown.
            EXPECT_EQ(answer, "Unknown");
        } else if (std::string(row.op) == "GetJointsStatus") {
            // This operation returns its answer directly, so it has no task to fail and reports
            // the missing engine as an empty optional.
            EXPECT_EQ(answer, "none");
        } else {
            // The remaining queries hand back a real, finished task that carries the error, so a
            // caller can wait on it without checking for an engine first.
            EXPECT_EQ(answer, "error:NotConnected");
        }
    }
    pm.DisconnectMotion();  // nothing to disconnect, nothing raised
}

// Each task-answering row with the engine's operation in `mode`: the answers.
void ExpectEveryTaskRowAnswers(Mode mode, const std::function<std::string(const std::string& op)>& expected) {
    for (const auto& row : Rows()) {
        SCOPED_TRACE(row.op);
        // Leaves out the commands, which return nothing to compare, and GetJointsStatus, which has
        // no task for the mode to act on.
        if (row.result.empty() || std::string(row.op) == "GetJointsStatus") continue;
        auto engine = std::make_shared<FakeMotionEngine>();
        // Keyed by the engine's name for the operation, not by the row's label. For
        // DisconnectMotionAsync the mode has to be set on DisconnectAsync, or the fake would go on
        // answering normally.
        engine->SetMode(row.engineOp, mode);
        ProtocolManager pm(engine);
        // The expectation gets the wrapper's label, so a caller of this helper can single out
        // wrappers by their public names.
        EXPECT_EQ(row.call(pm), expected(row.op));
    }
}

TEST(ProtocolManagerTest, AnEngineThatHandsBackNoTaskGivesAFailedTaskAndTheLightsFalse) {
    ExpectEveryTaskRowAnswers(Mode::EmptyTask, [](const std::string& op) {
        // The two light wrappers turn a missing task into a plain false. The others must replace
        // it with a task failed as Failed, never pass the empty one on.
        return op == "SetFlashLight" || op == "SetBackLightStyle" ? "false" : "error:Failed";
    });
}

TEST(ProtocolManagerTest, EngineFailuresPassThroughUnchanged) {
    // Here the light wrappers are no exception: a task that failed in the engine keeps its Timeout
    // and is not flattened to false, unlike a missing task.
    ExpectEveryTaskRowAnswers(Mode::FailedTask, [](const std::string&) { return "error:Timeout"; });
}

TEST(ProtocolManagerTest, LightWrappersAnswerTheReplysSuccess) {
    // Both overrides answer with a task that succeeded but whose reply says false. The table only
    // has replies that say true, so a wrapper that took a finished task for success would pass
    // there and fail here.
    struct Engine : FakeMotionEngine {
        Task<mw::rps::RpsResponse> SetFlashLight(std::int32_t, bool) override { return Task<mw::rps::RpsResponse>::FromValue(Rps(false)); }
        Task<mw::rps::RpsResponse> SetBackLightStyle(std::int32_t) override { return Task<mw::rps::RpsResponse>::FromValue(Rps(false)); }
    };
    ProtocolManager pm(std::make_shared<Engine>());
    EXPECT_EQ(Got(pm.SetFlashLight(1, true)), "false");
    EXPECT_EQ(Got(pm.SetBackLightStyle(1)), "false");
}

TEST(ProtocolManagerTest, AnAwaitedWrapperTurnsAThrowIntoItsTaskWhileAForwardLetsItThrough) {
    auto engine = std::make_shared<FakeMotionEngine>();
    // In this mode the engine's operation throws instead of returning a task, which shows where
    // each wrapper makes its call.
    engine->SetMode("GetRobotName", Mode::Throw);
    engine->SetMode("StartWifiScan", Mode::Throw);
    engine->SetMode("GetBatteryLevel", Mode::Throw);
    ProtocolManager pm(engine);
    // These two wrappers catch the exception and give it back as the task's error, so the call
    // itself does not throw.
    EXPECT_EQ(Got(pm.GetRobotName()), "error:Protocol");
    EXPECT_EQ(Got(pm.StartWifiScan({})), "error:Protocol");
    // GetBatteryLevel passes the engine's call straight on, so the exception leaves the wrapper
    // before a task exists. A caller has to be ready for both forms.
    EXPECT_THROW(pm.GetBatteryLevel(), Core::SdkException);
}

TEST(ProtocolManagerTest, ConnectReturnsAtOnceAndItsFailureStaysWithTheEngine) {
    auto engine = std::make_shared<FakeMotionEngine>();
    engine->SetMode("ConnectAsync", Mode::FailedTask);
    ProtocolManager pm(engine);
    // The wrapper has no result, so the failed task cannot reach the caller through it; the test
    // asks only that the failure does not surface as an exception.
    EXPECT_NO_THROW(pm.ConnectMotionAsync("127.0.0.1", "1", nullptr));
    // One recorded call also means that the failed connect is not tried again by the manager.
    EXPECT_EQ(engine->Calls().size(), 1u);
}

TEST(ProtocolManagerTest, WifiWrappersNeverHoldTheCallersThread) {
    auto engine = std::make_shared<FakeMotionEngine>();
    Core::ManualResetEvent release;
    // Blocks the engine inside GetWifiStatus alone. The hook holds the event by reference, so it
    // must have left the wait before the test returns.
    engine->SetHook([&](const std::string& op) {
        if (op == "GetWifiStatus") release.Wait();
    });
    ProtocolManager pm(engine);
    // Were the engine called on this thread, the line would never return, because the event is set
    // only further down; the test would hang and not fail.
    auto task = pm.GetWifiStatus({});  // returns while the engine's call still blocks
    // An EXPECT and not an ASSERT: leaving early would skip the Set below and keep the hook
    // waiting on an event that is going out of scope.
    EXPECT_FALSE(task.Ready());
    release.Set();
    // Waiting for the result proves that the blocked call still completes, and keeps the event
    // alive until the hook is done with it.
    EXPECT_EQ(Got(task), "{\"isLinked\":true}");
}

TEST(ProtocolManagerTest, DisconnectMotionReachesOnlyTheGrpcEngine) {
    ::Quorvel::OrvantaBot::Platform::ConsoleCapture console;
    ProtocolManager fake(std::make_shared<FakeMotionEngine>());
    fake.DisconnectMotion();
    auto& grpc = ::Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine::Instance();
    // The engine comes as a reference to a shared instance that the manager must not delete, so it
    // goes in through NonOwning and not through an owning pointer made from its address.
    ProtocolManager real(ProtocolManager::NonOwning<IMotionProtocolEngine>(grpc));
    real.DisconnectMotion();
    int disconnects = 0;
    // Each comparison adds 0 or 1, so the sum is the number of matching log entries. It depends on
    // the wording of that message; rewording it in the engine makes the count 0.
    for (const auto& e : console.Entries())
        disconnects += e.text.find("Disconnect: Starting synchronous GRPC disconnection") != std::string::npos;
    // The capture spans both calls, so 1 means that one manager reached the gRPC engine's
    // disconnect and the one over the fake did not.
    EXPECT_EQ(disconnects, 1);
}

}  // namespace
}  // namespace orvanta_adapters_test
