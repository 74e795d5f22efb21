// The motion-side clients (sport, state listener, network) obtained from a start against the
// simulated robot: one table per client of what each operation answers and which middleware
// method it reaches, and the answers of the same client once the release has taken its adapter.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "client_test_support.h"
#include "sdk_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotNetworkClient;
using API::RobotSportClient;
using Core::BionicActionType;
using Core::LightEmojiStyles;
using Core::Common::RobotControlType;
using Core::Common::RobotPostureType;
using Core::Common::RobotSceneType;
using Core::Common::ServiceType;
namespace snmp = ::robot::middleware::snmp;

/// A task's answer after waiting, with its value's text when it succeeded.
template <class T, class F>
std::string Valued(const Core::Task<T>& task, F text) {
    // The value is read only after the task settled as ok, so a failed task keeps its own text.
    // GetRobotName's failed:NotConnected passes through unchanged, while a GetRobotType value of
    // BF becomes ok:BF.
    const auto settled = Settled(task);
    return settled == "ok" ? "ok:" + text(task.Wait().Value()) : settled;
}

// Keeps the end of an upload and leaves out the states on the way, so the first recorded entry
// already means that the upload is over.
struct OtaListener : Core::Motion::IOTAUpgradeStatusListener {
    void onOTAUpgradeStatusChanged(Core::Motion::UpgradeStatus status, const std::string& message) override {
        // InProgress is dropped here because the tests wait for a count of one. An entry for a
        // running upload would end that wait too early and let the release cut the upload off.
        if (status != Core::Motion::UpgradeStatus::InProgress) outcomes.Add(std::string(Core::Motion::ToString(status)) + " " + message);
    }
    void onOTAUpgradeProgress(float) override {}
    // Filled by the upload's notifications and waited on by the test thread, which has no other
    // sign that the upload has ended.
    Recorder<std::string> outcomes;
};

// One operation of a client, with every result reduced to text so that void calls, tasks and
// exceptions can share one table. The forms in use are done, ok, ok:value, reply or none,
// failed:code and throws:code.
template <class Client>
struct ClientRow {
    std::string op;
    // Must be repeatable, because RunTable calls it once with the adapter and once more after the
    // release.
    std::function<std::string(Client&)> call;
    std::string started;    // the answer with the start's adapter
    std::string method;     // the middleware method it reaches ("" none)
    std::string noAdapter;  // the answer after the release
};

class MotionClientsTest : public SdkFixture {
protected:
    MotionClientsTest() : SdkFixture(152) {}

    /// Runs every row with the start's adapter, then again after the release.
    template <class Client>
    // `beforeRelease` waits for what the rows started and must end before the release.
    void RunTable(std::shared_ptr<Client> client, const std::vector<ClientRow<Client>>& rows,
                  const std::function<void()>& beforeRelease = {}) {
        // The rows share one client and one simulated robot, so what a row leaves behind is still
        // there for the next one. A row that undoes another has to stand after it.
        for (const auto& row : rows) {
            SCOPED_TRACE(row.op);
            // Several rows can reach the same method: DisableRobot and GetRobotSystemsStatus both
            // end in GetCommonStatus. The row therefore has to raise the count found here by one;
            // a plain check for one call would be met by the earlier row.
            const auto before = row.method.empty() ? 0 : robot.Motion().Calls(row.method).size();
            EXPECT_EQ(row.call(*client), row.started);
            if (!row.method.empty()) {
                // A void operation can return before its request has arrived, so the call is
                // waited for and not just counted. With one earlier call on record, the wait is
                // for the second.
                EXPECT_TRUE(robot.Motion().WaitForCalls(row.method, before + 1)) << row.method;
            }
        }
        // Work that outlives its row has to finish here, while the adapter is still in place.
        if (beforeRelease) beforeRelease();
        API::RobotSDKManager::Instance()->ReleaseSDK();
        // Counted after the release, so that requests sent by the release itself are not blamed on
        // the rows that follow.
        const auto calls = robot.Motion().Calls().size();
        for (const auto& row : rows) {
            SCOPED_TRACE(row.op + " after the release");
            // The client object is still held and must answer without its adapter. Argument checks
            // can disappear with it: moveRobot with two values throws InvalidArgument in the first
            // pass and is simply done in this one.
            EXPECT_EQ(row.call(*client), row.noAdapter);
        }
        EXPECT_EQ(robot.Motion().Calls().size(), calls);  // nothing reached the robot
    }
};

TEST_F(MotionClientsTest, SportClientOperations) {
    // One reply serves both light operations. Their rows read a bool from the answer and expect
    // ok:true, so the success flag has to be set.
    mw::rps::RpsResponse lit;
    lit.set_success(true);
    robot.Motion().On("SetRpsFlashLight").Reply(lit);
    robot.Motion().On("SetRpsBackLightStyle").Reply(lit);
    // An empty message is enough, because the GetJointsStatus row looks at whether a reply came
    // and not at its contents.
    mcs::JointsStatusReply joints;
    robot.Motion().On("GetJointsStatus").Reply(joints);
    // Lives until the end of the test, since the upload row builds its path from this directory in
    // both passes.
    TempDir files;
    WriteFile(files / "update.tgz", std::string(1000, 'u'));
    auto ota = std::make_shared<OtaListener>();
    // Captured by reference in the battery row. It is declared ahead of the client and the table,
    // so it is destroyed after both of them.
    Recorder<std::int32_t> batteries;

    auto sport = Started()->CreateRobotSportClient();
    ASSERT_NE(sport, nullptr);
    using C = RobotSportClient;
    // Turns a void operation into a row's call: Ran yields done, or throws: with the error's name.
    // The operation is captured by value because the returned closure outlives this call.
    auto run = [](auto f) { return [f](C& c) { return Ran([&] { f(c); }); }; };
    // Order matters here: the battery subscription precedes its removal, and ReleaseSportClient
    // comes last so that the first pass of the other rows runs on a client not yet released. A row
    // with an empty method, such as GetRobotType, has only its answer compared.
    const std::vector<ClientRow<C>> rows = {
        {"EnableRobot", run([](C& c) { c.EnableRobot(); }), "done", "DriverEnable", "done"},
        {"DisableRobot (standing: refused by the adapter)", run([](C& c) { c.DisableRobot(); }), "done", "GetCommonStatus", "done"},
        {"setRobotScene", run([](C& c) { c.setRobotScene(RobotSceneType::Crawl); }), "done", "SetScene", "done"},
        {"setRobotSpeed", run([](C& c) { c.setRobotSpeed(40); }), "done", "SpeedAdjust", "done"},
        {"moveRobot", run([](C& c) { c.moveRobot({0.5f, 0.f, 0.f}); }), "done", "DirectionMovement", "done"},
        {"moveRobot with two values", run([](C& c) { c.moveRobot({0.5f, 0.f}); }), "throws:InvalidArgument", "", "done"},
        {"GetRobotSystemsStatus", [](C& c) { return Valued(c.GetRobotSystemsStatus(), [](const auto& s) { return std::to_string(s.has_value()); }); },
         "ok:1", "GetCommonStatus", "failed:NotConnected"},
        {"StopGetSystemStatus", run([](C& c) { c.StopGetSystemStatus(); }), "done", "", "done"},
        {"GetRobotName", [](C& c) { return Settled(c.GetRobotName()); }, "ok", "GetRobotName", "failed:NotConnected"},
        {"GetRobotType", [](C& c) { return Valued(c.GetRobotType(), [](auto t) { return std::string(Core::Common::ToString(t)); }); },
         "ok:BF", "", "ok:Unknown"},
        {"GetJointsActivePVQ", [](C& c) { return Settled(c.GetJointsActivePVQ()); }, "ok", "GetJointsPVQ", "failed:NotConnected"},
        {"GetJointsStatus", [](C& c) { return std::string(c.GetJointsStatus() ? "reply" : "none"); }, "reply", "GetJointsStatus", "none"},
        {"SetRobotHeight (none on a quadruped)", run([](C& c) { c.SetRobotHeight(70); }), "done", "", "done"},
        {"SetDriverEStop", run([](C& c) { c.SetDriverEStop(); }), "done", "DriverEstop", "done"},
        {"SetResumeEStop", run([](C& c) { c.SetResumeEStop(); }), "done", "ResumeEstop", "done"},
        {"SwitchRobotControlMode", run([](C& c) { c.SwitchRobotControlMode(RobotControlType::Nav_Mode); }), "done", "SetNavOrJoyControl", "done"},
        {"SetClientCommandSource", run([](C& c) { c.SetClientCommandSource(RobotControlType::Joy_Mode); }), "done", "", "done"},
        {"SetChargingState", run([](C& c) { c.SetChargingState(true); }), "done", "EnterOrExitCharge", "done"},
        {"SetAvoidObstacle", run([](C& c) { c.SetAvoidObstacle(true); }), "done", "SetGuardianSwitch", "done"},
        {"SetPlaybackRoutine", run([](C& c) { c.SetPlaybackRoutine(BionicActionType::JUMP); }), "done", "DemoControl", "done"},
        {"SetLightEmojiStyle", run([](C& c) { c.SetLightEmojiStyle(LightEmojiStyles::EMOJI_HENG); }), "done", "SetRpsLightStyle", "done"},
        {"SetFlashLight", [](C& c) { return Valued(c.SetFlashLight(2, true), [](bool b) { return Str(b); }); }, "ok:true",
         "SetRpsFlashLight", "failed:NotConnected"},
        {"SetBackLightStyle", [](C& c) { return Valued(c.SetBackLightStyle(3), [](bool b) { return Str(b); }); }, "ok:true",
         "SetRpsBackLightStyle", "failed:NotConnected"},
        {"ClearRobotError (none on a quadruped)", run([](C& c) { c.ClearRobotError(); }), "done", "", "done"},
        {"ZeroTorqueSensor", run([](C& c) { c.ZeroTorqueSensor(); }), "throws:NotImplemented", "", "done"},
        {"ReCalibrateAllDriverAndSave", run([](C& c) { c.ReCalibrateAllDriverAndSave(true); }), "throws:NotImplemented", "", "done"},
        {"SetDriverParameterSetting", run([](C& c) { c.SetDriverParameterSetting(mcs::set_encoder_power_50, 3, 1); }), "done",
         "DriverParameterSetting", "done"},
        {"SetRobotHeightOnStairsMode", run([](C& c) { c.SetRobotHeightOnStairsMode(2); }), "done", "", "done"},
        {"SetUWBState", run([](C& c) { c.SetUWBState(true); }), "done", "SetUWBFunctionSwitch", "done"},
        {"SetChargePileCalibration", run([](C& c) { c.SetChargePileCalibration(2); }), "done", "SetChargePileCalibration", "done"},
        {"SetLegShape", run([](C& c) { c.SetLegShape(2); }), "done", "SetLegShape", "done"},
        {"GetRobotSystemVersion", [](C& c) { return Settled(c.GetRobotSystemVersion(ServiceType::Motion)); }, "ok",
         "GetRobotVersionInfo", "failed:NotConnected"},
        {"SetPostureType", run([](C& c) { c.SetPostureType(RobotPostureType::Stand_Up); }), "done", "SetRobotPosture", "done"},
        {"requestRobotSystemOTA", run([&](C& c) { c.requestRobotSystemOTA((files / "update.tgz").string(), ota); }), "done",
         "UploadOtaFile", "done"},
        {"SubscribeDualBatteryStatus", [&](C& c) {
             // Settled waits for the answer to the subscription and not for the updates, which
             // arrive through the callback on their own. In the second pass the subscription fails
             // with NotConnected.
             return Settled(c.SubscribeDualBatteryStatus(100, [&](const mw::rps::DualBatteryStatusUpdate& u) {
                 batteries.Add(u.average_battery_level());
             }));
         },
         "ok", "SubscribeDualBatteryStatus", "failed:NotConnected"},
        {"UnsubscribeDualBatteryStatus", [](C& c) { return Settled(c.UnsubscribeDualBatteryStatus()); }, "ok",
         "UnsubscribeDualBatteryStatus", "failed:NotConnected"},
        {"ReleaseSportClient", run([](C& c) { c.ReleaseSportClient(); }), "done", "", "done"},
    };
    // The upload runs on after its row; a release before its reply would end it failed.
    RunTable(sport, rows, [&] { EXPECT_TRUE(ota->outcomes.WaitForCount(1)); });
    // The whole list is compared, so a lost, repeated or reordered update fails the test, and so
    // does one added by the second pass.
    EXPECT_EQ(batteries.Items(), (std::vector<std::int32_t>{85, 84, 83}));
    // The same wait inside RunTable is an EXPECT and lets the test go on. This ASSERT guards the
    // access to the first item below, which must not be made on an empty list.
    ASSERT_TRUE(ota->outcomes.WaitForCount(1));
    // A search limited to position 0 is a prefix test: the status has to come first, and the
    // message after it is left open. Entries added by the second pass do not matter, since the
    // first item is the one from the real upload.
    EXPECT_EQ(ota->outcomes.Items()[0].rfind("Completed", 0), 0u) << ota->outcomes.Items()[0];
}

TEST_F(MotionClientsTest, TheStairsHeightIsNotImplementedOnTheHexapod) {
    // Set before the start, so that the client is created for this type and not for the quadruped
    // used in the table above.
    ReportType("TK");
    auto sport = Started()->CreateRobotSportClient();
    // The same call on the quadruped is done without reaching the robot. Here it has to raise an
    // error instead of passing silently.
    EXPECT_EQ(Ran([&] { sport->SetRobotHeightOnStairsMode(2); }), "throws:NotImplemented");
    EXPECT_TRUE(robot.Motion().Calls("SetStairsHeigh").empty());
    // The counterpart to the quadruped's row, where this call reaches nothing. It returns no
    // answer, so the request arriving at the robot is the only proof.
    sport->SetRobotHeight(70);
    EXPECT_TRUE(robot.Motion().WaitForCalls("BodyHighAdjust", 1));
}

TEST_F(MotionClientsTest, StateListenerOperations) {
    auto sdk = Started();
    auto listener = sdk->CreateRobotBasicSystemState();
    // One object receives both kinds of event, which lets the test see how the two subscriptions
    // depend on each other.
    auto state = std::make_shared<AppStateListener>();
    listener->SubscribeBasicSystemState(state);
    EXPECT_FALSE(state->batteries.WaitForCount(1, 300ms));  // a battery listener alone hears nothing
    listener->SubscribeMotionState(state);
    // An ASSERT, because the next check reads the first item and needs it to exist.
    ASSERT_TRUE(state->states.WaitForCount(2));
    EXPECT_FLOAT_EQ(state->states.Items()[0], 0.5f);
    // The battery listener was registered before the motion subscription, yet its first event
    // comes only once that subscription exists.
    ASSERT_TRUE(state->batteries.WaitForCount(1));
    EXPECT_EQ(state->batteries.Items()[0], "87");
    listener->UnSubscribeBasicSystemState();
    listener->UnSubscribeMotionState();
    // Taken after both removals, so states delivered up to that moment are allowed and only later
    // ones count as a failure.
    const auto calls = state->states.Count();
    EXPECT_FALSE(state->states.WaitForCount(calls + 1, 300ms));

    sdk->ReleaseSDK();
    // Without an adapter every operation does nothing.
    listener->SubscribeMotionState(state);
    // Both orders of use are tried on the client without its adapter: subscribing first, then
    // removing subscriptions that were never made.
    listener->SubscribeBasicSystemState(state);
    listener->UnSubscribeMotionState();
    listener->UnSubscribeBasicSystemState();
    EXPECT_EQ(state->states.Count(), calls);
}

TEST_F(MotionClientsTest, NetworkClientOperations) {
    snmp::AvailableWifiListResponse list;
    list.set_success(true);
    list.add_wifi_2_4g_list()->set_ssid("lab");
    robot.Motion().On("GetAvailableWifiList").Reply(list);
    // Joining and leaving a network share this reply, as their rows compare nothing but the
    // message.
    snmp::SnmpResponse joined;
    joined.set_success(true);
    joined.set_message("joined");
    robot.Motion().On("ConnectWifiV2").Reply(joined);
    robot.Motion().On("DisconnectWifiV2").Reply(joined);
    snmp::WifiStatusResponse status;
    status.set_wifi_2_4g_name("lab");
    status.set_is_linked(true);
    robot.Motion().On("GetWifiStatus").Reply(status);

    auto net = Started()->CreateRobotNetworkClient();
    ASSERT_NE(net, nullptr);
    using C = RobotNetworkClient;
    // Each expected value comes from a reply scripted above, such as ok:lab from the one network
    // in the list. This shows that the answer is passed on and not merely that the task succeeded.
    const std::vector<ClientRow<C>> rows = {
        {"GetAvailableWifiList", [](C& c) { return Valued(c.GetAvailableWifiList(), [](const auto& r) { return r.wifi_2_4g_list(0).ssid(); }); },
         "ok:lab", "GetAvailableWifiList", "failed:NotConnected"},
        {"ConnectWifi", [](C& c) { return Valued(c.ConnectWifi("lab", "pass phrase"), [](const auto& r) { return r.message(); }); },
         "ok:joined", "ConnectWifiV2", "failed:NotConnected"},
        {"DisconnectWifi", [](C& c) { return Valued(c.DisconnectWifi(), [](const auto& r) { return r.message(); }); }, "ok:joined",
         "DisconnectWifiV2", "failed:NotConnected"},
        {"GetWifiStatus", [](C& c) { return Valued(c.GetWifiStatus(), [](const auto& r) { return Str(r.is_linked()); }); }, "ok:true",
         "GetWifiStatus", "failed:NotConnected"},
    };
    // No wait is needed before the release: every row here waits for its own task, so nothing is
    // still under way.
    RunTable(net, rows);
    // The defaults: the 2.4 GHz band and encryption code 1.
    const auto join = robot.Motion().Calls("ConnectWifiV2").at(0).RequestAs<snmp::ConnectWifiRequestV2>();
    EXPECT_EQ(join.ssid(), "lab");
    EXPECT_EQ(join.password(), "pass phrase");
    EXPECT_EQ(join.wifi_type(), snmp::WIFI_2_4G);
    EXPECT_EQ(join.encryption(), 1);
    // The row called DisconnectWifi without arguments, so the band in the request is the client's
    // own choice.
    EXPECT_EQ(robot.Motion().Calls("DisconnectWifiV2").at(0).RequestAs<snmp::DisconnectWifiRequest>().wifi_type(), snmp::WIFI_2_4G);
}

TEST_F(MotionClientsTest, WifiScanReportsOneOutcome) {
    // One course of a scan: the robot's replies, the single report expected from them and whether
    // the client should have gone on to read the scan's status.
    struct Row {
        std::string name;
        std::function<void(Testing::SimMotionServer&)> script;
        std::string report;
        bool readsStatus;
    };
    auto start = [](bool ok, std::string message) {
        snmp::SnmpResponse r;
        r.set_success(ok);
        r.set_message(std::move(message));
        return r;
    };
    // Success and completion are set separately because a successful status read can still
    // describe an unfinished scan. The last row uses exactly that and expects false with the
    // robot's message.
    auto status = [](bool ok, bool done, std::string message) {
        snmp::WifiScanStatusResponse r;
        r.set_success(ok);
        r.set_scan_completed(done);
        r.set_message(std::move(message));
        return r;
    };
    // The completed row scripts empty messages, so its report text has to come from the client.
    // The refused row sets no status reply, since that step must not be reached.
    const std::vector<Row> rows = {
        {"completed", [&](auto& m) { m.On("StartWifiScan").Reply(start(true, "")); m.On("GetWifiScanStatus").Reply(status(true, true, "")); },
         "true|WiFi scan completed successfully", true},
        {"start refused", [&](auto& m) { m.On("StartWifiScan").Reply(start(false, "radio busy")); }, "false|radio busy", false},
        {"not completed", [&](auto& m) { m.On("StartWifiScan").Reply(start(true, "")); m.On("GetWifiScanStatus").Reply(status(true, false, "scanning")); },
         "false|scanning", true},
    };
    auto net = Started()->CreateRobotNetworkClient();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.script(robot.Motion());
        // Calls pile up over the rows because robot and client are shared, so the check below
        // works with the difference.
        const auto statusReads = robot.Motion().Calls("GetWifiScanStatus").size();
        Recorder<std::string> reports;
        net->StartWifiScan([&](bool ok, const std::string& message) { reports.Add((ok ? "true|" : "false|") + message); });
        ASSERT_TRUE(reports.WaitForCount(1));
        EXPECT_EQ(reports.Items()[0], row.report);
        // The report comes after the last step, so the count is final and needs no wait. A refused
        // start must leave it unchanged; the other two rows add one.
        EXPECT_EQ(robot.Motion().Calls("GetWifiScanStatus").size(), statusReads + (row.readsStatus ? 1 : 0));
        // The latest request belongs to this row; those of earlier rows are still on record before
        // it.
        const auto start = robot.Motion().Calls("StartWifiScan").back().RequestAs<snmp::WifiScanRequest>();
        EXPECT_TRUE(start.enable());
        EXPECT_FALSE(reports.WaitForCount(2, 100ms));  // exactly one report
    }
    // Without a callback the steps still run.
    net->StartWifiScan(nullptr);
    // The replies of the last row are still in force: the start is accepted, so the status read
    // has to follow even with nobody to report to.
    EXPECT_TRUE(robot.Motion().WaitForCalls("GetWifiScanStatus", robot.Motion().Calls("GetWifiScanStatus").size() + 1));

    API::RobotSDKManager::Instance()->ReleaseSDK();
    Recorder<std::string> reports;
    // Without an adapter the failure arrives through the callback like any other outcome and is
    // not thrown at the caller.
    net->StartWifiScan([&](bool ok, const std::string& message) { reports.Add((ok ? "true|" : "false|") + message); });
    ASSERT_TRUE(reports.WaitForCount(1));
    EXPECT_EQ(reports.Items()[0].rfind("false|WiFi scan error: ", 0), 0u) << reports.Items()[0];
}

// The pause between starting a scan and reading its state holds no thread: many scans waiting at
// once leave the SDK's workers free for other calls.
TEST_F(MotionClientsTest, WifiScansWaitOnATimerNotOnAThread) {
    // Set before the start and long enough to look into: the status call below has 2 s to finish,
    // which is less than the 3 s that each scan waits.
    Core::ScopedSettings wait([](Core::Settings& s) { s.facade.wifiScanWait = 3000ms; });
    snmp::SnmpResponse started;
    started.set_success(true);
    robot.Motion().On("StartWifiScan").Reply(started);
    snmp::WifiScanStatusResponse done;
    done.set_success(true);
    done.set_scan_completed(true);
    robot.Motion().On("GetWifiScanStatus").Reply(done);
    snmp::WifiStatusResponse status;
    status.set_is_linked(true);
    robot.Motion().On("GetWifiStatus").Reply(status);

    auto net = Started()->CreateRobotNetworkClient();
    constexpr int kScans = 64;
    Recorder<bool> reports;
    // Taken before the first scan starts, so the 3000 ms lower bound holds for the whole batch.
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kScans; ++i) net->StartWifiScan([&](bool ok, const std::string&) { reports.Add(ok); });
    // Once all 64 starts have arrived, the scans are in their pause, and the call that follows
    // meets them there.
    ASSERT_TRUE(robot.Motion().WaitForCalls("StartWifiScan", kScans));
    // While every scan waits, another call goes through at once.
    auto linked = net->GetWifiStatus();
    ASSERT_TRUE(linked.WaitFor(2s));
    EXPECT_TRUE(linked.Wait().Value().is_linked());
    // No scan has reported yet, so the status call did finish during the pause and not after it.
    EXPECT_EQ(reports.Count(), 0u);
    // The limit also rules out scans waiting one after another: 64 pauses of 3 s would take 192 s,
    // far beyond 20 s.
    ASSERT_TRUE(reports.WaitForCount(kScans, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 3000ms);
    for (bool ok : reports.Items()) EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
