// One SDK move through each motion adapter beside the same move on the motion engine, in one run,
// against a simulated robot on loopback: the time from the call to the arrival of
// DirectionMovement at the robot. Target: each adapter adds at most 5 % or 10 us, whichever is
// larger, over MotionAdapters_MoveOnEngine. The Call* pair measures the calling thread's cost alone.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench_main.h"
#include "move_arrivals.h"
#include "orvanta/adapters/hexapod_adapter.h"
#include "orvanta/adapters/quadruped_adapter.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace SDK = Quorvel::OrvantaBot::SDK;
namespace Core = SDK::Core;
namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using SDK::Protocal::ProtocolManager;
using SDK::Protocal::Adapter::HexapodAdapter;
using SDK::Protocal::Adapter::IRobotAdapter;
using SDK::Protocal::Adapter::QuadrupedAdapter;
using SDK::Protocal::Engine::GrpcEngine;
using namespace std::chrono_literals;

class Listener : public Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override {}
    void onFailed() override {}
    void onDisConnect() override {}
};

// The robot, connected once for every benchmark of the run; counts the moves that arrive.
struct Robot {
    Robot() : sim({.motionHost = "127.0.0.113", .motionPort = 0}) {
        mw::ServerInfoResponse info;
        info.set_server_version("1.0");
        sim.Motion().On("ShakeHands").Reply(info);
        mcs::CommonStatusReply status;
        status.set_heartbeat(1000);
        sim.Motion().On("GetCommonStatus").Reply(status);
        moves.CountOn(sim.Motion());
        sim.Start();
        connected = GrpcEngine::Instance()
                        .ConnectAsync(sim.Motion().Host(), std::to_string(sim.Motion().Port()), std::make_shared<Listener>())
                        .WaitFor(10s);
    }
    Quorvel::OrvantaBot::Testing::SimRobot sim;
    bool connected = false;
    Quorvel::OrvantaBot::Bench::MoveArrivals moves;
};

Robot& TheRobot() {
    static Robot robot;
    return robot;
}

std::shared_ptr<ProtocolManager> Pm() {
    static auto pm = std::make_shared<ProtocolManager>(
        ProtocolManager::NonOwning<SDK::Protocal::Interface::IMotionProtocolEngine>(GrpcEngine::Instance()));
    return pm;
}

template <class Send>
void Moves(benchmark::State& state, Send send) {
    auto& robot = TheRobot();
    if (!robot.connected) return state.SkipWithError("no connect");
    robot.moves.Measure(state, send);
}

void MoveOnEngine(benchmark::State& state) {
    Moves(state, [](float x) {
        mcs::rcTwist t;
        t.mutable_linear()->set_x(x);
        GrpcEngine::Instance().SendMoveMessage(std::move(t));
    });
}

template <class A>
void MoveThroughAdapter(benchmark::State& state) {
    auto adapter = std::make_shared<A>(Pm());
    Moves(state, [&](float x) { adapter->AdaptMoveCommand({x, 0.f, 0.f}); });
}

// All three in one process over one connection, each repeated three times.
BENCHMARK(MoveOnEngine)->Name("MotionAdapters_MoveOnEngine")->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(MoveThroughAdapter<QuadrupedAdapter>)->Name("MotionAdapters_MoveThroughQuadruped")->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(MoveThroughAdapter<HexapodAdapter>)->Name("MotionAdapters_MoveThroughHexapod")->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);

// The caller's cost alone (the engine queues the move and coalesces to the newest): what the
// adapter adds on the calling thread, without the network's noise.
void CallOnEngine(benchmark::State& state) {
    if (!TheRobot().connected) return state.SkipWithError("no connect");
    float x = 0;
    for (auto _ : state) {
        mcs::rcTwist t;
        t.mutable_linear()->set_x(x += 0.001f);
        GrpcEngine::Instance().SendMoveMessage(std::move(t));
    }
}
void CallThroughHexapod(benchmark::State& state) {
    if (!TheRobot().connected) return state.SkipWithError("no connect");
    auto adapter = std::make_shared<HexapodAdapter>(Pm());
    float x = 0;
    for (auto _ : state) adapter->AdaptMoveCommand({x += 0.001f, 0.f, 0.f});
}
BENCHMARK(CallOnEngine)->Name("MotionAdapters_CallOnEngine")->Unit(benchmark::kNanosecond);
BENCHMARK(CallThroughHexapod)->Name("MotionAdapters_CallThroughHexapod")->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
