// The voice panel's real-time recording against the simulated robot, in the offscreen window with
// the application's frame loop (a real clock, one frame every 16 ms; ORVANTA_BENCH_FRAME_MS changes
// it). The microphone is a fake that delivers at real time: 16 kHz mono in blocks of 10 ms, each
// block available once its 10 ms have passed, the samples numbered so that the simulated perception
// computer's copy can be checked for gaps.
//
//   VoicePanel_RealtimeStream  one recording of ORVANTA_BENCH_SECONDS (default 20) in real-time
//                              mode. For each chunk as the perception computer receives it (its
//                              binary frame read off the socket): the spacing to the previous chunk
//                              (target: 60 ms within 10 ms at the 99th percentile), and the latency
//                              from the capture of the chunk's newest sample, and of its oldest one,
//                              to that arrival. Counters in milliseconds; `gaps` counts samples lost
//                              or out of order (must be 0).
// The arrival is taken by a thread woken by the server's change signal, so it carries that wake-up
// (well below a millisecond on an idle machine).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "orvanta/sample/audio_capture.h"
#include "orvanta/sample/voice_panel.h"
#include "panel_bench_rig.h"

namespace {

using namespace Quorvel::OrvantaBot::Bench;
using namespace std::chrono_literals;

constexpr const char* kSegment = "127.251.17";
constexpr int kRate = 16000;
constexpr int kBlockSamples = 160;  // 10 ms

/// A microphone at real time: sample k is captured when its 10 ms block ends; its value is k.
class RealTimeCapture final : public Sample::IAudioCapture {
public:
    std::vector<std::string> Devices() override { return {"bench microphone"}; }
    bool Start(const std::string&, int sampleRate) override {
        if (sampleRate != kRate) return false;
        std::lock_guard lock(_mutex);
        _start = Clock::now();
        _taken = 0;
        _running = true;
        return true;
    }
    std::vector<std::int16_t> Take() override {
        std::lock_guard lock(_mutex);
        if (!_running) return {};
        const auto elapsed = Clock::now() - _start;
        const std::int64_t blocks = elapsed / std::chrono::milliseconds(1000 * kBlockSamples / kRate);
        std::vector<std::int16_t> out;
        for (std::int64_t k = _taken; k < blocks * kBlockSamples; ++k) out.push_back(static_cast<std::int16_t>(k));
        _taken = blocks * kBlockSamples;
        return out;
    }
    void Stop() override {
        std::lock_guard lock(_mutex);
        _running = false;
    }
    /// When sample `k` (from 0) was captured.
    Clock::time_point CapturedAt(std::int64_t k) const {
        std::lock_guard lock(_mutex);
        return _start + std::chrono::milliseconds(1000 * kBlockSamples / kRate) * (k / kBlockSamples + 1);
    }

private:
    mutable std::mutex _mutex;
    Clock::time_point _start;
    std::int64_t _taken = 0;
    bool _running = false;
};

/// The arrival time of every binary frame the perception computer reads, in order.
class ArrivalWatch {
public:
    explicit ArrivalWatch(Testing::SimPerceptionServer& server)
        : _thread([this, &server] {
              std::size_t seen = 0;
              while (!_stop) {
                  server.WaitFor([&] {
                      std::size_t binary = 0;
                      for (const auto& r : server.Received()) binary += r.kind == Testing::PerceptionReceived::Kind::Binary;
                      const auto now = Clock::now();
                      std::lock_guard lock(_mutex);
                      for (; seen < binary; ++seen) _arrivals.push_back(now);
                      return _stop.load();
                  }, 200ms);
              }
          }) {}
    ~ArrivalWatch() {
        _stop = true;
        _thread.join();
    }
    std::vector<Clock::time_point> Arrivals() const {
        std::lock_guard lock(_mutex);
        return _arrivals;
    }

private:
    std::atomic<bool> _stop{false};
    mutable std::mutex _mutex;
    std::vector<Clock::time_point> _arrivals;
    std::thread _thread;
};

void VoicePanel_RealtimeStream(benchmark::State& state) {
    for (auto _ : state) {
        const auto frame = std::chrono::milliseconds(EnvInt("ORVANTA_BENCH_FRAME_MS", 16));
        PanelRig rig({.segment = kSegment, .framePeriod = frame});
        if (!rig.error.empty() || !rig.OpenPerceptionPanel("voiceFeature")) {
            state.SkipWithError(rig.error.c_str());
            return;
        }
        auto mic = std::make_shared<RealTimeCapture>();
        auto& voice = rig.Screen()->Voice();
        voice.audioCapture = mic;
        rig.driver->Click("voice_mode_realtime");
        rig.Frame();
        if (!voice.RealtimeMode()) {
            state.SkipWithError("the real-time mode did not take");
            return;
        }
        rig.Perception().ClearReceived();
        ArrivalWatch watch(rig.Perception());

        const auto seconds = EnvInt("ORVANTA_BENCH_SECONDS", 20);
        rig.driver->Press(Sample::VoicePanel::kRecordButton);
        const auto pressed = Clock::now();
        while (Clock::now() - pressed < std::chrono::seconds(seconds)) rig.Frame();
        rig.driver->Release(Sample::VoicePanel::kRecordButton);
        rig.Frame();
        // Every chunk the panel sent has arrived once the number of pieces stops growing.
        std::size_t pieces = 0;
        for (int quiet = 0; quiet < 10; rig.Frame()) {
            const auto n = rig.Perception().AudioPieces().size();
            quiet = n == pieces ? quiet + 1 : 0;
            pieces = n;
        }
        const auto received = rig.Perception().AudioPieces();
        const auto arrivals = watch.Arrivals();
        if (received.size() < 2 || arrivals.size() < received.size()) {
            state.SkipWithError("too few chunks arrived");
            return;
        }
        // The last piece is the rest sent at the release: off the 60 ms cadence, left out.
        std::vector<double> spacing, newest, oldest;
        std::int64_t next = 0, gaps = 0;
        for (std::size_t i = 0; i < received.size(); ++i) {
            const auto& data = received[i].data;
            const std::int64_t count = static_cast<std::int64_t>(data.size() / 2);
            for (std::int64_t j = 0; j < count; ++j) {
                const auto v = static_cast<std::int16_t>(data[2 * j] | (data[2 * j + 1] << 8));
                gaps += v != static_cast<std::int16_t>(next + j);
            }
            if (i + 1 < received.size() && count > 0) {
                newest.push_back(Ms(arrivals[i] - mic->CapturedAt(next + count - 1)).count());
                oldest.push_back(Ms(arrivals[i] - mic->CapturedAt(next)).count());
                if (i > 0) spacing.push_back(Ms(arrivals[i] - arrivals[i - 1]).count());
            }
            next += count;
        }
        std::vector<double> deviation;
        for (double s : spacing) deviation.push_back(std::abs(s - 60.0));
        state.counters["frame_period_ms"] = static_cast<double>(frame.count());
        state.counters["chunks"] = static_cast<double>(received.size());
        state.counters["samples"] = static_cast<double>(next);
        state.counters["gaps"] = static_cast<double>(gaps);
        state.counters["spacing_median_ms"] = Percentile(spacing, 0.5);
        state.counters["spacing_mean_ms"] = Mean(spacing);
        state.counters["spacing_p1_ms"] = Percentile(spacing, 0.01);
        state.counters["spacing_p99_ms"] = Percentile(spacing, 0.99);
        state.counters["spacing_dev_p99_ms"] = Percentile(deviation, 0.99);
        state.counters["spacing_dev_max_ms"] = Percentile(deviation, 1.0);
        state.counters["latency_newest_median_ms"] = Percentile(newest, 0.5);
        state.counters["latency_newest_p99_ms"] = Percentile(newest, 0.99);
        state.counters["latency_newest_max_ms"] = Percentile(newest, 1.0);
        state.counters["latency_oldest_median_ms"] = Percentile(oldest, 0.5);
        state.counters["latency_oldest_p99_ms"] = Percentile(oldest, 0.99);
    }
}
BENCHMARK(VoicePanel_RealtimeStream)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
