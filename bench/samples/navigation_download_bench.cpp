// The navigation panel's map download against the simulated robot, in the offscreen window with the
// application's frame loop (a real clock, one frame every 16 ms), from a working folder of its own
// below the temporary folder (the map lands in its "Assets/Maps/map.pcd").
//
//   NavigationPanel_MapDownloadFrames  "nav_export_map" downloads a map of ORVANTA_BENCH_MAP_MIB
//                                      (default 100) MiB, fetched in 1 MiB chunks and stored
//                                      through the screen's file writer; per UI-thread frame from
//                                      the click to "✓ 地图下载成功" shown: the frame's wall time
//                                      (frame_*) and the time between the starts of two frames
//                                      (frame_start_gap_*, 16 ms when nothing stalls), median, p99
//                                      and max. Target: no stall over 50 ms. Counters in
//                                      milliseconds; `download_s` is the whole download.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "bench_main.h"
#include "panel_bench_rig.h"

namespace {

using namespace Quorvel::OrvantaBot::Bench;
using namespace std::chrono_literals;

constexpr const char* kSegment = "127.251.18";
constexpr const char* kMapUri = "package://orvanta_resource/data/orvanta_api/maps/test_map_2/map.pcd";
constexpr const char* kStatus = "nav_mapping_status_info";

/// Runs in a fresh folder below the temporary folder and removes it afterwards.
class WorkingFolder {
public:
    WorkingFolder() : _previous(std::filesystem::current_path()) {
        _path = std::filesystem::temp_directory_path() / ("orvanta-bench-nav-" + std::to_string(::getpid()));
        std::filesystem::create_directories(_path);
        std::filesystem::current_path(_path);
    }
    ~WorkingFolder() {
        std::filesystem::current_path(_previous);
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }

private:
    std::filesystem::path _previous, _path;
};

void NavigationPanel_MapDownloadFrames(benchmark::State& state) {
    for (auto _ : state) {
        WorkingFolder folder;
        PanelRig rig({.segment = kSegment, .recordPerception = false});
        if (!rig.error.empty() || !rig.OpenPerceptionPanel("navFeature")) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        const std::int64_t size = std::int64_t{EnvInt("ORVANTA_BENCH_MAP_MIB", 100)} << 20;
        std::vector<std::uint8_t> map(static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
        rig.Perception().PutAsset(kMapUri, std::move(map));
        for (int i = 0; i < 30; ++i) rig.Frame();  // settled

        std::vector<double> wall, startGap;
        const auto clicked = Clock::now();
        rig.driver->Click("nav_export_map");
        Clock::time_point lastStart{};
        bool done = false;
        while (!done && Clock::now() - clicked < 120s) {
            const auto cost = rig.Frame();
            wall.push_back(Ms(cost.wall).count());
            if (lastStart != Clock::time_point{}) startGap.push_back(Ms(cost.started - lastStart).count());
            lastStart = cost.started;
            const auto status = rig.Label(kStatus);
            done = status.rfind("✓ 地图下载成功", 0) == 0 || status.rfind("✗", 0) == 0;
        }
        const auto status = rig.Label(kStatus);
        if (status.rfind("✓ 地图下载成功", 0) != 0) {
            state.SkipWithError(("the download did not finish: " + status).c_str());
            return;
        }
        std::error_code ec;
        const auto stored = std::filesystem::file_size("Assets/Maps/map.pcd", ec);
        if (ec || static_cast<std::int64_t>(stored) != size) {
            state.SkipWithError("the stored map has the wrong size");
            return;
        }
        state.counters["map_mib"] = static_cast<double>(size >> 20);
        state.counters["download_s"] = std::chrono::duration<double>(Clock::now() - clicked).count();
        state.counters["frames"] = static_cast<double>(wall.size());
        Quantiles(state, "frame", wall);
        Quantiles(state, "frame_start_gap", startGap);
    }
}
BENCHMARK(NavigationPanel_MapDownloadFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
