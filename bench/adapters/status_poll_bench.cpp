// The status poll's cost and its latency.
//
//   StatusPoll_CpuBesideSupervision   CPU of this process (getrusage over a real interval,
//                                     ORVANTA_BENCH_IDLE_SECONDS, default 30) with a supervised
//                                     motion link to the simulated robot in a process of its own:
//                                     arg 0 the link alone, arg 1 the link and a running poll with
//                                     the SDK's own timings (100 ms period, six file-log lines per
//                                     cycle) and a subscribed listener; arg 2 the same without the
//                                     file-log lines; arg 3 only the same three engine calls every
//                                     100 ms from a plain thread (what the link itself costs); arg 4
//                                     no SDK at all: a plain thread with its own grpc::Channel and
//                                     the generated stub making the same three synchronous calls
//                                     (GetCommonStatus, GetLatestError, GetLatestErrorExt) every
//                                     100 ms, the yardstick of the running poll (arg 1). The poll's
//                                     share is the difference to arg 0.
//   StatusPoll_ChangeToCallback       from a status change on the robot (in this process) to the
//                                     listener's callback that carries it, with the 100 ms period;
//                                     beside it the round trip of one status read through the
//                                     engine, and the bound: one period plus three round trips.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include "bench_main.h"
#include "orvanta/adapters/status_poll.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/testing/sim_robot.h"
#include "robot_process.h"
#include "robot_service.grpc.pb.h"

namespace {

namespace SDK = Quorvel::OrvantaBot::SDK;
namespace Core = SDK::Core;
namespace mcs = robot::middleware::mcs;
using SDK::Protocal::ProtocolManager;
using SDK::Protocal::Adapter::StatusPoll;
using SDK::Protocal::Adapter::StatusPollProfile;
using SDK::Protocal::Engine::GrpcEngine;
using SDK::Protocal::Interface::IMotionProtocolEngine;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class ConnectListener : public Core::Motion::IMotionConnectStateListener {
public:
    void onConnected() override {}
    void onFailed() override {}
    void onDisConnect() override {}
};

// Counts callbacks and remembers when the scene last changed in the snapshot.
class SceneListener : public SDK::API::IMotionStateListener {
public:
    void onMotionStateCallback(std::shared_ptr<const SDK::API::MotionState> state) override {
        const int scene = static_cast<int>(state->CurScene());
        {
            std::lock_guard lock(_mutex);
            ++_callbacks;
            if (scene != _scene) {
                _scene = scene;
                _changedAt = Clock::now();
            }
        }
        _cv.notify_all();
    }
    void onMotionErrorCallback(std::int32_t, const std::string&) override {}
    void onMotionErrorCallback(const std::string&, const std::string&, std::int32_t) override {}

    long Callbacks() {
        std::lock_guard lock(_mutex);
        return _callbacks;
    }
    /// Waits until the snapshot shows `scene`; when it did.
    std::optional<Clock::time_point> WaitScene(int scene, std::chrono::seconds timeout = 10s) {
        std::unique_lock lock(_mutex);
        if (!_cv.wait_for(lock, timeout, [&] { return _scene == scene; })) return std::nullopt;
        return _changedAt;
    }

private:
    std::mutex _mutex;
    std::condition_variable _cv;
    long _callbacks = 0;
    int _scene = -1;
    Clock::time_point _changedAt;
};

struct Machines {
    std::shared_ptr<ProtocolManager> pm =
        std::make_shared<ProtocolManager>(ProtocolManager::NonOwning<IMotionProtocolEngine>(GrpcEngine::Instance()));
    std::shared_ptr<SDK::API::SportStateMachine> sport = std::make_shared<SDK::API::SportStateMachine>(pm);
    std::shared_ptr<Core::BasicSystemStateMachine> basic = std::make_shared<Core::BasicSystemStateMachine>(pm);
};

// Arg 4: a client as anyone would write it without the SDK, the same three calls every 100 ms.
void PlainClient(benchmark::State& state, const Quorvel::OrvantaBot::Bench::RobotProcess& robot) {
    auto channel = grpc::CreateChannel(robot.address, grpc::InsecureChannelCredentials());
    auto stub = robot::middleware::RobotServiceMiddleware::NewStub(channel);
    std::jthread plain([&stub](std::stop_token stop) {
        mcs::NullRequest request;
        request.set_dummy(true);
        while (Core::SleepFor(stop, 100ms)) {
            mcs::CommonStatusReply status;
            mcs::ErrorReply error;
            mcs::ErrorExtReply errorExt;
            grpc::ClientContext c1, c2, c3;
            stub->GetCommonStatus(&c1, request, &status);
            stub->GetLatestError(&c2, request, &error);
            stub->GetLatestErrorExt(&c3, request, &errorExt);
        }
    });
    std::this_thread::sleep_for(2s);  // as the other rows: past the connect and the first cycles
    Quorvel::OrvantaBot::Bench::MeasureCpuWindows(state);
}

void CpuBesideSupervision(benchmark::State& state) {
    Core::SetSettings(Core::Settings{});
    const bool polling = state.range(0) == 1 || state.range(0) == 2;
    const bool plainCalls = state.range(0) == 3;
    const bool fileLog = state.range(0) == 1;
    Quorvel::OrvantaBot::Bench::RobotProcess robot(ORVANTA_SIM_ROBOT, "127.0.0.85");
    if (robot.address.empty()) {
        state.SkipWithError("the simulated robot did not start");
        return;
    }
    if (state.range(0) == 4) return PlainClient(state, robot);
    auto& engine = GrpcEngine::Instance();
    engine.ConnectAsync(robot.host, robot.port, std::make_shared<ConnectListener>()).Wait();
    Machines m;
    auto listener = std::make_shared<SceneListener>();
    std::unique_ptr<StatusPoll> poll;
    if (polling) {
        m.sport->RegisterMotionState(listener);
        poll = std::make_unique<StatusPoll>(m.pm, m.sport, m.basic,
                                            StatusPollProfile{.tag = "QuadrupedAdapter", .fileLogPrefix = fileLog ? "[QuadrupedAdapter] " : ""});
        poll->listenMotionCommonStatus();
    }
    // Arg 3: the same three engine calls every 100 ms from a plain thread, for the engine's share.
    std::jthread plain;
    if (plainCalls) {
        plain = std::jthread([&engine](std::stop_token stop) {
            mcs::NullRequest request;
            request.set_dummy(true);
            while (Core::SleepFor(stop, 100ms)) {
                engine.GetSystemStatusAsync(request).Wait();
                engine.GetLatestError(request).Wait();
                engine.GetLatestErrorExt(request).Wait();
            }
        });
    }
    std::this_thread::sleep_for(2s);  // past the connect, the first heartbeat and the first cycles
    Quorvel::OrvantaBot::Bench::MeasureCpuWindows(state);
    poll.reset();
    plain = std::jthread();
    engine.Disconnect();
}
BENCHMARK(CpuBesideSupervision)->Name("StatusPoll_CpuBesideSupervision")->ArgName("poll")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void ChangeToCallback(benchmark::State& state) {
    Core::SetSettings(Core::Settings{});
    Quorvel::OrvantaBot::Testing::SimRobot robot({.motionHost = "127.0.0.86", .motionPort = 0});
    Quorvel::OrvantaBot::Testing::InstallDemoBehaviour(robot.Motion());
    std::atomic<int> scene{mcs::walking};
    robot.Motion().On("GetCommonStatus").Handle<mcs::NullRequest, mcs::CommonStatusReply>([&](const mcs::NullRequest&) {
        mcs::CommonStatusReply s;
        s.set_cur_scene(static_cast<mcs::SceneType>(scene.load()));
        return s;
    });
    robot.Start();
    auto& engine = GrpcEngine::Instance();
    engine.ConnectAsync(robot.Motion().Host(), std::to_string(robot.Motion().Port()), std::make_shared<ConnectListener>()).Wait();

    // One status read's round trip through the engine.
    std::vector<double> trips;
    mcs::NullRequest request;
    request.set_dummy(true);
    for (int i = 0; i < 50; ++i) {
        const auto t0 = Clock::now();
        engine.GetSystemStatusAsync(request).Wait();
        trips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(trips.begin(), trips.end());
    const double rtt = trips[trips.size() / 2];

    Machines m;
    auto listener = std::make_shared<SceneListener>();
    m.sport->RegisterMotionState(listener);
    StatusPoll poll(m.pm, m.sport, m.basic, StatusPollProfile{.tag = "Bench"});
    poll.listenMotionCommonStatus();
    listener->WaitScene(static_cast<int>(SDK::Core::Common::RobotSceneType::Walking));
    double worst = 0;
    bool stairs = false;
    int round = 0;
    const long callbacks0 = listener->Callbacks();
    const auto start = Clock::now();
    for (auto _ : state) {
        stairs = !stairs;
        const auto changed = Clock::now();
        scene = stairs ? mcs::stairs : mcs::walking;
        const auto seen = listener->WaitScene(static_cast<int>(stairs ? SDK::Core::Common::RobotSceneType::Stairs
                                                                      : SDK::Core::Common::RobotSceneType::Walking));
        if (!seen) {
            state.SkipWithError("the change never reached the listener");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(*seen - changed).count();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
        // Start the next change at a random phase of the period.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 + 29 * (++round % 4)));
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.counters["cycle_ms"] = elapsed / static_cast<double>(std::max(1L, listener->Callbacks() - callbacks0));
    poll.cancelListenMotionCommonStatus();
    engine.Disconnect();
    state.counters["worst_ms"] = worst;
    state.counters["period_ms"] = 100.0;
    state.counters["status_rtt_ms"] = rtt;
    state.counters["bound_ms"] = 100.0 + 3 * rtt;
}
BENCHMARK(ChangeToCallback)->Name("StatusPoll_ChangeToCallback")->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
