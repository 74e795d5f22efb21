#pragma once
// What the benchmarks of the SDK's entry object share: the application's two connection listeners
// (recording the connected reports so a benchmark can wait for them), one start against a robot
// at explicit addresses, the link timings shortened as tests shorten them, and what the process
// reads about itself (its threads, its resident memory).

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/core/settings.h"

namespace Quorvel::OrvantaBot::Bench {

namespace API = SDK::API;
namespace Core = SDK::Core;
using namespace std::chrono_literals;

/// Counts a link's connected reports; WaitConnected waits for the n-th.
class Reports {
public:
    void Connected() {
        {
            std::lock_guard lock(_mutex);
            ++_connected;
        }
        _cv.notify_all();
    }
    bool WaitConnected(long n, std::chrono::milliseconds bound = 10s) {
        std::unique_lock lock(_mutex);
        return _cv.wait_for(lock, bound, [&] { return _connected >= n; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    long _connected = 0;
};

class MotionListener : public API::IConnectionStateListener, public Reports {
public:
    void onConnected() override { Connected(); }
    void onFailed() override {}
    void onDisConnect() override {}
};

class PerceptionListener : public API::IPerceptionConnectionStateListener, public Reports {
public:
    void onPerceptionConnected() override { Connected(); }
    void onPerceptionFailed() override {}
    void onPerceptionDisConnect() override {}
};

/// The robot's two computers as host and port.
struct RobotAddress {
    std::string motionHost, motionPort, perceptionHost, perceptionPort;
};

/// Starts the SDK on `robot` and waits for the start's end: true when it ended with adapters and a
/// known robot type.
inline bool StartSdk(const RobotAddress& robot, std::shared_ptr<MotionListener> motion,
                     std::shared_ptr<PerceptionListener> perception) {
    auto sdk = API::RobotSDKManager::Instance();
    auto start = sdk->InitialRobot(robot.motionHost, robot.motionPort, robot.perceptionHost, robot.perceptionPort,
                                   std::move(motion), std::move(perception));
    if (!start.WaitFor(60s) || !start.Wait().Ok()) return false;
    return sdk->RobotAdapter() && sdk->RobotPerceptionAdapter() &&
           sdk->DetectedRobotType() != Core::Common::RobotType::Unknown;
}

/// The link timings shortened as the SDK's tests shorten them (retries, probes, reconnects and
/// closes in tens or hundreds of milliseconds instead of seconds).
inline void ShortTimings(Core::Settings& s) {
    auto& m = s.motion;
    m.connectAttempts = 3;
    m.connectRetryDelay = 20ms;
    m.connectAttemptTimeout = 500ms;
    m.verifyDeadline = 2000ms;
    m.livenessDeadline = 500ms;
    m.heartbeatInterval = 100ms;
    m.reconnectDelay = 50ms;
    m.disconnectTimeout = 300ms;
    m.callDeadline = 3000ms;
    auto& p = s.perception;
    p.monitorInterval = 20ms;
    p.reconnectInterval = 50ms;
    p.connectTimeout = 3000ms;
    p.errorRecordTimeout = 2000ms;
    p.closeTimeout = 1000ms;
    s.facade.startConnectedWait = 5000ms;
}

/// The threads of this process now.
inline long ThreadCount() {
    std::error_code ec;
    long n = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

/// This process's resident memory [KiB] (VmRSS).
inline long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

/// Waits until this process has at most `threads` threads again (bounded): true when it has.
inline bool WaitForThreads(long threads, std::chrono::milliseconds bound = 10s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (ThreadCount() > threads) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

}  // namespace Quorvel::OrvantaBot::Bench
