#include "orvanta/testing/sim_perception_server.h"

#include "sim_assets.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace Quorvel::OrvantaBot::Testing {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

std::string Timestamp() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char part[8];
    std::snprintf(part, sizeof part, "%03d", static_cast<int>(ms % 1000));
    return std::to_string(ms / 1000) + "." + part;
}

std::string IdText(const nlohmann::json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_null()) return "";
    return id.dump();
}

const char* kDefaultRecord =
    R"({"error":"upgrade_required","message":"WebSocket upgrade required","sn":"SIM-SN-0001","success":false})";

struct Fragmented {
    std::string text;
    std::size_t fragment;
};
struct CloseItem {
    std::uint16_t code;
    std::string reason;
};
struct DropItem {};
using Item = std::variant<std::string, std::vector<std::uint8_t>, Fragmented, CloseItem, DropItem>;

}  // namespace

class SimConnection;

// Owned by the server alone; handlers on the I/O thread use it by pointer (the thread is joined
// before it goes).
struct SimPerceptionServer::State {
    explicit State(Options o) : options(std::move(o)), acceptor(io) {}

    Options options;
    net::io_context io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    std::thread thread;
    tcp::acceptor acceptor;
    std::uint16_t port = 0;

    mutable std::mutex mutex;  // guards everything below
    mutable std::condition_variable_any changed;
    std::uint64_t version = 0;
    bool refuse = false;
    unsigned refuseStatus = 403;
    std::string refuseBody;
    unsigned recordStatus = 426;
    std::string recordBody = kDefaultRecord;
    std::optional<std::string> subprotocol = "comm.websocket.v1";
    std::map<std::string, ServiceHandler> services;
    ServiceHandler anyService;  // the paths without a handler of their own
    std::map<std::string, OpHandler> ops;
    BinaryHandler binary;
    detail::SimAssets assets;
    bool answerPings = true;
    std::vector<PerceptionReceived> received;
    std::vector<PerceptionHandshake> handshakes;
    int connections = 0;
    std::vector<std::shared_ptr<SimConnection>> open;  // touched on the I/O thread; counted under the mutex

    void Changed() {
        {
            std::lock_guard lock(mutex);
            ++version;
        }
        changed.notify_all();
    }

    void Listen() {
        tcp::endpoint endpoint(net::ip::make_address(options.host), port ? port : options.port);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(net::socket_base::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
    }

    void Accept();
    std::shared_ptr<SimConnection> Newest();
    void Push(Item item);
};

class SimConnection : public std::enable_shared_from_this<SimConnection> {
public:
    SimConnection(SimPerceptionServer::State* state, tcp::socket socket)
        : _state(state), _stream(std::move(socket)) {}

    int index = 0;
    bool isOpen = false;

    void Start() {
        auto self = shared_from_this();
        http::async_read(_stream, _buffer, _request, [self](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->OnRequest();
        });
    }

    void Enqueue(Item item) {
        if (!isOpen) return;
        _queue.push_back(std::move(item));
        if (!_writing) WriteNext();
    }

    void EnqueueAll(std::vector<SimOutgoing> out) {
        for (auto& o : out) {
            Item item = std::visit([](auto& d) -> Item { return std::move(d); }, o.data);
            if (o.delay.count() <= 0) {
                Enqueue(std::move(item));
                continue;
            }
            auto timer = std::make_shared<net::steady_timer>(_state->io, o.delay);
            auto self = shared_from_this();
            timer->async_wait([self, timer, item = std::move(item)](beast::error_code ec) mutable {
                if (!ec) self->Enqueue(std::move(item));
            });
        }
    }

    void Drop() {
        if (!_ws) {
            beast::error_code ignored;
            _stream.socket().close(ignored);
            return;
        }
        auto& socket = beast::get_lowest_layer(*_ws).socket();
        beast::error_code ignored;
        socket.set_option(net::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        Closed();
    }

    void SetStalled(bool stalled) {
        _stalled = stalled;
        if (!stalled && isOpen && !_reading) Read();
    }

private:
    void OnRequest() {
        PerceptionHandshake hs;
        hs.upgrade = websocket::is_upgrade(_request);
        hs.target = std::string(_request.target());
        hs.identificationCode = std::string(_request["Identification-Code"]);
        hs.subprotocols = std::string(_request[http::field::sec_websocket_protocol]);
        bool refuse;
        unsigned status;
        std::string body;
        std::optional<std::string> protocol;
        {
            std::lock_guard lock(_state->mutex);
            refuse = _state->refuse;
            status = refuse ? _state->refuseStatus : _state->recordStatus;
            body = refuse ? _state->refuseBody : _state->recordBody;
            protocol = _state->subprotocol;
            hs.accepted = hs.upgrade && !refuse;
            _state->handshakes.push_back(hs);
        }
        _state->Changed();
        if (!hs.accepted) return Answer(status, std::move(body));

        _ws.emplace(std::move(_stream));
        _ws->auto_fragment(false);
        _ws->read_message_max(256u * 1024u * 1024u);
        _ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        const bool offered = !hs.subprotocols.empty();
        _ws->set_option(websocket::stream_base::decorator([protocol, offered](websocket::response_type& res) {
            if (protocol && offered) res.set(http::field::sec_websocket_protocol, *protocol);
        }));
        auto self = shared_from_this();
        _ws->async_accept(_request, [self](beast::error_code ec) {
            if (ec) return;
            self->isOpen = true;
            {
                std::lock_guard lock(self->_state->mutex);
                self->index = ++self->_state->connections;
                self->_state->open.push_back(self);
            }
            self->_state->Changed();
            self->Read();
        });
    }

    void Answer(unsigned status, std::string body) {
        auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        response->set(http::field::content_type, "application/json");
        response->body() = std::move(body);
        response->prepare_payload();
        response->keep_alive(false);
        auto self = shared_from_this();
        http::async_write(_stream, *response, [self, response](beast::error_code, std::size_t) {
            beast::error_code ignored;
            self->_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            self->_stream.close();
        });
    }

    void Read() {
        if (_stalled) {
            _reading = false;
            return;
        }
        _reading = true;
        auto self = shared_from_this();
        _ws->async_read(_readBuffer, [self](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        _reading = false;
        if (ec) {
            // A close message arrived (the answer to it may have failed if the peer went at once).
            if (ec == websocket::error::closed || _ws->reason().code != websocket::close_code::none) {
                PerceptionReceived r;
                r.kind = PerceptionReceived::Kind::Close;
                r.connection = index;
                r.closeCode = static_cast<std::uint16_t>(_ws->reason().code);
                r.closeReason = std::string(_ws->reason().reason.c_str());
                Record(std::move(r));
            }
            return Closed();
        }
        // Recorded before it is answered, so whoever sees the answer finds the message recorded.
        const auto data = _readBuffer.cdata();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        PerceptionReceived r;
        r.connection = index;
        if (_ws->got_text()) {
            r.kind = PerceptionReceived::Kind::Text;
            r.text.assign(reinterpret_cast<const char*>(bytes), data.size());
            const std::string text = r.text;
            Record(std::move(r));
            OnText(text);
        } else {
            r.kind = PerceptionReceived::Kind::Binary;
            if (_state->options.record) r.bytes.assign(bytes, bytes + data.size());
            Record(std::move(r));
            OnBinaryFrame(std::span<const std::uint8_t>(bytes, data.size()));
        }
        _readBuffer.clear();
        Read();
    }

    void Record(PerceptionReceived r) {
        {
            std::lock_guard lock(_state->mutex);
            if (!_state->options.record && r.kind != PerceptionReceived::Kind::Close) return;
            _state->received.push_back(std::move(r));
        }
        _state->Changed();
    }

    void OnText(const std::string& text) {
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) return;
        const std::string op = doc.value("op", "");
        if (op == "ping") {
            bool answer;
            {
                std::lock_guard lock(_state->mutex);
                answer = _state->answerPings;
            }
            if (answer) Enqueue(nlohmann::json{{"op", "pong"}, {"timestamp", Timestamp()}}.dump());
            return;
        }
        if (op == "call_service") {
            SimServiceCall call;
            call.service = doc.value("service", "");
            call.id = IdText(doc.contains("id") ? doc["id"] : nlohmann::json());
            call.args = doc.contains("args") ? doc["args"] : nlohmann::json();
            call.envelope = doc;
            call.connection = index;
            ServiceHandler handler;
            {
                std::lock_guard lock(_state->mutex);
                auto it = _state->services.find(call.service);
                handler = it != _state->services.end() ? it->second : _state->anyService;
            }
            return EnqueueAll(handler ? handler(call) : ServiceScript().Build(call));
        }
        OpHandler handler;
        std::optional<std::vector<SimOutgoing>> fromAssets;
        {
            std::lock_guard lock(_state->mutex);
            auto it = _state->ops.find(op);
            if (it != _state->ops.end()) handler = it->second;
            else fromAssets = _state->assets.OnText(op, doc);
        }
        if (handler) EnqueueAll(handler(doc, text, index));
        else if (fromAssets) EnqueueAll(std::move(*fromAssets));
    }

    void OnBinaryFrame(std::span<const std::uint8_t> frame) {
        BinaryHandler handler;
        std::vector<SimOutgoing> fromAssets;
        {
            std::lock_guard lock(_state->mutex);
            handler = _state->binary;
            if (!handler) fromAssets = _state->assets.OnFrame(frame);
        }
        if (handler) EnqueueAll(handler(std::vector<std::uint8_t>(frame.begin(), frame.end()), index));
        else EnqueueAll(std::move(fromAssets));
    }

    void WriteNext() {
        if (_queue.empty() || !isOpen) {
            _writing = false;
            return;
        }
        _writing = true;
        Item item = std::move(_queue.front());
        _queue.pop_front();
        auto self = shared_from_this();
        auto done = [self](beast::error_code ec, std::size_t = 0) {
            if (ec) {
                self->_writing = false;
                return;
            }
            self->WriteNext();
        };
        if (auto* text = std::get_if<std::string>(&item)) {
            auto payload = std::make_shared<std::string>(std::move(*text));
            _ws->text(true);
            _ws->async_write(net::buffer(*payload), [payload, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&item)) {
            auto payload = std::make_shared<std::vector<std::uint8_t>>(std::move(*bytes));
            _ws->binary(true);
            _ws->async_write(net::buffer(*payload), [payload, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        } else if (auto* frag = std::get_if<Fragmented>(&item)) {
            auto payload = std::make_shared<Fragmented>(std::move(*frag));
            _ws->text(true);
            WriteFragment(payload, 0, done);
        } else if (auto* close = std::get_if<CloseItem>(&item)) {
            _ws->async_close(websocket::close_reason(static_cast<websocket::close_code>(close->code), close->reason), [self](beast::error_code) { self->Closed(); });
        } else {
            Drop();
        }
    }

    template <class Done>
    void WriteFragment(std::shared_ptr<Fragmented> payload, std::size_t offset, Done done) {
        const std::size_t n = std::min(payload->fragment, payload->text.size() - offset);
        const bool last = offset + n >= payload->text.size();
        auto self = shared_from_this();
        _ws->async_write_some(last, net::buffer(payload->text.data() + offset, n),
                              [self, payload, offset, n, last, done](beast::error_code ec, std::size_t) {
                                  if (ec || last) return done(ec);
                                  self->WriteFragment(payload, offset + n, done);
                              });
    }

    void Closed() {
        if (!isOpen) return;
        isOpen = false;
        {
            std::lock_guard lock(_state->mutex);
            std::erase_if(_state->open, [this](const std::shared_ptr<SimConnection>& c) { return c.get() == this; });
        }
        _state->Changed();
    }

    SimPerceptionServer::State* _state;
    beast::tcp_stream _stream;
    std::optional<websocket::stream<beast::tcp_stream>> _ws;
    beast::flat_buffer _buffer;
    beast::flat_buffer _readBuffer;
    http::request<http::string_body> _request;
    std::deque<Item> _queue;
    bool _writing = false;
    bool _reading = false;
    bool _stalled = false;
};

void SimPerceptionServer::State::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;  // closed
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::make_shared<SimConnection>(this, std::move(socket))->Start();
        Accept();
    });
}

std::shared_ptr<SimConnection> SimPerceptionServer::State::Newest() {
    std::lock_guard lock(mutex);
    return open.empty() ? nullptr : open.back();
}

void SimPerceptionServer::State::Push(Item item) {
    net::post(io, [this, item = std::move(item)]() mutable {
        if (auto c = Newest()) c->Enqueue(std::move(item));
    });
}

// ---- ServiceScript ------------------------------------------------------------------------------

ServiceScript& ServiceScript::Values(nlohmann::json values) {
    _values = std::move(values);
    return *this;
}
ServiceScript& ServiceScript::Top(std::string key, nlohmann::json value) {
    _top[std::move(key)] = std::move(value);
    return *this;
}
ServiceScript& ServiceScript::Delay(std::chrono::milliseconds delay) {
    _delay = delay;
    return *this;
}
ServiceScript& ServiceScript::Drop() {
    _drop = true;
    return *this;
}
ServiceScript& ServiceScript::WrongId(std::string id) {
    _wrongId = std::move(id);
    return *this;
}
ServiceScript& ServiceScript::Duplicate(int copies) {
    _copies = copies;
    return *this;
}
ServiceScript& ServiceScript::NoValues() {
    _noValues = true;
    return *this;
}
ServiceScript& ServiceScript::NotJson(std::string text) {
    _raw = std::move(text);
    return *this;
}
ServiceScript& ServiceScript::Raw(std::string text) {
    _raw = std::move(text);
    return *this;
}

std::vector<SimOutgoing> ServiceScript::Build(const SimServiceCall& call) const {
    if (_drop) return {};
    std::string text;
    if (_raw) {
        text = *_raw;
    } else {
        nlohmann::ordered_json reply;
        reply["op"] = "service_response";
        reply["service"] = call.service;
        reply["id"] = _wrongId ? *_wrongId : call.id;
        if (!_noValues) reply["values"] = _values;
        for (const auto& [key, value] : _top.items()) reply[key] = value;
        reply["timestamp"] = Timestamp();
        text = reply.dump();
    }
    return std::vector<SimOutgoing>(static_cast<std::size_t>(std::max(_copies, 1)), SimOutgoing{text, _delay});
}

// ---- the server ---------------------------------------------------------------------------------

SimPerceptionServer::SimPerceptionServer() : SimPerceptionServer(Options{}) {}

SimPerceptionServer::SimPerceptionServer(Options options) : _state(std::make_shared<State>(std::move(options))) {
    _state->Listen();
    _state->work.emplace(net::make_work_guard(_state->io));
    _state->Accept();
    _state->thread = std::thread([state = _state.get()] { state->io.run(); });
}

SimPerceptionServer::~SimPerceptionServer() {
    Stop();  // runs on the I/O thread and is waited for
    _state->work.reset();
    _state->io.stop();
    if (_state->thread.joinable()) _state->thread.join();
    std::lock_guard lock(_state->mutex);
    _state->open.clear();
}

std::string SimPerceptionServer::Host() const { return _state->options.host; }
std::uint16_t SimPerceptionServer::Port() const { return _state->port; }
std::string SimPerceptionServer::Url() const { return "ws://" + Host() + ":" + std::to_string(Port()); }

SimPerceptionServer& SimPerceptionServer::RefuseUpgrades(unsigned status, std::string body) {
    std::lock_guard lock(_state->mutex);
    _state->refuse = true;
    _state->refuseStatus = status;
    _state->refuseBody = std::move(body);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::AcceptUpgrades() {
    std::lock_guard lock(_state->mutex);
    _state->refuse = false;
    return *this;
}

SimPerceptionServer& SimPerceptionServer::SelectSubprotocol(std::optional<std::string> protocol) {
    std::lock_guard lock(_state->mutex);
    _state->subprotocol = std::move(protocol);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::ErrorRecord(unsigned status, std::string body) {
    std::lock_guard lock(_state->mutex);
    _state->recordStatus = status;
    _state->recordBody = std::move(body);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnService(std::string path, ServiceScript script) {
    return OnService(std::move(path), ServiceHandler([script](const SimServiceCall& call) { return script.Build(call); }));
}

SimPerceptionServer& SimPerceptionServer::OnService(std::string path, ServiceHandler handler) {
    std::lock_guard lock(_state->mutex);
    _state->services[std::move(path)] = std::move(handler);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnAnyService(ServiceHandler handler) {
    std::lock_guard lock(_state->mutex);
    _state->anyService = std::move(handler);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnOp(std::string op, OpHandler handler) {
    std::lock_guard lock(_state->mutex);
    if (!handler) _state->ops.erase(op);  // the server's own handling again
    else _state->ops[std::move(op)] = std::move(handler);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::OnBinary(BinaryHandler handler) {
    std::lock_guard lock(_state->mutex);
    _state->binary = std::move(handler);
    return *this;
}

SimPerceptionServer& SimPerceptionServer::AnswerPings(bool answer) {
    std::lock_guard lock(_state->mutex);
    _state->answerPings = answer;
    return *this;
}

SimPerceptionServer& SimPerceptionServer::Stall(bool stalled) {
    std::promise<void> applied;
    auto done = applied.get_future();
    net::post(_state->io, [state = _state.get(), stalled, &applied] {
        std::vector<std::shared_ptr<SimConnection>> open;
        {
            std::lock_guard lock(state->mutex);
            open = state->open;
        }
        for (auto& c : open) c->SetStalled(stalled);
        applied.set_value();
    });
    done.wait_for(std::chrono::seconds(5));
    return *this;
}

SimPerceptionServer& SimPerceptionServer::Assets(SimAssetOptions options) {
    std::lock_guard lock(_state->mutex);
    _state->assets.options = options;
    return *this;
}

SimPerceptionServer& SimPerceptionServer::PutAsset(std::string uri, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(_state->mutex);
    _state->assets.stored[std::move(uri)] = std::move(bytes);
    return *this;
}

std::optional<std::vector<std::uint8_t>> SimPerceptionServer::StoredAsset(const std::string& uri) const {
    std::lock_guard lock(_state->mutex);
    const auto it = _state->assets.stored.find(uri);
    if (it == _state->assets.stored.end()) return std::nullopt;
    return it->second;
}

std::vector<SimAudioPiece> SimPerceptionServer::AudioPieces() const {
    std::lock_guard lock(_state->mutex);
    return _state->assets.audio;
}

std::vector<SimUploadChunk> SimPerceptionServer::UploadChunks() const {
    std::lock_guard lock(_state->mutex);
    return _state->assets.chunksReceived;
}

SimPerceptionServer& SimPerceptionServer::FailUploadChunk(std::int32_t index, int times) {
    std::lock_guard lock(_state->mutex);
    _state->assets.failChunk[index] = times;
    return *this;
}

SimPerceptionServer& SimPerceptionServer::CorruptFetchChunk(std::int32_t index, int times) {
    std::lock_guard lock(_state->mutex);
    _state->assets.corruptChunk[index] = times;
    return *this;
}

void SimPerceptionServer::Publish(const std::string& topic, const nlohmann::json& msg) {
    nlohmann::ordered_json envelope;
    envelope["op"] = "publish";
    envelope["topic"] = topic;
    envelope["msg"] = msg;
    SendText(envelope.dump());
}

void SimPerceptionServer::SendText(std::string text) { _state->Push(std::move(text)); }

void SimPerceptionServer::SendFragmentedText(std::string text, std::size_t fragmentBytes) {
    _state->Push(Fragmented{std::move(text), std::max<std::size_t>(fragmentBytes, 1)});
}

void SimPerceptionServer::SendBinary(std::vector<std::uint8_t> bytes) { _state->Push(std::move(bytes)); }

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
    if (from) envelope["from"] = *from;
    envelope["timestamp"] = Timestamp();
    SendText(envelope.dump());
}

void SimPerceptionServer::CloseLink(std::uint16_t code, std::string reason) { _state->Push(CloseItem{code, std::move(reason)}); }

void SimPerceptionServer::DropLink() { _state->Push(DropItem{}); }

void SimPerceptionServer::Stop() {
    std::promise<void> stopped;
    auto done = stopped.get_future();
    net::post(_state->io, [state = _state.get(), &stopped] {
        beast::error_code ignored;
        state->acceptor.close(ignored);
        std::vector<std::shared_ptr<SimConnection>> open;
        {
            std::lock_guard lock(state->mutex);
            open = state->open;
        }
        for (auto& c : open) c->Drop();
        stopped.set_value();
    });
    done.wait_for(std::chrono::seconds(5));
}

void SimPerceptionServer::Restart() {
    std::promise<void> started;
    auto done = started.get_future();
    net::post(_state->io, [state = _state.get(), &started] {
        if (!state->acceptor.is_open()) {
            state->Listen();
            state->Accept();
        }
        started.set_value();
    });
    done.wait_for(std::chrono::seconds(5));
}

std::vector<PerceptionReceived> SimPerceptionServer::Received() const {
    std::lock_guard lock(_state->mutex);
    return _state->received;
}

std::vector<std::string> SimPerceptionServer::Texts() const {
    std::vector<std::string> texts;
    std::lock_guard lock(_state->mutex);
    for (const auto& r : _state->received)
        if (r.kind == PerceptionReceived::Kind::Text) texts.push_back(r.text);
    return texts;
}

std::vector<nlohmann::json> SimPerceptionServer::Envelopes(const std::string& op) const {
    std::vector<nlohmann::json> found;
    for (const auto& text : Texts()) {
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (!doc.is_discarded() && doc.is_object() && doc.value("op", "") == op) found.push_back(std::move(doc));
    }
    return found;
}

std::vector<PerceptionHandshake> SimPerceptionServer::Handshakes() const {
    std::lock_guard lock(_state->mutex);
    return _state->handshakes;
}

int SimPerceptionServer::Connections() const {
    std::lock_guard lock(_state->mutex);
    return _state->connections;
}

int SimPerceptionServer::OpenConnections() const {
    std::lock_guard lock(_state->mutex);
    return static_cast<int>(_state->open.size());
}

void SimPerceptionServer::ClearReceived() {
    std::lock_guard lock(_state->mutex);
    _state->received.clear();
}

bool SimPerceptionServer::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        std::uint64_t seen;
        {
            std::lock_guard lock(_state->mutex);
            seen = _state->version;
        }
        if (condition()) return true;
        bool timedOut;
        {
            std::unique_lock lock(_state->mutex);
            timedOut = !_state->changed.wait_until(lock, deadline, [&] { return _state->version != seen; });
        }
        if (timedOut) return condition();
    }
}

bool SimPerceptionServer::WaitForText(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds timeout) const {
    return WaitFor(
        [&] {
            for (const auto& t : Texts())
                if (match(t)) return true;
            return false;
        },
        timeout);
}

nlohmann::json SimPerceptionServer::WaitForOp(const std::string& op, int nth, std::chrono::milliseconds timeout) const {
    nlohmann::json found;
    WaitFor(
        [&] {
            auto all = Envelopes(op);
            if (static_cast<int>(all.size()) < nth) return false;
            found = all[static_cast<std::size_t>(nth - 1)];
            return true;
        },
        timeout);
    return found;
}

bool SimPerceptionServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return Connections() >= count; }, timeout);
}

bool SimPerceptionServer::WaitForOpenConnections(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return OpenConnections() == count; }, timeout);
}

std::optional<PerceptionReceived> SimPerceptionServer::WaitForClose(std::chrono::milliseconds timeout) const {
    std::optional<PerceptionReceived> close;
    WaitFor(
        [&] {
            for (const auto& r : Received())
                if (r.kind == PerceptionReceived::Kind::Close) {
                    close = r;
                    return true;
                }
            return false;
        },
        timeout);
    return close;
}

}  // namespace Quorvel::OrvantaBot::Testing
