#pragma once
// What the panel benchmarks share: the simulated robot (both links, in this process), an offscreen
// SDL window drawn with OpenGL as the screenshot mode draws it, and the robot screen on a real clock
// with the application's frame loop (one frame every 16 ms), started until the motion panel is wired;
// the perception host can then be opened. Plus the small numeric helpers of their counters.

#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/motion_scenes.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/scene/imgui_view.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/schema/messages.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"

namespace Quorvel::OrvantaBot::Bench {

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;
namespace Testing = Quorvel::OrvantaBot::Testing;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

/// A positive integer from the environment, else `fallback`.
inline int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

/// The calling thread's CPU time.
inline Clock::duration ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

/// The `p` quantile (0 to 1) of `v`, nearest rank; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

/// The counters `name`_median_ms, `name`_p99_ms and `name`_max_ms of `v` (in milliseconds).
inline void Quantiles(benchmark::State& state, const std::string& name, const std::vector<double>& v) {
    state.counters[name + "_median_ms"] = Percentile(v, 0.5);
    state.counters[name + "_p99_ms"] = Percentile(v, 0.99);
    state.counters[name + "_max_ms"] = Percentile(v, 1.0);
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

/// The simulated robot on `segment` (motion host .103:50051, perception host .105:5252), the window
/// and the robot screen started on it. `error` is set when any of it failed.
class PanelRig {
public:
    static constexpr auto kFramePeriod = std::chrono::milliseconds(16);

    struct Options {
        std::string segment{};
        /// Scripts the motion computer before it starts (the demo behaviour is installed first).
        std::function<void(Testing::SimMotionServer&)> scriptMotion{};
        bool recordPerception = true;
        Clock::duration framePeriod = kFramePeriod;
    };

    explicit PanelRig(Options options)
        : _framePeriod(options.framePeriod),
          _robot({.motionHost = options.segment + ".103", .motionPort = 50051}),
          _perception({options.segment + ".105", 5252, options.recordPerception}) {
        namespace mcs = ::robot::middleware::mcs;
        namespace mw = ::robot::middleware;
        auto& m = _robot.Motion();
        Testing::InstallDemoBehaviour(m);
        Testing::InstallQuadrupedIdentity(m);  // BF 3, the quadruped adapter
        if (options.scriptMotion) options.scriptMotion(m);
        _perception.OnService("/BF_3/system/get_robot_info",
                              Testing::ServiceScript().Values({{"result", true}, {"current_project", "perception_v2.3.1"}}));
        _robot.Start();

        if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        _view = Scene::ImGuiView::Create(Scene::ViewSettings{}, &why);
        if (!_view) {
            error = "no window: " + why;
            return;
        }
        _timed = std::make_unique<TimedView>(*_view);
        Sample::SampleLaunchParams::RobotIpSegment = options.segment;
        _stage = std::make_unique<Scene::Stage>(_clock);
        driver = std::make_unique<Scene::SceneDriver>(*_stage, nullptr);
        Sample::MainThreadDispatcher::Instance();
        Sample::RegisterMotionScenes(*_stage);
        if (!_stage->LoadSceneNow(Sample::kRobotScene)) {
            error = "no robot scene";
            return;
        }
        _next = Clock::now();
        // Started, wired (2 s later) and the status poll feeding the labels.
        if (!FramesUntil([&] {
                const auto* panel = Motion();
                return panel && panel->Wired() && Label("currentSpeed") == "当前速度：0.5m/s";
            }))
            error = "the panel did not start: " + Label("startStatusText");
    }
    ~PanelRig() {
        driver.reset();
        _stage.reset();  // the panels' teardown: the SDK released
        _timed.reset();
        _view.reset();
    }

    /// Shows the perception host (connected and started) and opens the panel behind `featureButton`.
    bool OpenPerceptionPanel(const std::string& featureButton) {
        if (!FramesUntil([&] { return Label("PerceptionConnectState") == "感知连接状态：已连接"; })) {
            error = "the perception link did not connect";
            return false;
        }
        if (!driver->Click("perceptionEnterBtn") || !FramesUntil([&] { return Screen() && Screen()->Started(); })) {
            error = "the perception screen did not start";
            return false;
        }
        if (!driver->Click(featureButton)) {
            error = "no " + featureButton;
            return false;
        }
        Frame();
        return true;
    }

    /// One frame at the application's cadence; its wall time, its CPU and its rendering's CPU.
    struct FrameCost {
        Clock::time_point started;
        Clock::duration wall, cpu, render;
    };
    FrameCost Frame() {
        std::this_thread::sleep_until(_next);
        _next += _framePeriod;
        if (_next < Clock::now()) _next = Clock::now();
        const auto wall = Clock::now();
        const auto cpu = ThreadCpu();
        _timed->TakeRenderCpu();
        _stage->Frame(_timed.get());
        return {wall, Clock::now() - wall, ThreadCpu() - cpu, _timed->TakeRenderCpu()};
    }
    /// Frames until `done`, at most `timeout`.
    bool FramesUntil(const std::function<bool()>& done, Clock::duration timeout = std::chrono::seconds(30)) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            Frame();
            if (done()) return true;
        }
        return false;
    }
    /// Sleeps until `offset` after the last frame's slot started (before the next frame is due).
    void SleepIntoGap(Clock::duration offset) { std::this_thread::sleep_until(_next - _framePeriod + offset); }

    std::string Label(const std::string& name) const {
        auto* o = _stage->FindAnywhere(name);
        return o && o->GetLabel() ? o->GetLabel()->text : std::string();
    }
    Sample::MotionPanelBase* Motion() const {
        auto* host = _stage->FindAnywhere("MotionHost");
        return host ? host->GetBehaviour<Sample::MotionPanelBase>() : nullptr;
    }
    Sample::PerceptionSDKSample* Screen() const {
        auto* host = _stage->FindAnywhere("PerceptionHost");
        return host ? host->GetBehaviour<Sample::PerceptionSDKSample>() : nullptr;
    }
    Testing::SimPerceptionServer& Perception() { return _perception; }

    std::string error;
    std::unique_ptr<Scene::SceneDriver> driver;

private:
    Clock::duration _framePeriod;
    Testing::SimRobot _robot;
    Testing::SimPerceptionServer _perception;
    Scene::SteadyClock _clock;
    std::unique_ptr<Scene::ImGuiView> _view;
    std::unique_ptr<TimedView> _timed;
    std::unique_ptr<Scene::Stage> _stage;
    Clock::time_point _next;
};

}  // namespace Quorvel::OrvantaBot::Bench
