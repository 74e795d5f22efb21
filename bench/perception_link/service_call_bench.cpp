// Service call round trips against a local simulated perception computer:
//   - the engine's waiting call (CallServiceSync), envelope, matching and logging included;
//   - a plain Beast WebSocket client that sends the same text and waits for the same reply, the
//     floor any client can reach against this server;
//   - the same plain client built like the engine: its socket served by an I/O thread of its own,
//     the caller handing its request over and woken with the reply (two thread hand-overs per
//     call and nothing else), the floor of any client that keeps one reader per socket;
//   - the three side by side, one call of each per iteration, so that all three meet the machine
//     in the same state (on a virtual machine the time to wake a sleeping thread drifts a lot from
//     one second to the next, and each alone drifts with it);
//   - calls per second with 20 callers waiting at once.
// Target: the engine's round trip at most 1.6 times the plain client's, in one run
// (BM_RoundTripsSideBySide: engine_to_plain).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench_support.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/testing/sim_perception_server.h"

namespace {

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

constexpr const char* kPath = "/sdk/query_status";

websocket::stream<tcp::socket>& Open(websocket::stream<tcp::socket>& ws, const Testing::SimPerceptionServer& robot) {
    tcp::resolver resolver(ws.get_executor());
    boost::asio::connect(ws.next_layer(), resolver.resolve(robot.Host(), std::to_string(robot.Port())));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
        req.set(beast::http::field::sec_websocket_protocol, "comm.websocket.v1");
    }));
    ws.auto_fragment(false);
    ws.handshake(robot.Host() + ":" + std::to_string(robot.Port()), "/");
    ws.text(true);
    return ws;
}

std::string Request() {
    return Engine::Json::JsonObjectWriter()
        .String("op", "call_service")
        .String("service", kPath)
        .Raw("args", "{}")
        .String("timestamp", Engine::WebSocketClient::GetTimestamp())
        .String("id", "7")
        .Finish();
}

// A plain client with one I/O thread that writes what callers hand it and reads every reply.
class ThreadedPlainClient {
public:
    explicit ThreadedPlainClient(const Testing::SimPerceptionServer& robot) {
        Open(_ws, robot);
        ReadNext();
        _thread = std::thread([this] { _io.run(); });
    }
    ~ThreadedPlainClient() {
        _work.reset();
        _io.stop();
        _thread.join();
    }

    std::string Call(std::string request) {
        auto text = std::make_shared<std::string>(std::move(request));
        boost::asio::post(_io, [this, text] {
            _ws.async_write(boost::asio::buffer(*text), [text](beast::error_code, std::size_t) {});
        });
        std::unique_lock lock(_mutex);
        _ready.wait(lock, [&] { return _reply.has_value(); });
        return *std::exchange(_reply, std::nullopt);
    }

private:
    void ReadNext() {
        _ws.async_read(_buffer, [this](beast::error_code ec, std::size_t) {
            if (ec) return;
            {
                std::lock_guard lock(_mutex);
                _reply = beast::buffers_to_string(_buffer.data());
            }
            _ready.notify_one();
            _buffer.clear();
            ReadNext();
        });
    }

    boost::asio::io_context _io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> _work{_io.get_executor()};
    websocket::stream<tcp::socket> _ws{_io};
    beast::flat_buffer _buffer;  // the I/O thread's
    std::mutex _mutex;
    std::condition_variable _ready;
    std::optional<std::string> _reply;
    std::thread _thread;
};

// One robot, one connected engine and the plain clients for the whole run.
struct Environment {
    Testing::SimPerceptionServer robot{{"127.0.0.105", 0, false}};
    std::shared_ptr<Quorvel::OrvantaBot::Bench::BenchEngine> engine = Quorvel::OrvantaBot::Bench::ConnectedEngine(robot);
    boost::asio::io_context io;
    websocket::stream<tcp::socket> plain{io};
    ThreadedPlainClient threaded{robot};

    Environment() { Open(plain, robot); }

    static Environment& Get() {
        static Environment env;
        return env;
    }
};

void BM_EngineServiceRoundTrip(benchmark::State& state) {
    auto& env = Environment::Get();
    for (auto _ : state) {
        auto reply = env.engine->CallServiceSyncReply(kPath, "{}", 7, 5000);
        if (!reply) state.SkipWithError("no reply");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_EngineServiceRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainBeastClientRoundTrip(benchmark::State& state) {
    auto& env = Environment::Get();
    beast::flat_buffer buffer;
    for (auto _ : state) {
        const std::string request = Request();
        env.plain.write(boost::asio::buffer(request));
        buffer.clear();
        env.plain.read(buffer);
        const auto reply = beast::buffers_to_string(buffer.data());
        if (reply.find("\"id\":\"7\"") == std::string::npos) state.SkipWithError("wrong reply");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PlainBeastClientRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainClientWithItsOwnIoThreadRoundTrip(benchmark::State& state) {
    auto& env = Environment::Get();
    for (auto _ : state) {
        const auto reply = env.threaded.Call(Request());
        if (reply.find("\"id\":\"7\"") == std::string::npos) state.SkipWithError("wrong reply");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PlainClientWithItsOwnIoThreadRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The engine's call, the plain client's and the floor's, one after the other in every iteration,
// so all three see the machine in the same state; the counters are their mean round trips and the
// ratios the targets speak of, and the median round trips of the engine and the plain client.
void BM_RoundTripsSideBySide(benchmark::State& state) {
    auto& env = Environment::Get();
    beast::flat_buffer buffer;
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::duration> engine, plain, floor;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto reply = env.engine->CallServiceSyncReply(kPath, "{}", 7, 5000);
        const auto t1 = Clock::now();
        env.plain.write(boost::asio::buffer(Request()));
        buffer.clear();
        env.plain.read(buffer);
        const auto t2 = Clock::now();
        const auto threaded = env.threaded.Call(Request());
        const auto t3 = Clock::now();
        if (!reply) state.SkipWithError("no reply");
        engine.push_back(t1 - t0);
        plain.push_back(t2 - t1);
        floor.push_back(t3 - t2);
    }
    if (engine.empty()) return;
    const auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    const auto mean = [&](const std::vector<Clock::duration>& calls) {
        Clock::duration sum{};
        for (const auto d : calls) sum += d;
        return us(sum) / static_cast<double>(calls.size());
    };
    // The typical call beside the mean: on a virtual machine a few calls wait long for a thread to be
    // scheduled, and the mean carries them.
    const auto median = [&](std::vector<Clock::duration>& calls) {
        auto middle = calls.begin() + static_cast<std::ptrdiff_t>(calls.size() / 2);
        std::nth_element(calls.begin(), middle, calls.end());
        return us(*middle);
    };
    state.counters["engine_us"] = mean(engine);
    state.counters["plain_us"] = mean(plain);
    state.counters["floor_us"] = mean(floor);
    state.counters["engine_to_plain"] = mean(engine) / mean(plain);
    state.counters["floor_to_plain"] = mean(floor) / mean(plain);
    const double engineMedian = median(engine);
    const double plainMedian = median(plain);
    state.counters["engine_median_us"] = engineMedian;
    state.counters["plain_median_us"] = plainMedian;
    state.counters["median_engine_to_plain"] = engineMedian / plainMedian;
}
BENCHMARK(BM_RoundTripsSideBySide)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Twenty callers, each waiting for its own reply; items per second is calls per second.
void BM_EngineCallsWith20CallersWaiting(benchmark::State& state) {
    auto& env = Environment::Get();
    const int id = 1000 + state.thread_index();
    for (auto _ : state) {
        auto reply = env.engine->CallServiceSyncReply(kPath, "{}", id, 5000);
        if (!reply) state.SkipWithError("no reply");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineCallsWith20CallersWaiting)->Threads(20)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
