// Service call round trips against a local simulated perception computer:
//   - the engine's waiting call (CallServiceSync), envelope, matching and logging included;
//   - a plain Beast WebSocket client that sends the same text and waits for the same reply, the
//     floor any client can reach against this server;
//   - calls per second with 20 callers waiting at once.
// Target: the engine's round trip at most 1.6 times the plain client's, in one run.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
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

// One robot, one connected engine and one plain client for the whole run.
struct Environment {
    Testing::SimPerceptionServer robot{{"127.0.0.105", 0, false}};
    std::shared_ptr<Quorvel::OrvantaBot::Bench::BenchEngine> engine = Quorvel::OrvantaBot::Bench::ConnectedEngine(robot);
    boost::asio::io_context io;
    websocket::stream<tcp::socket> plain{io};

    Environment() {
        tcp::resolver resolver(io);
        boost::asio::connect(plain.next_layer(), resolver.resolve(robot.Host(), std::to_string(robot.Port())));
        plain.next_layer().set_option(tcp::no_delay(true));
        plain.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(beast::http::field::sec_websocket_protocol, "comm.websocket.v1");
        }));
        plain.auto_fragment(false);
        plain.handshake(robot.Host() + ":" + std::to_string(robot.Port()), "/");
        plain.text(true);
    }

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
        const std::string request = Engine::Json::JsonObjectWriter()
                                        .String("op", "call_service")
                                        .String("service", kPath)
                                        .Raw("args", "{}")
                                        .String("timestamp", Engine::WebSocketClient::GetTimestamp())
                                        .String("id", "7")
                                        .Finish();
        env.plain.write(boost::asio::buffer(request));
        buffer.clear();
        env.plain.read(buffer);
        const auto reply = beast::buffers_to_string(buffer.data());
        if (reply.find("\"id\":\"7\"") == std::string::npos) state.SkipWithError("wrong reply");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PlainBeastClientRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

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
