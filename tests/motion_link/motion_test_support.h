#pragma once
// Shared pieces of the motion link tests: a recording connection listener, the shortened timings,
// and console helpers.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "orvanta/core/settings.h"
#include "orvanta/motion_link/motion_listeners.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/schema/messages.h"
#include "orvanta/test/support.h"
#include "orvanta/testing/sim_robot.h"

namespace orvanta_motion_test {

namespace Core = ::Quorvel::OrvantaBot::SDK::Core;
namespace Platform = ::Quorvel::OrvantaBot::Platform;
using namespace std::chrono_literals;

/// Counts the listener's calls; each call may run a hook (set before the listener is handed out).
class RecordingListener : public Core::Motion::IMotionConnectStateListener {
public:
    std::function<void()> onConnectedHook;
    std::function<void()> onDisConnectHook;

    void onConnected() override { Record(_connected, onConnectedHook); }
    void onFailed() override { Record(_failed, nullptr); }
    void onDisConnect() override { Record(_disconnected, onDisConnectHook); }

    int Connected() const { return Read(_connected); }
    int Disconnected() const { return Read(_disconnected); }
    int Failed() const { return Read(_failed); }
    int Calls() const { return Connected() + Disconnected() + Failed(); }

    /// Waits until onConnected (onDisConnect) has been called at least `n` times.
    bool WaitConnected(int n = 1, std::chrono::milliseconds timeout = 10s) const { return WaitFor(_connected, n, timeout); }
    bool WaitDisconnected(int n = 1, std::chrono::milliseconds timeout = 10s) const {
        return WaitFor(_disconnected, n, timeout);
    }
    /// Waits `timeout` for any further call beyond `calls`; true when one came (what a test expects
    /// not to happen after a stop).
    bool CallsBeyond(int calls, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _connected + _disconnected + _failed > calls; });
    }

private:
    void Record(int& counter, const std::function<void()>& hook) {
        {
            std::lock_guard lock(_mutex);
            ++counter;
        }
        _changed.notify_all();
        if (hook) hook();
    }
    int Read(const int& counter) const {
        std::lock_guard lock(_mutex);
        return counter;
    }
    bool WaitFor(const int& counter, int n, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return counter >= n; });
    }

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    int _connected = 0;
    int _disconnected = 0;
    int _failed = 0;
};

/// The link's timings shortened for tests (the defaults stay those of the SDK).
inline void Shorten(Core::Settings& s) {
    auto& m = s.motion;
    m.connectRetryDelay = 20ms;
    m.connectAttemptTimeout = 300ms;
    m.verifyDeadline = 2000ms;
    m.livenessDeadline = 300ms;
    m.heartbeatInterval = 100ms;
    m.reconnectDelay = 50ms;
    m.disconnectTimeout = 300ms;
}

inline robot::middleware::ServerInfoResponse ServerInfo(const std::string& version) {
    robot::middleware::ServerInfoResponse info;
    info.set_server_name("sim-robot");
    info.set_server_version(version);
    return info;
}

/// A simulated robot on its own loopback host (a free port) that answers the handshake, the
/// shortened timings, a data folder of the test's own for the file log, and the console entries.
class RobotFixture : public ::testing::Test {
protected:
    explicit RobotFixture(const std::string& host) : robot({.motionHost = host, .motionPort = 0}) {}
    void SetUp() override {
        platform.PersistentData(dataDir.path());
        robot.Motion().On("ShakeHands").Reply(ServerInfo("1.0"));
        robot.Start();
    }

    Core::ScopedSettings fast{Shorten};
    ::Quorvel::OrvantaBot::Test::TempDir dataDir;
    Platform::ScopedPlatform platform;
    ::Quorvel::OrvantaBot::Testing::SimRobot robot;
    Platform::ConsoleCapture console;
};

/// Console entries (of any level) whose text contains `fragment`.
inline int CountEntries(const Platform::ConsoleCapture& console, const std::string& fragment) {
    int n = 0;
    for (const auto& e : console.Entries()) n += e.text.find(fragment) != std::string::npos ? 1 : 0;
    return n;
}

/// Index of the first entry containing `fragment` at or after `from`; -1 when there is none.
inline int IndexOf(const Platform::ConsoleCapture& console, const std::string& fragment, int from = 0) {
    const auto entries = console.Entries();
    for (int i = from; i < static_cast<int>(entries.size()); ++i)
        if (entries[i].text.find(fragment) != std::string::npos) return i;
    return -1;
}

}  // namespace orvanta_motion_test
