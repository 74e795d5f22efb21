#pragma once
// SimPerceptionServer: the robot's perception computer for tests, a real WebSocket server on
// loopback (Boost.Beast).
//
//   Testing::SimPerceptionServer robot({"127.0.0.105", 0});           // port 0: any free port
//   robot.OnService("/sdk/nav/start_mapping", Testing::ServiceScript().Values({{"success", true}}));
//   robot.OnService("/sdk/nav/load_map", Testing::ServiceScript().Delay(50ms).WrongId());
//   engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), listener);
//   ASSERT_TRUE(robot.WaitForConnections(1));
//   robot.Publish("/sdk/task_status", {{"state", "running"}});
//   EXPECT_TRUE(robot.WaitForText([](const std::string& t) { return t.find("\"op\":\"advertise\"") != t.npos; }));
//
// What it does:
//   - accepts the opening handshake with the subprotocol "comm.websocket.v1" (when offered), or
//     refuses it with a scripted HTTP status and JSON body; a plain GET is answered with the same
//     status and body (the handshake error record). Every request's Identification-Code is recorded.
//   - answers "call_service" by service path: scripted replies (values, delay, drop, wrong id,
//     duplicate, no "values", not JSON, raw text) or a handler per path; a path without a script
//     gets {"success":true,"message":""}. Other ops can have a handler each (OnOp), binary frames
//     one handler (OnBinary).
//     SimNavigation (sim_navigation.h) installs handlers that keep the saved locations and the
//     robot's pose.
//   - keeps files: takes uploads in one frame (opcode 3) or by begin / chunks (opcode 5) / complete,
//     checking the CRC-32 of every chunk and the MD5 of the whole file, and keeps the chunks of an
//     unfinished upload so that the next one resumes; takes audio pieces (opcode 7); serves fetches
//     whole (opcode 4, current or legacy layout) or by a meta reply and chunks (opcode 6). A handler
//     set with OnOp / OnBinary takes the place of this for its op or for binary frames.
//   - answers every "ping" with a pong unless told not to; sends its own pings; publishes on topics;
//     calls services the SDK advertised; closes the link (close code and reason) or drops it (no
//     close message) on demand; stops reading (Stall) to play a robot that hangs.
//   - records every text, binary and close message it receives, in order, per connection.
// Pushed messages go to the newest open connection.
//
// Threads: one I/O thread of its own. Every member may be called from any thread; handlers run on
// the I/O thread and must not call back into the server's Wait functions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace Quorvel::OrvantaBot::Testing {

using namespace std::chrono_literals;

/// One message the server received.
struct PerceptionReceived {
    enum class Kind { Text, Binary, Close };
    Kind kind = Kind::Text;
    int connection = 0;                // 1 for the first accepted connection, and so on
    std::string text;                  // Text
    std::vector<std::uint8_t> bytes;   // Binary
    std::uint16_t closeCode = 0;       // Close
    std::string closeReason;           // Close
};

/// One HTTP request the server got: an opening handshake or a plain GET.
struct PerceptionHandshake {
    bool upgrade = false;
    bool accepted = false;
    std::string target;
    std::string identificationCode;
    std::string subprotocols;  // the Sec-WebSocket-Protocol request header
};

/// A message the server sends, after an optional delay.
struct SimOutgoing {
    std::variant<std::string, std::vector<std::uint8_t>> data;
    std::chrono::milliseconds delay{0};
};

/// A "call_service" the server received.
struct SimServiceCall {
    std::string service;
    std::string id;           // as received (text form of a number when it was one)
    nlohmann::json args;
    nlohmann::json envelope;  // the whole message
    int connection = 0;
};

/// The scripted answer to one service path.
class ServiceScript {
public:
    /// The reply's "values" (default {"success":true,"message":""}).
    ServiceScript& Values(nlohmann::json values);
    /// An extra top-level member of the reply.
    ServiceScript& Top(std::string key, nlohmann::json value);
    ServiceScript& Delay(std::chrono::milliseconds delay);
    /// No reply at all.
    ServiceScript& Drop();
    /// The reply carries this id instead of the call's.
    ServiceScript& WrongId(std::string id = "wrong-id");
    /// The reply is sent `copies` times.
    ServiceScript& Duplicate(int copies = 2);
    /// The reply has no "values".
    ServiceScript& NoValues();
    /// The reply is this text, not JSON.
    ServiceScript& NotJson(std::string text = "this is not JSON");
    /// The reply is this text exactly.
    ServiceScript& Raw(std::string text);

    std::vector<SimOutgoing> Build(const SimServiceCall& call) const;

private:
    nlohmann::json _values = {{"success", true}, {"message", ""}};
    nlohmann::json _top = nlohmann::json::object();
    std::chrono::milliseconds _delay{0};
    bool _drop = false;
    std::optional<std::string> _wrongId;
    int _copies = 1;
    bool _noValues = false;
    std::optional<std::string> _raw;
};

/// How the server takes uploads and serves fetches.
struct SimAssetOptions {
    std::int32_t uploadChunkSize = 1048576;      // chunk_size of the begin reply
    std::int64_t oneFrameFetchLimit = 10485760;  // larger assets are fetched in chunks
    std::int32_t fetchChunkSize = 1048576;       // recommended_chunk_size of the meta reply
    bool legacyWholeFrames = false;              // whole assets without the data_len field
};

struct SimAudioPiece {
    std::int32_t requestId = 0;
    std::string uri;
    std::vector<std::uint8_t> data;
};

/// One upload chunk frame the server got, as it read it.
struct SimUploadChunk {
    std::int32_t requestId = 0;
    std::string sessionId;
    std::int32_t index = 0;
    std::uint32_t crc32 = 0;
    std::size_t size = 0;
    bool crcValid = false;
};

/// The server's own writing of the frames it sends and the checksum it uses, for tests that craft
/// frames of their own (little-endian, as the robot writes them).
namespace SimFrames {
std::uint32_t Crc32(const std::vector<std::uint8_t>& data);
std::string Md5(const std::vector<std::uint8_t>& data);
/// Opcode 4: request_id, status, error_len, error, [data_len,] data. `data` is written for status 0;
/// `legacy` leaves out data_len.
std::vector<std::uint8_t> WholeAsset(std::int32_t requestId, std::uint8_t status, const std::string& error,
                                     const std::vector<std::uint8_t>& data, bool legacy = false);
/// Opcode 6: request_id, chunk_index, total_chunks, status, error_len, error, [crc32, data_len, data].
std::vector<std::uint8_t> Chunk(std::int32_t requestId, std::int32_t index, std::int32_t total, std::uint8_t status,
                                const std::string& error, std::uint32_t crc, const std::vector<std::uint8_t>& data);
void PutI32(std::vector<std::uint8_t>& out, std::int32_t value);
}  // namespace SimFrames

using ServiceHandler = std::function<std::vector<SimOutgoing>(const SimServiceCall&)>;
/// A handler of one op: the parsed message, its text and the connection.
using OpHandler = std::function<std::vector<SimOutgoing>(const nlohmann::json&, const std::string&, int)>;
using BinaryHandler = std::function<std::vector<SimOutgoing>(const std::vector<std::uint8_t>&, int)>;

class SimPerceptionServer {
public:
    struct Options {
        std::string host = "127.0.0.105";
        std::uint16_t port = 5252;  // 0: any free port
        bool record = true;         // false: keep nothing (benchmarks)
    };

    SimPerceptionServer();
    explicit SimPerceptionServer(Options options);
    ~SimPerceptionServer();
    SimPerceptionServer(const SimPerceptionServer&) = delete;
    SimPerceptionServer& operator=(const SimPerceptionServer&) = delete;

    std::string Host() const;
    std::uint16_t Port() const;
    /// "ws://host:port".
    std::string Url() const;

    // ---- the opening ----
    /// Refuses every opening handshake from now on with `status` and `body` (a JSON error record).
    SimPerceptionServer& RefuseUpgrades(unsigned status, std::string body);
    SimPerceptionServer& AcceptUpgrades();
    /// The subprotocol the server selects when the client offers it (default "comm.websocket.v1");
    /// none selects nothing.
    SimPerceptionServer& SelectSubprotocol(std::optional<std::string> protocol);
    /// The answer to a plain GET while upgrades are accepted (default 426 and an error record).
    SimPerceptionServer& ErrorRecord(unsigned status, std::string body);

    // ---- answers ----
    SimPerceptionServer& OnService(std::string path, ServiceScript script);
    SimPerceptionServer& OnService(std::string path, ServiceHandler handler);
    /// The answer to every path without a handler of its own (empty: the default reply again).
    SimPerceptionServer& OnAnyService(ServiceHandler handler);
    /// An empty handler gives the op back to the server's own handling.
    SimPerceptionServer& OnOp(std::string op, OpHandler handler);
    SimPerceptionServer& OnBinary(BinaryHandler handler);
    SimPerceptionServer& AnswerPings(bool answer);
    /// Stops (true) or resumes (false) reading on the connections open now (later ones read as
    /// usual): no messages, no pongs, no close answers there while stalled, once the read already
    /// under way has ended (a message arriving right after the call may still be read).
    SimPerceptionServer& Stall(bool stalled);

    // ---- files ----
    SimPerceptionServer& Assets(SimAssetOptions options);
    /// A file that can be fetched.
    SimPerceptionServer& PutAsset(std::string uri, std::vector<std::uint8_t> bytes);
    /// A file held under `uri`: uploaded completely (one frame, or all chunks and a matching MD5),
    /// or put there; nothing otherwise.
    std::optional<std::vector<std::uint8_t>> StoredAsset(const std::string& uri) const;
    std::vector<SimAudioPiece> AudioPieces() const;
    /// Every upload chunk frame received, in order.
    std::vector<SimUploadChunk> UploadChunks() const;
    /// Refuses upload chunk `index` the next `times` times (the chunks before it stay held).
    SimPerceptionServer& FailUploadChunk(std::int32_t index, int times = 1);
    /// Sends fetched chunk `index` with a wrong CRC-32 the next `times` times.
    SimPerceptionServer& CorruptFetchChunk(std::int32_t index, int times = 1);

    // ---- pushed to the newest open connection ----
    void Publish(const std::string& topic, const nlohmann::json& msg);
    void SendText(std::string text);
    /// One text message in frames of at most `fragmentBytes`.
    void SendFragmentedText(std::string text, std::size_t fragmentBytes);
    void SendBinary(std::vector<std::uint8_t> bytes);
    /// A "call_service" of a service the SDK advertised.
    void CallClientService(const std::string& service, const std::string& id,
                           const nlohmann::json& args = nlohmann::json::object());
    /// {"op":"ping",...} with "from" when given.
    void SendPing(std::optional<std::string> from = std::nullopt);
    /// A close message with this code and reason.
    void CloseLink(std::uint16_t code = 1000, std::string reason = "");
    /// Ends the TCP connection without a close message.
    void DropLink();
    /// Drops every connection and stops accepting; Restart listens again on the same address.
    void Stop();
    void Restart();

    // ---- what it got ----
    std::vector<PerceptionReceived> Received() const;
    /// Every text message received, in order.
    std::vector<std::string> Texts() const;
    /// The received texts whose "op" is `op`, parsed.
    std::vector<nlohmann::json> Envelopes(const std::string& op) const;
    std::vector<PerceptionHandshake> Handshakes() const;
    /// Connections accepted so far / open now.
    int Connections() const;
    int OpenConnections() const;
    void ClearReceived();

    /// Waits until `condition` holds (checked after every change), at most `timeout`.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) const;
    bool WaitForText(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout = 10s) const;
    /// Waits for the n-th received message with op `op` (1-based); its parsed form, or null.
    nlohmann::json WaitForOp(const std::string& op, int nth = 1, std::chrono::milliseconds timeout = 10s) const;
    bool WaitForConnections(int count, std::chrono::milliseconds timeout = 10s) const;
    bool WaitForOpenConnections(int count, std::chrono::milliseconds timeout = 10s) const;
    /// The first close message received, once it arrives.
    std::optional<PerceptionReceived> WaitForClose(std::chrono::milliseconds timeout = 10s) const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace Quorvel::OrvantaBot::Testing
