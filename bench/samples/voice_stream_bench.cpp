// The voice panel's real-time recording against the simulated robot, in the offscreen window with
// the application's frame loop (a real clock, one frame every 16 ms; ORVANTA_BENCH_FRAME_MS changes
// it). The microphone is a fake that delivers at real time: 16 kHz mono in blocks of 10 ms, each
// block available once its 10 ms have passed, the samples numbered so that the simulated perception
// computer's copy can be checked for gaps.
//
//   VoicePanel_RealtimeStream  one recording of ORVANTA_BENCH_SECONDS (default 20) in real-time
//                              mode, the frame loop running meanwhile (the chunks leave from the
//                              panel's pacer thread). For each chunk as the perception computer
//                              receives it (its frame read off the socket): the spacing to the
//                              previous chunk (target: 60 ms within 10 ms at the 99th percentile),
//                              and the latency from the capture of the chunk's newest sample, and
//                              of its oldest one, to that arrival, and from the pacer's take of the
//                              chunk to that arrival (the link's share); take_spacing_dev is the
//                              deviation from 60 ms between the pacer's takes (the pacer's share).
//                              Counters in milliseconds; `gaps` counts samples lost or out of order
//                              (must be 0).
// The arrival is taken on the server's socket thread as it reads the chunk's frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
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

/// A microphone at real time: sample k is captured when its 10 ms block ends; its value is k
/// (wrapping at 16 bits).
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
        if (!out.empty()) _takes.push_back(Clock::now());
        return out;
    }
    /// When each Take that handed over samples returned them, in order (one per chunk sent).
    std::vector<Clock::time_point> Takes() const {
        std::lock_guard lock(_mutex);
        return _takes;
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
    std::vector<Clock::time_point> _takes;
};

/// The audio chunks as the perception computer reads them off its socket, each with its arrival
/// time. It takes the server's binary frames in place of the server's own handling (which would
/// answer each chunk; the panel never waits for that answer).
class AudioArrivals {
public:
    struct Chunk {
        Clock::time_point at;
        std::vector<std::uint8_t> data;
    };
    explicit AudioArrivals(Testing::SimPerceptionServer& server) : _server(server) {
        // Shared with the handler, which a socket thread may still be running when this goes.
        server.OnBinary([got = _got](const std::vector<std::uint8_t>& frame, int) {
            const auto at = Clock::now();
            // Opcode 7: request_id, uri_len, uri, data_len, data (little-endian 32-bit numbers).
            const auto i32 = [&](std::size_t p) {
                std::uint32_t v = 0;
                for (std::size_t i = 0; i < 4 && p + i < frame.size(); ++i) v |= std::uint32_t{frame[p + i]} << (8 * i);
                return static_cast<std::size_t>(v);
            };
            if (frame.size() < 13 || frame[0] != 7) return std::vector<Testing::SimOutgoing>{};
            const std::size_t dataAt = 13 + i32(5);
            if (dataAt > frame.size() || frame.size() - dataAt != i32(dataAt - 4)) return std::vector<Testing::SimOutgoing>{};
            std::lock_guard lock(got->mutex);
            got->chunks.push_back({at, std::vector<std::uint8_t>(frame.begin() + static_cast<std::ptrdiff_t>(dataAt), frame.end())});
            return std::vector<Testing::SimOutgoing>{};
        });
    }
    ~AudioArrivals() { _server.OnBinary(nullptr); }
    std::vector<Chunk> Chunks() const {
        std::lock_guard lock(_got->mutex);
        return _got->chunks;
    }

private:
    struct Got {
        std::mutex mutex;
        std::vector<Chunk> chunks;
    };
    Testing::SimPerceptionServer& _server;
    const std::shared_ptr<Got> _got = std::make_shared<Got>();
};

void VoicePanel_RealtimeStream(benchmark::State& state) {
    for (auto _ : state) {
        const auto frame = std::chrono::milliseconds(EnvInt("ORVANTA_BENCH_FRAME_MS", 16));
        PanelRig rig({.segment = kSegment, .recordPerception = false, .framePeriod = frame});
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
        AudioArrivals arrivals(rig.Perception());

        const auto seconds = EnvInt("ORVANTA_BENCH_SECONDS", 20);
        rig.driver->Press(Sample::VoicePanel::kRecordButton);
        const auto pressed = Clock::now();
        while (Clock::now() - pressed < std::chrono::seconds(seconds)) rig.Frame();
        rig.driver->Release(Sample::VoicePanel::kRecordButton);
        rig.Frame();
        // Every chunk the panel sent has arrived once their number stops growing.
        std::size_t arrived = 0;
        for (int quiet = 0; quiet < 10; rig.Frame()) {
            const auto n = arrivals.Chunks().size();
            quiet = n == arrived ? quiet + 1 : 0;
            arrived = n;
        }
        const auto received = arrivals.Chunks();
        if (received.size() < 3) {
            state.SkipWithError("too few chunks arrived");
            return;
        }
        // The last piece is the rest sent at the release: off the 60 ms cadence, left out.
        const auto takes = mic->Takes();
        std::vector<double> spacing, newest, oldest, fromTake, takeDeviation;
        std::int64_t next = 0, gaps = 0;
        for (std::size_t i = 0; i < received.size(); ++i) {
            const auto& data = received[i].data;
            const std::int64_t count = static_cast<std::int64_t>(data.size() / 2);
            for (std::int64_t j = 0; j < count; ++j) {
                const auto v = static_cast<std::int16_t>(data[2 * j] | (data[2 * j + 1] << 8));
                gaps += v != static_cast<std::int16_t>(next + j);
            }
            if (i + 1 < received.size() && count > 0) {
                const auto at = received[i].at;
                newest.push_back(Ms(at - mic->CapturedAt(next + count - 1)).count());
                oldest.push_back(Ms(at - mic->CapturedAt(next)).count());
                if (i > 0) spacing.push_back(Ms(at - received[i - 1].at).count());
                if (i < takes.size()) {
                    fromTake.push_back(Ms(at - takes[i]).count());
                    if (i > 0) takeDeviation.push_back(std::abs(Ms(takes[i] - takes[i - 1]).count() - 60.0));
                }
            }
            next += count;
        }
        std::vector<double> deviation;
        for (double s : spacing) deviation.push_back(std::abs(s - 60.0));
        state.counters["frame_period_ms"] = static_cast<double>(frame.count());
        state.counters["chunks"] = static_cast<double>(received.size());
        state.counters["samples"] = static_cast<double>(next);
        state.counters["gaps"] = static_cast<double>(gaps);
        Quantiles(state, "spacing", spacing);
        state.counters["spacing_mean_ms"] = Mean(spacing);
        state.counters["spacing_p1_ms"] = Percentile(spacing, 0.01);
        Quantiles(state, "spacing_dev", deviation);
        Quantiles(state, "latency_newest", newest);
        Quantiles(state, "latency_oldest", oldest);
        Quantiles(state, "take_to_arrival", fromTake);
        Quantiles(state, "take_spacing_dev", takeDeviation);
    }
}
BENCHMARK(VoicePanel_RealtimeStream)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen window renders through Mesa's software rasteriser, whose worker threads (one per
    // core by default) take every core for about 10 ms every 70 frames or so: that delays every
    // other thread of the machine, the pacer's and the link's among them, and is the desktop
    // renderer's, not the panel's. Two workers unless the caller says otherwise.
    ::setenv("LP_NUM_THREADS", "2", 0);
    return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv);
}
