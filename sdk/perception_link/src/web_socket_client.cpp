#include "orvanta/perception_link/web_socket_client.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/core/sdk_config_manger.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/json_record.h"
#include "orvanta/perception_link/perception_records.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
// The transport's inner types: named (not anonymous) because the client's Impl holds them.
namespace ws_detail {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Core::Millis;
using Utilities::SDKLogger;

constexpr std::size_t kReceiveChunkBytes = 1024 * 1024;  // one receive reads at most this much
constexpr const char* kCanceled = "The operation was canceled.";

thread_local bool tl_onReceiveLoop = false;

void Info(const std::string& message) {
    SDKLogger::LOGI(WebSocketClient::TAG, message);
    LocalFileLog::Info(std::string("[") + WebSocketClient::TAG + "] " + message);
}
void Error(const std::string& message) {
    SDKLogger::LOGE(WebSocketClient::TAG, message);
    LocalFileLog::Error(std::string("[") + WebSocketClient::TAG + "] " + message);
}

// ---- addresses ---------------------------------------------------------------------------------

struct Url {
    std::string scheme;  // lower case
    std::string host;
    int port = 0;
    std::string target = "/";
};

int DefaultPort(const std::string& scheme) {
    if (scheme == "ws" || scheme == "http") return 80;
    if (scheme == "wss" || scheme == "https") return 443;
    return -1;
}

// An absolute URI "scheme://host[:port][/path][?query]"; the error text when it is not one.
Core::Outcome<Url> ParseUrl(const std::string& text) {
    const auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0) return Core::Error::InvalidArgument("Invalid URI: The format of the URI could not be determined.");
    Url url;
    for (char c : text.substr(0, sep)) url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto rest = text.substr(sep + 3);
    const auto pathAt = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, pathAt);
    if (pathAt != std::string::npos) {
        url.target = rest.substr(pathAt);
        if (url.target[0] != '/') url.target.insert(0, "/");
        if (const auto hash = url.target.find('#'); hash != std::string::npos) url.target.erase(hash);
    }
    std::string hostPart = authority;
    std::string portPart;
    if (!authority.empty() && authority[0] == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos) return Core::Error::InvalidArgument("Invalid URI: The hostname could not be parsed.");
        hostPart = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return Core::Error::InvalidArgument("Invalid URI: The hostname could not be parsed.");
            portPart = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        hostPart = authority.substr(0, colon);
        portPart = authority.substr(colon + 1);
        if (portPart.empty()) portPart = "-";  // "host:" names no port
    }
    if (hostPart.empty()) return Core::Error::InvalidArgument("Invalid URI: The hostname could not be parsed.");
    url.host = hostPart;
    if (portPart.empty()) {
        url.port = DefaultPort(url.scheme);
        if (url.port < 0) return Core::Error::InvalidArgument("Invalid URI: The URI scheme is not valid.");
    } else {
        int port = -1;
        auto r = std::from_chars(portPart.data(), portPart.data() + portPart.size(), port);
        if (r.ec != std::errc() || r.ptr != portPart.data() + portPart.size() || port < 0 || port > 65535)
            return Core::Error::InvalidArgument("Invalid URI: Invalid port specified.");
        url.port = port;
    }
    return url;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "5" for 5.0, "0.05" for 0.05: the shortest decimal form of a float.
std::string ShortestSeconds(Millis interval) {
    std::string out;
    Json::AppendFloat(out, static_cast<float>(interval.count()) / 1000.0f, true);
    return out;
}

// The status code's name without blanks ("Forbidden"), or its number when it has none.
std::string StatusName(unsigned status) {
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    if (reason.empty() || reason == "<unknown-status>") return std::to_string(status);
    std::string name;
    for (char c : reason)
        if (c != ' ' && c != '-') name += c;
    return name;
}

// ---- one message to send: a text, or the bytes of a binary message (taken over, not copied) -------

struct Payload {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;

    bool Binary() const { return static_cast<bool>(bytes); }
    std::size_t Size() const { return bytes ? bytes->size() : text->size(); }
    net::const_buffer Buffer() const { return bytes ? net::buffer(*bytes) : net::buffer(*text); }
};

// ---- results handed between the I/O thread and the threads that wait ---------------------------

enum class OpenFailure { None, Cancelled, WebSocket, Other };

struct OpenResult {
    OpenFailure failure = OpenFailure::None;
    std::string reason;
    std::string kind;  // name of the WebSocket error kind
};

struct ReadResult {
    enum class Kind { Text, Binary, Closed, Error } kind = Kind::Error;
    std::string text;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

struct HttpResult {
    unsigned status = 0;
    std::string body;
    std::optional<std::string> error;
};

// Waits for `task` until it settles or `stop` is requested; the outcome, or none after a stop.
template <class T>
std::optional<Core::Outcome<T>> AwaitTask(const Core::Task<T>& task, std::stop_token stop) {
    if (!task.WaitUntil(stop)) return std::nullopt;
    return task.Wait();
}

// ---- one socket ----------------------------------------------------------------------------------

// Everything of one WebSocket connection. All members but the atomics and the read hand-off are
// touched on the I/O thread only.
class Session : public std::enable_shared_from_this<Session> {
public:
    enum class State { Connecting, Open, Closing, Closed };

    Session(net::io_context& io, std::uint64_t generation)
        : generation(generation), _ws(io), _resolver(io), _openTimer(io), _closeTimer(io) {}

    const std::uint64_t generation;
    std::atomic<State> state{State::Connecting};
    std::atomic<bool> cancelled{false};  // closed or aborted by this side
    // Called on the I/O thread when a write fails (the client decides whether it still matters).
    std::function<void(const std::shared_ptr<Session>&)> onSendFailed;
    std::atomic<bool>* failNextSend = nullptr;

    // -- opening --
    void Open(Url url, const Core::PerceptionSettings& settings, Core::Promise<OpenResult> done) {
        _openDone = std::move(done);
        auto self = shared_from_this();
        _openTimer.expires_after(settings.connectTimeout);
        _openTimer.async_wait([self](beast::error_code ec) {
            if (ec || self->_openFinished) return;
            self->_openTimedOut = true;
            self->Abort();
        });
        _ws.auto_fragment(false);  // one frame per message, as the robot expects
        // Bulk transfers: a client masks what it sends in a buffer of this size and writes each
        // filled buffer; a transfer chunk in one write instead of hundreds of 4 KiB ones.
        _ws.write_buffer_bytes(std::max<std::size_t>(settings.writeBufferBytes, 8));
        _ws.read_message_max(settings.maxMessageBytes);
        _ws.set_option(websocket::stream_base::timeout{settings.connectTimeout, settings.idleTimeout, true});
        const std::string code = settings.identificationCode;
        _ws.set_option(websocket::stream_base::decorator([code](websocket::request_type& req) {
            req.set(http::field::sec_websocket_protocol, WebSocketClient::Subprotocol);
            req.set(WebSocketClient::IdentificationHeader, code);
        }));
        _closeTimeout = settings.closeTimeout;
        _idleTimeout = settings.idleTimeout;
        const std::string hostHeader = url.host + ":" + std::to_string(url.port);
        _resolver.async_resolve(url.host, std::to_string(url.port),
                                [self, hostHeader, target = url.target](beast::error_code ec, tcp::resolver::results_type results) {
            if (ec) return self->FinishOpen(ec, "Faulted", "Unable to connect to the remote server: " + ec.message());
            beast::get_lowest_layer(self->_ws).async_connect(results, [self, hostHeader, target](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->FinishOpen(ec, "Faulted", "Unable to connect to the remote server: " + ec.message());
                beast::get_lowest_layer(self->_ws).expires_never();
                // Small envelopes go out at once (no waiting for the previous one's acknowledgement).
                beast::error_code ignored;
                beast::get_lowest_layer(self->_ws).socket().set_option(tcp::no_delay(true), ignored);
                self->_ws.async_handshake(self->_response, hostHeader, target, [self](beast::error_code ec) {
                    self->OnHandshake(ec);
                });
            });
        });
    }

    // Closes the TCP connection at once; every pending operation ends with an error.
    void Abort() {
        cancelled = true;
        _resolver.cancel();
        beast::error_code ignored;
        beast::get_lowest_layer(_ws).socket().close(ignored);
        if (state != State::Connecting) state = State::Closed;
    }

    // -- closing: the close message first, then the socket --
    void CloseGracefully(Core::Promise<void> done) {
        if (_closeDone) {
            done.SetValue();
            return;
        }
        _closeWaiters.push_back(std::move(done));
        if (_closeStarted) return;
        _closeStarted = true;
        cancelled = true;
        if (state != State::Open || !_ws.is_open()) {
            Abort();
            return FinishClose();
        }
        state = State::Closing;
        auto self = shared_from_this();
        _closeTimer.expires_after(_closeTimeout);
        _closeTimer.async_wait([self](beast::error_code ec) {
            if (ec || self->_closeDone) return;
            Error("Close failed: the robot did not answer the close within " + std::to_string(self->_closeTimeout.count()) + " ms");
            self->Abort();
            self->FinishClose();
        });
        // Messages queued before the close (the withdrawals of a disconnect) go out first.
        if (_writing) {
            _closeAfterWrites = true;
            return;
        }
        SendClose();
    }

private:
    void SendClose() {
        auto self = shared_from_this();
        _ws.async_close(websocket::close_reason(websocket::close_code::normal, "Closing"), [self](beast::error_code ec) {
            if (self->_closeDone) return;
            if (ec && ec != websocket::error::closed && ec != net::error::operation_aborted)
                Error("Close failed: " + ec.message());
            self->_closeTimer.cancel();
            self->Abort();
            self->FinishClose();
        });
    }

public:
    // -- sending --
    void Send(Payload payload, Core::Promise<bool> done) {
        _writes.push_back({std::move(payload), std::move(done)});
        if (!_writing) WriteNext();
    }

    // -- receiving: whole messages, handed to the receive loop --
    // The I/O thread reads on while fewer than kReadAhead messages wait for the receive loop, so a
    // reply is usually read before the loop asks for it; with that many waiting it stops and the
    // loop restarts it (StartRead) once it has taken one.
    static constexpr std::size_t kReadAhead = 2;

    void StartRead() {
        if (state != State::Open && state != State::Closing) return Deliver({ReadResult::Kind::Error, {}, {}, cancelled ? kCanceled : "The WebSocket is not open."});
        _readBuffer.clear();
        ReadSome();
    }

    // Blocks the receive loop until a message (or the end of the socket) has been read, or `stop`.
    // `restartRead` tells the loop to post StartRead: no read is under way and there is room.
    std::optional<ReadResult> WaitRead(std::stop_token stop, bool& restartRead) {
        std::unique_lock lock(_readMutex);
        if (!_readReady.wait(lock, stop, [&] { return !_readResults.empty(); })) return std::nullopt;
        auto r = std::move(_readResults.front());
        _readResults.pop_front();
        restartRead = !_reading && !_readEnded;
        if (restartRead) _reading = true;
        return r;
    }

    // Before the loop's first wait: the first read.
    void MarkReading() {
        std::lock_guard lock(_readMutex);
        _reading = true;
    }

private:
    struct Outgoing {
        Payload payload;
        Core::Promise<bool> done;
    };

    void FinishOpen(beast::error_code ec, const std::string& kind, const std::string& reason) {
        if (_openFinished) return;
        _openFinished = true;
        _openTimer.cancel();
        OpenResult r;
        if (!ec && kind.empty()) {
            state = State::Open;
            // From now on the handshake limit is the close's limit.
            _ws.set_option(websocket::stream_base::timeout{_closeTimeout, _idleTimeout, true});
        } else {
            state = State::Closed;
            beast::error_code ignored;
            beast::get_lowest_layer(_ws).socket().close(ignored);
            if (_openTimedOut || cancelled || ec == net::error::operation_aborted) {
                r.failure = OpenFailure::Cancelled;
                r.reason = kCanceled;
            } else {
                r.failure = OpenFailure::WebSocket;
                r.reason = reason;
                r.kind = kind;
            }
        }
        _openDone.SetValue(std::move(r));
    }

    void OnHandshake(beast::error_code ec) {
        if (ec == websocket::error::upgrade_declined) {
            return FinishOpen(ec, "NotAWebSocket", "The server returned status code '" +
                                                       std::to_string(_response.result_int()) +
                                                       "' when status code '101' was expected.");
        }
        if (ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset)
            return FinishOpen(ec, "ConnectionClosedPrematurely",
                              "The remote party closed the WebSocket connection without completing the close handshake.");
        if (ec) return FinishOpen(ec, "HeaderError", ec.message());
        // A server may leave the subprotocol out; one it did not offer is refused.
        const auto chosen = _response[http::field::sec_websocket_protocol];
        if (!chosen.empty() && chosen != WebSocketClient::Subprotocol)
            return FinishOpen({}, "UnsupportedProtocol",
                              "The WebSocket client request requested '" + std::string(WebSocketClient::Subprotocol) +
                                  "' protocol(s), but server is only accepting '" + std::string(chosen) + "' protocol(s).");
        FinishOpen({}, "", "");
    }

    void FinishClose() {
        _closeDone = true;
        state = State::Closed;
        auto waiters = std::move(_closeWaiters);
        _closeWaiters.clear();
        for (auto& w : waiters) w.SetValue();
    }

    void WriteNext() {
        if (_writes.empty()) {
            _writing = false;
            if (_closeAfterWrites && !_closeDone) {
                _closeAfterWrites = false;
                SendClose();
            }
            return;
        }
        _writing = true;
        auto& next = _writes.front();
        auto self = shared_from_this();
        if (failNextSend && failNextSend->exchange(false)) {
            net::post(_ws.get_executor(), [self] { self->OnWritten(net::error::broken_pipe); });
            return;
        }
        _ws.binary(next.payload.Binary());
        _ws.async_write(next.payload.Buffer(), [self](beast::error_code ec, std::size_t) { self->OnWritten(ec); });
    }

    void OnWritten(beast::error_code ec) {
        auto done = std::move(_writes.front());
        _writes.pop_front();
        if (!ec) {
            if (done.payload.Binary()) Info("二进制消息已发送: " + std::to_string(done.payload.Size()) + " bytes");
            else Info("消息已发送: " + *done.payload.text);
            done.done.SetValue(true);
            return WriteNext();
        }
        Error(std::string(done.payload.Binary() ? "发送二进制消息失败: " : "发送消息失败: ") + ec.message());
        done.done.SetValue(false);
        // A socket that cannot send is broken: close it, so the loss is noticed and repaired.
        if (onSendFailed) onSendFailed(shared_from_this());
        Abort();
        while (!_writes.empty()) {
            auto rest = std::move(_writes.front());
            _writes.pop_front();
            Error(std::string(rest.payload.Binary() ? "发送二进制消息失败: " : "发送消息失败: ") + ec.message());
            rest.done.SetValue(false);
        }
        _writing = false;
        if (_closeStarted && !_closeDone) {
            _closeTimer.cancel();
            FinishClose();
        }
    }

    void ReadSome() {
        auto self = shared_from_this();
        _ws.async_read_some(_readBuffer.prepare(kReceiveChunkBytes), [self](beast::error_code ec, std::size_t n) {
            self->OnRead(ec, n);
        });
    }

    void OnRead(beast::error_code ec, std::size_t n) {
        if (ec) {
            if (ec == websocket::error::closed && !cancelled) {
                state = State::Closed;
                return Deliver({ReadResult::Kind::Closed, {}, {}, {}});
            }
            state = State::Closed;
            std::string reason = cancelled ? kCanceled : ec.message();
            if (ec == websocket::error::message_too_big)
                reason = "the robot sent a message larger than the limit of " +
                         std::to_string(_ws.read_message_max()) + " bytes; the link is closed";
            return Deliver({ReadResult::Kind::Error, {}, {}, reason});
        }
        _readBuffer.commit(n);
        const bool done = _ws.is_message_done();
        Info("webSocket receive fragment: " + std::to_string(n) + " bytes, EndOfMessage=" + (done ? "True" : "False"));
        if (!done) return ReadSome();
        ReadResult r;
        const auto data = _readBuffer.cdata();
        const auto* bytes = static_cast<const char*>(data.data());
        if (_ws.got_text()) {
            r.kind = ReadResult::Kind::Text;
            r.text.assign(bytes, data.size());
        } else {
            r.kind = ReadResult::Kind::Binary;
            r.bytes.assign(bytes, bytes + data.size());
        }
        _readBuffer.clear();
        Info("webSocket receive complete: " + std::to_string(data.size()) + " bytes, MessageType=" +
             (r.kind == ReadResult::Kind::Text ? "Text" : "Binary"));
        Deliver(std::move(r));
    }

    void Deliver(ReadResult r) {
        bool more = false;
        {
            std::lock_guard lock(_readMutex);
            const bool ended = r.kind == ReadResult::Kind::Closed || r.kind == ReadResult::Kind::Error;
            _readEnded = _readEnded || ended;
            _readResults.push_back(std::move(r));
            more = !_readEnded && _readResults.size() < kReadAhead;
            _reading = more;
        }
        _readReady.notify_all();
        if (more) StartRead();
    }

    websocket::stream<beast::tcp_stream> _ws;
    tcp::resolver _resolver;
    net::steady_timer _openTimer;
    net::steady_timer _closeTimer;
    websocket::response_type _response;
    Core::Promise<OpenResult> _openDone;
    bool _openFinished = false;
    bool _openTimedOut = false;
    Millis _closeTimeout{2000};
    Millis _idleTimeout{90000};
    bool _closeStarted = false;
    bool _closeAfterWrites = false;
    bool _closeDone = false;
    std::vector<Core::Promise<void>> _closeWaiters;
    std::deque<Outgoing> _writes;
    bool _writing = false;
    beast::flat_buffer _readBuffer;
    std::mutex _readMutex;
    std::condition_variable_any _readReady;
    std::deque<ReadResult> _readResults;  // read, not yet taken by the receive loop
    bool _reading = false;                 // a read is under way or posted
    bool _readEnded = false;               // the socket's end has been read: no more reads
};

// One plain HTTP GET on the I/O thread, bounded by a timer: the handshake error record.
class HttpFetch : public std::enable_shared_from_this<HttpFetch> {
public:
    explicit HttpFetch(net::io_context& io) : _resolver(io), _stream(io), _timer(io) {}

    void Start(Url url, std::string code, Millis timeout, Core::Promise<HttpResult> done) {
        _done = std::move(done);
        _request = http::request<http::empty_body>(http::verb::get, url.target, 11);
        _request.set(http::field::host, url.host + ":" + std::to_string(url.port));
        _request.set(WebSocketClient::IdentificationHeader, code);
        auto self = shared_from_this();
        _timer.expires_after(timeout);
        _timer.async_wait([self, timeout](beast::error_code ec) {
            if (ec || self->_finished) return;
            self->Finish("no answer within " + std::to_string(timeout.count()) + " ms");
        });
        _resolver.async_resolve(url.host, std::to_string(url.port), [self](beast::error_code ec, tcp::resolver::results_type results) {
            if (ec) return self->Finish(ec.message());
            self->_stream.async_connect(results, [self](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->Finish(ec.message());
                http::async_write(self->_stream, self->_request, [self](beast::error_code ec, std::size_t) {
                    if (ec) return self->Finish(ec.message());
                    http::async_read(self->_stream, self->_buffer, self->_response, [self](beast::error_code ec, std::size_t) {
                        if (ec) return self->Finish(ec.message());
                        self->Finish(std::nullopt);
                    });
                });
            });
        });
    }

private:
    void Finish(std::optional<std::string> error) {
        if (_finished) return;
        _finished = true;
        _timer.cancel();
        _resolver.cancel();
        beast::error_code ignored;
        _stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        _stream.close();
        HttpResult r;
        r.error = std::move(error);
        if (!r.error) {
            r.status = _response.result_int();
            r.body = std::move(_response.body());
        }
        _done.SetValue(std::move(r));
    }

    tcp::resolver _resolver;
    beast::tcp_stream _stream;
    net::steady_timer _timer;
    beast::flat_buffer _buffer;
    http::request<http::empty_body> _request;
    http::response<http::string_body> _response;
    Core::Promise<HttpResult> _done;
    bool _finished = false;
};

struct ConnectRequest {
    std::string url;
    std::optional<std::string> ip;
    std::optional<std::string> port;
    Core::Promise<void> done;
};

struct ReceiveLoop {
    Core::BackgroundThread thread;
    std::atomic<bool> done{false};
};

}  // namespace ws_detail

using namespace ws_detail;

// ---- the client's shared state -------------------------------------------------------------------

struct WebSocketClient::Impl : std::enable_shared_from_this<WebSocketClient::Impl> {
    net::io_context io;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
    WebSocketClientCallbacks callbacks;

    std::atomic<bool> isConnected{false};
    std::atomic<bool> needReconnect{false};
    std::atomic<bool> closed{false};
    std::atomic<bool> failNextSend{false};
    std::atomic<std::int32_t> reconnectAttempts{0};
    std::atomic<std::int32_t> maxReconnectAttempts{SDKConfigManger::SYSB_MaxReconnectAttempts};
    std::atomic<std::int64_t> reconnectIntervalMs{static_cast<std::int64_t>(SDKConfigManger::SYSB_ReconnectIntervalSec * 1000)};

    mutable std::mutex mutex;  // guards the fields below
    std::shared_ptr<Session> session;       // the current socket
    std::uint64_t nextGeneration = 1;
    std::uint64_t connectedGeneration = 0;  // the socket that last connected: the only one whose end counts
    std::string lastServerUrl;
    std::string serverIp;
    int serverPort = 0;
    std::string deviceSn;
    std::deque<ConnectRequest> requests;
    bool monitorEnabled = false;
    bool ioStarted = false;
    bool supervisorStarted = false;
    std::vector<std::shared_ptr<ReceiveLoop>> loops;
    std::vector<Core::Task<void>> closing;  // closes still in progress

    std::condition_variable_any supervisorWake;
    std::stop_source supervisorStop;
    std::mutex reconnectGate;  // one connect attempt at a time
    Core::BackgroundThread ioThread;
    Core::BackgroundThread supervisor;

    ~Impl() {
        // Every thread has ended or is the one running this destructor (BackgroundThread copes).
        work.reset();
        io.stop();
    }

    std::shared_ptr<Session> Current() const {
        std::lock_guard lock(mutex);
        return session;
    }

    void EnsureThreads() {
        std::lock_guard lock(mutex);
        auto self = shared_from_this();
        if (!ioStarted) {
            ioStarted = true;
            work.emplace(net::make_work_guard(io));
            ioThread.Start("ws-io", [self](std::stop_token) { self->io.run(); });
        }
        if (!supervisorStarted) {
            supervisorStarted = true;
            supervisor.Start("ws-supervisor", [self](std::stop_token token) { self->SupervisorLoop(token); });
        }
    }

    // -- callbacks, never with a lock held --
    template <class Slot, class... A>
    void Raise(Slot& slot, const char* name, A&&... args) {
        try {
            slot(std::forward<A>(args)...);
        } catch (const std::exception& e) {
            Error(std::string(name) + " handler failed: " + e.what());
        } catch (...) {
            Error(std::string(name) + " handler failed");
        }
    }

    // The socket `s` ended (close message, failed receive). Only the current link's end counts.
    void SocketEnded(const std::shared_ptr<Session>& s) {
        {
            std::lock_guard lock(mutex);
            if (s->generation != connectedGeneration) return;  // replaced by a newer connection
        }
        isConnected = false;
        if (closed) return;
        needReconnect = true;
        Raise(callbacks.OnConnectionLost, "OnConnectionLost");
    }

    // A failed send aborts its socket, which ends that socket's receive loop; the loop reports the
    // loss (SocketEnded) and asks for the reconnect. Asking here would let the monitor open the next
    // link before the loss is reported, and the report of a replaced socket is dropped.
    void OnSendFailed(const std::shared_ptr<Session>& s) {
        std::lock_guard lock(mutex);
        if (s->generation != connectedGeneration) return;
        isConnected = false;
    }

    // -- sending --
    Core::Task<bool> Send(Payload payload) {
        auto s = Current();
        if (!s || s->state != Session::State::Open) {
            Error(payload.Binary() ? "无法发送二进制消息，连接未建立" : "无法发送消息，连接未建立");
            return Core::Task<bool>::FromValue(false);
        }
        Core::Promise<bool> done;
        auto task = done.GetTask();
        net::post(io, [s, payload = std::move(payload), done = std::move(done)]() mutable {
            s->Send(std::move(payload), std::move(done));
        });
        return task;
    }

    // -- closing --
    Core::Task<void> CloseWebSocket() {
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex);
            s = std::move(session);
            session.reset();
        }
        isConnected = false;
        if (!s) return Core::Task<void>::Completed();
        s->cancelled = true;
        Core::Promise<void> done;
        auto task = done.GetTask();
        {
            std::lock_guard lock(mutex);
            std::erase_if(closing, [](const Core::Task<void>& t) { return t.Ready(); });
            closing.push_back(task);
        }
        net::post(io, [s, done = std::move(done)]() mutable { s->CloseGracefully(std::move(done)); });
        return task;
    }

    // -- the receive loop of one socket --
    void StartReceiveLoop(const std::shared_ptr<Session>& s) {
        auto loop = std::make_shared<ReceiveLoop>();
        {
            std::lock_guard lock(mutex);
            std::erase_if(loops, [](const std::shared_ptr<ReceiveLoop>& l) {
                if (!l->done) return false;
                l->thread.Stop();  // ended already: the join is immediate
                return true;
            });
            loops.push_back(loop);
        }
        auto self = shared_from_this();
        loop->thread.Start("ws-receive", [self, s, loop](std::stop_token stop) {
            tl_onReceiveLoop = true;
            self->ReceiveLoopBody(s, stop);
            loop->done = true;
        });
    }

    void ReceiveLoopBody(const std::shared_ptr<Session>& s, std::stop_token stop) {
        bool restartRead = true;
        s->MarkReading();
        while (!stop.stop_requested() && s->state == Session::State::Open && !s->cancelled) {
            Info("webSocket.State : Open");
            if (restartRead) net::post(io, [s] { s->StartRead(); });
            auto r = s->WaitRead(stop, restartRead);
            if (!r) return;  // the client is shutting down
            switch (r->kind) {
                case ReadResult::Kind::Text: {
                    Info("OnMessage (" + std::to_string(r->text.size()) + " bytes): " + r->text);
                    Raise(callbacks.OnMessageReceived, "OnMessageReceived", r->text);
                    if (WebSocketClient::IsPingMessage(r->text)) {
                        Info("检测到ping消息，正在发送pong响应...");
                        auto sent = Send(Payload{std::make_shared<const std::string>(Pong()), nullptr});
                        if (!AwaitTask(sent, stop)) return;
                        Info("pong响应已发送");
                    }
                    MarkAlive(s);
                    break;
                }
                case ReadResult::Kind::Binary:
                    Info("OnBinaryMessage (" + std::to_string(r->bytes.size()) + " bytes)");
                    Raise(callbacks.OnBinaryMessageReceived, "OnBinaryMessageReceived", r->bytes);
                    MarkAlive(s);
                    break;
                case ReadResult::Kind::Closed:
                    Info("webSocket receive complete: 0 bytes, MessageType=Close");
                    Info("WebSocket connection closed by server");
                    SocketEnded(s);
                    return;
                case ReadResult::Kind::Error:
                    Error("ReceiveLoop error: " + r->error);
                    SocketEnded(s);
                    return;
            }
        }
        // The socket ended before a read was under way (a failed send aborts it at once): that end
        // counts like one the read reports.
        if (!stop.stop_requested()) SocketEnded(s);
    }

    void MarkAlive(const std::shared_ptr<Session>& s) {
        std::lock_guard lock(mutex);
        if (s->generation == connectedGeneration && session == s) isConnected = true;
    }

    std::string Pong() const {
        std::string to;
        {
            std::lock_guard lock(mutex);
            to = serverIp + ":" + std::to_string(serverPort);
        }
        return Json::JsonObjectWriter()
            .String("op", "pong")
            .String("from", "sdk_client")
            .String("to", to)
            .String("timestamp", WebSocketClient::GetTimestamp())
            .Finish();
    }

    // -- the supervisor: connect attempts and the monitor --
    void Wake() {
        { std::lock_guard lock(mutex); }  // a waiter between its check and its wait cannot miss this
        supervisorWake.notify_all();
    }

    // Waits `duration`; false when the supervisor must stop or a connect request is waiting.
    bool Pause(std::stop_token token, Millis duration) {
        std::unique_lock lock(mutex);
        const auto stop = supervisorStop.get_token();
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (!token.stop_requested() && !stop.stop_requested() && requests.empty()) {
            if (supervisorWake.wait_until(lock, token, deadline, [&] { return stop.stop_requested() || !requests.empty(); }))
                break;
            if (std::chrono::steady_clock::now() >= deadline) return true;
        }
        return false;
    }

    void SupervisorLoop(std::stop_token token) {
        const auto stop = supervisorStop.get_token();
        bool monitorLogged = false;
        while (!token.stop_requested() && !stop.stop_requested()) {
            std::optional<ConnectRequest> request;
            bool monitor;
            {
                std::unique_lock lock(mutex);
                if (!monitorEnabled && requests.empty())
                    supervisorWake.wait(lock, token, [&] { return stop.stop_requested() || !requests.empty(); });
                if (token.stop_requested() || stop.stop_requested()) break;
                if (!requests.empty()) {
                    request = std::move(requests.front());
                    requests.pop_front();
                }
                monitor = monitorEnabled;
            }
            if (request) {
                {
                    std::lock_guard gate(reconnectGate);
                    ConnectSequence(token, request->url, request->ip, request->port);
                }
                request->done.SetValue();
                StartMonitor(monitorLogged);
                continue;
            }
            if (!monitor) continue;
            try {
                MonitorStep(token);
            } catch (const std::exception& e) {
                Error(std::string("[Monitor] loop exception: ") + e.what());
                Pause(token, Millis(1000));
            }
        }
        if (monitorLogged) Info("[Monitor] loop stopped");
        // Requests that can no longer run end now.
        std::deque<ConnectRequest> left;
        {
            std::lock_guard lock(mutex);
            left.swap(requests);
        }
        for (auto& r : left) r.done.SetValue();
    }

    void StartMonitor(bool& logged) {
        {
            std::lock_guard lock(mutex);
            if (monitorEnabled || closed) return;
            monitorEnabled = true;
        }
        logged = true;
        Info("[Monitor] loop started (self-managed)");
    }

    void MonitorStep(std::stop_token token) {
        const auto settings = Core::GetSettings().perception;
        auto s = Current();
        const bool open = s && s->state == Session::State::Open;
        if (!open) {
            isConnected = false;
            if (needReconnect && !closed) {
                if (!Pause(token, Millis(reconnectIntervalMs.load()))) return;
                AttemptReconnect(token);
            }
        }
        Pause(token, settings.monitorInterval);
    }

    void AttemptReconnect(std::stop_token token) {
        std::string url, ip;
        int port;
        {
            std::lock_guard lock(mutex);
            url = lastServerUrl;
            ip = serverIp;
            port = serverPort;
        }
        if (url.empty()) {
            Error("Reconnect aborted: no valid server URL");
            needReconnect = false;
            return;
        }
        std::lock_guard gate(reconnectGate);
        try {
            const int attempt = ++reconnectAttempts;
            Info("Reconnect attempt #" + std::to_string(attempt) + ", interval: " +
                 ShortestSeconds(Millis(reconnectIntervalMs.load())) + "s");
            if (Current()) AwaitTask(CloseWebSocket(), token);
            ConnectSequence(token, url, ip, std::to_string(port));
        } catch (const std::exception& e) {
            Error(std::string("AttemptReconnect failed: ") + e.what());
        }
    }

    void ConnectSequence(std::stop_token token, const std::string& url, const std::optional<std::string>& ip,
                         const std::optional<std::string>& port) {
        const auto settings = Core::GetSettings().perception;
        Info("Initializing WebSocket connection : " + url);
        auto parsed = ParseUrl(url);
        {
            std::lock_guard lock(mutex);
            lastServerUrl = url;
            if (!ip || ip->empty() || !port || port->empty()) {
                if (parsed.Ok()) {
                    serverIp = parsed.Value().host;
                    serverPort = parsed.Value().port;
                } else {
                    serverIp = "unknown";
                    serverPort = 0;
                }
            } else {
                serverIp = *ip;
                int value = 0;
                auto r = std::from_chars(port->data(), port->data() + port->size(), value);
                serverPort = (r.ec == std::errc() && r.ptr == port->data() + port->size()) ? value : 0;
            }
        }
        if ((!ip || ip->empty() || !port || port->empty()) && !parsed.Ok())
            Error("Failed to parse server URL: " + parsed.Err().message);

        if (Current()) AwaitTask(CloseWebSocket(), token);

        Info("WebSocket connecting : " + url);
        std::shared_ptr<Session> s;
        {
            std::lock_guard lock(mutex);
            s = std::make_shared<Session>(io, nextGeneration++);
            session = s;
        }
        std::weak_ptr<Impl> weak = shared_from_this();
        s->onSendFailed = [weak](const std::shared_ptr<Session>& failed) {
            if (auto self = weak.lock()) self->OnSendFailed(failed);
        };
        s->failNextSend = &failNextSend;
        Info("Start Connect to SYSB ...");

        OpenResult result;
        if (!parsed.Ok()) {
            result = {OpenFailure::Other, parsed.Err().message, {}};
        } else if (parsed.Value().scheme != "ws") {
            result = {OpenFailure::Other, "Only the ws:// scheme is supported: " + url, {}};
        } else {
            Core::Promise<OpenResult> opened;
            auto task = opened.GetTask();
            net::post(io, [s, u = parsed.Value(), settings, opened = std::move(opened)]() mutable {
                s->Open(std::move(u), settings, std::move(opened));
            });
            const auto stop = supervisorStop.get_token();
            std::stop_source either;
            std::stop_callback onToken(token, [&] { either.request_stop(); });
            std::stop_callback onClose(stop, [&] { either.request_stop(); });
            if (!task.WaitUntil(either.get_token())) {
                net::post(io, [s] { s->Abort(); });
                if (!task.WaitFor(settings.closeTimeout)) {  // the I/O thread is gone: give up
                    s->state = Session::State::Closed;
                    return;
                }
            }
            result = task.Wait().Value();
        }

        if (result.failure == OpenFailure::None) {
            if (closed) {
                // Close has begun meanwhile: this socket closes at once, silently.
                AwaitTask(CloseWebSocket(), token);
                return;
            }
            StartReceiveLoop(s);
            Info("WebSocket connected successfully!");
            {
                std::lock_guard lock(mutex);
                connectedGeneration = s->generation;
            }
            isConnected = true;
            reconnectAttempts = 0;
            Raise(callbacks.OnConnectionRestored, "OnConnectionRestored");
            return;
        }
        switch (result.failure) {
            case OpenFailure::Cancelled:
                Error("WebSocket connection timeout (" + std::to_string(settings.connectTimeout.count() / 1000) +
                      "s) or cancelled: " + result.reason);
                break;
            case OpenFailure::WebSocket:
                Error("WebSocket specific error: " + result.reason + ", ErrorCode: " + result.kind);
                FetchErrorDetails(token, url, settings);
                break;
            default:
                Error("WebSocket connect error: " + result.reason);
        }
        isConnected = false;
        if (!closed) needReconnect = true;
    }

    void FetchErrorDetails(std::stop_token token, const std::string& url, const Core::PerceptionSettings& settings) {
        auto parsed = ParseUrl(ReplaceAll(ReplaceAll(url, "ws://", "http://"), "wss://", "https://"));
        std::optional<std::string> failure;
        HttpResult answer;
        if (!parsed.Ok()) {
            failure = parsed.Err().message;
        } else if (parsed.Value().scheme != "http") {
            failure = "only http:// is supported";
        } else {
            Core::Promise<HttpResult> fetched;
            auto task = fetched.GetTask();
            auto fetch = std::make_shared<HttpFetch>(io);
            net::post(io, [fetch, u = parsed.Value(), code = settings.identificationCode, t = settings.errorRecordTimeout,
                           fetched = std::move(fetched)]() mutable { fetch->Start(std::move(u), std::move(code), t, std::move(fetched)); });
            auto outcome = AwaitTask(task, token);
            if (!outcome) return;  // shutting down
            answer = outcome->Value();
            failure = answer.error;
        }
        if (failure) {
            Error("Failed to retrieve error details: " + *failure);
            return;
        }
        Error("Server response (" + StatusName(answer.status) + "): " + answer.body);
        auto info = Json::FromJson<HandshakeErrorInfo>(answer.body);
        if (!info.Ok()) {
            Error("Failed to retrieve error details: " + info.Err().message);
            return;
        }
        const auto& record = info.Value();
        if (!record.sn.empty()) {
            {
                std::lock_guard lock(mutex);
                deviceSn = record.sn;
            }
            Info("Device SN saved: " + record.sn);
        }
        Error("Device SN: " + record.sn);
        Error("Error: " + record.error + ", Message: " + record.message);
    }

    Core::Task<void> RequestConnect(const std::string& url, std::optional<std::string> ip, std::optional<std::string> port) {
        if (closed) {
            Error("The WebSocket client is closed; a new client is needed to connect: " + url);
            return Core::Task<void>::Completed();
        }
        EnsureThreads();
        Core::Promise<void> done;
        auto task = done.GetTask();
        {
            std::lock_guard lock(mutex);
            requests.push_back({url, std::move(ip), std::move(port), std::move(done)});
        }
        Wake();
        return task;
    }

    Core::Task<void> Close() {
        needReconnect = false;
        closed = true;
        auto task = CloseWebSocket();
        supervisorStop.request_stop();
        Wake();
        callbacks.OnConnectionLost = nullptr;
        callbacks.OnConnectionRestored = nullptr;
        callbacks.OnMessageReceived = nullptr;
        return task;
    }

    // Close, then end every thread (but the calling one, which ends by itself).
    void Shutdown() {
        Close();
        // Every close still running (this one and earlier ones) gets its bounded time.
        std::vector<Core::Task<void>> pending;
        {
            std::lock_guard lock(mutex);
            pending = closing;
        }
        const auto deadline = std::chrono::steady_clock::now() + Core::GetSettings().perception.closeTimeout + Millis(1000);
        for (auto& t : pending) t.WaitFor(std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
        supervisor.Stop();
        std::vector<std::shared_ptr<ReceiveLoop>> ending;
        {
            std::lock_guard lock(mutex);
            ending = loops;
        }
        for (auto& l : ending) l->thread.Stop();
        work.reset();
        io.stop();
        ioThread.Stop();
    }
};

// ---- the public face ---------------------------------------------------------------------------

namespace {
WebSocketClientCallbacks& CallbacksOf(WebSocketClient::Impl& impl) { return impl.callbacks; }
}  // namespace

WebSocketClient::WebSocketClient()
    : _impl(std::make_shared<Impl>()),
      OnConnectionLost(CallbacksOf(*_impl).OnConnectionLost),
      OnConnectionRestored(CallbacksOf(*_impl).OnConnectionRestored),
      OnMessageReceived(CallbacksOf(*_impl).OnMessageReceived),
      OnBinaryMessageReceived(CallbacksOf(*_impl).OnBinaryMessageReceived) {
    ApplyConfig();
}

WebSocketClient::~WebSocketClient() { _impl->Shutdown(); }

void WebSocketClient::ApplyConfig() {
    _impl->reconnectIntervalMs = Core::GetSettings().perception.reconnectInterval.count();
    _impl->maxReconnectAttempts = SDKConfigManger::SYSB_MaxReconnectAttempts;
}

void WebSocketClient::InitWebSocket(const std::string& serverUrl) {
    ApplyConfig();
    InitWebSocketAsync(serverUrl, std::nullopt, std::nullopt);
}

void WebSocketClient::InitWebSocket(const std::string& serverUrl, const std::string& ip, const std::string& port) {
    ApplyConfig();
    InitWebSocketAsync(serverUrl, ip, port);
}

Core::Task<void> WebSocketClient::InitWebSocketAsync(const std::string& serverUrl, std::optional<std::string> ip,
                                                     std::optional<std::string> port) {
    return _impl->RequestConnect(serverUrl, std::move(ip), std::move(port));
}

bool WebSocketClient::IsConnected() const {
    if (!_impl->isConnected) return false;
    auto s = _impl->Current();
    return s && s->state == Session::State::Open;
}

std::string WebSocketClient::DeviceSn() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->deviceSn;
}

Core::Task<bool> WebSocketClient::SendMessageAsync(std::string text) {
    return _impl->Send(Payload{std::make_shared<const std::string>(std::move(text)), nullptr});
}

void WebSocketClient::SendMessage(std::string text) { SendMessageAsync(std::move(text)); }

Core::Task<bool> WebSocketClient::SendBinaryMessageAsync(std::vector<std::uint8_t> data) {
    return _impl->Send(Payload{nullptr, std::make_shared<const std::vector<std::uint8_t>>(std::move(data))});
}

void WebSocketClient::SendBinaryMessage(std::vector<std::uint8_t> data) { SendBinaryMessageAsync(std::move(data)); }

void WebSocketClient::TriggerReconnect(const std::string& reason) {
    if (!_impl->isConnected) return;
    Info("连接丢失，准备重连: " + reason);
    _impl->isConnected = false;
    _impl->needReconnect = true;
    _impl->reconnectAttempts = 0;
    _impl->Raise(_impl->callbacks.OnConnectionLost, "OnConnectionLost");
    _impl->CloseWebSocket();
}

Core::Task<void> WebSocketClient::Close() { return _impl->Close(); }

Core::Task<void> WebSocketClient::CloseWebSocket() { return _impl->CloseWebSocket(); }

void WebSocketClient::StartMonitorLoopIfNeeded() {
    if (_impl->closed) return;
    _impl->EnsureThreads();
    bool logged = false;
    _impl->StartMonitor(logged);
    _impl->Wake();
}

bool WebSocketClient::OnReceiveLoopThread() { return tl_onReceiveLoop; }

std::string WebSocketClient::GetTimestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char part[8];
    std::snprintf(part, sizeof part, "%03d", static_cast<int>(ms % 1000));
    return std::to_string(ms / 1000) + "." + part;
}

bool WebSocketClient::IsPingMessage(std::string_view text) {
    return text.find("\"op\"") != std::string_view::npos && text.find("\"ping\"") != std::string_view::npos;
}

std::string WebSocketClient::GeneratePongResponse() const { return _impl->Pong(); }

void WebSocketClient::LogInfo(const std::string& message) const { Info(message); }
void WebSocketClient::LogError(const std::string& message) const { Error(message); }

void WebSocketClient::FailNextSendForTesting() { _impl->failNextSend = true; }

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
