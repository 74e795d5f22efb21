// The alternative channel manager against the simulated robot: the backoff sequence, the state
// event, the health check and its client refresh, the reconnect, and a prompt stop.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "motion_test_support.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/motion_link/sdk_protocol_manager.h"

namespace {

using namespace orvanta_motion_test;
using Quorvel::OrvantaBot::SDK::Protocal::SDKProtocolManager;
namespace Utilities = Quorvel::OrvantaBot::SDK::Utilities;

// The wait is 2^n seconds with a ceiling: n = 5 gives 32, n = 6 would give 64 and is cut to 60.
// The repeated 60s at the end check that the value stays at the ceiling.
TEST(AltBackoff, DoublesFromOneSecondUpToSixty) {
    const std::vector<long> seconds = {1, 2, 4, 8, 16, 32, 60, 60, 60};
    for (std::size_t n = 0; n < seconds.size(); ++n)
        EXPECT_EQ(SDKProtocolManager::ExponentialBackoff(static_cast<int>(n)), std::chrono::seconds(seconds[n])) << n;
}

// A manager of the test's own, whose engine refresh is only counted.
class TestManager : public SDKProtocolManager {
public:
    // Atomic because the health check raises it while the test reads it.
    std::atomic<int> refreshes{0};

protected:
    // Does not call the base class, so no real engine client is touched. The answer false sends
    // the health check down its "refresh failed, will retry" path.
    Core::Task<bool> RefreshEngineClient() override {
        ++refreshes;
        return Core::Task<bool>::FromValue(false);
    }
};

class AltManagerTest : public RobotFixture {
protected:
    AltManagerTest() : RobotFixture("127.0.0.66") {}
    void SetUp() override {
        RobotFixture::SetUp();
        Utilities::SDKLogger::debug_log_enable = true;
        // Has to follow RobotFixture::SetUp: the robot is configured with port 0, and the port it
        // really listens on is known only once it has started.
        manager.InitializeSYSAProtocal(robot.Motion().Host(), std::to_string(robot.Motion().Port()));
        manager.OnSystemAConnectStateChanged = [this](grpc_connectivity_state s) {
            std::lock_guard lock(mutex);
            states.push_back(s);
        };
    }
    void TearDown() override {
        manager.OnSystemAConnectStateChanged = nullptr;
        Utilities::SDKLogger::debug_log_enable = false;
    }
    // Being a member declared before the manager, this is in force when the manager is
    // constructed. With doubling, the reconnect waits run 10, 20, 40 and then stay at 40 ms.
    Core::ScopedSettings alt{[](Core::Settings& s) {
        s.motion.altHealthCheckInterval = 50ms;
        s.motion.altHandshakeDeadline = 300ms;
        s.motion.altBackoffInitial = 10ms;
        s.motion.altBackoffMax = 40ms;
    }};
    // Guards states, which the manager's callback fills while the test reads it. Both are declared
    // before the manager and so are destroyed after it.
    std::mutex mutex;
    std::vector<grpc_connectivity_state> states;
    TestManager manager;
};

TEST_F(AltManagerTest, HealthCheckPassesAndRefreshesTheEngineOnlyForLinkErrors) {
    manager.startMonitor(manager.Channel());
    ASSERT_TRUE(console.WaitFor("(not Ready), skipping RPC test"));  // nothing has connected the channel yet
    EXPECT_EQ(robot.Motion().Calls("ShakeHands").size(), 0u);
    // This wait makes the channel connect. Until then the health check skipped its call, which is
    // why the robot had seen no handshake.
    ASSERT_TRUE(manager.Channel()->WaitForReady({}, 10s));
    ASSERT_TRUE(console.WaitFor("[HealthCheck] ✅ Health check passed - Server version: 1.0"));
    // No handshake had arrived before the channel was ready, so the first recorded one is the
    // health check's own. It names itself "periodic_check" and carries a deadline, so a silent
    // robot cannot hold it up forever.
    const auto probe = robot.Motion().Calls("ShakeHands").at(0);
    EXPECT_EQ(probe.RequestAs<robot::middleware::ClientInfoRequest>().client_version(), "periodic_check");
    EXPECT_TRUE(probe.deadline.has_value());
    // INTERNAL comes from a robot that did answer, so a new client would not help and the refresh
    // count stays 0. UNAVAILABLE, set further down, counts as a link error and does trigger the
    // refresh.
    robot.Motion().On("ShakeHands").Fail(grpc::StatusCode::INTERNAL, "odd");
    ASSERT_TRUE(console.WaitFor("does not require client refresh"));
    EXPECT_EQ(manager.refreshes.load(), 0);
    robot.Motion().On("ShakeHands").Fail(grpc::StatusCode::UNAVAILABLE, "busy");
    ASSERT_TRUE(console.WaitFor("[HealthCheck] ⚠️ Client refresh failed, will retry on next check"));
    // At least 1 rather than exactly 1, since the check repeats every 50 ms and may have tried
    // again already.
    EXPECT_GE(manager.refreshes.load(), 1);
    EXPECT_TRUE(console.Contains("[HealthCheck] ❌ RPC failed - Status: Unavailable, Message: busy"));
    EXPECT_TRUE(console.Contains("[HealthCheck] 🔧 Attempting to refresh GrpcEngine client..."));
    ASSERT_TRUE(manager.StopAsync().WaitFor(10s));
    EXPECT_TRUE(console.Contains("[HealthCheck] ========== Health Check Stopped =========="));
    EXPECT_TRUE(console.Contains("[Protocol Monitor] ========== Protocol Monitor Task Stopped"));
    manager.Dispose();
    EXPECT_EQ(CountEntries(console, "SDK Protocal Dispose!"), 1);
}

TEST_F(AltManagerTest, ReconnectsWithBackoffAfterTheRobotReturns) {
    auto channel = manager.Channel();
    ASSERT_TRUE(channel->WaitForReady({}, 10s));
    manager.startMonitor(channel);
    // The robot may go only after the monitor is waiting on Ready. Otherwise the loss could be
    // taken for the initial state instead of a change.
    ASSERT_TRUE(console.WaitFor("[Protocol Monitor] Waiting for state change from: Ready"));
    robot.Stop();
    ASSERT_TRUE(console.WaitFor("Starting Reconnection"));
    // The first wait is 10 ms, which prints as 0.0s with one decimal.
    ASSERT_TRUE(console.WaitFor("[Protocol Reconnect] ⏳ Attempt #1 - Waiting 0.0s..."));
    // Same host and port as before, because the channel keeps the target it was created with.
    robot.Motion().Start(robot.Motion().Host(), robot.Motion().Port());
    ASSERT_TRUE(console.WaitFor("[Protocol Reconnect] ========== Reconnection Completed =========="));
    EXPECT_TRUE(console.Contains("[Protocol Reconnect] ✅ Reconnection successful on attempt #"));
    {
        // The monitor is still running and may add a state at any moment.
        std::lock_guard lock(mutex);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), GRPC_CHANNEL_READY);
        const auto lost = [&](grpc_connectivity_state s) { return std::find(states.begin(), states.end(), s) != states.end(); };
        // A gRPC channel that loses its connection may go to Idle or to TransientFailure, so
        // either one counts as the loss.
        EXPECT_TRUE(lost(GRPC_CHANNEL_IDLE) || lost(GRPC_CHANNEL_TRANSIENT_FAILURE));
    }
    ASSERT_TRUE(manager.StopAsync().WaitFor(10s));
    EXPECT_TRUE(console.Contains("[Protocol Monitor] Monitor task cancelled"));
}

TEST_F(AltManagerTest, ASecondStartReplacesTheRunningMonitor) {
    auto channel = manager.Channel();
    ASSERT_TRUE(channel->WaitForReady({}, 10s));
    manager.startMonitor(channel);
    ASSERT_TRUE(console.WaitFor("[HealthCheck] ✅ Health check passed - Server version: 1.0"));
    // Run on the pool so that a start that never returned would fail the bounded wait below
    // instead of hanging the test.
    auto second = Core::RunAsync(Core::BackgroundPool(), [&] { manager.startMonitor(channel); });
    ASSERT_TRUE(second.WaitFor(10s));  // the first monitor was ended and joined
    // The new monitor replaces the health check with its own, which passes again.
    const int passed = CountEntries(console, "[HealthCheck] ✅ Health check passed");
    // One health check ended, two started and a pass newer than the count above: together they
    // show that the second check took over and works.
    ASSERT_TRUE(Quorvel::OrvantaBot::Test::WaitUntil([&] {
        return CountEntries(console, "[HealthCheck] ========== Health Check Stopped ==========") == 1 &&
               CountEntries(console, "[HealthCheck] ========== Periodic Health Check Started ==========") == 2 &&
               CountEntries(console, "[HealthCheck] ✅ Health check passed") > passed;
    }));
    ASSERT_TRUE(manager.StopAsync().WaitFor(10s));
    EXPECT_TRUE(console.Contains("[Protocol Monitor] ========== Protocol Monitor Task Stopped"));
}

}  // namespace
