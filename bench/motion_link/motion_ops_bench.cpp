// The motion engine's move, against a local gRPC server (the simulated robot in this process).
//
//   MotionOps_MoveLatency          from SendMoveMessage to the arrival of DirectionMovement at the
//                                  server (the engine's status read, stamp and move).
//   MotionOps_TwoPlainUnaryCalls   the same two calls (GetCommonStatus, then DirectionMovement)
//                                  made with the raw generated stub, to the same arrival: the
//                                  floor the move is compared with (target: within 1.3x).
//   MotionOps_UnresponsiveRobot    moves at 10 Hz while the link is a black hole (nothing answers,
//                                  nothing closes), for ORVANTA_BENCH_UNRESPONSIVE_SECONDS (default
//                                  60); reports the process's thread count and resident memory at
//                                  the start and the end (they must stay flat).

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "bench_main.h"
#include "motion_bench_support.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace Core = Quorvel::OrvantaBot::SDK::Core;
namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Testing::SimLinkProxy;
using Quorvel::OrvantaBot::Testing::SimRobot;
using namespace std::chrono_literals;

using Listener = Quorvel::OrvantaBot::Bench::QuietListener;
using Quorvel::OrvantaBot::Bench::Arrivals;

// A robot on loopback answering the status read and counting DirectionMovement.
struct LocalRobot {
    explicit LocalRobot(const std::string& host) : robot({.motionHost = host, .motionPort = 0}) {
        mw::ServerInfoResponse info;
        info.set_server_version("1.0");
        robot.Motion().On("ShakeHands").Reply(info);
        mcs::CommonStatusReply status;
        status.set_heartbeat(1000);
        robot.Motion().On("GetCommonStatus").Reply(status);
        robot.Motion().On("DirectionMovement").Handle<mcs::MoveDirectionRequest, mcs::CommonReply>([this](const auto&) {
            arrivals.Add();
            return mcs::CommonReply();
        });
        robot.Start();
    }
    std::string Port() { return std::to_string(robot.Motion().Port()); }
    Arrivals arrivals;
    SimRobot robot;
};

mcs::rcTwist Twist(double x) {
    mcs::rcTwist t;
    t.mutable_linear()->set_x(x);
    return t;
}

void MoveLatency(benchmark::State& state) {
    LocalRobot local("127.0.0.111");
    auto& engine = GrpcEngine::Instance();
    if (!engine.ConnectAsync(local.robot.Motion().Host(), local.Port(), std::make_shared<Listener>()).WaitFor(10s)) {
        state.SkipWithError("no connect");
        return;
    }
    long sent = 0;
    for (auto _ : state) {
        engine.SendMoveMessage(Twist(static_cast<double>(++sent)));
        if (!local.arrivals.WaitFor(sent)) state.SkipWithError("a move did not arrive");
    }
    engine.Disconnect();
}
BENCHMARK(MoveLatency)->Name("MotionOps_MoveLatency")->Unit(benchmark::kMicrosecond)->UseRealTime();

void TwoPlainUnaryCalls(benchmark::State& state) {
    LocalRobot local("127.0.0.112");
    mw::RobotServiceMiddlewareClient stub(grpc::CreateChannel(local.robot.Motion().Address(), grpc::InsecureChannelCredentials()));
    mcs::NullRequest status;
    status.set_dummy(true);
    long sent = 0;
    for (auto _ : state) {
        auto reply = stub.GetCommonStatus(status);
        mcs::MoveDirectionRequest move;
        *move.mutable_twist() = Twist(static_cast<double>(++sent));
        move.set_time_millis(reply ? reply.Value().heartbeat() : 0);
        benchmark::DoNotOptimize(stub.DirectionMovement(move));
        if (!local.arrivals.WaitFor(sent)) state.SkipWithError("a move did not arrive");
    }
}
BENCHMARK(TwoPlainUnaryCalls)->Name("MotionOps_TwoPlainUnaryCalls")->Unit(benchmark::kMicrosecond)->UseRealTime();

// Threads and resident memory (kB) of this process, from /proc/self/status.
std::pair<long, long> ThreadsAndRss() {
    std::ifstream in("/proc/self/status");
    long threads = 0, rss = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Threads:", 0) == 0) threads = std::atol(line.c_str() + 8);
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atol(line.c_str() + 6);
    }
    return {threads, rss};
}

void UnresponsiveRobot(benchmark::State& state) {
    const char* env = std::getenv("ORVANTA_BENCH_UNRESPONSIVE_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    LocalRobot local("127.0.0.113");
    SimLinkProxy link;
    link.Start("127.0.0.114", 0, local.robot.Motion().Host(), local.robot.Motion().Port());
    auto& engine = GrpcEngine::Instance();
    if (!engine.ConnectAsync(link.Host(), std::to_string(link.Port()), std::make_shared<Listener>()).WaitFor(10s)) {
        state.SkipWithError("no connect");
        return;
    }
    for (auto _ : state) {
        engine.SendMoveMessage(Twist(1));
        std::this_thread::sleep_for(1s);  // settle: one move went through, the pool has started
        link.SetMode(SimLinkProxy::Mode::BlackHole);
        const auto [threads0, rss0] = ThreadsAndRss();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        long moves = 0;
        while (std::chrono::steady_clock::now() < until) {
            engine.SendMoveMessage(Twist(static_cast<double>(++moves % 7 + 1)));
            std::this_thread::sleep_for(100ms);
        }
        engine.SendMoveMessage(Twist(0));
        const auto [threads1, rss1] = ThreadsAndRss();
        state.counters["seconds"] = seconds;
        state.counters["moves"] = static_cast<double>(moves);
        state.counters["threads_start"] = static_cast<double>(threads0);
        state.counters["threads_end"] = static_cast<double>(threads1);
        state.counters["rss_kB_start"] = static_cast<double>(rss0);
        state.counters["rss_kB_end"] = static_cast<double>(rss1);
    }
    engine.Disconnect();
}
BENCHMARK(UnresponsiveRobot)->Name("MotionOps_UnresponsiveRobot")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
