// The SDK's entry object against the simulated robot (its own process, both computers on loopback,
// so that the counts below are the SDK's alone):
//   SdkStart_*      start to started: InitialRobot until its task ends with the motion link
//                   connected, the robot type known and the adapters built (manual time), with the
//                   shipped timings and with the tests' shortened ones. Counters: release_us
//                   (ReleaseSDK returning), stopped_us (from the release until the process has no
//                   more threads than before the start: every thread of the start joined),
//                   threads_left (threads above that count after the wait; target 0).
//   SdkCycles       20 start/release cycles (ORVANTA_BENCH_CYCLES; shortened timings; each moves
//                   once): threads and resident memory after each release, settled. Target: flat,
//                   first against last.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api_bench_support.h"
#include "bench_main.h"
#include "robot_process.h"

namespace {

using namespace Quorvel::OrvantaBot::Bench;
using Clock = std::chrono::steady_clock;

const RobotAddress* TheRobot() {
    static RobotProcess process(ORVANTA_SIM_ROBOT, "127.15.0.103", {"--perception-host", "127.15.0.105", "--perception-port", "0"});
    static RobotAddress address{process.host, process.port, process.perceptionHost, process.perceptionPort};
    return address.motionPort.empty() || address.perceptionPort.empty() ? nullptr : &address;
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One start and its release.
struct Cycle {
    bool started = false;
    double startSeconds = 0, releaseMicros = 0, stoppedMicros = 0;
    long threadsStarted = 0, threadsLeft = 0;
};

// Starts, waits for the perception link too, moves once when `move`, releases and waits (at most
// `settleBound`) until the process has no more threads than `before`.
Cycle StartAndRelease(const RobotAddress& robot, long before, std::chrono::milliseconds settleBound, bool move) {
    Cycle c;
    auto motion = std::make_shared<MotionListener>();
    auto perception = std::make_shared<PerceptionListener>();
    const auto t0 = Clock::now();
    c.started = StartSdk(robot, motion, perception);
    c.startSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    auto sdk = API::RobotSDKManager::Instance();
    if (c.started) {
        perception->WaitConnected(1);  // the perception link up too, so that the release ends it
        if (move) {
            if (auto sport = sdk->CreateRobotSportClient()) sport->moveRobot({0.1f, 0.f, 0.f});
        }
    }
    c.threadsStarted = ThreadCount();
    const auto r0 = Clock::now();
    sdk->ReleaseSDK();
    const auto r1 = Clock::now();
    WaitForThreads(before, settleBound);
    const auto r2 = Clock::now();
    c.releaseMicros = Micros(r1 - r0);
    c.stoppedMicros = Micros(r2 - r0);
    c.threadsLeft = ThreadCount() - before;
    return c;
}

void Start(benchmark::State& state, bool shortened) {
    std::unique_ptr<Core::ScopedSettings> timings;
    if (shortened) timings = std::make_unique<Core::ScopedSettings>(ShortTimings);
    const auto* robot = TheRobot();
    if (!robot) return state.SkipWithError("the simulated robot did not start");
    // A first cycle creates what the SDK keeps for the process (its pools, the engines).
    if (!StartAndRelease(*robot, 0, 3s, false).started) return state.SkipWithError("the start failed");
    double release = 0, stopped = 0, left = 0, threads = 0;
    for (auto _ : state) {
        const long before = ThreadCount();
        const auto c = StartAndRelease(*robot, before, 10s, false);
        if (!c.started) return state.SkipWithError("the start failed");
        state.SetIterationTime(c.startSeconds);
        release += c.releaseMicros;
        stopped += c.stoppedMicros;
        left += static_cast<double>(c.threadsLeft);
        threads += static_cast<double>(c.threadsStarted - before);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["release_us"] = release / n;
    state.counters["stopped_us"] = stopped / n;
    state.counters["threads_left"] = left / n;
    state.counters["threads_of_start"] = threads / n;
}

void StartDefaultTimings(benchmark::State& state) { Start(state, false); }
void StartShortTimings(benchmark::State& state) { Start(state, true); }

void Cycles(benchmark::State& state) {
    Core::ScopedSettings timings{ShortTimings};
    const auto* robot = TheRobot();
    if (!robot) return state.SkipWithError("the simulated robot did not start");
    const char* cyclesSetting = std::getenv("ORVANTA_BENCH_CYCLES");
    const int kCycles = cyclesSetting && std::atoi(cyclesSetting) > 1 ? std::atoi(cyclesSetting) : 20;
    for (auto _ : state) {
        std::vector<long> threads, resident, started;
        long settled = ThreadCount();  // before the first start
        for (int i = 0; i < kCycles; ++i) {
            // The first cycle may leave what the SDK keeps for the process; later ones come back to it.
            const auto c = StartAndRelease(*robot, settled, i == 0 ? 3s : 10s, true);
            if (!c.started) return state.SkipWithError("a start failed");
            if (i == 0) settled = ThreadCount();
            threads.push_back(ThreadCount());
            resident.push_back(ResidentKiB());
            started.push_back(c.threadsStarted);
        }
        std::fprintf(stderr, "SdkCycles (after each release): threads");
        for (auto t : threads) std::fprintf(stderr, " %ld", t);
        std::fprintf(stderr, "\nSdkCycles (after each release): VmRSS KiB");
        for (auto r : resident) std::fprintf(stderr, " %ld", r);
        std::fprintf(stderr, "\nSdkCycles (%d): first vs last: threads %ld -> %ld (started %ld -> %ld), VmRSS %ld -> %ld KiB\n",
                     kCycles, threads.front(), threads.back(), started.front(), started.back(), resident.front(), resident.back());
        state.counters["threads_first"] = static_cast<double>(threads.front());
        state.counters["threads_last"] = static_cast<double>(threads.back());
        state.counters["started_threads_first"] = static_cast<double>(started.front());
        state.counters["started_threads_last"] = static_cast<double>(started.back());
        state.counters["rss_first_kib"] = static_cast<double>(resident.front());
        state.counters["rss_last_kib"] = static_cast<double>(resident.back());
    }
}

BENCHMARK(StartDefaultTimings)->Name("SdkStart_DefaultTimings")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(StartShortTimings)->Name("SdkStart_ShortTimings")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(Cycles)->Name("SdkCycles")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
