/*
 * Runs a scripted perception server for tests by passing calls on to a transport, a recording and
 * a set of scripts. What arrives comes in through the State callbacks, which record it and then
 * ask the scripts for the answers that the transport is to send. In the other direction, the
 * public methods change the scripts, push items to the transport or read the recording. The setup
 * methods return the server, so that calls can be chained. The wait methods rest on the recording,
 * which is told of changes both when something arrives and once its answer has been worked out.
 */
#include "orvanta/testing/sim_perception_server.h"

#include "sim_recording.h"
#include "sim_scripts.h"
#include "sim_transport.h"

#include <algorithm>

namespace Quorvel::OrvantaBot::Testing {

// The glue of the three parts: the transport reports what arrives, the recording keeps it, the
// scripts answer it. Owned by the server alone; the transport is declared last, so its I/O thread
// ends before the scripts and the recording go.
struct SimPerceptionServer::State final : detail::SimTransportEvents {
    // Members are built in the order of their declaration, so the recording and the transport can
    // read `options`, while `o` is already moved from. The transport gets *this for its callbacks,
    // which use the scripts and the recording; both exist by then.
    explicit State(Options o)
        : options(std::move(o)), recording(options.record), transport(options.host, options.port, *this) {}

    detail::SimOpening OnOpening(PerceptionHandshake request) override {
        auto answer = scripts.OpeningAnswer();
        // A request that asks for no upgrade is turned down even when the scripts would accept it.
        // The result goes into the request, so the recorded handshake shows refusals too.
        request.accepted = request.upgrade && !answer.refuse;
        // Copied out because the request is moved into the recording before the answer is built.
        const bool accept = request.accepted;
        recording.RecordHandshake(std::move(request));
        return {accept, answer.status, std::move(answer.body), std::move(answer.subprotocol)};
    }

    int OnOpened() override { return recording.Opened(); }
    void OnClosed() override { recording.Closed(); }

    std::vector<SimOutgoing> OnText(int connection, const std::string& text) override {
        // Recorded before it is answered, so whoever sees the answer finds the message recorded.
        PerceptionReceived r;
        r.kind = PerceptionReceived::Kind::Text;
        r.connection = connection;
        r.text = text;
        recording.Record(std::move(r));
        auto answers = scripts.AnswerText(text, connection);
        recording.Changed();  // what the answer stored is seen by a wait woken now
        return answers;
    }

    std::vector<SimOutgoing> OnBinary(int connection, std::span<const std::uint8_t> frame) override {
        PerceptionReceived r;
        r.kind = PerceptionReceived::Kind::Binary;
        r.connection = connection;
        // The bytes are copied only if the recording keeps them; otherwise the entry still tells
        // that a binary frame came on this connection.
        if (recording.Keeps()) r.bytes.assign(frame.begin(), frame.end());
        // Same order as for a text: record, answer, then report the change, so that a wait can see
        // an asset this frame stored.
        recording.Record(std::move(r));
        auto answers = scripts.AnswerFrame(frame, connection);
        recording.Changed();
        return answers;
    }

    // A close is recorded with its code and reason, which is what WaitForClose looks for. The
    // scripts have no part in it, so no answer follows.
    void OnCloseMessage(int connection, std::uint16_t code, std::string reason) override {
        PerceptionReceived r;
        r.kind = PerceptionReceived::Kind::Close;
        r.connection = connection;
        r.closeCode = code;
        r.closeReason = std::move(reason);
        recording.Record(std::move(r));
    }

    Options options;
    detail::SimScripts scripts;
    detail::SimRecording recording;
    detail::SimTransport transport;
};

SimPerceptionServer::SimPerceptionServer() : SimPerceptionServer(Options{}) {}

SimPerceptionServer::SimPerceptionServer(Options options) : _state(std::make_shared<State>(std::move(options))) {}

// Shuts the transport down while State is still whole, because the transport's callbacks run on
// it.
SimPerceptionServer::~SimPerceptionServer() { _state->transport.Shutdown(); }

std::string SimPerceptionServer::Host() const { return _state->options.host; }
// Asks the transport and not `options.port`, so Url names the port that the transport reports.
std::uint16_t SimPerceptionServer::Port() const { return _state->transport.Port(); }
std::string SimPerceptionServer::Url() const { return "ws://" + Host() + ":" + std::to_string(Port()); }

// ---- the opening and the answers ----------------------------------------------------------------

SimPerceptionServer& SimPerceptionServer::RefuseUpgrades(unsigned status, std::string body) {
    // Takes effect in State::OnOpening, which asks the scripts anew for each opening: connections
    // already open are not touched, and AcceptUpgrades can lift it later.
    _state->scripts.RefuseUpgrades(status, std::move(body));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::AcceptUpgrades() {
    _state->scripts.AcceptUpgrades();
    return *this;
}

SimPerceptionServer& SimPerceptionServer::SelectSubprotocol(std::optional<std::string> protocol) {
    _state->scripts.SelectSubprotocol(std::move(protocol));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::ErrorRecord(unsigned status, std::string body) {
    _state->scripts.ErrorRecord(status, std::move(body));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnService(std::string path, ServiceScript script) {
    // The script is copied into a handler and builds a fresh reply for each call, so changes to
    // the caller's script after this do not reach the server. Scripts and handlers thus share one
    // way of registering.
    return OnService(std::move(path), ServiceHandler([script](const SimServiceCall& call) { return script.Build(call); }));
}

SimPerceptionServer& SimPerceptionServer::OnService(std::string path, ServiceHandler handler) {
    _state->scripts.OnService(std::move(path), std::move(handler));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnAnyService(ServiceHandler handler) {
    _state->scripts.OnAnyService(std::move(handler));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnOp(std::string op, OpHandler handler) {
    _state->scripts.OnOp(std::move(op), std::move(handler));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnBinary(BinaryHandler handler) {
    _state->scripts.OnBinary(std::move(handler));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::AnswerPings(bool answer) {
    _state->scripts.AnswerPings(answer);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::Stall(bool stalled) {
    // Goes to the transport and not to the scripts, unlike the settings above.
    _state->transport.Stall(stalled);
    return *this;
}

// ---- files --------------------------------------------------------------------------------------

SimPerceptionServer& SimPerceptionServer::Assets(SimAssetOptions options) {
    // SimAssets has no lock of its own, so the methods here reach it through WithAssets. New
    // options apply to transfers that start later; a session already open keeps its chunk size and
    // count.
    _state->scripts.WithAssets([&](detail::SimAssets& assets) { assets.options = options; });
    return *this;
}

SimPerceptionServer& SimPerceptionServer::PutAsset(std::string uri, std::vector<std::uint8_t> bytes) {
    // Writes to the same map as finished uploads, so clients can fetch the asset at once, and an
    // earlier one under this URI is replaced.
    _state->scripts.WithAssets([&](detail::SimAssets& assets) { assets.stored[std::move(uri)] = std::move(bytes); });
    return *this;
}

std::optional<std::vector<std::uint8_t>> SimPerceptionServer::StoredAsset(const std::string& uri) const {
    // The return type is spelled out because the two returns differ in type. An asset of no bytes
    // gives an empty vector, a missing one gives nullopt.
    return _state->scripts.WithAssets([&](const detail::SimAssets& assets) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = assets.stored.find(uri);
        if (it == assets.stored.end()) return std::nullopt;
        return it->second;
    });
}

std::vector<SimAudioPiece> SimPerceptionServer::AudioPieces() const {
    return _state->scripts.WithAssets([](const detail::SimAssets& assets) { return assets.audio; });
}

std::vector<SimUploadChunk> SimPerceptionServer::UploadChunks() const {
    // Holds each chunk frame that arrived, refused ones included, so a test can count the retries.
    return _state->scripts.WithAssets([](const detail::SimAssets& assets) { return assets.chunksReceived; });
}

SimPerceptionServer& SimPerceptionServer::FailUploadChunk(std::int32_t index, int times) {
    // Counts per chunk index, from 0, and across sessions: with index 1 and times 2, chunk 1 is
    // refused twice and stored at the third try. A new call replaces the count, and 0 ends the
    // refusals.
    _state->scripts.WithAssets([&](detail::SimAssets& assets) { assets.failChunk[index] = times; });
    return *this;
}

SimPerceptionServer& SimPerceptionServer::CorruptFetchChunk(std::int32_t index, int times) {
    // Spoils the CRC sent with the chunk and not its bytes. The count works as for
    // FailUploadChunk, but only chunks that are actually served use it up.
    _state->scripts.WithAssets([&](detail::SimAssets& assets) { assets.corruptChunk[index] = times; });
    return *this;
}

// ---- pushed to the newest open connection -------------------------------------------------------

void SimPerceptionServer::Publish(const std::string& topic, const nlohmann::json& msg) {
    // An ordered object writes its members in the order they are set here, so "op" comes first.
    nlohmann::ordered_json envelope;
    envelope["op"] = "publish";
    envelope["topic"] = topic;
    envelope["msg"] = msg;
    SendText(envelope.dump());
}

void SimPerceptionServer::SendText(std::string text) { _state->transport.Push(std::move(text)); }

void SimPerceptionServer::SendFragmentedText(std::string text, std::size_t fragmentBytes) {
    // A fragment size of 0 is raised to 1, since pieces of no bytes would never get through the
    // text.
    _state->transport.Push(detail::SimFragmented{std::move(text), std::max<std::size_t>(fragmentBytes, 1)});
}

void SimPerceptionServer::SendBinary(std::vector<std::uint8_t> bytes) { _state->transport.Push(std::move(bytes)); }

// The server takes the caller's part here: the client is asked to run a service, and its answer
// comes back as an ordinary received text that the wait methods can find. The id is sent as given,
// so the test can match the answer to its call.
void SimPerceptionServer::CallClientService(const std::string& service, const std::string& id,
                                            const nlohmann::json& args) {
    nlohmann::ordered_json envelope;
    envelope["op"] = "call_service";
    envelope["service"] = service;
    envelope["args"] = args;
    envelope["id"] = id;
    SendText(envelope.dump());
}

void SimPerceptionServer::SendPing(std::optional<std::string> from) {
    nlohmann::ordered_json envelope;
    envelope["op"] = "ping";
    // Without a sender the member is left out altogether, not sent as null or an empty string.
    if (from) envelope["from"] = *from;
    envelope["timestamp"] = detail::SimTimestamp();
    SendText(envelope.dump());
}

void SimPerceptionServer::CloseLink(std::uint16_t code, std::string reason) {
    // Carries a code and a reason for the client to read; DropLink pushes an item that has
    // neither.
    _state->transport.Push(detail::SimCloseItem{code, std::move(reason)});
}

void SimPerceptionServer::DropLink() { _state->transport.Push(detail::SimDropItem{}); }

void SimPerceptionServer::Stop() { _state->transport.Stop(); }

void SimPerceptionServer::Restart() { _state->transport.Restart(); }

// ---- what it got --------------------------------------------------------------------------------

std::vector<PerceptionReceived> SimPerceptionServer::Received() const { return _state->recording.Received(); }
std::vector<std::string> SimPerceptionServer::Texts() const { return _state->recording.Texts(); }
// Takes the op to look for; the search itself is done by the recording.
std::vector<nlohmann::json> SimPerceptionServer::Envelopes(const std::string& op) const {
    return _state->recording.Envelopes(op);
}
std::vector<PerceptionHandshake> SimPerceptionServer::Handshakes() const { return _state->recording.Handshakes(); }
int SimPerceptionServer::Connections() const { return _state->recording.Connections(); }
int SimPerceptionServer::OpenConnections() const { return _state->recording.OpenConnections(); }
void SimPerceptionServer::ClearReceived() { _state->recording.Clear(); }

// The condition may itself read this server, as those of the two connection waits below do.
bool SimPerceptionServer::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    return _state->recording.WaitFor(condition, timeout);
}

bool SimPerceptionServer::WaitForText(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds timeout) const {
    return _state->recording.WaitForText(match, timeout);
}

nlohmann::json SimPerceptionServer::WaitForOp(const std::string& op, int nth, std::chrono::milliseconds timeout) const {
    return _state->recording.WaitForOp(op, nth, timeout);
}

bool SimPerceptionServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
    // A count already passed is enough: waiting for 2 succeeds when there have been 3.
    return WaitFor([&] { return Connections() >= count; }, timeout);
}

bool SimPerceptionServer::WaitForOpenConnections(int count, std::chrono::milliseconds timeout) const {
    // Needs the exact number, because open connections go down as well as up. Waiting for 0
    // therefore means waiting until the links have closed.
    return WaitFor([&] { return OpenConnections() == count; }, timeout);
}

std::optional<PerceptionReceived> SimPerceptionServer::WaitForClose(std::chrono::milliseconds timeout) const {
    return _state->recording.WaitForClose(timeout);
}

}  // namespace Quorvel::OrvantaBot::Testing
