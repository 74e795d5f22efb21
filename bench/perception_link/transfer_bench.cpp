// Asset transfer throughput against a local simulated perception computer:
//   - the engine's uploads (one frame of 10 MiB; 100 MiB in 1 MiB chunks, stop and wait) and
//     fetches (one frame of 10 MiB; 100 MiB by meta reply and chunks, CRC-32 per chunk, MD5 of the
//     whole), beside a plain Beast client that sends and receives the same bytes with the same
//     checks, tuned for bulk transfer (auto-fragment off, a write buffer as large as the message,
//     TCP_NODELAY), and the same plain client with Beast's defaults;
//   - the in-memory assembly of a 100 MiB fetch with its checks, beside the MD5 digest alone.
//   - a 100 MiB chunked upload, MD5 included, by the engine and by the tuned plain client against a
//     minimal receiver that only answers each step (no disk, no digest).
// Targets: chunked transfers within 1.5 times the tuned plain client's time; against the minimal
// receiver the engine's upload within 1.3 times (MD5 of the file + the plain tuned transfer, which
// is what the plain client's run measures); the assembly within the time of the MD5 digest of the
// same bytes, plus little.

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/testing/sim_perception_server.h"

namespace {

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kLarge = 100 * kMiB;
constexpr std::size_t kSmall = 10 * kMiB;
const std::string kPrefix(Engine::AssetUriPrefix);
const std::string kLargeUri = kPrefix + "bench/large.bin";
const std::string kSmallUri = kPrefix + "bench/small.bin";

Bytes Pattern(std::size_t size) {
    Bytes b(size);
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (std::size_t k = 0; k < 8 && i + k < size; ++k)
            b[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
    }
    return b;
}

// A Beast client that speaks the transfer protocol itself and nothing else.
class PlainClient {
public:
    PlainClient(const std::string& host, std::uint16_t port, bool tuned) : _ws(_io) {
        tcp::resolver resolver(_io);
        boost::asio::connect(_ws.next_layer(), resolver.resolve(host, std::to_string(port)));
        _ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
            req.set(beast::http::field::sec_websocket_protocol, "comm.websocket.v1");
        }));
        _ws.read_message_max(kLarge + kMiB);
        if (tuned) {
            _ws.next_layer().set_option(tcp::no_delay(true));
            _ws.auto_fragment(false);
            _ws.write_buffer_bytes(kSmall + kMiB);  // as large as the largest message
        }
        _ws.handshake(host + ":" + std::to_string(port), "/");
    }

    void Text(const std::string& text) {
        _ws.text(true);
        _ws.write(boost::asio::buffer(text));
    }
    void Binary(const Bytes& bytes) {
        _ws.binary(true);
        _ws.write(boost::asio::buffer(bytes));
    }
    // The next message; binary ones in `frame`, text ones parsed.
    nlohmann::json Read(Bytes* frame = nullptr) {
        _buffer.clear();
        _ws.read(_buffer);
        const auto data = _buffer.cdata();
        const auto* p = static_cast<const std::uint8_t*>(data.data());
        if (_ws.got_binary()) {
            if (frame) frame->assign(p, p + data.size());
            return nullptr;
        }
        return nlohmann::json::parse(std::string(reinterpret_cast<const char*>(p), data.size()));
    }

    bool UploadOneFrame(const std::string& uri, const Bytes& data) {
        Binary(Engine::BuildAssetFrame(Engine::OPCODE_UPLOAD_ASSET, 1, uri, data));
        return Read().value("status", "") == "success";
    }

    bool UploadChunked(const std::string& uri, const Bytes& data) {
        Text(nlohmann::json{
            {"op", "begin_upload_asset"},
            {"uri", uri},
            {"md5", Engine::Md5Hex(data)},
            {"file_size", data.size()},
            {"request_id",
             1}}.dump());
        const auto begin = Read();
        const std::int64_t chunk = begin["chunk_size"];
        const std::int32_t total = begin["total_chunks"];
        const std::string session = begin["session_id"];
        for (std::int32_t i = 0; i < total; ++i) {
            const auto size = Engine::ChunkLength(static_cast<std::int64_t>(data.size()), chunk, i);
            const Engine::Bytes piece(data.data() + i * chunk, static_cast<std::size_t>(size));
            Binary(Engine::BuildUploadChunkFrame(2 + i, session, i, Engine::Crc32(piece), piece));
            if (Read().value("status", "") != "success") return false;
        }
        Text(nlohmann::json{
            {"op", "complete_upload_asset"}, {"session_id", session}, {"uri", uri}, {"request_id", 2 + total}}
                 .dump());
        return Read().value("status", "") == "success";
    }

    std::optional<Bytes> Fetch(const std::string& uri) {
        Text(nlohmann::json{{"op", "fetch_asset"}, {"uri", uri}, {"request_id", 1}}.dump());
        Bytes frame;
        const auto first = Read(&frame);
        if (first.is_null()) {  // a whole asset: opcode, id, status, error_len (0), data_len, data
            if (frame.size() < 14 || frame[5] != 0) return std::nullopt;
            return Bytes(frame.begin() + 14, frame.end());
        }
        const std::int32_t total = first["total_chunks"];
        Engine::ChunkAssembler file(first["file_size"], first["recommended_chunk_size"], total);
        for (std::int32_t i = 0; i < total; ++i)
            Text(nlohmann::json{{"op", "fetch_asset_chunk"},
                                {"session_id", first["session_id"]},
                                {"chunk_index", i},
                                {"request_id", 2 + i}}
                     .dump());
        for (std::int32_t i = 0; i < total; ++i) {
            Read(&frame);
            const Engine::FrameReader in(frame);
            const auto index = in.I32(5);
            const auto crc = in.U32(18);  // no error text
            const auto length = in.I32(22);
            if (file.Place(index, in.View(26, length), crc)) return std::nullopt;
        }
        if (!file.Verify(first["md5"].get<std::string>())) return std::nullopt;
        return file.Take();
    }

private:
    boost::asio::io_context _io;
    websocket::stream<tcp::socket> _ws;
    beast::flat_buffer _buffer;
};

// A receiver that only answers each step of a chunked upload (no disk, no digest, no CRC check):
// what the SDK's own side of a transfer costs, without the simulated computer's pace. One thread
// per connection; the engine and the plain client each hold one.
class MinimalReceiver {
public:
    MinimalReceiver() : _acceptor(_io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.105"), 0)) {
        _thread = std::thread([this] { Accept(); });
    }
    ~MinimalReceiver() {
        _stopping = true;
        boost::system::error_code ignored;
        _acceptor.close(ignored);
        _io.stop();
        if (_thread.joinable()) _thread.join();
        std::lock_guard lock(_mutex);
        for (auto& c : _connections) {
            c->socket.shutdown(tcp::socket::shutdown_both, ignored);
        }
        for (auto& c : _connections)
            if (c->thread.joinable()) c->thread.join();
    }
    std::uint16_t Port() const { return _acceptor.local_endpoint().port(); }

private:
    struct Connection {
        explicit Connection(tcp::socket s) : socket(std::move(s)) {}
        tcp::socket socket;
        std::thread thread;
    };

    void Accept() {
        while (!_stopping) {
            boost::system::error_code ec;
            tcp::socket socket(_io);
            _acceptor.accept(socket, ec);
            if (ec) return;
            auto c = std::make_shared<Connection>(std::move(socket));
            std::lock_guard lock(_mutex);
            _connections.push_back(c);
            c->thread = std::thread([c] { Serve(c->socket); });
        }
    }

    static void Serve(tcp::socket& socket) {
        try {
            websocket::stream<tcp::socket&> ws(socket);
            ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
                res.set(beast::http::field::sec_websocket_protocol, "comm.websocket.v1");
            }));
            ws.read_message_max(64 * kMiB);
            ws.auto_fragment(false);
            ws.accept();
            beast::flat_buffer buffer;
            std::int64_t total = 0;
            while (true) {
                buffer.clear();
                ws.read(buffer);
                const auto data = buffer.cdata();
                const auto* p = static_cast<const std::uint8_t*>(data.data());
                std::string reply;
                if (ws.got_binary()) {  // a chunk: opcode, request id (little endian), ...
                    if (data.size() < 5) continue;
                    const std::int32_t id = static_cast<std::int32_t>(p[1] | (p[2] << 8) | (p[3] << 16) |
                                                                      (static_cast<std::uint32_t>(p[4]) << 24));
                    reply = R"({"op":"upload_asset_chunk_response","status":"success","crc_valid":true,"request_id":)" +
                            std::to_string(id) + "}";
                } else {
                    const auto m = nlohmann::json::parse(
                        std::string_view(reinterpret_cast<const char*>(p), data.size()), nullptr, false);
                    if (!m.is_object()) continue;
                    const auto op = m.value("op", "");
                    const auto id = m.value("request_id", 0);
                    if (op == "begin_upload_asset") {
                        total = m.value("file_size", std::int64_t{0});
                        reply = nlohmann::json{{"op", "begin_upload_asset_response"}, {"request_id", id},
                                               {"status", "success"}, {"session_id", "s"},
                                               {"chunk_size", kMiB},
                                               {"total_chunks", Engine::ChunkCount(total, kMiB)},
                                               {"received_chunks", nlohmann::json::array()}}
                                    .dump();
                    } else if (op == "complete_upload_asset") {
                        reply = nlohmann::json{{"op", "complete_upload_asset_response"}, {"request_id", id},
                                               {"status", "success"}, {"md5_valid", true}, {"total_size", total}}
                                    .dump();
                    } else {
                        continue;  // advertisements, pings: nothing to answer for a transfer
                    }
                }
                ws.text(true);
                ws.write(boost::asio::buffer(reply));
            }
        } catch (...) {
            // The peer went away or the receiver is stopping.
        }
    }

    boost::asio::io_context _io;
    tcp::acceptor _acceptor;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
    std::mutex _mutex;
    std::vector<std::shared_ptr<Connection>> _connections;
};

// One robot, one connected engine and the two plain clients for the whole run.
struct Environment {
    Testing::SimPerceptionServer robot{{"127.0.0.105", 0, false}};
    std::shared_ptr<Quorvel::OrvantaBot::Bench::BenchEngine> engine =
        Quorvel::OrvantaBot::Bench::ConnectedEngine(robot);
    const Bytes large = Pattern(kLarge);
    const Bytes small = Pattern(kSmall);
    std::unique_ptr<PlainClient> tuned;
    std::unique_ptr<PlainClient> defaults;
    // The same transfers against the minimal receiver.
    MinimalReceiver minimal;
    std::shared_ptr<Quorvel::OrvantaBot::Bench::BenchEngine> minimalEngine;
    std::unique_ptr<PlainClient> minimalTuned;

    // A chunked fetch through the engine, assembled as a receiver does.
    std::mutex m;
    std::condition_variable cv;
    std::optional<Engine::ChunkAssembler> file;
    std::string md5;
    std::optional<bool> fetched;

    Environment() {
        robot.PutAsset(kLargeUri, large);
        robot.PutAsset(kSmallUri, small);
        engine->OnFetchAssetResponse = [this](const Engine::FetchAssetResponse& r) {
            Finish(r.IsSuccess() && r.data && r.data->size() == kSmall);
        };
        engine->OnFetchAssetMetaResponse = [this](const Engine::FetchAssetMetaResponse& meta) {
            {
                std::lock_guard lock(m);
                file.emplace(meta.file_size, meta.recommended_chunk_size, meta.total_chunks);
                md5 = meta.md5;
            }
            for (std::int32_t i = 0; i < meta.total_chunks; ++i)
                engine->FetchAssetChunk(meta.session_id, i, meta.request_id + 1 + i);
        };
        engine->OnFetchAssetChunkResponse = [this](const Engine::FetchAssetChunkResponse& c) {
            std::unique_lock lock(m);
            if (!c.IsSuccess() || !c.data ||
                file->Place(c.chunk_index, *c.data)) {  // the engine checked the CRC-32
                lock.unlock();
                return Finish(false);
            }
            if (!file->Complete()) return;
            const bool ok = file->Verify(md5);
            lock.unlock();
            Finish(ok);
        };
        tuned = std::make_unique<PlainClient>(robot.Host(), robot.Port(), true);
        defaults = std::make_unique<PlainClient>(robot.Host(), robot.Port(), false);
        minimalEngine = Quorvel::OrvantaBot::Bench::ConnectedEngine("127.0.0.105", minimal.Port());
        minimalTuned = std::make_unique<PlainClient>("127.0.0.105", minimal.Port(), true);
    }

    void Finish(bool ok) {
        {
            std::lock_guard lock(m);
            fetched = ok;
        }
        cv.notify_all();
    }

    bool EngineFetch(const std::string& uri) {
        {
            std::lock_guard lock(m);
            fetched.reset();
        }
        engine->FetchAsset(uri, 1000);
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return fetched.has_value(); });
        return fetched.value_or(false);
    }

    static Environment& Get() {
        static Environment env;
        return env;
    }
};

void Report(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One transfer per iteration; true when it succeeded.
struct Transfer {
    const char* name;
    std::size_t bytes;
    bool (*run)(Environment&);
};

const Transfer kTransfers[] = {
    {"EngineUploadOneFrame10MiB", kSmall,
     [](Environment& e) { return e.engine->UploadAsset(kSmallUri, e.small, 1, 30000).first == "success"; }},
    {"PlainTunedUploadOneFrame10MiB", kSmall,
     [](Environment& e) { return e.tuned->UploadOneFrame(kSmallUri, e.small); }},
    {"EngineUploadChunked100MiB", kLarge,
     [](Environment& e) { return e.engine->UploadAsset(kLargeUri, e.large, 1, 30000).first == "success"; }},
    {"PlainTunedUploadChunked100MiB", kLarge,
     [](Environment& e) { return e.tuned->UploadChunked(kLargeUri, e.large); }},
    {"PlainBeastDefaultsUploadChunked100MiB", kLarge,
     [](Environment& e) { return e.defaults->UploadChunked(kLargeUri, e.large); }},
    // Against the minimal receiver: the SDK's own cost of a 100 MiB chunked upload, MD5 included,
    // beside the tuned plain client doing the same (its begin carries the MD5 it computes first).
    {"EngineUploadChunked100MiBMinimalReceiver", kLarge,
     [](Environment& e) {
         return e.minimalEngine->UploadAsset(kLargeUri, e.large, 1, 30000).first == "success";
     }},
    {"PlainTunedUploadChunked100MiBMinimalReceiver", kLarge,
     [](Environment& e) { return e.minimalTuned->UploadChunked(kLargeUri, e.large); }},
    {"EngineFetchOneFrame10MiB", kSmall, [](Environment& e) { return e.EngineFetch(kSmallUri); }},
    {"PlainTunedFetchOneFrame10MiB", kSmall,
     [](Environment& e) { return e.tuned->Fetch(kSmallUri).has_value(); }},
    {"EngineFetchChunked100MiB", kLarge, [](Environment& e) { return e.EngineFetch(kLargeUri); }},
    {"PlainTunedFetchChunked100MiB", kLarge,
     [](Environment& e) { return e.tuned->Fetch(kLargeUri).has_value(); }},
    {"PlainBeastDefaultsFetchChunked100MiB", kLarge,
     [](Environment& e) { return e.defaults->Fetch(kLargeUri).has_value(); }},
};

void RunTransfer(benchmark::State& state, const Transfer& transfer) {
    auto& env = Environment::Get();
    for (auto _ : state)
        if (!transfer.run(env)) state.SkipWithError("failed");
    Report(state, transfer.bytes);
}

// ---- assembly ---------------------------------------------------------------------------------------

void BM_Md5Alone100MiB(benchmark::State& state) {
    const auto data = Pattern(kLarge);
    for (auto _ : state) benchmark::DoNotOptimize(Engine::Md5Hex(data));
    Report(state, kLarge);
}

void BM_FetchAssembly100MiB(benchmark::State& state) {
    const auto data = Pattern(kLarge);
    const auto md5 = Engine::Md5Hex(data);
    std::vector<std::uint32_t> crcs;
    for (std::size_t i = 0; i < kLarge / kMiB; ++i)
        crcs.push_back(Engine::Crc32(Engine::Bytes(data.data() + i * kMiB, kMiB)));
    for (auto _ : state) {
        // The buffer is made when the meta reply arrives, before any chunk: not part of the assembly.
        state.PauseTiming();
        auto file = std::make_unique<Engine::ChunkAssembler>(kLarge, kMiB, kLarge / kMiB);
        state.ResumeTiming();
        for (std::size_t i = 0; i < kLarge / kMiB; ++i)
            file->Place(static_cast<std::int32_t>(i), Engine::Bytes(data.data() + i * kMiB, kMiB), crcs[i]);
        if (!file->Verify(md5)) state.SkipWithError("digest");
        auto assembled = file->Take();
        benchmark::DoNotOptimize(assembled.data());
        state.PauseTiming();
        assembled = {};
        file.reset();
        state.ResumeTiming();
    }
    Report(state, kLarge);
}

BENCHMARK(BM_Md5Alone100MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FetchAssembly100MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
const bool kRegistered = [] {
    for (const auto& transfer : kTransfers)
        benchmark::RegisterBenchmark((std::string("BM_") + transfer.name).c_str(), RunTransfer, transfer)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    return true;
}();

}  // namespace

int main(int argc, char** argv) { return Quorvel::OrvantaBot::Bench::RunBenchmarks(argc, argv); }
