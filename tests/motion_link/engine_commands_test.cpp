// GrpcEngine's commands and move against the simulated robot: each command's request, command
// source and log lines; per-kind order and superseded calls; the move's stamp, its assist route,
// its order under slow status reads, and a stop that is never lost.

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/motion_link/grpc_engine.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Testing::RecordedCall;
namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;

// Connects the process-wide engine to the simulated robot before each test and lets go of it
// afterwards. The engine is a singleton that outlives the fixture, so whatever a test changes on
// it has to be put back in TearDown. A derived fixture can pass its own loopback address.
class ConnectedEngine : public RobotFixture {
protected:
    explicit ConnectedEngine(const std::string& host = "127.0.0.62") : RobotFixture(host) {}
    void SetUp() override {
        RobotFixture::SetUp();
        auto listener = std::make_shared<RecordingListener>();
        // Both waits are needed: the first covers the connect task, the second the listener's own
        // notice that the link is up. If either fails, the fatal assertion in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), listener).WaitFor(10s));
        ASSERT_TRUE(listener->WaitConnected());
    }
    void TearDown() override {
        // The command source would otherwise carry over to the next test. The move tests count on
        // this value: they expect joy_control in their requests without ever setting it.
        engine.SetClientCommandSource(mcs::joy_control);
        engine.Disconnect();
    }
    // Waits until the recorded calls of `method` satisfy `done` (re-checked on every new call).
    bool WaitCalls(const std::string& method, const std::function<bool(const std::vector<RecordedCall>&)>& done) {
        // One deadline covers the whole loop, so a stream of calls that never satisfies `done`
        // cannot extend the wait beyond 10 s.
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            auto calls = robot.Motion().Calls(method);
            if (done(calls)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            // Sleeps until one more call than the snapshot held: with 3 recorded it waits for the
            // 4th. Calls that arrived since the snapshot count too, so none is missed. On timeout
            // `done` gets a last look at a fresh list.
            if (left <= 0ms || !robot.Motion().WaitForCalls(method, calls.size() + 1, left)) return done(robot.Motion().Calls(method));
        }
    }
    template <class T>
    std::vector<T> Requests(const std::string& method) {
        // The result is a decoded snapshot in recorded order. Calls that arrive later do not show
        // up in it, so tests wait for the calls they need before asking.
        std::vector<T> out;
        for (const auto& c : robot.Motion().Calls(method)) out.push_back(c.RequestAs<T>());
        return out;
    }

    GrpcEngine& engine = GrpcEngine::Instance();
};

mcs::CommonReply State(int state) {
    mcs::CommonReply reply;
    // The engine prints this number at the end of its result lines, so State(7) is what the tests
    // look for as "result: 7".
    reply.set_state(state);
    return reply;
}

template <class T>
std::string Bytes(const T& message) {
    // Encoded with the same contract the calls use, so a recorded request can be compared byte for
    // byte.
    return mw::contract::Encode(message);
}

template <class T>
T With(std::function<void(T&)> fill) {
    // Starts from an empty message, so fields that `fill` leaves alone keep their defaults.
    // Callers must name T: it cannot be deduced from a lambda through std::function.
    T m;
    fill(m);
    return m;
}

// --- Commands ----------------------------------------------------------------------------------

struct CommandRow {
    // Doubles as the key under which the simulated robot is scripted and its calls are recorded,
    // so it must match the method name exactly.
    const char* rpc;
    std::function<void(GrpcEngine&)> call;
    // Comparing the whole encoding also catches a field the engine sets without being asked to,
    // not just a missing one.
    std::string expectedRequest;  // encoded
    const char* startLine;
    const char* resultLine;  // nullptr: none
};

TEST_F(ConnectedEngine, EachCommandSendsItsRequestWithItsCommandSource) {
    // Set before the rows are built and differs from the default joy_control, so a request that
    // carries nav_control must have taken it from the engine's current source.
    engine.SetClientCommandSource(mcs::nav_control);
    EXPECT_TRUE(console.Contains("Client command source set to: NavControl, Get control mode: NavControl"));
    const auto nav = mcs::nav_control;
    // Marks the rows where the engine must pass on the caller's `from` untouched:
    // EnterOrExitCharge, DriverParameterSetting and SetStairsHeigh. In the other rows the engine
    // fills in nav_control, except for SetNavOrJoyControl, whose request carries the control mode
    // alone. Two different values make it visible who wrote the field.
    const auto caller = mcs::uwb_control;  // a `from` the caller sets, unlike the engine's
    const std::vector<CommandRow> rows = {
        {"DriverEnable", [](GrpcEngine& e) { e.EnableRobot(true); },
         Bytes(With<mcs::EnableRequest>([&](auto& q) { q.set_enable(true), q.set_from(nav); })),
         "send enable robot command: True", "enable robot result: 7"},
        {"SetScene", [](GrpcEngine& e) { e.SetScene(With<mcs::SceneRequest>([](auto& q) { q.set_scene(mcs::walking); })); },
         Bytes(With<mcs::SceneRequest>([&](auto& q) { q.set_scene(mcs::walking), q.set_from(nav); })),
         "send set robot scene command: Walking", "set robot scene result: 7"},
        {"SpeedAdjust", [](GrpcEngine& e) { e.adjustMoveSpeed(With<mcs::SpeedPercentRequest>([](auto& q) { q.set_percent(40); })); },
         Bytes(With<mcs::SpeedPercentRequest>([&](auto& q) { q.set_percent(40), q.set_from(nav); })),
         "send set speed command: 40", "set speed result: 7"},
        {"BodyHighAdjust", [](GrpcEngine& e) { e.adjustBodyHeight(With<mcs::HightPercentRequest>([](auto& q) { q.set_percent(55); })); },
         Bytes(With<mcs::HightPercentRequest>([&](auto& q) { q.set_percent(55), q.set_from(nav); })),
         "send adjust robot height command: 55", "adjust robot height result: 7"},
        {"DriverEstop", [](GrpcEngine& e) { e.DriverEStop(); },
         Bytes(With<mcs::NullRequest>([&](auto& q) { q.set_dummy(true), q.set_from(nav); })), "send driver E stop command",
         "driver E stop result: 7"},
        {"ResumeEstop", [](GrpcEngine& e) { e.ResumeEStop(); },
         Bytes(With<mcs::NullRequest>([&](auto& q) { q.set_dummy(true), q.set_from(nav); })), "send resume E stop command",
         "resume E stop result: 7"},
        {"SetNavOrJoyControl",
         [](GrpcEngine& e) { e.SetControlMode(With<mcs::NavOrJoyRequest>([](auto& q) { q.set_control_mode(mcs::assist_control); })); },
         Bytes(With<mcs::NavOrJoyRequest>([](auto& q) { q.set_control_mode(mcs::assist_control); })),
         "send set control mode command : NavControl", "set control mode result: 7"},
        {"EnterOrExitCharge",
         [caller](GrpcEngine& e) { e.SetChargingState(With<mcs::EnableRequest>([&](auto& q) { q.set_enable(true), q.set_from(caller); })); },
         Bytes(With<mcs::EnableRequest>([&](auto& q) { q.set_enable(true), q.set_from(caller); })),
         "send set charging state command", "set charging state result: 7"},
        {"DemoControl", [](GrpcEngine& e) { e.PlaybackRoutine(With<mcs::DemoCtrlRequest>([](auto& q) { q.set_mode(3); })); },
         Bytes(With<mcs::DemoCtrlRequest>([&](auto& q) { q.set_mode(3), q.set_from(nav); })), "send 111 set demo ctrl command 3",
         "set demo ctrl result: 7"},
        {"ClearLatestHistory", [](GrpcEngine& e) { e.ClearRobotError(); },
         Bytes(With<mcs::NullRequest>([&](auto& q) { q.set_dummy(true), q.set_from(nav); })), "send clear robot error command",
         "clear robot error result: 7"},
        {"ZeroTorqueSensor", [](GrpcEngine& e) { e.ZeroTorqueSensor(); },
         Bytes(With<mcs::NullRequest>([&](auto& q) { q.set_dummy(true), q.set_from(nav); })), "send zero torque sensor command",
         "zero torque sensor result: 7"},
        {"ReCalibrateAllDriverAndSave", [](GrpcEngine& e) { e.ReCalibrateAllDriverAndSave(false); },
         Bytes(With<mcs::EnableRequest>([&](auto& q) { q.set_from(nav); })),
         "send re-calibrate all driver and save command, enable: False", "re-calibrate all driver and save result: 7"},
        {"DriverParameterSetting",
         [caller](GrpcEngine& e) {
             e.DriverParameterSetting(With<mcs::DriverParamSettingRequest>([&](auto& q) {
                 q.set_cmd(mcs::clear_biss_err), q.set_motor_index(4), q.set_which_core_of_driver(1), q.set_from(caller);
             }));
         },
         Bytes(With<mcs::DriverParamSettingRequest>([&](auto& q) {
             q.set_cmd(mcs::clear_biss_err), q.set_motor_index(4), q.set_which_core_of_driver(1), q.set_from(caller);
         })),
         "send driver parameter setting command, cmd: ClearBissErr, motorIndex: 4, whichCoreOfDriver: 1",
         "driver parameter setting result: 7"},
        {"SetStairsHeigh", [caller](GrpcEngine& e) { e.SetStairsHeight(With<mcs::StairsHeighRequest>([&](auto& q) { q.set_from(caller); })); },
         Bytes(With<mcs::StairsHeighRequest>([&](auto& q) { q.set_from(caller); })), "send set stair height command", nullptr},
        {"SetUWBFunctionSwitch", [](GrpcEngine& e) { e.SetUWBState(With<mcs::EnableRequest>([](auto& q) { q.set_enable(true); })); },
         Bytes(With<mcs::EnableRequest>([&](auto& q) { q.set_enable(true), q.set_from(nav); })), "send set uwb state command",
         "set uwb state result: 7"},
        {"SetGuardianSwitch", [](GrpcEngine& e) { e.SetAvoidObstacle(With<mcs::EnableRequest>([](auto& q) { q.set_enable(true); })); },
         Bytes(With<mcs::EnableRequest>([&](auto& q) { q.set_enable(true), q.set_from(nav); })),
         "send set avoid obstacle command : True", "set avoid obstacle result: 7"},
        {"LieDownOrStandUp", [](GrpcEngine& e) { e.SetPostureType(With<mcs::LieDownOrStandUpRequest>([](auto& q) { q.set_state(true); })); },
         Bytes(With<mcs::LieDownOrStandUpRequest>([&](auto& q) { q.set_state(true), q.set_from(nav); })),
         "send lie down or stand up command: True from NavControl", "lie down or stand up result: 7"},
        {"SetRobotPosture", [](GrpcEngine& e) { e.SetRobotPosture_All(With<mcs::PostureTypeRequest>([](auto& q) { q.set_posture(mcs::stand_up); })); },
         Bytes(With<mcs::PostureTypeRequest>([&](auto& q) { q.set_posture(mcs::stand_up), q.set_from(nav); })),
         "send set robot posture command: StandUp from NavControl", "set robot posture result: 7"},
        {"SetChargePileCalibration",
         [](GrpcEngine& e) { e.SetChargePileCalibration(With<mcs::ChargePileCalibrationRequest>([](auto& q) { q.mutable_offset()->set_x(0.5); })); },
         Bytes(With<mcs::ChargePileCalibrationRequest>([&](auto& q) { q.mutable_offset()->set_x(0.5), q.set_from(nav); })),
         "send set charge pile calibration command, type: ", "set charge pile calibration result: 7"},
        {"SetLegShape", [](GrpcEngine& e) { e.SetLegShape(mcs::LegShapeRequest()); },
         Bytes(With<mcs::LegShapeRequest>([&](auto& q) { q.set_from(nav); })), "send set leg shape command, shape: ",
         "set leg shape result: 7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rpc);
        // The reply has to be scripted before the call, as the engine sends in the background and
        // the robot may be asked at once.
        robot.Motion().On(row.rpc).Reply(State(7));
        row.call(engine);
        ASSERT_TRUE(robot.Motion().WaitForCalls(row.rpc, 1));
        // Index 0 is this row's call because each method name appears in only one row. A second
        // row for the same method would read the first row's request here.
        EXPECT_EQ(robot.Motion().Calls(row.rpc)[0].Request(), row.expectedRequest);
        if (row.resultLine) {
            EXPECT_TRUE(console.WaitFor(row.resultLine));
            EXPECT_LT(IndexOf(console, row.startLine), IndexOf(console, row.resultLine));
        } else {
            EXPECT_TRUE(console.WaitFor(row.startLine));
        }
    }
    // One row asked the robot for assist_control. That request changes the robot's mode, while the
    // source stamped on the engine's own commands has to stay as set above.
    EXPECT_EQ(engine.ControlMode(), mcs::nav_control);  // SetControlMode left the command source alone
    EXPECT_EQ(CountEntries(console, "set stair height result"), 0);
}

TEST_F(ConnectedEngine, SetSceneLogsOnTheCallersThreadFirst) {
    robot.Motion().On("SetScene").Reply(State(1));
    engine.SetClientCommandSource(mcs::assist_control);
    engine.SetScene(With<mcs::SceneRequest>([](auto& q) { q.set_scene(mcs::walking); }));
    // Both caller-side lines are written before the call returns.
    EXPECT_GE(IndexOf(console, "SetScene: Walking"), 0);
    EXPECT_GE(IndexOf(console, "SetScene 111: Walking"), 0);
    // The result line is the last of the exchange, so once it is there the send line and the
    // recorded request can be checked without further waiting.
    ASSERT_TRUE(console.WaitFor("set robot scene result: 1"));
    EXPECT_LT(IndexOf(console, "SetScene: Walking"), IndexOf(console, "send set robot scene command: Walking"));
    EXPECT_EQ(Requests<mcs::SceneRequest>("SetScene").at(0).from(), mcs::assist_control);
}

TEST_F(ConnectedEngine, CallsOfOneKindReachTheRobotInCallOrder) {
    // Replies spread over 0 to 30 ms would let a later call overtake an earlier one if the engine
    // sent them side by side. The mode carries the call's index, so any swap shows up below.
    robot.Motion().On("DemoControl").Reply(State(1)).Delay(0ms, 30ms);
    for (int i = 0; i < 12; ++i) engine.PlaybackRoutine(With<mcs::DemoCtrlRequest>([i](auto& q) { q.set_mode(i); }));
    // All twelve must arrive: this kind queues its calls and does not replace a waiting one with a
    // newer one, unlike the set points in the next test.
    ASSERT_TRUE(robot.Motion().WaitForCalls("DemoControl", 12));
    const auto sent = Requests<mcs::DemoCtrlRequest>("DemoControl");
    for (int i = 0; i < 12; ++i) EXPECT_EQ(sent[i].mode(), i);
}

TEST_F(ConnectedEngine, SetPointsSendOnlyTheNewestWaitingValueInCallOrder) {
    struct Row {
        const char* rpc;
        std::function<void(GrpcEngine&, int)> call;
        // Reads the set point back out of a recorded request, so one loop can check both message
        // types.
        std::function<int(const RecordedCall&)> value;
    };
    const std::vector<Row> rows = {
        {"BodyHighAdjust",
         [](GrpcEngine& e, int v) { e.adjustBodyHeight(With<mcs::HightPercentRequest>([v](auto& q) { q.set_percent(v); })); },
         [](const RecordedCall& c) { return c.RequestAs<mcs::HightPercentRequest>().percent(); }},
        {"SpeedAdjust",
         [](GrpcEngine& e, int v) { e.adjustMoveSpeed(With<mcs::SpeedPercentRequest>([v](auto& q) { q.set_percent(v); })); },
         [](const RecordedCall& c) { return c.RequestAs<mcs::SpeedPercentRequest>().percent(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rpc);
        // Keeps the first call in flight while the other 19 are made. They have to be queued
        // within these 100 ms: if the first reply came sooner, a middle value would go out and the
        // count of two below would not hold.
        robot.Motion().On(row.rpc).Reply(State(1)).Delay(100ms);
        row.call(engine, 1);
        ASSERT_TRUE(robot.Motion().WaitForCalls(row.rpc, 1));  // the robot is busy with the first value
        for (int v = 2; v <= 20; ++v) row.call(engine, v);   // a slider dragged while it answers
        // Waits for the value and not for a number of calls. Value 1 is sent, 2 to 19 each give
        // way to their successor while waiting, and 20 goes out last, which leaves the calls 1 and
        // 20.
        ASSERT_TRUE(WaitCalls(row.rpc, [&](const auto& calls) { return !calls.empty() && row.value(calls.back()) == 20; }));
        const auto calls = robot.Motion().Calls(row.rpc);
        ASSERT_EQ(calls.size(), 2u);  // the values in between were replaced while they waited
        EXPECT_EQ(row.value(calls[0]), 1);
    }
}

TEST_F(ConnectedEngine, ACallReplacedBeforeItsTurnIsDroppedOnlyWhereTheKindSaysSo) {
    // The first call of each kind keeps the robot busy; the next two wait behind it.
    robot.Motion().On("SetGuardianSwitch").Reply(State(1)).Delay(300ms);
    robot.Motion().On("DriverEstop").Reply(State(1)).Delay(300ms);
    // Builds the request without a `from`; the engine adds its own.
    const auto enable = [](bool on) { return With<mcs::EnableRequest>([on](auto& q) { q.set_enable(on); }); };
    engine.SetAvoidObstacle(enable(true));
    engine.DriverEStop();
    // Both first calls must have reached the robot before more are made. Otherwise the first
    // avoid-obstacle call could itself still be waiting and be replaced, and the expected counts
    // would shift.
    ASSERT_TRUE(robot.Motion().WaitForCalls("SetGuardianSwitch", 1));
    ASSERT_TRUE(robot.Motion().WaitForCalls("DriverEstop", 1));
    engine.SetAvoidObstacle(enable(false));  // replaced by the next one before it is sent
    engine.SetAvoidObstacle(enable(true));
    engine.DriverEStop();
    engine.DriverEStop();
    // Three calls were made of each kind. Avoid-obstacle sends true, drops the waiting false and
    // sends true: 2 calls. The E stop replaces nothing, so all 3 arrive.
    ASSERT_TRUE(robot.Motion().WaitForCalls("SetGuardianSwitch", 2));
    ASSERT_TRUE(robot.Motion().WaitForCalls("DriverEstop", 3));
    ASSERT_TRUE(console.WaitFor("set avoid obstacle result: 1"));
    ASSERT_TRUE(WaitCalls("SetGuardianSwitch", [](const auto& c) { return c.size() >= 2; }));
    EXPECT_EQ(CountEntries(console, "send set avoid obstacle command : False"), 0);  // neither sent nor logged
    // Counted in the log because a call is recorded when it arrives, before its delayed reply.
    // Waiting for all three results also gives a stray third avoid-obstacle call time to show up
    // before the next check.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return CountEntries(console, "driver E stop result: 1") == 3; }));
    EXPECT_EQ(robot.Motion().Calls("SetGuardianSwitch").size(), 2u);
    // The value that was dropped is the only false one, so both requests that arrived must say
    // true.
    for (const auto& q : Requests<mcs::EnableRequest>("SetGuardianSwitch")) EXPECT_TRUE(q.enable());
}

TEST_F(ConnectedEngine, FailuresOnlyReachTheLog) {
    robot.Motion().On("BodyHighAdjust").Fail(grpc::StatusCode::UNAVAILABLE, "busy");
    robot.Motion().On("SpeedAdjust").Fail(grpc::StatusCode::UNAVAILABLE, "busy");
    engine.adjustBodyHeight(mcs::HightPercentRequest());
    engine.adjustMoveSpeed(mcs::SpeedPercentRequest());
    // The calls above return nothing and must not throw. The robot's status code and detail come
    // out only in this log line.
    ASSERT_TRUE(console.WaitFor("adjust robot height exception: Status(StatusCode=Unavailable, Detail=\"busy\")"));
    ASSERT_TRUE(robot.Motion().WaitForCalls("SpeedAdjust", 1));
    engine.Disconnect();
    // Without a client: EnableRobot logs its own failure and then its result with 0.
    console.Clear();
    engine.EnableRobot(true);
    // This is the last of the three lines, so waiting for it means the start and failure lines are
    // already in the log. The 0 stands in the place of a robot state, as no reply was received.
    ASSERT_TRUE(console.WaitFor("enable robot result: 0"));
    const int start = IndexOf(console, "send enable robot command: True");
    const int failed = IndexOf(console, "OrvantaEnableRobot : The motion link is not connected");
    EXPECT_GE(start, 0);
    EXPECT_LT(start, failed);
    EXPECT_LT(failed, IndexOf(console, "enable robot result: 0"));
    EXPECT_EQ(CountEntries(console, "set speed"), 0);
}

// --- Move --------------------------------------------------------------------------------------

mcs::rcTwist Twist(double x) {
    // Only the forward speed is set. The tests use x in two ways: as a tag to recognise a move by,
    // and with 0 as the stop.
    mcs::rcTwist t;
    t.mutable_linear()->set_x(x);
    return t;
}

mcs::CommonStatusReply Heartbeat(std::int64_t heartbeat) {
    mcs::CommonStatusReply status;
    // The robot's clock as the engine sees it: a move is stamped from this value, so a test that
    // picks it can predict the stamp.
    status.set_heartbeat(heartbeat);
    return status;
}

// Adds helpers for reading back moves and runs on a loopback address of its own, apart from the
// command tests.
class MoveTest : public ConnectedEngine {
protected:
    MoveTest() : ConnectedEngine("127.0.0.63") {}
    std::vector<mcs::MoveDirectionRequest> Moves() { return Requests<mcs::MoveDirectionRequest>("DirectionMovement"); }
    bool WaitForMoveWithX(double x) {
        // Searches every recorded move and not just the newest, so it still succeeds when later
        // moves have followed. The exact comparison of doubles holds because x travels unchanged
        // from Twist to the recorded request.
        return WaitCalls("DirectionMovement", [&](const auto& calls) {
            for (const auto& c : calls)
                if (c.template RequestAs<mcs::MoveDirectionRequest>().twist().linear().x() == x) return true;
            return false;
        });
    }
    // Shortens the time a stop waits behind an unfinished move. As a member it is in place before
    // SetUp connects, and the hung-call test measures against these 200 ms.
    Core::ScopedSettings stop{[](Core::Settings& s) { s.motion.stopMaxWait = 200ms; }};
};

TEST_F(MoveTest, MoveIsStampedWithTheHeartbeatLessTheStatusRoundTrip) {
    // The delay gives the status round trip a known lower bound, so the correction to the stamp
    // cannot be zero and go unnoticed.
    robot.Motion().On("GetCommonStatus").Reply(Heartbeat(500000)).Delay(25ms);
    robot.Motion().On("DirectionMovement").Reply(State(1));
    robot.Motion().On("AssistControlMove").Reply(State(1));
    auto twist = Twist(0.3);
    twist.mutable_angular()->set_z(-0.2);
    engine.SendMoveMessage(twist);
    twist.mutable_linear()->set_x(9);  // the caller reuses its object: the call sent its own copy
    ASSERT_TRUE(console.WaitFor("[SendMoveMessageAsync] After DirectionMovement: "));
    const auto sent = Moves().at(0);
    EXPECT_EQ(sent.twist().linear().x(), 0.3);
    EXPECT_EQ(sent.twist().angular().z(), -0.2);
    EXPECT_EQ(sent.from(), mcs::joy_control);
    // The stamp is the heartbeat less the whole milliseconds of the measured round trip.
    const auto entries = console.Entries();
    // The round trip differs from run to run, so it is taken from the engine's own log. The value
    // -1 means no entry was found, which the assertion after the loop turns into a failure.
    std::int64_t elapsedMs = -1;
    for (const auto& e : entries) {
        const auto at = e.text.find("elapsedMs: ");
        // Skips the 11 characters of "elapsedMs: " to land on the digits; atoll stops at the first
        // character that is not one.
        if (at != std::string::npos) elapsedMs = std::atoll(e.text.c_str() + at + 11);
    }
    ASSERT_GE(elapsedMs, 25);
    // With a logged round trip of 27 ms, for example, the stamp must be 500000 - 27 = 499973.
    EXPECT_EQ(sent.time_millis(), 500000 - elapsedMs);
    EXPECT_TRUE(console.Contains(fmt::format("TimeMillis(adjusted): {}", 500000 - elapsedMs)));
    const auto status = robot.Motion().Calls("GetCommonStatus").at(0).RequestAs<mcs::NullRequest>();
    EXPECT_TRUE(status.dummy());
    EXPECT_EQ(status.from(), mcs::joy_control);

    // Under assist control the move takes its own method and carries the source.
    engine.SetClientCommandSource(mcs::assist_control);
    engine.SendMoveMessage(Twist(0.1));
    ASSERT_TRUE(robot.Motion().WaitForCalls("AssistControlMove", 1));
    EXPECT_EQ(robot.Motion().Calls("AssistControlMove")[0].RequestAs<mcs::MoveDirectionRequest>().from(), mcs::assist_control);
    EXPECT_TRUE(console.Contains("[SendMoveMessageAsync] Using AssistControlMove for AI ASSIST mode"));
    // Still the one move from before: the assist move went out by its own method instead of, and
    // not in addition to, DirectionMovement.
    EXPECT_EQ(Moves().size(), 1u);
}

TEST_F(MoveTest, MovesAt10HzWithSlowStatusReadsArriveInOrderAndEndWithTheStop) {
    // Even the fastest status read takes longer than the 100 ms between two sends, so newer moves
    // keep arriving while an older one still waits for its stamp.
    robot.Motion().On("GetCommonStatus").Reply(Heartbeat(1000)).Delay(150ms, 400ms);
    robot.Motion().On("DirectionMovement").Reply(State(1)).Delay(0ms, 20ms);
    constexpr int kMoves = 30;
    for (int i = 1; i <= kMoves; ++i) {
        // x counts up from 1 to 30, so it serves as a sequence number for the order check below.
        engine.SendMoveMessage(Twist(i));
        std::this_thread::sleep_for(100ms);  // the caller's own 10 Hz pace
    }
    engine.SendMoveMessage(Twist(0));
    ASSERT_TRUE(WaitForMoveWithX(0));
    const auto moves = Moves();
    ASSERT_GE(moves.size(), 2u);
    EXPECT_LT(moves.size(), static_cast<std::size_t>(kMoves));  // superseded moves were skipped
    // The bound leaves out the last move, since the stop's 0 breaks the rise. For x values 3, 7,
    // 12, 0 it compares 3 with 7 and 7 with 12, then ends. Gaps are fine, but a step back is not.
    for (std::size_t i = 1; i + 1 < moves.size(); ++i)
        EXPECT_LT(moves[i - 1].twist().linear().x(), moves[i].twist().linear().x()) << "at " << i;
    EXPECT_EQ(moves.back().twist().linear().x(), 0.0);
}

TEST_F(MoveTest, StopWhoseStatusReadFailsStillGoesOutWithTheLastHeartbeat) {
    robot.Motion().On("GetCommonStatus").Reply(Heartbeat(777));
    robot.Motion().On("DirectionMovement").Reply(State(1));
    engine.SendMoveMessage(Twist(1));
    ASSERT_TRUE(WaitForMoveWithX(1));
    robot.Motion().On("GetCommonStatus").Fail(grpc::StatusCode::UNAVAILABLE, "no status");
    engine.SendMoveMessage(Twist(2));  // without the robot's clock a move is dropped...
    // The second move must have reached its failing status read before the stop is sent. Otherwise
    // the stop could replace it while it waits, and the test would not show that a move without a
    // stamp is dropped.
    ASSERT_TRUE(robot.Motion().WaitForCalls("GetCommonStatus", 2));
    engine.SendMoveMessage(Twist(0));  // ...but the stop is not
    ASSERT_TRUE(WaitForMoveWithX(0));
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 2u);
    // Exactly the last heartbeat, with no round trip taken off: the stop's own status read failed,
    // so there is no measured time to subtract.
    EXPECT_EQ(moves[1].time_millis(), 777);
    EXPECT_TRUE(console.Contains("sending the stop with the last known heartbeat, TimeMillis: 777"));
}

TEST_F(MoveTest, ADisconnectRightAfterTheStopLetsTheStopReachTheRobotFirst) {
    // Keeps the stop's status read in flight when Disconnect is called, and is shorter than the
    // 200 ms stopMaxWait.
    robot.Motion().On("GetCommonStatus").Reply(Heartbeat(4242)).Delay(100ms);
    robot.Motion().On("DirectionMovement").Reply(State(1));
    engine.SendMoveMessage(Twist(0.5));
    ASSERT_TRUE(WaitForMoveWithX(0.5));
    engine.SendMoveMessage(Twist(0));  // its status read is still on its way...
    engine.Disconnect();               // ...when the application lets go of the robot
    // Read without waiting on purpose: the stop must already be at the robot when Disconnect
    // returns, not some time later.
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves.back().twist().linear().x(), 0.0);
    EXPECT_FALSE(console.Contains("Stop not sent"));
}

TEST_F(MoveTest, StopIsNotHeldBackByAMoveHungOnAnUnansweredCall) {
    robot.Motion().On("GetCommonStatus").Hang();
    robot.Motion().On("DirectionMovement").Reply(State(1));
    engine.SendMoveMessage(Twist(1));
    // The first move has to be stuck in its status read before the stop is sent, or the stop would
    // have nothing to wait behind.
    ASSERT_TRUE(robot.Motion().WaitForCalls("GetCommonStatus", 1));
    // Taken before the call, so the measured time covers the whole wait, including what
    // SendMoveMessage does itself.
    const auto sentAt = std::chrono::steady_clock::now();
    engine.SendMoveMessage(Twist(0));
    ASSERT_TRUE(WaitForMoveWithX(0));
    EXPECT_GE(std::chrono::steady_clock::now() - sentAt, 200ms);  // it waited stopMaxWait behind the hung read
    const auto moves = Moves();
    ASSERT_EQ(moves.size(), 1u);  // the hung move was given up, never sent after the stop
    // The engine object is shared by the tests, so this also means that a heartbeat learned over
    // an earlier connection is not used again.
    EXPECT_EQ(moves[0].time_millis(), 0);  // no heartbeat was ever known
}

TEST_F(MoveTest, StopGoesOutWhileEveryBackgroundThreadIsHeldByHungCalls) {
    robot.Motion().On("GetCommonStatus").Reply(Heartbeat(4242));
    robot.Motion().On("DirectionMovement").Reply(State(1));
    // Work for a robot that stopped answering holds every thread of the background pool.
    struct Held {
        Core::ManualResetEvent release;
        std::atomic<std::size_t> count{0};
    };
    // Shared with the pool's jobs, which may still be waking up after the test has returned. Each
    // job's copy keeps the event and the counter alive until it is done.
    auto held = std::make_shared<Held>();
    struct LetGo {
        std::shared_ptr<Held> held;
        // Runs on every way out, including a failed ASSERT that returns early. Without it the
        // process-wide pool's threads would stay blocked for all later tests.
        ~LetGo() { held->release.Set(); }
    } letGo{held};
    auto& pool = Core::BackgroundPool();
    // One job per thread is enough: a job blocks until released, so no thread can take a second
    // one, and the count reaches ThreadCount only when every thread is held.
    for (std::size_t i = 0; i < pool.ThreadCount(); ++i)
        pool.Post([held] {
            ++held->count;
            held->release.Wait();
        });
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return held->count.load() == pool.ThreadCount(); }));
    engine.SendMoveMessage(Twist(0));
    ASSERT_TRUE(WaitForMoveWithX(0));
    // The stop made its status read while the pool was full, so neither that read nor the move can
    // depend on a free pool thread.
    EXPECT_LE(Moves().at(0).time_millis(), 4242);  // stamped from its own status read
    EXPECT_GT(Moves().at(0).time_millis(), 4242 - 10000);
}

TEST_F(MoveTest, MovesWithoutALinkLogOnlyTheirStartLines) {
    engine.Disconnect();
    // Cleared after the disconnect, so the lines counted below can come only from the two moves.
    console.Clear();
    engine.SendMoveMessage(Twist(1));
    ASSERT_TRUE(console.WaitFor("[SendMoveMessageAsync] Start: "));
    engine.SendMoveMessage(Twist(0));
    // Even without a link a stop is not dropped silently: it logs that it was not sent, while the
    // ordinary move leaves just its start line.
    ASSERT_TRUE(console.WaitFor("Stop not sent: the motion link is not connected"));
    EXPECT_EQ(CountEntries(console, "After GetCommonStatus"), 0);
    // With no link the engine gives up before it asks for the status, so the robot must not have
    // seen a single read.
    EXPECT_EQ(robot.Motion().Calls("GetCommonStatus").size(), 0u);
}

}  // namespace
