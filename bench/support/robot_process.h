#pragma once
// The simulated robot as a process of its own, so that a CPU measurement counts only the SDK's side,
// and what such a measurement reads.
//
//   RobotProcess robot(ORVANTA_SIM_ROBOT, "127.0.0.83");   // waits for "listening on host:port"
//   if (robot.address.empty()) ...                          // it did not start
//   RobotProcess both(ORVANTA_SIM_ROBOT, "127.0.0.83",      // more arguments; the perception
//                     {"--perception-host", "127.0.0.85", "--perception-port", "0"});   // computer's
//   both.perceptionHost, both.perceptionPort                 // address, once it listens
// The destructor ends it (SIGTERM) and reaps it.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace Quorvel::OrvantaBot::Bench {

struct RobotProcess {
    pid_t pid = -1;
    std::string address;  // "host:port" once listening
    std::string host;
    std::string port;
    std::string perceptionHost;  // the perception computer's, once it listens
    std::string perceptionPort;

    RobotProcess(const char* executable, const char* listenHost, const std::vector<std::string>& moreArguments = {}) {
        std::vector<std::string> arguments = {executable, "--host", listenHost, "--port", "0"};
        arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(executable, argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[256] = {0};
        if (lines && fgets(line, sizeof line, lines)) address = AfterPrefix(line, "listening on ");
        // The perception computer's line follows in the same write.
        if (lines && !address.empty() && fgets(line, sizeof line, lines)) {
            const std::string perception = AfterPrefix(line, "perception listening on ");
            SplitAddress(perception, perceptionHost, perceptionPort);
        }
        if (lines) fclose(lines);
        SplitAddress(address, host, port);
    }
    ~RobotProcess() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    RobotProcess(const RobotProcess&) = delete;
    RobotProcess& operator=(const RobotProcess&) = delete;

private:
    // The rest of `text` after `prefix` without its line end; empty when it does not begin so.
    static std::string AfterPrefix(const std::string& text, const std::string& prefix) {
        if (text.rfind(prefix, 0) != 0) return {};
        return text.substr(prefix.size(), text.find_last_not_of("\r\n") + 1 - prefix.size());
    }
    static void SplitAddress(const std::string& address, std::string& host, std::string& port) {
        if (const auto colon = address.rfind(':'); colon != std::string::npos) {
            host = address.substr(0, colon);
            port = address.substr(colon + 1);
        }
    }
};

/// CPU time (user and system) this process has used so far [s].
inline double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/// Voluntary context switches of this process so far (all its threads): its wake-ups.
inline long VoluntarySwitches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

/// The measuring window of a CPU benchmark [s]: ORVANTA_BENCH_IDLE_SECONDS, default 30.
inline double IdleWindowSeconds() {
    const char* v = std::getenv("ORVANTA_BENCH_IDLE_SECONDS");
    const double s = v ? std::atof(v) : 30.0;
    return s > 0 ? s : 30.0;
}

/// The benchmark loop of a CPU measurement: each iteration waits IdleWindowSeconds of real time
/// and reports this process's CPU in it (cpu_ms_per_min, pct_of_one_core, window_s).
inline void MeasureCpuWindows(benchmark::State& state) {
    const double window = IdleWindowSeconds();
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const long switches0 = VoluntarySwitches();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        state.counters["cpu_ms_per_min"] = cpu / wall * 60.0 * 1000.0;
        state.counters["pct_of_one_core"] = cpu / wall * 100.0;
        state.counters["window_s"] = wall;
        state.counters["wakeups_per_s"] = static_cast<double>(VoluntarySwitches() - switches0) / wall;
    }
}

}  // namespace Quorvel::OrvantaBot::Bench
