/*
 * Runs the WebSocket server on one I/O thread, where all connection state lives, so that state
 * needs no lock. SimTransport accepts sockets and wraps each in a SimConnection, which reads the
 * opening request, asks the owner for a verdict, and then either answers over HTTP or upgrades and
 * starts its read loop. Each message goes to the owner, and the answers pass through a queue that
 * allows one write at a time. Calls from other threads are posted to the I/O thread; Stall, Stop
 * and Restart also wait for the result.
 */
#include "sim_transport.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace Quorvel::OrvantaBot::Testing::detail {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

}  // namespace

// One accepted TCP connection: the opening request, then the WebSocket's reads and its writer.
// Lives on the I/O thread; keeps itself alive while an operation is pending.
class SimConnection : public std::enable_shared_from_this<SimConnection> {
public:
    SimConnection(SimTransport* transport, tcp::socket socket) : _transport(transport), _stream(std::move(socket)) {}

    // Set by SimTransport::Opened before the first read starts, so every reported message carries
    // the right number.
    int index = 0;
    // True from the finished upgrade until the first Closed. It gates the queue and makes the end
    // count once.
    bool isOpen = false;

    // The connection must already be owned by a shared_ptr. The handler's copy of it keeps the
    // object alive; after a failed read nothing else holds it, so it is freed.
    void Start() {
        auto self = shared_from_this();
        http::async_read(_stream, _buffer, _request, [self](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->OnRequest();
        });
    }

    // Items for a connection that is not open are discarded. While a write is in flight the item
    // only queues, since WriteNext picks it up on completion.
    void Enqueue(SimItem item) {
        if (!isOpen) return;
        _queue.push_back(std::move(item));
        if (!_writing) WriteNext();
    }

    void EnqueueAll(std::vector<SimOutgoing> out) {
        for (auto& o : out) {
            SimItem item = std::visit([](auto& d) -> SimItem { return std::move(d); }, o.data);
            // Undelayed items are queued at once, so they overtake delayed ones: answers with
            // delays of 50 ms and 0 go out in reverse order.
            if (o.delay.count() <= 0) {
                Enqueue(std::move(item));
                continue;
            }
            // The handler holds the timer as well, because destroying a timer cancels its wait.
            // When it fires, Enqueue checks again that the connection is open.
            auto timer = std::make_shared<net::steady_timer>(_transport->_io, o.delay);
            auto self = shared_from_this();
            timer->async_wait([self, timer, item = std::move(item)](beast::error_code ec) mutable {
                if (!ec) self->Enqueue(std::move(item));
            });
        }
    }

    void Drop() {
        // Until the upgrade begins the socket still belongs to _stream; later it has moved into
        // _ws. Closing it makes the pending operation fail, which ends the opening.
        if (!_ws) {
            beast::error_code ignored;
            _stream.socket().close(ignored);
            return;
        }
        auto& socket = beast::get_lowest_layer(*_ws).socket();
        beast::error_code ignored;
        // Linger with a zero timeout makes the close reset the connection, so the peer sees an
        // abrupt end and not an orderly shutdown.
        socket.set_option(net::socket_base::linger(true, 0), ignored);
        socket.close(ignored);
        // Reported here at once; the pending read that now fails calls Closed again, which then
        // does nothing.
        Closed();
    }

    // A read already in flight is not cancelled, so one more message may still be delivered after
    // stalling. On resuming, a new read starts only if none is pending, because the stream allows
    // one at a time.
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
        // Noted before hs is moved to the owner, after which its fields can no longer be relied
        // on.
        const bool offered = !hs.subprotocols.empty();
        auto opening = _transport->_events.OnOpening(std::move(hs));
        if (!opening.accept) return Answer(opening.status, std::move(opening.body));

        // From here on the socket is reached through _ws; _stream has been moved from.
        _ws.emplace(std::move(_stream));
        // Keeps each ordinary message in a single frame, so split messages come only from
        // WriteFragment.
        _ws->auto_fragment(false);
        // A message above 256 MiB makes the read fail, which ends the connection.
        _ws->read_message_max(256u * 1024u * 1024u);
        _ws->set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        _ws->set_option(websocket::stream_base::decorator(
            [protocol = std::move(opening.subprotocol), offered](websocket::response_type& res) {
                // A client that offered no subprotocol gets no header, since the protocol lets a
                // server select only from the client's offer.
                if (protocol && offered) res.set(http::field::sec_websocket_protocol, *protocol);
            }));
        auto self = shared_from_this();
        _ws->async_accept(_request, [self](beast::error_code ec) {
            if (ec) return;
            self->isOpen = true;
            // Must precede Read: it lists the connection and assigns the index that the message
            // events use.
            self->_transport->Opened(self);
            self->Read();
        });
    }

    // The 11 stands for HTTP/1.1. The response is shared with the completion handler because the
    // write refers to it until it finishes; the connection is then shut down, as keep-alive is
    // off.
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
            // Leaving the flag false tells SetStalled that it must start the next read itself.
            _reading = false;
            return;
        }
        _reading = true;
        auto self = shared_from_this();
        _ws->async_read(_readBuffer, [self](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

    void OnRead(beast::error_code ec) {
        _reading = false;
        auto& events = _transport->_events;
        // The close reason's code stays none until the peer's close frame arrives, which separates
        // a closing handshake from a lost connection. Both end in Closed, but only the first is
        // reported as a close message.
        if (ec) {
            // A close message arrived (the answer to it may have failed if the peer went at once).
            if (ec == websocket::error::closed || _ws->reason().code != websocket::close_code::none)
                events.OnCloseMessage(index, static_cast<std::uint16_t>(_ws->reason().code),
                                      std::string(_ws->reason().reason.c_str()));
            return Closed();
        }
        const auto data = _readBuffer.cdata();
        // A flat buffer is one contiguous block, so this pointer and size cover the whole message.
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        if (_ws->got_text())
            EnqueueAll(events.OnText(index, std::string(reinterpret_cast<const char*>(bytes), data.size())));
        else
            EnqueueAll(events.OnBinary(index, std::span<const std::uint8_t>(bytes, data.size())));
        // Only after the owner has returned, since the binary span points into this buffer.
        // Without clearing, the next message would be appended to this one.
        _readBuffer.clear();
        Read();
    }

    // Called when the writer is idle and again after each completed write. _writing stays true
    // between the two, so Enqueue cannot start a second, overlapping write.
    void WriteNext() {
        if (_queue.empty() || !isOpen) {
            _writing = false;
            return;
        }
        _writing = true;
        SimItem item = std::move(_queue.front());
        _queue.pop_front();
        auto self = shared_from_this();
        // A failed write stops the writer without reporting the end. The default argument lets
        // WriteFragment call this with the error alone.
        auto done = [self](beast::error_code ec, std::size_t = 0) {
            if (ec) {
                self->_writing = false;
                return;
            }
            self->WriteNext();
        };
        if (auto* text = std::get_if<std::string>(&item)) {
            // The write does not own its buffer, so the payload lives on the heap and the
            // completion handler keeps it alive.
            auto payload = std::make_shared<std::string>(std::move(*text));
            _ws->text(true);
            _ws->async_write(net::buffer(*payload), [payload, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        } else if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&item)) {
            auto payload = std::make_shared<std::vector<std::uint8_t>>(std::move(*bytes));
            _ws->binary(true);
            _ws->async_write(net::buffer(*payload), [payload, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        } else if (auto* frag = std::get_if<SimFragmented>(&item)) {
            auto payload = std::make_shared<SimFragmented>(std::move(*frag));
            _ws->text(true);
            WriteFragment(payload, 0, done);
        } else if (auto* close = std::get_if<SimCloseItem>(&item)) {
            // The completion does not go back to WriteNext, so _writing stays true and items
            // queued behind the close are not sent.
            _ws->async_close(websocket::close_reason(static_cast<websocket::close_code>(close->code), close->reason),
                             [self](beast::error_code) { self->Closed(); });
        } else {
            Drop();
        }
    }

    // Sends one frame and calls itself from the completion handler until the last one; done runs
    // once, after the last frame or the first error, and so releases the queue.
    template <class Done>
    void WriteFragment(std::shared_ptr<SimFragmented> payload, std::size_t offset, Done done) {
        // For 10 bytes and a fragment of 4 the offsets 0, 4 and 8 send 4, 4 and 2 bytes, the third
        // marked last. Empty text sends one empty last frame. The fragment must be at least 1 for
        // the offset to advance.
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
        // A failed read, a finished close and Drop can all arrive here for the same connection;
        // the first one reports it.
        if (!isOpen) return;
        isOpen = false;
        _transport->Closed(this);
    }

    SimTransport* _transport;
    beast::tcp_stream _stream;
    // Empty until the owner accepts the opening; Drop uses that to tell which object holds the
    // socket.
    std::optional<websocket::stream<beast::tcp_stream>> _ws;
    beast::flat_buffer _buffer;
    beast::flat_buffer _readBuffer;
    http::request<http::string_body> _request;
    std::deque<SimItem> _queue;
    bool _writing = false;
    bool _reading = false;
    bool _stalled = false;
};

// Listening comes before the thread starts, so a bind failure throws to the caller with no thread
// to clean up. The work guard keeps run() going after Stop has closed the acceptor, which Restart
// depends on.
SimTransport::SimTransport(std::string host, std::uint16_t port, SimTransportEvents& events)
    : _events(events), _host(std::move(host)), _port(port), _acceptor(_io) {
    Listen();
    _work.emplace(net::make_work_guard(_io));
    Accept();
    _thread = std::thread([this] { _io.run(); });
}

SimTransport::~SimTransport() { Shutdown(); }

void SimTransport::Shutdown() {
    // A joined thread is no longer joinable, so a second call, such as the destructor's, does
    // nothing.
    if (!_thread.joinable()) return;
    Stop();  // runs on the I/O thread and is waited for
    _work.reset();
    // Timers of delayed answers may still be pending and would keep run() from returning.
    _io.stop();
    _thread.join();
    _open.clear();
}

void SimTransport::Listen() {
    tcp::endpoint endpoint(net::ip::make_address(_host), _port.load());
    _acceptor.open(endpoint.protocol());
    // Lets Restart bind the same port while earlier connections on it still linger in the system.
    _acceptor.set_option(net::socket_base::reuse_address(true));
    _acceptor.bind(endpoint);
    _acceptor.listen();
    // Port 0 is replaced by the port the system chose, so a later Restart listens on that same
    // one.
    _port = _acceptor.local_endpoint().port();
}

void SimTransport::Accept() {
    _acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;  // closed
        beast::error_code ignored;
        // Small messages are sent immediately and not held back to be combined.
        socket.set_option(tcp::no_delay(true), ignored);
        auto connection = std::make_shared<SimConnection>(this, std::move(socket));
        // Drops entries whose connection is gone, so the list does not grow with every connection
        // ever accepted.
        std::erase_if(_accepted, [](const std::weak_ptr<SimConnection>& c) { return c.expired(); });
        _accepted.push_back(connection);
        connection->Start();
        // Each accept takes one socket, so the next must be requested here or no further client
        // gets in.
        Accept();
    });
}

// Connections are listed in the order they opened; when the last one closes, the one opened before
// it becomes the newest.
std::shared_ptr<SimConnection> SimTransport::Newest() const { return _open.empty() ? nullptr : _open.back(); }

void SimTransport::Opened(std::shared_ptr<SimConnection> connection) {
    // Listed before it is counted, so whoever sees the count can push to it.
    _open.push_back(connection);
    connection->index = _events.OnOpened();
}

void SimTransport::Closed(const SimConnection* connection) {
    // This may release the list's reference while the connection is still running; its callers
    // hold one of their own.
    std::erase_if(_open, [connection](const std::shared_ptr<SimConnection>& c) { return c.get() == connection; });
    _events.OnClosed();
}

// Calling this on the I/O thread would block the very thread that has to run the step.
template <class Step>
void SimTransport::RunOnIo(Step step) {
    // Shared with the posted handler because the caller may give up first; the step can still run
    // afterwards, so it must not refer to the caller's locals.
    auto ran = std::make_shared<std::promise<void>>();
    auto done = ran->get_future();
    net::post(_io, [step = std::move(step), ran] {
        try {
            step();
            ran->set_value();
        } catch (...) {
            ran->set_exception(std::current_exception());
        }
    });
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        std::fprintf(stderr, "SimPerceptionServer: its I/O thread did not run a step within 5 s\n");
        return;
    }
    // Rethrows what the step threw, so a failed Listen in Restart reaches its caller.
    done.get();
}

// Returns without waiting. The target is the newest connection when the posted handler runs, not
// when Push is called.
void SimTransport::Push(SimItem item) {
    net::post(_io, [this, item = std::move(item)]() mutable {
        if (auto c = Newest()) c->Enqueue(std::move(item));
    });
}

void SimTransport::Stall(bool stalled) {
    RunOnIo([this, stalled] {
        const auto open = _open;
        for (auto& c : open) c->SetStalled(stalled);
    });
}

void SimTransport::Stop() {
    RunOnIo([this] {
        beast::error_code ignored;
        // Closing the acceptor first ends the pending accept, so the accept loop does not continue
        // after the drops.
        _acceptor.close(ignored);
        const auto open = _open;  // Drop takes each off the list
        for (auto& c : open) c->Drop();
        // Those still in their opening (reading the request, upgrading) end too: none opens later.
        for (auto& weak : std::exchange(_accepted, {}))
            if (auto c = weak.lock()) c->Drop();
    });
}

void SimTransport::Restart() {
    RunOnIo([this] {
        // While the acceptor is open an accept is already pending; a second Listen would fail on
        // the open acceptor.
        if (!_acceptor.is_open()) {
            Listen();
            Accept();
        }
    });
}

}  // namespace Quorvel::OrvantaBot::Testing::detail
