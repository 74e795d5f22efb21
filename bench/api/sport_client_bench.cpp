// One move through the facade (RobotSportClient::moveRobot, bound by the SDK's start to the
// quadruped adapter) beside the same move on the motion engine (GrpcEngine::SendMoveMessage), in
// one run over the one connection the start opened, against a simulated robot on loopback: the
// time from the call to the arrival of DirectionMovement at the robot. Target: the facade and the
// adapter add at most 5 % or 10 us, whichever is larger, over SportClient_MoveOnEngine. The Call*
// pair measures the calling thread's cost alone (the engine queues the move and coalesces to the
// newest), without the network's noise.

#include <benchmark/benchmark.h>

#include <memory>

#include "api_bench_support.h"
#include "bench_main.h"
#include "move_arrivals.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"

namespace {

using namespace Quorvel::OrvantaBot::Bench;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace mcs = ::robot::middleware::mcs;
using Quorvel::OrvantaBot::SDK::Protocal::Engine::GrpcEngine;

// The robot, and the SDK started on it once for every benchmark of the run; counts the moves
// that arrive.
struct Robot {
    Robot() : sim({.motionHost = "127.15.1.103", .motionPort = 0}) {
        Testing::InstallDemoBehaviour(sim.Motion());
        moves.CountOn(sim.Motion());
        sim.Start();
        perception = std::make_unique<Testing::SimPerceptionServer>(
            Testing::SimPerceptionServer::Options{.host = "127.15.1.105", .port = 0, .record = false});
        started = StartSdk({sim.Motion().Host(), std::to_string(sim.Motion().Port()), perception->Host(),
                            std::to_string(perception->Port())},
                           std::make_shared<MotionListener>(), std::make_shared<PerceptionListener>());
        if (started) sport = API::RobotSDKManager::Instance()->CreateRobotSportClient();
    }
    ~Robot() { API::RobotSDKManager::Instance()->ReleaseSDK(); }
    Testing::SimRobot sim;
    std::unique_ptr<Testing::SimPerceptionServer> perception;
    bool started = false;
    std::shared_ptr<API::RobotSportClient> sport;
    MoveArrivals moves;
};

Robot& TheRobot() {
    static Robot robot;
    return robot;
}

template <class Send>
void Moves(benchmark::State& state, Send send) {
    auto& robot = TheRobot();
    if (!robot.sport) return state.SkipWithError("the SDK did not start");
    robot.moves.Measure(state, [&](float x) { send(robot, x); });
}

void OnEngine(Robot&, float x) {
    mcs::rcTwist t;
    t.mutable_linear()->set_x(x);
    GrpcEngine::Instance().SendMoveMessage(std::move(t));
}
void ThroughSportClient(Robot& robot, float x) { robot.sport->moveRobot({x, 0.f, 0.f}); }

void MoveOnEngine(benchmark::State& state) { Moves(state, OnEngine); }
void MoveThroughSportClient(benchmark::State& state) { Moves(state, ThroughSportClient); }

template <void (*Send)(Robot&, float)>
void Calls(benchmark::State& state) {
    auto& robot = TheRobot();
    if (!robot.sport) return state.SkipWithError("the SDK did not start");
    float x = 0;
    for (auto _ : state) Send(robot, x += 0.001f);
}

// Both in one process over one connection, alternating, each three times.
BENCHMARK(MoveOnEngine)->Name("SportClient_MoveOnEngine")->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(MoveThroughSportClient)->Name("SportClient_MoveThroughClient")->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(3);
BENCHMARK(Calls<OnEngine>)->Name("SportClient_CallOnEngine")->Unit(benchmark::kNanosecond);
BENCHMARK(Calls<ThroughSportClient>)->Name("SportClient_CallThroughClient")->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
