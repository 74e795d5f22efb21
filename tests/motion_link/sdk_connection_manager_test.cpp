// SDKConnectionManager: host detection and segments, and the supervision of a channel to the
// simulated robot (monitor, heartbeat, single-flight reconnect that never gives up) with a probe
// the tests control; stops from outside and from inside a listener.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/motion_link/motion_channel.h"
#include "orvanta/motion_link/sdk_connection_manager.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"
#include "orvanta/testing/sim_robot.h"
#include "orvanta/test/support.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::MotionChannel;
using Quorvel::OrvantaBot::SDK::Utilities::SDKConnectionManager;
using Quorvel::OrvantaBot::Testing::SimRobot;
namespace Utilities = Quorvel::OrvantaBot::SDK::Utilities;

// --- Host detection and segments ---------------------------------------------------------------

TEST(HostDetection, DerivesBothHostsAndLetsTheListFailureThrough) {
    // Instance() hands out one manager that the supervision tests below use as well, so whatever a
    // test leaves running there is still present for the next one.
    auto& manager = SDKConnectionManager::Instance();
    {
        Platform::ScopedInterfaceProvider wlan(std::vector<Platform::NetworkInterface>{{"wlan0", {"192.168.7.47"}}});
        EXPECT_EQ(manager.getRobotHostIP(SDKConnectionManager::MOTION_HOST_TYPE).Value(), "192.168.7.103");
        EXPECT_EQ(manager.getRobotHostIP(SDKConnectionManager::PERCEPTION_HOST_TYPE).Value(), "192.168.7.105");
    }
    // The provider reports a failed listing through the error text of its result. The manager has
    // to pass that on as an Io error instead of answering with an address.
    Platform::ScopedInterfaceProvider broken([] {
        Platform::InterfaceListResult r;
        r.error = "no permission";
        return r;
    });
    const auto failed = manager.getRobotHostIP(SDKConnectionManager::MOTION_HOST_TYPE);
    ASSERT_FALSE(failed.Ok());
    EXPECT_EQ(failed.Err().kind, Core::ErrorKind::Io);
}

TEST(HostDetection, SegmentGivesBothHostsAndTheSpecialSegmentHostOne) {
    struct Case {
        std::string segment;
        std::string motion;
        std::string perception;
    };
    // Read from the settings rather than written out, so the table follows the configured value.
    // On this segment the motion host ends in .1 instead of .103, while the perception host keeps
    // .105.
    const std::string special = Core::GetSettings().motion.specialSegment;
    const Case cases[] = {{"10.20.30", "10.20.30.103", "10.20.30.105"}, {special, special + ".1", special + ".105"}};
    for (const auto& c : cases) {
        const auto hosts = SDKConnectionManager::HostsForSegment(c.segment);
        ASSERT_TRUE(hosts.Ok()) << c.segment;
        EXPECT_EQ(hosts.Value().motionHost, c.motion);
        EXPECT_EQ(hosts.Value().perceptionHost, c.perception);
    }
    Core::ScopedSettings other([](Core::Settings& s) { s.motion.specialSegment = "10.20.30"; });
    EXPECT_EQ(SDKConnectionManager::HostsForSegment("10.20.30").Value().motionHost, "10.20.30.1");
    EXPECT_EQ(SDKConnectionManager::HostsForSegment("").Err().kind, Core::ErrorKind::InvalidArgument);
}

// --- Supervision -------------------------------------------------------------------------------

// A probe the test steers: alive, not alive, or failing; counts its calls.
struct Probe {
    enum Answer { Alive, Dead, Fails };
    // Atomic because tests change the answer while a running supervision keeps calling the probe.
    // The enum is unscoped so that its values convert to this int without a cast.
    std::atomic<int> answer{Alive};
    std::atomic<int> calls{0};

    // The returned function captures this, so the Probe must outlive every supervision that was
    // given it. It ignores the stop token because the tasks it returns are already complete and
    // leave nothing to cancel.
    Utilities::LivenessProbe Function() {
        return [this](std::stop_token) {
            // Counted before the answer is chosen, so dead and failing probes count as calls too.
            ++calls;
            switch (answer.load()) {
                case Alive: return Core::Task<bool>::FromValue(true);
                case Dead: return Core::Task<bool>::FromValue(false);
                default: return Core::Task<bool>::FromError(Core::Error::Failed("probe broke"));
            }
        };
    }
};

class SupervisionTest : public RobotFixture {
protected:
    SupervisionTest() : RobotFixture("127.0.0.62") {}
    void SetUp() override {
        RobotFixture::SetUp();
        channel = MotionChannel::Create(robot.Motion().Address());
        // Each test starts its supervision on a channel that is already Ready. The entries about
        // the initial state depend on this, as does the tests' use of the probe alone to make a
        // link look dead.
        ASSERT_TRUE(channel->WaitForReady({}, 5s).Ok());
    }
    // The supervision must end before the fixture's members go, since it uses the probe through a
    // raw pointer. GoogleTest also runs TearDown after a failed ASSERT, so a test that returns
    // early is covered.
    void TearDown() override { manager.stopMonitor(); }

    void Start(std::shared_ptr<RecordingListener> l, bool withProbe = true) {
        if (withProbe) manager.startMonitor(channel, std::move(l), probe.Function());
        else manager.startMonitor(channel, std::move(l));
    }

    SDKConnectionManager& manager = SDKConnectionManager::Instance();
    std::shared_ptr<MotionChannel> channel;
    Probe probe;
};

TEST_F(SupervisionTest, HealthyLinkIsReportedOnceAndProbedEveryInterval) {
    auto listener = std::make_shared<RecordingListener>();
    Start(listener);
    ASSERT_TRUE(listener->WaitConnected());
    const std::string banner[] = {"========================================", "  Starting Connection Monitor",
                                  "========================================", "Channel Target: " + channel->Target(),
                                  "Channel State: Ready", "Listener: RecordingListener",
                                  "========================================"};
    // Each search begins one entry after the last hit, which checks the order of the banner and
    // makes the three identical ruler lines match three different entries. Starting from -1 makes
    // the first search begin at index 0.
    int at = -1;
    for (const auto& line : banner) {
        at = IndexOf(console, "[SDKConnectionManager: " + line + "]", at + 1);
        ASSERT_GE(at, 0) << line;
    }
    EXPECT_TRUE(console.Contains("[Monitor] Initial state is Ready, notifying onConnected"));
    EXPECT_TRUE(console.WaitFor("[Heartbeat] Heartbeat monitor started (interval=0.1s)"));
    // At the shortened heartbeat interval of 100 ms, five probes span several heartbeats. A link
    // found alive again and again must add no further onConnected, so the count below is still 1.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return probe.calls >= 5; }));
    EXPECT_EQ(listener->Connected(), 1);
    EXPECT_EQ(listener->Disconnected(), 0);
}

TEST_F(SupervisionTest, LostRobotIsReportedAndTheReconnectBringsItBack) {
    Utilities::SDKLogger::debug_log_enable = true;
    auto listener = std::make_shared<RecordingListener>();
    Start(listener, /*withProbe=*/false);
    ASSERT_TRUE(listener->WaitConnected());
    EXPECT_TRUE(console.WaitFor("[Monitor] Waiting for state change from: Ready"));

    robot.Stop();
    ASSERT_TRUE(listener->WaitDisconnected());
    ASSERT_TRUE(console.WaitFor("[Reconnect] ========== Starting Reconnection Process =========="));
    EXPECT_TRUE(console.WaitFor("[Reconnect] Target: " + channel->Target()));
    EXPECT_TRUE(console.WaitFor("[Monitor] ━━━━━ State Change #1 ━━━━━"));
    // The shortened delay is 50 ms, which the entry shows as 0.1s because it prints one decimal.
    EXPECT_TRUE(console.WaitFor("[Reconnect] ⏳ Attempt #1 - Waiting 0.1s before reconnecting..."));
    // While it is down, every heartbeat reports the loss again and is turned away by the reconnect.
    ASSERT_TRUE(listener->WaitDisconnected(4));
    EXPECT_TRUE(console.WaitFor("[Reconnect] Reconnection already in progress, skipping duplicate request"));
    EXPECT_TRUE(manager.ReconnectInProgress());

    // Taken while the robot is still down, so the onConnected awaited after the restart cannot be
    // one that was already counted.
    const int connected = listener->Connected();
    robot.Restart();
    ASSERT_TRUE(listener->WaitConnected(connected + 1));
    ASSERT_TRUE(console.WaitFor("[Reconnect] ========== Reconnection Process Completed =========="));
    EXPECT_TRUE(console.Contains("[Reconnect] ✅ Reconnection successful on attempt #"));
    // Polled rather than read once, because the flag need not be cleared yet at the moment the
    // completion entry appears.
    EXPECT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return !manager.ReconnectInProgress(); }));
    EXPECT_EQ(listener->Failed(), 0);

    // The file log has the twins of the entries, without the emoji.
    LoggerUtils::Flush();
    const std::string file = Quorvel::OrvantaBot::Test::ReadFile(LoggerUtils::LogFilePath());
    EXPECT_NE(file.find("[SDKConnectionManager] ========== Monitor Task Started =========="), std::string::npos);
    // In the file the heavy rulers become plain dashes, and in the next line the check mark is
    // gone together with the space after it. The two searches at the end make sure that neither
    // character is left anywhere in the file.
    EXPECT_NE(file.find("[SDKConnectionManager] [Monitor] --- State Change #1 ---"), std::string::npos);
    EXPECT_NE(file.find("[SDKConnectionManager] [Reconnect] Reconnection successful on attempt #"), std::string::npos);
    EXPECT_EQ(file.find("━"), std::string::npos);
    EXPECT_EQ(file.find("✅"), std::string::npos);
}

TEST_F(SupervisionTest, ReconnectNeverGivesUpWhileTheProbeFails) {
    // Set before the start so that the monitor's very first check already meets a dead probe. The
    // channel itself stays Ready, so only the probe holds back onConnected.
    probe.answer = Probe::Dead;
    auto listener = std::make_shared<RecordingListener>();
    Start(listener);
    ASSERT_TRUE(console.WaitFor("[Monitor] Initial state is Ready but liveness check failed."));
    // The fifth attempt stands in for "never gives up". With a wait of 50 ms before each attempt,
    // getting here takes at least 250 ms, enough for repeated loss reports.
    ASSERT_TRUE(console.WaitFor("[Reconnect] ⚠️ Attempt #5 - State is Ready but liveness failed"));
    EXPECT_EQ(listener->Connected(), 0);
    EXPECT_GE(listener->Disconnected(), 3);
    probe.answer = Probe::Alive;
    EXPECT_TRUE(listener->WaitConnected());
    EXPECT_TRUE(console.WaitFor("[Reconnect] Notifying onConnected"));
}

TEST_F(SupervisionTest, FailingProbeCountsAsNotAlive) {
    probe.answer = Probe::Fails;
    auto listener = std::make_shared<RecordingListener>();
    Start(listener);
    ASSERT_TRUE(listener->WaitDisconnected(2));
    // A probe that ends in an error is logged with the error's text and then handled like the
    // answer false: the listener is told of the loss and a reconnect is requested.
    EXPECT_TRUE(console.Contains("[Heartbeat] Liveness probe threw exception: probe broke"));
    EXPECT_TRUE(console.Contains("[Heartbeat] Liveness failed, notifying disconnect and reconnecting..."));
    EXPECT_EQ(listener->Connected(), 0);
}

TEST_F(SupervisionTest, StopEndsEveryTaskAndAllowsANewReconnect) {
    probe.answer = Probe::Dead;
    auto listener = std::make_shared<RecordingListener>();
    Start(listener);
    ASSERT_TRUE(console.WaitFor("[Reconnect] ========== Starting Reconnection Process =========="));
    // Called from outside the supervision, stopMonitor returns only when the tasks have ended.
    // That is why the checks below look at the console once, without waiting. The monitor's total
    // is 0 because the channel never left Ready; only the probe was dead.
    manager.stopMonitor();
    EXPECT_FALSE(manager.ReconnectInProgress());
    EXPECT_TRUE(console.Contains("[Heartbeat] Heartbeat monitor stopped"));
    EXPECT_TRUE(console.Contains("[Reconnect] Reconnection cancelled by cancellation token"));
    EXPECT_TRUE(console.Contains("========== Monitor Task Stopped (Total state changes: 0) =========="));
    // Both counts are taken after the stop and must stand still for 500 ms, which is five
    // heartbeat intervals or ten reconnect delays.
    const int calls = listener->Calls();
    const int probes = probe.calls;
    EXPECT_FALSE(listener->CallsBeyond(calls, 500ms));
    EXPECT_EQ(probe.calls, probes);

    // The probe is still dead, so this supervision needs a reconnect of its own. The console was
    // not cleared: the first start entry is from before the stop, and the second appears only if
    // the stop released the single reconnect slot.
    Start(std::make_shared<RecordingListener>());
    EXPECT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil(
        [&] { return CountEntries(console, "[Reconnect] ========== Starting Reconnection Process") == 2; }));
}

TEST_F(SupervisionTest, SecondStartLeavesOnlyTheSecondSupervision) {
    auto first = std::make_shared<RecordingListener>();
    auto second = std::make_shared<RecordingListener>();
    Start(first);
    // There is no stop in between: the second start itself has to end the first supervision, hence
    // two started monitors but only one stopped monitor and one stopped heartbeat.
    Start(second);
    ASSERT_TRUE(second->WaitConnected());
    EXPECT_EQ(CountEntries(console, "========== Monitor Task Started"), 2);
    EXPECT_EQ(CountEntries(console, "========== Monitor Task Stopped"), 1);
    EXPECT_EQ(CountEntries(console, "[Heartbeat] Heartbeat monitor stopped"), 1);
    // May be 0 or 1, depending on whether the first supervision reported the Ready channel before
    // it was replaced. What matters is that the count no longer moves once the second listener is
    // told of a loss.
    const int firstCalls = first->Calls();
    EXPECT_LE(firstCalls, 1);
    probe.answer = Probe::Dead;
    ASSERT_TRUE(second->WaitDisconnected());
    EXPECT_EQ(first->Calls(), firstCalls);
}

TEST_F(SupervisionTest, StopFromInsideTheListenerReturnsAndEndsTheSupervision) {
    probe.answer = Probe::Dead;
    auto listener = std::make_shared<RecordingListener>();
    Core::ManualResetEvent returned;
    // The hook runs on one of the supervision's own tasks, so stopMonitor must not wait here for
    // that task to end: it would wait for itself. The event is set only if the call comes back.
    listener->onDisConnectHook = [&] {
        manager.stopMonitor();
        returned.Set();
    };
    Start(listener);
    ASSERT_TRUE(returned.WaitFor(10s));
    // Unlike a stop from outside, this one returns while the calling task is still running, so the
    // end of the tasks has to be waited for.
    ASSERT_TRUE(console.WaitFor("[Heartbeat] Heartbeat monitor stopped"));
    ASSERT_TRUE(console.WaitFor("========== Monitor Task Stopped"));
    EXPECT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] { return !manager.ReconnectInProgress(); }));
    const int calls = listener->Calls();
    EXPECT_FALSE(listener->CallsBeyond(calls, 500ms));
}

// What a listener may throw: a std::exception or anything else.
struct NotAnException {};
struct Thrower {
    const char* name;
    std::function<void()> raise;
    const char* text;  // as the log writes it
};
const Thrower kThrowers[] = {
    {"std::exception", [] { throw std::runtime_error("listener broke"); }, "listener broke"},
    {"other object", [] { throw NotAnException{}; }, "unknown exception"},
};

// RecordingListener counts a call and wakes its waiters before it runs the hook, so the waits here
// see every report even though each one throws.
TEST_F(SupervisionTest, AListenerThatThrowsFromEveryReportIsStillToldOfTheLossAndTheReturn) {
    for (const auto& t : kThrowers) {
        SCOPED_TRACE(t.name);
        // Without this, entries from the previous kind of exception could satisfy the checks for
        // the next one.
        console.Clear();
        auto listener = std::make_shared<RecordingListener>();
        listener->onConnectedHook = t.raise;
        listener->onDisConnectHook = t.raise;
        Start(listener, /*withProbe=*/false);
        ASSERT_TRUE(listener->WaitConnected());
        EXPECT_TRUE(console.WaitFor(std::string("[Monitor] Listener failed: ") + t.text));

        // The robot goes away: the report throws, and the reconnect still starts and tells the
        // listener when the robot is back; the next loss and return are reported as well.
        for (int round = 1; round <= 2; ++round) {
            // Fresh counts in each round, because heartbeats can repeat the loss report while the
            // robot is down and the totals are not predictable.
            const int connected = listener->Connected();
            const int disconnected = listener->Disconnected();
            robot.Stop();
            ASSERT_TRUE(listener->WaitDisconnected(disconnected + 1)) << round;
            robot.Restart();  // on the same port
            ASSERT_TRUE(listener->WaitConnected(connected + 1)) << round;
        }
        EXPECT_TRUE(console.Contains("[Reconnect] ✅ Reconnection successful on attempt #"));
        manager.stopMonitor();
    }
}

TEST_F(SupervisionTest, ListenerThatThrowsIsLoggedAndTheHeartbeatGoesOn) {
    probe.answer = Probe::Dead;
    auto listener = std::make_shared<RecordingListener>();
    listener->onDisConnectHook = [] { throw std::runtime_error("listener broke"); };
    Start(listener);
    // A third report can come only if the supervision went on after the earlier ones threw.
    ASSERT_TRUE(listener->WaitDisconnected(3));
    EXPECT_TRUE(console.Contains("[Heartbeat] Exception in heartbeat loop: listener broke"));
}

}  // namespace
