// The perception adapter's cost over the engine, against a simulated perception computer that runs
// in a process of its own (so its copies of the file do not count in this process's memory):
//   - one blocking service call through the adapter beside the same call on the engine; target:
//     the adapter adds at most 5 % or 5 us, whichever is larger;
//   - a 100 MiB chunked fetch (100 chunks of 1 MiB) through the adapter to a verified file in
//     memory, beside the engine's own chunked fetch assembled by hand plus its MD5; target: within
//     1.2 times, and peak resident memory of the fetch at most 1.3 times the file size
//     (counter peak_over_file).

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "bench_main.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/testing/sim_perception_server.h"

namespace {

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;
namespace Adapter = Quorvel::OrvantaBot::SDK::Protocal::Adapter;
namespace Core = Quorvel::OrvantaBot::SDK::Core;
namespace Testing = Quorvel::OrvantaBot::Testing;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kFile = 100 * kMiB;
const std::string kUri = std::string(Engine::AssetUriPrefix) + "bench/large.bin";
const char* kHost = "127.0.0.105";
// Stays 0 until main reads the child's port from the pipe, so no benchmark may connect before
// that.
std::uint16_t g_port = 0;

// A shift-and-xor generator steps once per 8 bytes, and byte i takes bits 8 * (i % 8) and up of
// the current state: byte 10 is bits 16 to 23. The fixed seed gives parent and child the same
// content, so the expected MD5 needs no transfer. The seed must not be zero, since the state would
// then stay zero.
Bytes Pattern(std::size_t size) {
    Bytes b(size);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < size; ++i) {
        if (i % 8 == 0) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
        }
        b[i] = static_cast<std::uint8_t>(x >> (8 * (i % 8)));
    }
    return b;
}

struct BenchEngine : Engine::WebSocketEngine {};

class Signal {
public:
    void Set() {
        std::lock_guard lock(_m);
        _set = true;
        _cv.notify_all();
    }
    // Clears the flag on the way out, so one Signal serves successive iterations. A Set that comes
    // before the Wait is not lost, because the predicate is checked first. False means 60 seconds
    // passed.
    bool Wait() {
        std::unique_lock lock(_m);
        const bool ok = _cv.wait_for(lock, std::chrono::seconds(60), [&] { return _set; });
        _set = false;
        return ok;
    }

private:
    std::mutex _m;
    std::condition_variable _cv;
    bool _set = false;
};

std::shared_ptr<BenchEngine> Connected() {
    struct Listener : Core::Motion::IPerceptionConnectStateListener {
        Signal up;
        void onPerceptionConnected() override { up.Set(); }
        void onPerceptionFailed() override {}
        void onPerceptionDisconnected() override {}
    };
    auto engine = std::make_shared<BenchEngine>();
    auto listener = std::make_shared<Listener>();
    engine->ConnectAsync(kHost, std::to_string(g_port), listener);
    listener->up.Wait();
    return engine;
}

// The key must begin the line and include its colon. stol skips the padding and stops at the unit,
// so "VmRSS:   204800 kB" gives 204800. An absent key gives 0.
long StatusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}
// On Linux, writing 5 sets VmHWM back to the current resident size. The temporary stream flushes
// as it is destroyed, so the reset is done when the function returns.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_ServiceCall_Engine(benchmark::State& state) {
    auto engine = Connected();
    for (auto _ : state) benchmark::DoNotOptimize(engine->StartMapping(209, 5000));
}
BENCHMARK(BM_ServiceCall_Engine)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ServiceCall_Adapter(benchmark::State& state) {
    auto engine = Connected();
    auto adapter = std::make_shared<Adapter::TKRobotPerceptionAdapter>(std::make_shared<Adapter::PerceptionDispatch>(engine));
    for (auto _ : state) benchmark::DoNotOptimize(adapter->AdapterStartMapping(209, 5000));
}
BENCHMARK(BM_ServiceCall_Adapter)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ChunkedFetch_EngineAndMd5(benchmark::State& state) {
    auto engine = Connected();
    const auto expected = Engine::Md5Hex(Pattern(kFile));
    Bytes file;
    std::int32_t chunkSize = 0;
    std::int32_t left = 0;
    bool verified = false;
    Signal done;
    engine->OnFetchAssetMetaResponse = [&](const Engine::FetchAssetMetaResponse& m) {
        // Sized in full up front, so that chunks can land at their own offsets in whatever order
        // they arrive.
        file.assign(static_cast<std::size_t>(m.file_size), 0);
        chunkSize = m.recommended_chunk_size;
        left = m.total_chunks;
        // Requests all chunks at once, with ids that follow the metadata's: 100 chunks use
        // request_id + 1 to request_id + 100.
        for (std::int32_t i = 0; i < m.total_chunks; ++i) engine->FetchAssetChunk(m.session_id, i, m.request_id + 1 + i);
    };
    engine->OnFetchAssetChunkResponse = [&](const Engine::FetchAssetChunkResponse& c) {
        if (!c.data) return;
        // The index is widened before multiplying, so the offset is computed in size_t; with 1 MiB
        // chunks, chunk 3 starts at 3145728.
        std::memcpy(file.data() + static_cast<std::size_t>(c.chunk_index) * chunkSize, c.data->data(), c.data->size());
        // The last chunk triggers the MD5 inside the timed span. The result must be stored before
        // Set, which wakes the benchmark thread to read it.
        if (--left == 0) {
            verified = Engine::Md5Hex(file) == expected;
            done.Set();
        }
    };
    for (auto _ : state) {
        engine->FetchAsset(kUri, 1000);
        if (!done.Wait() || !verified) state.SkipWithError("fetch failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFile));
}
BENCHMARK(BM_ChunkedFetch_EngineAndMd5)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ChunkedFetch_Adapter(benchmark::State& state) {
    auto engine = Connected();
    auto adapter = std::make_shared<Adapter::TKRobotPerceptionAdapter>(std::make_shared<Adapter::PerceptionDispatch>(engine));
    Signal done;
    bool ok = false;
    adapter->AdapterRegisterFetchAssetResponseCallback([&](const Engine::FetchAssetResponse& r) {
        ok = r.status == 0 && r.data && r.data->size() == kFile;
        done.Set();
    });
    double peakOverFile = 0;
    std::int32_t id = 2000;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeak();
        // Taken after the reset, so memory held before the fetch is not charged to it.
        const long base = StatusKiB("VmRSS:");
        state.ResumeTiming();
        adapter->AdapterFetchAsset(kUri, id);
        if (!done.Wait() || !ok) state.SkipWithError("fetch failed");
        state.PauseTiming();
        // KiB above the base, turned into bytes and divided by the file size: 133120 KiB over the
        // base gives 1.3.
        const double peak = static_cast<double>(StatusKiB("VmHWM:") - base) * 1024.0 / static_cast<double>(kFile);
        peakOverFile = std::max(peakOverFile, peak);
        id += 200;
        state.ResumeTiming();
    }
    state.counters["peak_over_file"] = peakOverFile;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFile));
}
BENCHMARK(BM_ChunkedFetch_Adapter)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // The simulated computer in a child process, started before this process has any thread.
    int portPipe[2];
    // Carries no data: the child lives until the parent's write end closes, which also happens if
    // the parent dies.
    int lifePipe[2];
    if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(portPipe[0]);
        // While the child held its own copy of the write end, its read below would never see end
        // of file.
        close(lifePipe[1]);
        {
            Testing::SimPerceptionServer robot({kHost, 0, false});
            // The asset is in place before the port is sent, so the parent cannot ask for it too
            // early.
            robot.PutAsset(kUri, Pattern(kFile));
            const std::uint16_t port = robot.Port();
            if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
            char c;
            while (read(lifePipe[0], &c, 1) > 0) {
            }
        }
        // Skips the exit handlers and stdio buffers inherited from the parent. It runs no
        // destructors, hence the inner block that ends the server first.
        _exit(0);
    }
    // With this copy closed, a child that dies before writing makes the read below return 0
    // instead of blocking.
    close(portPipe[1]);
    close(lifePipe[0]);
    if (read(portPipe[0], &g_port, sizeof g_port) != sizeof g_port) return 1;
    const int rc = Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv);
    // Must come before waitpid, or parent and child would wait for each other forever.
    close(lifePipe[1]);
    waitpid(child, nullptr, 0);
    return rc;
}
