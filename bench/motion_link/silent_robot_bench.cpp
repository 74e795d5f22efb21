// The motion engine against a robot that has stopped answering its status queries (the simulated
// robot in this process, on loopback).
//
//   SilentRobot_EStopLatency       from DriverEStop to the arrival of DriverEstop at the robot while
//                                  100 status queries hang on the same link.
//   SilentRobot_PlainUnaryCall     one DriverEstop call started with the raw stub on a channel of
//                                  its own, to the same arrival, in the same run: the floor the
//                                  emergency stop is compared with (target: within 1.5x).
//   SilentRobot_ThreadsWhileHung   the process's threads before and while 1,000 queries hang
//                                  (they must stay flat: no thread per pending call).

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "bench_main.h"
#include "motion_bench_support.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace Core = Quorvel::OrvantaBot::SDK::Core;
namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;
using Quorvel::OrvantaBot::Testing::SimRobot;
using namespace std::chrono_literals;

using Listener = Quorvel::OrvantaBot::Bench::QuietListener;
using Quorvel::OrvantaBot::Bench::Arrivals;

// A robot that hangs the status query and answers the emergency stop, with an engine connected to
// it and `hung` status queries pending.
struct SilentRobot {
    SilentRobot(const std::string& host, std::size_t hung) : robot({.motionHost = host, .motionPort = 0}) {
        mw::ServerInfoResponse info;
        info.set_server_version("1.0");
        robot.Motion().On("ShakeHands").Reply(info);
        robot.Motion().On("GetCommonStatus").Hang();
        robot.Motion().On("DriverEstop").Handle<mcs::NullRequest, mcs::CommonReply>([this](const auto&) {
            arrivals.Add();
            return mcs::CommonReply();
        });
        robot.Start();
        connected = engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), std::make_shared<Listener>())
                        .WaitFor(10s);
        for (std::size_t i = 0; connected && i < hung; ++i) pending.push_back(engine.GetSystemStatusAsync(mcs::NullRequest()));
        connected = connected && robot.Motion().WaitForCalls("GetCommonStatus", hung, 30s);
    }
    ~SilentRobot() { engine.Disconnect(); }

    Arrivals arrivals;
    SimRobot robot;
    GrpcEngine& engine = GrpcEngine::Instance();
    bool connected = false;
    std::vector<Core::Task<std::optional<mcs::CommonStatusReply>>> pending;
};

void EStopLatency(benchmark::State& state) {
    SilentRobot silent("127.0.0.115", 100);
    if (!silent.connected) return state.SkipWithError("no connect, or the queries did not reach the robot");
    long sent = 0;
    for (auto _ : state) {
        silent.engine.DriverEStop();
        if (!silent.arrivals.WaitFor(++sent)) state.SkipWithError("an emergency stop did not arrive");
    }
    long stillPending = 0;
    for (const auto& t : silent.pending) stillPending += t.Ready() ? 0 : 1;
    state.counters["queries_pending"] = static_cast<double>(stillPending);
}
BENCHMARK(EStopLatency)->Name("SilentRobot_EStopLatency")->Unit(benchmark::kMicrosecond)->UseRealTime();

void PlainUnaryCall(benchmark::State& state) {
    SilentRobot silent("127.0.0.116", 100);
    if (!silent.connected) return state.SkipWithError("no connect, or the queries did not reach the robot");
    mw::RobotServiceMiddlewareClient stub(grpc::CreateChannel(silent.robot.Motion().Address(), grpc::InsecureChannelCredentials()));
    mcs::NullRequest request;
    request.set_dummy(true);
    long sent = 0;
    std::vector<mw::AsyncUnaryCall<mcs::CommonReply>> calls;  // let go after the loop
    for (auto _ : state) {
        calls.push_back(stub.DriverEstopAsync(request));
        if (!silent.arrivals.WaitFor(++sent)) state.SkipWithError("a call did not arrive");
    }
    calls.clear();  // outside the timed loop
}
BENCHMARK(PlainUnaryCall)->Name("SilentRobot_PlainUnaryCall")->Unit(benchmark::kMicrosecond)->UseRealTime();

long ProcessThreads() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
}

void ThreadsWhileHung(benchmark::State& state) {
    for (auto _ : state) {
        SilentRobot silent("127.0.0.117", 1);  // the link and its threads exist before counting
        if (!silent.connected) return state.SkipWithError("no connect");
        const long before = ProcessThreads();
        for (int i = 0; i < 1000; ++i) silent.pending.push_back(silent.engine.GetSystemStatusAsync(mcs::NullRequest()));
        if (!silent.robot.Motion().WaitForCalls("GetCommonStatus", 1001, 60s)) return state.SkipWithError("queries lost");
        const long during = ProcessThreads();
        state.counters["threads_before"] = static_cast<double>(before);
        state.counters["threads_with_1000_hung"] = static_cast<double>(during);
    }
}
BENCHMARK(ThreadsWhileHung)->Name("SilentRobot_ThreadsWhileHung")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
