#pragma once
// What the perception benchmarks share: an engine of their own connected to a simulated perception
// computer, and the benchmarks' main.

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "bench_main.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/testing/sim_perception_server.h"

namespace Quorvel::OrvantaBot::Bench {

struct BenchEngine : SDK::Protocal::Engine::WebSocketEngine {};

/// A fresh engine connected to `robot`; waits (10 s at most) until the link is up.
inline std::shared_ptr<BenchEngine> ConnectedEngine(const std::string& host, std::uint16_t port) {
    struct Listener : SDK::Core::Motion::IPerceptionConnectStateListener {
        std::mutex m;
        std::condition_variable cv;
        bool up = false;
        void onPerceptionConnected() override {
            std::lock_guard lock(m);
            up = true;
            cv.notify_all();
        }
        void onPerceptionFailed() override {}
        void onPerceptionDisconnected() override {}
    };
    auto engine = std::make_shared<BenchEngine>();
    auto listener = std::make_shared<Listener>();
    engine->ConnectAsync(host, std::to_string(port), listener);
    std::unique_lock lock(listener->m);
    listener->cv.wait_for(lock, std::chrono::seconds(10), [&] { return listener->up; });
    return engine;
}

inline std::shared_ptr<BenchEngine> ConnectedEngine(const Testing::SimPerceptionServer& robot) {
    return ConnectedEngine(robot.Host(), robot.Port());
}

}  // namespace Quorvel::OrvantaBot::Bench
