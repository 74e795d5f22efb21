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

#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/motion_scenes.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/scene/imgui_view.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/schema/messages.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr const char* kSegment = "127.251.16";  // motion host .103:50051, perception host .105:5252
constexpr auto kFramePeriod = 16ms;

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

Clock::duration ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// The view, with the CPU its drawing takes on the UI thread.
class TimedView final : public Scene::IFrameView {
public:
    explicit TimedView(Scene::ImGuiView& view) : _view(view) {}
    void PumpEvents(Scene::Stage& stage) override { _view.PumpEvents(stage); }
    void DrawFrame(Scene::Stage& stage) override { Timed([&] { _view.DrawFrame(stage); }); }
    void Present(Scene::Stage& stage) override { Timed([&] { _view.Present(stage); }); }
    /// The rendering CPU since the last call.
    Clock::duration TakeRenderCpu() { return std::exchange(_render, {}); }

private:
    template <class F>
    void Timed(F f) {
        const auto start = ThreadCpu();
        f();
        _render += ThreadCpu() - start;
    }
    Scene::ImGuiView& _view;
    Clock::duration _render{};
};

// The robot's moves as it receives them.
struct MoveLog {
    struct Move {
        Clock::time_point at;
        bool zero;
    };
    std::mutex mutex;
    std::vector<Move> moves;
};

// The simulated robot, the window and the motion panel started on it.
class Rig {
public:
    explicit Rig(MoveLog* moveLog = nullptr) {
        auto& m = _robot.Motion();
        Testing::InstallDemoBehaviour(m);
        mcs::RobotTypeReply type;
        type.set_robot_type("2");  // BF: the quadruped adapter
        m.On("GetRobotType").Reply(type);
        mcs::RobotNameReply name;
        name.set_name("BF 3");
        m.On("GetRobotName").Reply(name);
        mw::ota::RobotVersionInfoResponse version;
        version.set_json_data("sysa-1.4.0");
        m.On("GetRobotVersionInfo").Reply(version);
        if (moveLog) {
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
        }
        _perception.OnService("/BF_3/system/get_robot_info",
                              Testing::ServiceScript().Values({{"result", true}, {"current_project", "perception_v2.3.1"}}));
        _robot.Start();

        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string error;
        _view = Scene::ImGuiView::Create(Scene::ViewSettings{}, &error);
        if (!_view) {
            this->error = "no window: " + error;
            return;
        }
        _timed = std::make_unique<TimedView>(*_view);
        Sample::SampleLaunchParams::RobotIpSegment = kSegment;
        _stage = std::make_unique<Scene::Stage>(_clock);
        driver = std::make_unique<Scene::SceneDriver>(*_stage, nullptr);
        Sample::MainThreadDispatcher::Instance();
        Sample::RegisterMotionScenes(*_stage);
        if (!_stage->LoadSceneNow(Sample::kRobotScene)) {
            this->error = "no robot scene";
            return;
        }
        _next = Clock::now();
        // Started, wired (2 s later) and the status poll feeding the labels.
        const auto until = Clock::now() + 30s;
        while (Clock::now() < until) {
            Frame();
            const auto* panel = Panel();
            if (panel && panel->Wired() && Label("currentSpeed") == "当前速度：0.5m/s") return;
        }
        this->error = "the panel did not start: " + Label("startStatusText");
    }
    ~Rig() {
        driver.reset();
        _stage.reset();  // the panel's teardown: the SDK released
        _timed.reset();
        _view.reset();
    }

    /// One frame at the application's cadence; its wall time, its CPU and its rendering's CPU.
    struct FrameCost {
        Clock::duration wall, cpu, render;
    };
    FrameCost Frame() {
        std::this_thread::sleep_until(_next);
        _next += kFramePeriod;
        if (_next < Clock::now()) _next = Clock::now();
        const auto wall = Clock::now();
        const auto cpu = ThreadCpu();
        _timed->TakeRenderCpu();
        _stage->Frame(_timed.get());
        return {Clock::now() - wall, ThreadCpu() - cpu, _timed->TakeRenderCpu()};
    }
    /// Sleeps until `offset` after the last frame's slot started (before the next frame is due).
    void SleepIntoGap(Clock::duration offset) { std::this_thread::sleep_until(_next - kFramePeriod + offset); }

    std::string Label(const std::string& name) const {
        auto* o = _stage->FindAnywhere(name);
        return o && o->GetLabel() ? o->GetLabel()->text : std::string();
    }
    Sample::MotionPanelBase* Panel() const {
        auto* host = _stage->FindAnywhere("MotionHost");
        return host ? host->GetBehaviour<Sample::MotionPanelBase>() : nullptr;
    }

    std::string error;
    std::unique_ptr<Scene::SceneDriver> driver;

private:
    Testing::SimRobot _robot{{.motionHost = std::string(kSegment) + ".103", .motionPort = 50051}};
    Testing::SimPerceptionServer _perception{{std::string(kSegment) + ".105", 5252}};
    Scene::SteadyClock _clock;
    std::unique_ptr<Scene::ImGuiView> _view;
    std::unique_ptr<TimedView> _timed;
    std::unique_ptr<Scene::Stage> _stage;
    Clock::time_point _next;
};

void MotionPanel_Frame(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig;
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
        state.counters["wall_median_ms"] = Percentile(wall, 0.5);
        state.counters["wall_p99_ms"] = Percentile(wall, 0.99);
        state.counters["ui_cpu_outside_render_median_ms"] = Percentile(outside, 0.5);
        state.counters["ui_cpu_outside_render_p99_ms"] = Percentile(outside, 0.99);
        state.counters["render_cpu_median_ms"] = Percentile(render, 0.5);
        state.counters["render_cpu_p99_ms"] = Percentile(render, 0.99);
    }
}
BENCHMARK(MotionPanel_Frame)->Iterations(1)->Unit(benchmark::kMillisecond);

void MotionPanel_HoldToMove(benchmark::State& state) {
    for (auto _ : state) {
        MoveLog log;
        Rig rig(&log);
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
        state.counters["press_to_move_median_ms"] = Percentile(latency, 0.5);
        state.counters["press_to_move_max_ms"] = Percentile(latency, 1.0);
        state.counters["spacing_median_ms"] = Percentile(spacing, 0.5);
        state.counters["spacing_p1_ms"] = Percentile(spacing, 0.01);
        state.counters["spacing_p99_ms"] = Percentile(spacing, 0.99);
        double sum = 0;
        for (double s : spacing) sum += s;
        state.counters["spacing_mean_ms"] = spacing.empty() ? 0 : sum / static_cast<double>(spacing.size());
    }
}
BENCHMARK(MotionPanel_HoldToMove)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
