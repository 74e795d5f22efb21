// GrpcEngine's contract and connection against the simulated robot: the properties and the
// not-implemented operations, target resolution and fallbacks, the connect with retry, the
// post-connect check and the liveness probe, both disconnects, and connects that replace or cancel
// each other.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"
#include "orvanta/testing/sim_robot.h"
#include "orvanta/test/support.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Testing::SimMotionServer;
using Quorvel::OrvantaBot::Testing::SimRobot;
namespace Utilities = Quorvel::OrvantaBot::SDK::Utilities;
namespace mw = robot::middleware;

// The engine is one process-wide instance, so its channel and supervision outlive a single test.
// Each test therefore works on shared state, and the fixture only supplies the simulated robot and
// the captured console around it.
class EngineTest : public RobotFixture {
protected:
    EngineTest() : RobotFixture("127.0.0.61") {}
    // Runs before the fixture's members are destroyed, so the supervision is told to stop while
    // the robot and console still exist, and the next test starts without a channel.
    void TearDown() override { engine.Disconnect(); }

    // Host and port are read from the server instead of being written out in the tests, so the
    // target matches whatever address the simulated robot really listens on.
    std::string Host() { return robot.Motion().Host(); }
    std::string Port() { return std::to_string(robot.Motion().Port()); }
    // Returns the running task without waiting, which lets a test act while the connect is still
    // in progress or look at its outcome itself.
    Core::Task<void> Connect(std::shared_ptr<RecordingListener> l) { return engine.ConnectAsync(Host(), Port(), l); }
    // Connects and waits for the supervision's first onConnected.
    void ConnectAndConfirm(const std::shared_ptr<RecordingListener>& l) {
        // Two waits are needed: the task ends once the channel is connected, while onConnected
        // comes later from the supervision. A failed ASSERT here leaves only this helper, so the
        // calling test goes on and its own checks still run.
        ASSERT_TRUE(Connect(l).WaitFor(10s));
        ASSERT_TRUE(l->WaitConnected());
    }
    // The post-connect check and the heartbeat's probe use the same ShakeHands method. The client
    // version in the request is what tells them apart, so this filters the recorded calls by it.
    std::vector<mw::ClientInfoRequest> Handshakes(const std::string& version) {
        std::vector<mw::ClientInfoRequest> out;
        for (const auto& c : robot.Motion().Calls("ShakeHands")) {
            auto q = c.RequestAs<mw::ClientInfoRequest>();
            if (q.client_version() == version) out.push_back(q);
        }
        return out;
    }

    // A reference, not an object of the fixture: constructing a new EngineTest does not reset the
    // engine.
    GrpcEngine& engine = GrpcEngine::Instance();
};

// A port on which nothing listens.
int FreePort(const std::string& host) {
    // Starting on port 0 lets the system pick an unused port. The number is read while the server
    // still runs, and the server is then stopped so that connects to that port fail.
    SimMotionServer probe;
    probe.Start(host, 0);
    const int port = probe.Port();
    probe.Stop();
    return port;
}

TEST_F(EngineTest, NotImplementedOperationsRaiseInEveryState) {
    // Run once with no channel and once while connected, to show that the answers do not depend on
    // the connection state.
    auto expectContract = [&] {
        EXPECT_EQ(engine.ProtocolType(), Core::Common::ProtocolType::Grpc);
        // Wrapping the lambdas in std::function gives them one type, so a single loop can check
        // them all.
        const std::function<void()> raising[] = {
            [&] { (void)engine.ConnectionState(); },
            [&] { (void)engine.GetSystemVersion({}); },
            [&] { (void)engine.GetHistoryError({}); },
        };
        for (const auto& call : raising) {
            try {
                call();
                // Reached only when the call returned normally. The failure is non-fatal, so the
                // remaining operations are still checked.
                ADD_FAILURE() << "did not raise";
            } catch (const Core::SdkException& e) {
                EXPECT_EQ(e.error().kind, Core::ErrorKind::NotImplemented);
            }
        }
    };
    expectContract();  // before any connect
    auto listener = std::make_shared<RecordingListener>();
    ConnectAndConfirm(listener);
    expectContract();
    // The check and the probe account for the handshakes; any other method name would mean that a
    // not-implemented operation had reached the robot before raising.
    for (const auto& c : robot.Motion().Calls()) EXPECT_EQ(c.method, "ShakeHands");  // nothing else was sent
}

// Without a client these commands have nowhere to go. The test pins both halves of that: no
// exception for the caller, and no call recorded by the robot.
TEST_F(EngineTest, CommandBeforeAnyConnectReturnsWithoutRaising) {
    EXPECT_NO_THROW(engine.EnableRobot(true));
    EXPECT_NO_THROW(engine.DriverEStop());
    EXPECT_EQ(robot.Motion().Calls().size(), 0u);
}

TEST_F(EngineTest, ConnectsToTheCallersTargetAndSupervisesIt) {
    auto listener = std::make_shared<RecordingListener>();
    // Taken before the connect starts, so it is a lower bound for the send time of every handshake
    // checked further down.
    const auto before = std::chrono::system_clock::now();
    ConnectAndConfirm(listener);
    const std::string target = Host() + ":" + Port();
    const char* inOrder[] = {"Using client specified IP: ", "Using client specified port: ",
                             "Connecting to ", "Channel state: Ready", "Starting Connection Monitor",
                             "Connection monitor started"};
    // Each search starts from the index of the previous hit, so the loop checks the order of the
    // lines and not just their presence.
    int at = 0;
    for (const char* line : inOrder) {
        at = IndexOf(console, line, at);
        EXPECT_GE(at, 0) << line;
    }
    EXPECT_TRUE(console.Contains("Connecting to " + target + " (attempt 1/10)"));
    EXPECT_TRUE(console.Contains("Channel Target: " + target));
    EXPECT_TRUE(console.Contains("Listener: RecordingListener"));
    EXPECT_EQ(engine.DefaultHost(), Host());
    EXPECT_EQ(engine.DefaultPort(), Port());
    EXPECT_TRUE(engine.MonitorStarted());

    // The background check: "SDK_verification", no client name, a 5 s (here shortened) deadline.
    ASSERT_TRUE(console.WaitFor("Initial handshake verification succeeded"));
    EXPECT_TRUE(console.Contains("Shake hands OK, server version: 1.0"));
    const auto verification = Handshakes("SDK_verification");
    // The check runs once per connect, whereas the probe repeats; a second entry here would mean
    // that the check had been started twice.
    ASSERT_EQ(verification.size(), 1u);
    EXPECT_EQ(verification[0].client_name(), "");
    for (const auto& c : robot.Motion().Calls("ShakeHands")) {
        const auto q = c.RequestAs<mw::ClientInfoRequest>();
        ASSERT_TRUE(c.deadline.has_value());
        const auto deadline = q.client_version() == "SDK_verification" ? 2000ms : 300ms;
        // gRPC sends the time left (rounded up), the server adds it to its own clock.
        EXPECT_LE(*c.deadline, std::chrono::system_clock::now() + deadline + 200ms);
        // Worked through for a probe with its 300 ms deadline: the recorded deadline must lie
        // between before + 100 ms and now + 500 ms. The 200 ms on either side absorbs rounding and
        // transport time.
        EXPECT_GE(*c.deadline, before + deadline - 200ms);
    }

    // The heartbeat's probe: "hb_1.0" with the probe's client name, one per interval.
    ASSERT_TRUE(robot.Motion().WaitForCalls("ShakeHands", 4));
    const auto probes = Handshakes("hb_1.0");
    // One of the four handshakes awaited above belongs to the check, which leaves up to three
    // probes. Two are enough to show that the probe repeats.
    ASSERT_GE(probes.size(), 2u);
    EXPECT_EQ(probes[0].client_name(), GrpcEngine::LIVENESS_CLIENT_NAME);
    EXPECT_EQ(listener->Disconnected(), 0);
    EXPECT_EQ(listener->Failed(), 0);
}

// The fixture's robot keeps running on its own port; only the targeted port is dead. All attempts
// therefore fail by refusal of that target, and the error must name it.
TEST_F(EngineTest, RobotOffFailsAfterTheLastAttempt) {
    const std::string port = std::to_string(FreePort(Host()));
    auto listener = std::make_shared<RecordingListener>();
    auto connect = engine.ConnectAsync(Host(), port, listener);
    // Longer than the 10 s used elsewhere, because ten failing attempts and the delays between
    // them have to fit in.
    ASSERT_TRUE(connect.WaitFor(30s));
    const auto& outcome = connect.Wait();
    ASSERT_FALSE(outcome.Ok());
    const std::string expected = "Failed to connect to " + Host() + ":" + port + " after 10 attempts";
    EXPECT_EQ(outcome.Err().message, expected);
    EXPECT_EQ(outcome.Err().kind, Core::ErrorKind::NotConnected);
    // The text after the number keeps the counts apart: "(attempt 1/10)" does not match the entry
    // "(attempt 10/10)", and "attempt 1 failed" does not match "attempt 10 failed". Each attempt
    // must log one start and one failure.
    for (int attempt = 1; attempt <= 10; ++attempt) {
        EXPECT_EQ(CountEntries(console, "(attempt " + std::to_string(attempt) + "/10)"), 1);
        EXPECT_EQ(CountEntries(console, "Connection attempt " + std::to_string(attempt) + " failed: "), 1);
    }
    EXPECT_EQ(CountEntries(console, expected), 1);
    // A connect that gives up leaves no half-built state behind, and it reports through the task
    // alone: the listener hears nothing because no supervision was started.
    EXPECT_EQ(engine.Channel(), nullptr);
    EXPECT_EQ(engine.Client(), nullptr);
    EXPECT_FALSE(engine.MonitorStarted());
    EXPECT_EQ(listener->Calls(), 0);
}

TEST_F(EngineTest, RobotThatComesUpDuringTheAttemptsIsConnected) {
    // The port is remembered before the stop, since the robot has to come back on exactly the port
    // that the attempts are aimed at.
    const int port = robot.Motion().Port();
    robot.Stop();
    auto listener = std::make_shared<RecordingListener>();
    auto connect = engine.ConnectAsync(Host(), std::to_string(port), listener);
    // Seeing the third attempt start proves that two attempts have already failed with the robot
    // down, so the success below really comes from a retry.
    ASSERT_TRUE(console.WaitFor("(attempt 3/10)"));
    robot.Motion().Start(Host(), port);
    ASSERT_TRUE(connect.WaitFor(10s));
    EXPECT_TRUE(connect.Wait().Ok());
    EXPECT_TRUE(listener->WaitConnected());
    EXPECT_EQ(CountEntries(console, "Failed to connect to"), 0);
}

TEST_F(EngineTest, DetectedHostAndGivenPortBecomeTheFallbacks) {
    // The device is 127.0.0.47 on wlan0: the motion host is 127.0.0.103.
    SimRobot detected({.motionHost = "127.0.0.103", .motionPort = 0});
    // This is a second robot beside the fixture's, so it needs its own handshake reply, set before
    // it starts taking calls.
    detected.Motion().On("ShakeHands").Reply(ServerInfo("2.0"));
    detected.Start();
    // Port 0 was requested, so the real number is known only after Start.
    const std::string port = std::to_string(detected.Motion().Port());
    {
        Platform::ScopedInterfaceProvider wlan({{"rmnet_data0", {"10.1.2.3"}}, {"wlan0", {"fe80::1", "127.0.0.47"}}});
        auto listener = std::make_shared<RecordingListener>();
        // An empty host asks for detection, while the port is still the caller's. Both values are
        // what the second connect falls back on.
        ASSERT_TRUE(engine.ConnectAsync("", port, listener).WaitFor(10s));
        EXPECT_TRUE(listener->WaitConnected());
        EXPECT_TRUE(console.Contains("Auto-detecting robot IP..."));
        EXPECT_TRUE(console.Contains("Auto-detected IP: 127.0.0.103"));
        EXPECT_TRUE(console.Contains("Connecting to 127.0.0.103:" + port + " (attempt 1/10)"));
        engine.Disconnect();
    }
    // Later, with no interface to detect from and no port given: the last host and port found.
    Platform::ScopedInterfaceProvider none(std::vector<Platform::NetworkInterface>{});
    // The second connect logs the same "Connecting to" line as the first, so the old entries must
    // go or the check below would match them.
    console.Clear();
    auto listener = std::make_shared<RecordingListener>();
    ASSERT_TRUE(engine.ConnectAsync(listener).WaitFor(10s));
    EXPECT_TRUE(listener->WaitConnected());
    EXPECT_TRUE(console.Contains("Using default IP: 127.0.0.103"));
    EXPECT_TRUE(console.Contains("Connecting to 127.0.0.103:" + port + " (attempt 1/10)"));
    // Done here and not left to TearDown, which runs only after the local robot has been
    // destroyed.
    engine.Disconnect();
}

TEST_F(EngineTest, InterfaceListFailureReachesTheConnectsCaller) {
    // The provider reports an error, which is different from an empty interface list: an empty
    // list falls back to the last host, as in the test above, while an error ends the connect.
    Platform::ScopedInterfaceProvider broken([] {
        Platform::InterfaceListResult r;
        r.error = "getifaddrs: Permission denied";
        return r;
    });
    auto connect = engine.ConnectAsync(std::make_shared<RecordingListener>());
    ASSERT_TRUE(connect.WaitFor(10s));
    ASSERT_FALSE(connect.Wait().Ok());
    EXPECT_EQ(connect.Wait().Err().kind, Core::ErrorKind::Io);
    EXPECT_NE(connect.Wait().Err().message.find("Permission denied"), std::string::npos);
    // Target resolution comes before the retry loop, so its failure is passed on at once and no
    // attempt is made.
    EXPECT_EQ(CountEntries(console, "Connecting to "), 0);
}

TEST_F(EngineTest, SecondConnectSupervisesTheNewChannelForTheNewListener) {
    auto first = std::make_shared<RecordingListener>();
    ConnectAndConfirm(first);
    // Holding on to the first channel lets the test inspect it after the engine has replaced it
    // with another.
    auto firstChannel = engine.Channel();
    auto second = std::make_shared<RecordingListener>();
    ConnectAndConfirm(second);
    EXPECT_TRUE(firstChannel->IsShutdown());
    EXPECT_NE(engine.Channel(), firstChannel);
    EXPECT_EQ(CountEntries(console, "Connection monitor started"), 2);
    // The count is taken after the switch, and the robot is stopped only then. Waiting for the
    // second listener's loss report first gives a leftover supervision of the first connect the
    // same event to react to.
    const int firstCalls = first->Calls();

    robot.Stop();
    EXPECT_TRUE(second->WaitDisconnected());
    EXPECT_EQ(first->Calls(), firstCalls);
}

TEST_F(EngineTest, NoListenerCallAndNoHandshakeAfterDisconnect) {
    auto listener = std::make_shared<RecordingListener>();
    ConnectAndConfirm(listener);
    // Makes sure the heartbeat is already probing, so that there is something for Disconnect to
    // end.
    ASSERT_TRUE(robot.Motion().WaitForCalls("ShakeHands", 3));
    engine.Disconnect();
    // Read after Disconnect has returned: calls made up to that point are allowed, later ones are
    // not.
    const int calls = listener->Calls();
    const auto handshakes = robot.Motion().Calls("ShakeHands").size();
    EXPECT_TRUE(console.Contains("Disconnect: Starting synchronous GRPC disconnection..."));
    EXPECT_TRUE(console.Contains("Disconnect: Clearing channel reference, current state: Ready"));
    EXPECT_TRUE(console.Contains("Disconnect: Synchronous GRPC disconnection completed"));
    EXPECT_EQ(engine.Channel(), nullptr);
    EXPECT_EQ(engine.Client(), nullptr);
    EXPECT_FALSE(engine.MonitorStarted());

    robot.Restart();  // a robot that would be found again by a supervision still running
    EXPECT_FALSE(listener->CallsBeyond(calls, 1s));
    // One handshake may have been on its way when Disconnect began; none was sent after it.
    EXPECT_FALSE(robot.Motion().WaitForCalls("ShakeHands", handshakes + 2, 500ms));

    // A later connect supervises again, with its own listener.
    auto next = std::make_shared<RecordingListener>();
    ConnectAndConfirm(next);
    // The old listener must stay silent even though the same engine is supervising again.
    EXPECT_EQ(listener->Calls(), calls);
}

// The middle line about the channel reference is logged only when there is a channel to clear, and
// its absence shows that this step was skipped.
TEST_F(EngineTest, DisconnectWithoutChannelOnlyLogsItsFirstAndLastLines) {
    engine.Disconnect();
    EXPECT_TRUE(console.Contains("Disconnect: Starting synchronous GRPC disconnection..."));
    EXPECT_FALSE(console.Contains("Disconnect: Clearing channel reference"));
    EXPECT_TRUE(console.Contains("Disconnect: Synchronous GRPC disconnection completed"));
    EXPECT_FALSE(engine.MonitorStarted());
}

// Selects the callback from which Disconnect is called. PrintTo makes a failing case show its name
// instead of its raw bytes.
struct InsideCase {
    const char* name;
    bool onConnected;  // else onDisConnect (after the robot stops)
    friend void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }
};

class DisconnectInsideListener : public EngineTest, public ::testing::WithParamInterface<InsideCase> {};

// Disconnect is called here from within the supervision's own callback. If it waited for the
// supervision to finish, it would be waiting for the callback it is running in, and neither would
// ever end.
TEST_P(DisconnectInsideListener, ReturnsWithoutDeadlockAndEndsTheSupervision) {
    auto listener = std::make_shared<RecordingListener>();
    Core::ManualResetEvent returned;
    // The event is set only once Disconnect has come back, so waiting for it below is the actual
    // deadlock check.
    auto hook = [&] {
        engine.Disconnect();
        returned.Set();
    };
    (GetParam().onConnected ? listener->onConnectedHook : listener->onDisConnectHook) = hook;
    // The hook is in place before the connect, because onConnected may fire as soon as the
    // supervision starts.
    ASSERT_TRUE(Connect(listener).WaitFor(10s));
    // A loss can be reported only after a connection was, so this case first waits for onConnected
    // and then takes the robot away.
    if (!GetParam().onConnected) {
        ASSERT_TRUE(listener->WaitConnected());
        robot.Stop();
    }
    ASSERT_TRUE(returned.WaitFor(10s));
    // These are waits and not plain lookups, since the monitor tasks can finish only after the
    // callback that called Disconnect has returned.
    EXPECT_TRUE(console.WaitFor("[Heartbeat] Heartbeat monitor stopped"));
    EXPECT_TRUE(console.WaitFor("========== Monitor Task Stopped"));
    const int calls = listener->Calls();
    // Brings the robot back on its old port, so that a supervision still running would have a
    // connection to report. In the onConnected case the robot never went away.
    if (!GetParam().onConnected) robot.Motion().Start(Host(), robot.Motion().Port());
    EXPECT_FALSE(listener->CallsBeyond(calls, 500ms));
    EXPECT_EQ(engine.Channel(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, DisconnectInsideListener,
                         ::testing::Values(InsideCase{"onConnected", true}, InsideCase{"onDisConnect", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, DisconnectAsyncShutsTheChannelDownOnce) {
    auto listener = std::make_shared<RecordingListener>();
    ConnectAndConfirm(listener);
    ASSERT_TRUE(engine.DisconnectAsync().WaitFor(10s));
    EXPECT_TRUE(console.Contains("DisconnectAsync: Starting GRPC disconnection..."));
    EXPECT_TRUE(console.Contains("DisconnectAsync: Shutting down channel, current state: Ready"));
    EXPECT_TRUE(console.Contains("DisconnectAsync: Channel shutdown completed, final state: Shutdown"));
    EXPECT_EQ(CountEntries(console, "DisconnectAsync: GRPC disconnection completed successfully"), 1);
    ASSERT_NE(engine.Channel(), nullptr);  // it goes on referring to the shut-down channel
    EXPECT_TRUE(engine.Channel()->IsShutdown());
    EXPECT_EQ(engine.Client(), nullptr);
    EXPECT_FALSE(engine.MonitorStarted());

    // The probe on the shut-down channel answers false without a call.
    const auto handshakes = robot.Motion().Calls("ShakeHands").size();
    // The engine has no client any more although it still holds the channel, and the probe has to
    // cope with that. The handshake count taken just before is compared at the end of the test.
    EXPECT_FALSE(engine.HeartbeatLivenessAsync({}).Get());
    EXPECT_TRUE(console.Contains("[Liveness] Client or channel not ready"));

    // The channel reference survived the first call, so this one tries to shut down a channel that
    // is already shut down. That error is logged and swallowed, and the success line stays at one
    // entry because the second run takes the error path.
    ASSERT_TRUE(engine.DisconnectAsync().WaitFor(10s));
    EXPECT_TRUE(console.Contains("DisconnectAsync: Error during GRPC disconnection: "));
    EXPECT_TRUE(console.Contains("DisconnectAsync: Continuing with cleanup despite error"));
    EXPECT_EQ(CountEntries(console, "DisconnectAsync: GRPC disconnection completed successfully"), 1);
    EXPECT_EQ(robot.Motion().Calls("ShakeHands").size(), handshakes);
}

TEST_F(EngineTest, DisconnectAsyncGivesUpWaitingButLeavesRunningCallsAlone) {
    // A call that is never answered keeps the channel busy, so its shutdown cannot complete and
    // the wait has to run out.
    robot.Motion().On("SubscribeDualBatteryStatus").Hang();
    auto listener = std::make_shared<RecordingListener>();
    ConnectAndConfirm(listener);
    // Opened before the disconnect, because the engine drops its client there. The stream object
    // is what the test uses afterwards to watch the call.
    auto stream = engine.Client()->SubscribeDualBatteryStatus(mw::rps::DualBatterySubscribeRequest());
    ASSERT_TRUE(robot.Motion().WaitForCalls("SubscribeDualBatteryStatus", 1));

    ASSERT_TRUE(engine.DisconnectAsync().WaitFor(10s));
    EXPECT_TRUE(console.Contains("DisconnectAsync: Channel shutdown timed out after 0.3 seconds, forcing disconnect"));
    EXPECT_TRUE(console.Contains("DisconnectAsync: GRPC disconnection completed successfully"));
    EXPECT_EQ(engine.Client(), nullptr);
    // The stream still runs on its channel: the robot ends it, and the call sees the robot's status.
    robot.Stop();
    auto end = stream.Next();
    ASSERT_FALSE(end.Ok());
    // The detail text comes from the robot. Had the disconnect cancelled the call, the stream
    // would have ended earlier with a different status.
    EXPECT_EQ(end.Err().rpcDetail, "The simulated robot stopped");
}

// One way for the robot to answer ShakeHands, together with the log lines expected from the check
// and from the probe. The script applies to both, as they call the same method.
struct HandshakeCase {
    const char* name;
    std::function<void(SimMotionServer&)> script;
    const char* verification;  // the check's log line
    const char* verdict;       // what the post-connect check concludes
    const char* probe;         // the probe's log line (the supervision then reports a loss)
    friend void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }
};

class PostConnectHandshake : public EngineTest, public ::testing::WithParamInterface<HandshakeCase> {};

TEST_P(PostConnectHandshake, OnlyLogsAndLeavesTheVerdictToTheSupervision) {
    // Installed before the connect, so that even the first handshake gets the scripted answer.
    GetParam().script(robot.Motion());
    auto listener = std::make_shared<RecordingListener>();
    ASSERT_TRUE(Connect(listener).WaitFor(10s));
    ASSERT_TRUE(console.WaitFor(GetParam().verdict));
    EXPECT_TRUE(console.Contains(GetParam().verification));
    EXPECT_TRUE(console.WaitFor(GetParam().probe));
    EXPECT_TRUE(listener->WaitDisconnected());
    // The connect task completes although no usable handshake ever took place, but the listener is
    // never told of a connection: onConnected depends on the probe, not on the channel being
    // ready.
    EXPECT_EQ(listener->Connected(), 0);
    EXPECT_TRUE(console.WaitFor("[Monitor] Initial state is Ready but liveness check failed."));
}

// EmptyServerVersion is the case where the two judges differ: the check accepts any reply, even
// with an empty version, while the probe rejects it. With NoAnswer each side runs into its own
// deadline, 2000 ms for the check and 300 ms for the probe.
INSTANTIATE_TEST_SUITE_P(
    Replies, PostConnectHandshake,
    ::testing::Values(
        HandshakeCase{"EmptyServerVersion", [](SimMotionServer& s) { s.On("ShakeHands").Reply(ServerInfo("")); },
                      "Shake hands OK, server version: ", "Initial handshake verification succeeded",
                      "[Liveness] Handshake response invalid"},
        HandshakeCase{"Unavailable", [](SimMotionServer& s) { s.On("ShakeHands").Fail(grpc::StatusCode::UNAVAILABLE, "busy"); },
                      "Verification failed - RPC error: Unavailable",
                      "Initial handshake verification failed; monitor will handle reconnect if needed",
                      "[Liveness] RPC exception: Unavailable"},
        HandshakeCase{"NoAnswer", [](SimMotionServer& s) { s.On("ShakeHands").Hang(); },
                      "Verification failed - RPC error: DeadlineExceeded",
                      "Initial handshake verification failed; monitor will handle reconnect if needed",
                      "[Liveness] RPC exception: DeadlineExceeded"}),
    [](const auto& info) { return std::string(info.param.name); });

// Refreshing needs an existing channel to build on; without one it answers false and does not
// raise or start a connect.
TEST_F(EngineTest, RefreshWithoutChannelIsFalse) {
    EXPECT_FALSE(engine.RefreshClientAsync().Get());
    EXPECT_TRUE(console.Contains("Refreshing client connection..."));
    EXPECT_TRUE(console.Contains("Cannot refresh - channel is null"));
}

TEST_F(EngineTest, DisconnectCancelsAConnectInProgress) {
    // A longer pause between attempts gives Disconnect time to arrive while the connect is still
    // retrying and far from its last attempt.
    Core::ScopedSettings slow([](Core::Settings& s) { s.motion.connectRetryDelay = 200ms; });
    const std::string port = std::to_string(FreePort(Host()));
    auto listener = std::make_shared<RecordingListener>();
    auto connect = engine.ConnectAsync(Host(), port, listener);
    ASSERT_TRUE(console.WaitFor("(attempt 2/10)"));
    engine.Disconnect();
    ASSERT_TRUE(connect.WaitFor(10s));
    ASSERT_FALSE(connect.Wait().Ok());
    EXPECT_EQ(connect.Wait().Err().kind, Core::ErrorKind::Cancelled);
    // The number of attempts started is read from the log and not assumed. With two logged, the
    // next line looks for "(attempt 3/10)" and expects it not to appear.
    const int attempts = CountEntries(console, "Connecting to ");
    EXPECT_FALSE(console.WaitFor("(attempt " + std::to_string(attempts + 1) + "/10)", 500));
    // Being cancelled and running out of attempts are separate outcomes, so the final failure line
    // must be absent.
    EXPECT_EQ(CountEntries(console, "Failed to connect to"), 0);
    EXPECT_EQ(engine.Channel(), nullptr);
}

TEST_F(EngineTest, ConnectTaskCanBeCancelled) {
    const std::string port = std::to_string(FreePort(Host()));
    auto connect = engine.ConnectAsync(Host(), port, std::make_shared<RecordingListener>());
    ASSERT_TRUE(console.WaitFor("(attempt 2/10)"));
    // The same outcome as with Disconnect, but requested through the task itself, so the retry
    // loop has to observe its own task's cancellation too.
    connect.RequestCancel();
    ASSERT_TRUE(connect.WaitFor(10s));
    EXPECT_EQ(connect.Wait().Err().kind, Core::ErrorKind::Cancelled);
    EXPECT_EQ(CountEntries(console, "Failed to connect to"), 0);
}

TEST_F(EngineTest, NewConnectSupersedesOneInProgress) {
    // The first connect is aimed at a dead port to keep it retrying until the second one, aimed at
    // the live robot, takes over.
    const std::string deadPort = std::to_string(FreePort(Host()));
    auto stale = std::make_shared<RecordingListener>();
    auto first = engine.ConnectAsync(Host(), deadPort, stale);
    ASSERT_TRUE(console.WaitFor("(attempt 2/10)"));
    auto listener = std::make_shared<RecordingListener>();
    auto second = Connect(listener);
    // The superseded connect must still complete, with Cancelled, so that a caller waiting on it
    // is not left hanging.
    ASSERT_TRUE(first.WaitFor(10s));
    EXPECT_EQ(first.Wait().Err().kind, Core::ErrorKind::Cancelled);
    ASSERT_TRUE(second.WaitFor(10s));
    EXPECT_TRUE(second.Wait().Ok());
    EXPECT_TRUE(listener->WaitConnected());
    // The engine must end up with the second connect's channel. The stale listener gets no call at
    // all, since its connect never reached supervision.
    EXPECT_EQ(engine.Channel()->Target(), Host() + ":" + Port());
    EXPECT_EQ(stale->Calls(), 0);
}

}  // namespace
