// The motion link's connection timings and the cost of an idle supervised link.
//
//   MotionLink_ReachableToConnected   from the robot starting to listen (the connect already
//                                     failing its attempts) to onConnected.
//   MotionLink_RestartToConnected     from a robot restart (after onDisConnect) to onConnected
//                                     from the reconnect; bounded by the reconnect wait (5 s).
//   MotionLink_IdleSupervisedCpu      CPU time of this process per minute of an idle supervised
//                                     link (heartbeat and state watcher only, keepalive on), with
//                                     the robot in a process of its own, measured with getrusage
//                                     over a real interval (ORVANTA_BENCH_IDLE_SECONDS, default 30)
//                                     and scaled to a minute; beside it the same process idle with
//                                     no link, for scale.
// The two timing benchmarks run with the SDK's own timings (arg 0) and with shortened ones (arg 1,
// 50 ms waits) to show what the link itself adds.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_main.h"
#include "robot_process.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace Core = Quorvel::OrvantaBot::SDK::Core;
namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Testing::SimRobot;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Listener : public Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override { Count(_connected); }
    void onFailed() override {}
    void onDisConnect() override { Count(_disconnected); }
    int Connected() {
        std::lock_guard lock(_mutex);
        return _connected;
    }
    bool WaitConnected(int n, std::chrono::seconds timeout = 60s) { return WaitFor(_connected, n, timeout); }
    bool WaitDisconnected(int n, std::chrono::seconds timeout = 60s) { return WaitFor(_disconnected, n, timeout); }

private:
    void Count(int& c) {
        {
            std::lock_guard lock(_mutex);
            ++c;
        }
        _cv.notify_all();
    }
    bool WaitFor(int& c, int n, std::chrono::seconds timeout) {
        std::unique_lock lock(_mutex);
        return _cv.wait_for(lock, timeout, [&] { return c >= n; });
    }
    std::mutex _mutex;
    std::condition_variable _cv;
    int _connected = 0;
    int _disconnected = 0;
};

void UseTimings(bool shortened) {
    Core::Settings s = Core::GetSettings();
    s.motion = Core::MotionSettings{};
    if (shortened) {
        s.motion.connectRetryDelay = 50ms;
        s.motion.connectAttemptTimeout = 200ms;
        s.motion.heartbeatInterval = 50ms;
        s.motion.livenessDeadline = 200ms;
        s.motion.reconnectDelay = 50ms;
    }
    Core::SetSettings(s);
}

robot::middleware::ServerInfoResponse Info() {
    robot::middleware::ServerInfoResponse info;
    info.set_server_version("bench-1.0");
    return info;
}

void ReachableToConnected(benchmark::State& state) {
    UseTimings(state.range(0) == 1);
    SimRobot robot({.motionHost = "127.0.0.81", .motionPort = 0});
    robot.Motion().On("ShakeHands").Reply(Info());
    robot.Start();
    const int port = robot.Motion().Port();
    auto& engine = GrpcEngine::Instance();
    for (auto _ : state) {
        robot.Stop();
        auto listener = std::make_shared<Listener>();
        Platform::ConsoleCapture console;
        auto connect = engine.ConnectAsync("127.0.0.81", std::to_string(port), listener);
        if (!console.WaitFor("Connection attempt 1 failed", 60000)) state.SkipWithError("no failed attempt");
        robot.Motion().Start("127.0.0.81", port);
        const auto reachable = Clock::now();
        if (!listener->WaitConnected(1)) state.SkipWithError("no onConnected");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - reachable).count());
        connect.Wait();
        engine.Disconnect();
    }
}
BENCHMARK(ReachableToConnected)->Name("MotionLink_ReachableToConnected")->Arg(0)->Arg(1)->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void RestartToConnected(benchmark::State& state) {
    UseTimings(state.range(0) == 1);
    SimRobot robot({.motionHost = "127.0.0.82", .motionPort = 0});
    robot.Motion().On("ShakeHands").Reply(Info());
    robot.Start();
    auto& engine = GrpcEngine::Instance();
    auto listener = std::make_shared<Listener>();
    engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), listener).Wait();
    listener->WaitConnected(1);
    int disconnects = 0;
    for (auto _ : state) {
        const int connected = listener->Connected();
        robot.Stop();
        if (!listener->WaitDisconnected(++disconnects)) state.SkipWithError("no onDisConnect");
        robot.Restart();
        const auto restarted = Clock::now();
        if (!listener->WaitConnected(connected + 1)) state.SkipWithError("no onConnected");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - restarted).count());
        // Let the supervision settle (the reconnect and the monitor both report the recovery).
        std::this_thread::sleep_for(state.range(0) == 1 ? 200ms : 6s);
    }
    engine.Disconnect();
}
BENCHMARK(RestartToConnected)->Name("MotionLink_RestartToConnected")->Arg(0)->Arg(1)->Iterations(3)
    ->UseManualTime()->Unit(benchmark::kMillisecond);

void IdleSupervisedCpu(benchmark::State& state) {
    UseTimings(false);
    const bool supervised = state.range(0) == 1;
    Quorvel::OrvantaBot::Bench::RobotProcess robot(ORVANTA_SIM_ROBOT, "127.0.0.83");
    if (robot.address.empty()) {
        state.SkipWithError("the simulated robot did not start");
        return;
    }
    auto& engine = GrpcEngine::Instance();
    auto listener = std::make_shared<Listener>();
    if (supervised) {
        engine.ConnectAsync(robot.host, robot.port, listener).Wait();
        listener->WaitConnected(1);
    }
    std::this_thread::sleep_for(2s);  // past the connect and the first heartbeat
    Quorvel::OrvantaBot::Bench::MeasureCpuWindows(state);
    engine.Disconnect();
}
BENCHMARK(IdleSupervisedCpu)->Name("MotionLink_IdleSupervisedCpu")->ArgName("supervised")->Arg(0)->Arg(1)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
