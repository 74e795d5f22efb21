// The motion panel connected to the simulated robot (both links, in this process), drawn in an
// offscreen SDL window with OpenGL as the screenshot mode does, with the frame loop of the
// application (a real clock, one frame every 16 ms) and the status poll running.
//
//   MotionPanel_Frame       per frame: wall time, and the CPU of the UI thread outside rendering
//                           (the whole frame minus the view's DrawFrame and Present, read with the
//                           thread's CPU clock), median and 99th percentile over
//                           ORVANTA_BENCH_FRAMES frames (default 1200, about 20 s); the rendering's
//                           CPU beside it. Target: at most 2 ms outside rendering.
//   MotionPanel_HoldToMove  ORVANTA_BENCH_HOLDS holds (default 20) of "moveforwardButton", each
//                           pressed at a random point between two frames and held 1 s: from the
//                           press to the first move the robot receives, and the spacing of the
//                           repeated moves as the robot receives them. Target: 100 ms +- 10 ms.
// Each runs once (one iteration); the numbers are counters in milliseconds.

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <random>
#include <vector>

#include "bench_main.h"
#include "panel_bench_rig.h"

namespace {

using namespace Quorvel::OrvantaBot::Bench;
namespace mcs = ::robot::middleware::mcs;
using namespace std::chrono_literals;

constexpr const char* kSegment = "127.251.16";

// The robot's moves as it receives them.
struct MoveLog {
    struct Move {
        Clock::time_point at;
        bool zero;
    };
    std::mutex mutex;
    std::vector<Move> moves;
};

/// The robot screen on the simulated robot; with `moveLog`, the robot logs the moves it receives.
PanelRig::Options RigOptions(MoveLog* moveLog = nullptr) {
    PanelRig::Options o{.segment = kSegment};
    if (moveLog)
        o.scriptMotion = [moveLog](Testing::SimMotionServer& m) {
            m.On("DirectionMovement").Handle([moveLog](const Testing::RecordedCall& call, std::string& reply) {
                const auto r = call.RequestAs<mcs::MoveDirectionRequest>();
                const bool zero = r.twist().linear().x() == 0 && r.twist().linear().y() == 0 && r.twist().angular().z() == 0;
                {
                    std::lock_guard lock(moveLog->mutex);
                    moveLog->moves.push_back({Clock::now(), zero});
                }
                reply = robot::middleware::contract::Encode(mcs::CommonReply());
                return grpc::Status::OK;
            });
        };
    return o;
}

void MotionPanel_Frame(benchmark::State& state) {
    for (auto _ : state) {
        PanelRig rig(RigOptions());
        if (!rig.error.empty()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        const int frames = EnvInt("ORVANTA_BENCH_FRAMES", 1200);
        std::vector<double> wall, outside, render;
        for (int i = 0; i < frames; ++i) {
            const auto cost = rig.Frame();
            wall.push_back(Ms(cost.wall).count());
            outside.push_back(Ms(cost.cpu - cost.render).count());
            render.push_back(Ms(cost.render).count());
        }
        state.counters["frames"] = frames;
        Quantiles(state, "wall", wall);
        Quantiles(state, "ui_cpu_outside_render", outside);
        Quantiles(state, "render_cpu", render);
    }
}
BENCHMARK(MotionPanel_Frame)->Iterations(1)->Unit(benchmark::kMillisecond);

void MotionPanel_HoldToMove(benchmark::State& state) {
    for (auto _ : state) {
        MoveLog log;
        PanelRig rig(RigOptions(&log));
        if (!rig.error.empty()) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        std::mt19937 random(16);
        std::uniform_int_distribution<int> offsetUs(0, 15999);
        std::vector<double> latency, spacing;
        int zeroVectors = 0;
        const int holds = EnvInt("ORVANTA_BENCH_HOLDS", 20);
        for (int h = 0; h < holds; ++h) {
            {
                std::lock_guard lock(log.mutex);
                log.moves.clear();
            }
            rig.SleepIntoGap(std::chrono::microseconds(offsetUs(random)));
            const auto pressed = Clock::now();
            rig.driver->Press("moveforwardButton");
            while (Clock::now() - pressed < 1s) rig.Frame();
            rig.driver->Release("moveforwardButton");
            for (int i = 0; i < 20; ++i) rig.Frame();  // the zero vector arrives; then a pause
            std::lock_guard lock(log.mutex);
            const auto& moves = log.moves;
            std::vector<Clock::time_point> repeat;
            for (const auto& m : moves) {
                if (m.zero) ++zeroVectors;
                else repeat.push_back(m.at);
            }
            if (repeat.empty()) continue;
            latency.push_back(Ms(repeat.front() - pressed).count());
            for (std::size_t i = 1; i < repeat.size(); ++i) spacing.push_back(Ms(repeat[i] - repeat[i - 1]).count());
        }
        state.counters["holds"] = holds;
        state.counters["zero_vectors"] = zeroVectors;
        Quantiles(state, "press_to_move", latency);
        Quantiles(state, "spacing", spacing);
        state.counters["spacing_p1_ms"] = Percentile(spacing, 0.01);
        state.counters["spacing_mean_ms"] = Mean(spacing);
    }
}
BENCHMARK(MotionPanel_HoldToMove)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
