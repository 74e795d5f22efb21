#include "web_socket_session.h"

#include <algorithm>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {

void Session::Open(Url url, const Core::PerceptionSettings& settings, Core::Promise<OpenResult> done) {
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
    _writeQueueLimit = settings.writeQueueLimitBytes;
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

void Session::Abort() {
    cancelled = true;
    _resolver.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(_ws).socket().close(ignored);
    if (state != State::Connecting) state = State::Closed;
}

void Session::CloseGracefully(Core::Promise<void> done) {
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
        self->log->Error("Close failed: the robot did not answer the close within " + std::to_string(self->_closeTimeout.count()) + " ms");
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

void Session::SendClose() {
    auto self = shared_from_this();
    _ws.async_close(websocket::close_reason(websocket::close_code::normal, "Closing"), [self](beast::error_code ec) {
        if (self->_closeDone) return;
        if (ec && ec != websocket::error::closed && ec != net::error::operation_aborted)
            self->log->Error("Close failed: " + ec.message());
        self->_closeTimer.cancel();
        self->Abort();
        self->FinishClose();
    });
}

void Session::Send(Payload payload, Core::Promise<bool> done) {
    const auto size = payload.Size();
    if (_writing && _queuedBytes + size > _writeQueueLimit) {
        log->Error(std::string(payload.Binary() ? "发送二进制消息失败: " : "发送消息失败: ") +
              "write queue limit of " + std::to_string(_writeQueueLimit) +
              " bytes reached (the robot is not reading); the link is closed");
        done.SetValue(false);
        if (!_overflowed) {
            _overflowed = true;
            if (onSendFailed) onSendFailed(shared_from_this());
            Abort();
        }
        return;
    }
    _queuedBytes += size;
    _writes.push_back({std::move(payload), std::move(done)});
    if (!_writing) WriteNext();
}

void Session::SendNow(Payload payload, Core::Promise<bool> done) {
    std::lock_guard hold(_executor.Lock());
    Send(std::move(payload), std::move(done));
}

void Session::StartRead() {
    if (state != State::Open && state != State::Closing) return Deliver({ReadResult::Kind::Error, {}, {}, cancelled ? kCanceled : "The WebSocket is not open."});
    _readBuffer.clear();
    ReadSome();
}

std::optional<ReadResult> Session::WaitRead(std::stop_token stop, bool& restartRead) {
    std::unique_lock lock(_readMutex);
    if (!_readReady.wait(lock, stop, [&] { return !_readResults.empty(); })) return std::nullopt;
    auto r = std::move(_readResults.front());
    _readResults.pop_front();
    restartRead = !_reading && !_readEnded;
    if (restartRead) _reading = true;
    return r;
}

void Session::MarkReading() {
    std::lock_guard lock(_readMutex);
    _reading = true;
}

void Session::FinishOpen(beast::error_code ec, const std::string& kind, const std::string& reason) {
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

void Session::OnHandshake(beast::error_code ec) {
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

void Session::FinishClose() {
    _closeDone = true;
    state = State::Closed;
    auto waiters = std::move(_closeWaiters);
    _closeWaiters.clear();
    for (auto& w : waiters) w.SetValue();
}

void Session::WriteNext() {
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

void Session::OnWritten(beast::error_code ec) {
    auto done = std::move(_writes.front());
    _writes.pop_front();
    _queuedBytes -= done.payload.Size();
    if (!ec) {
        if (done.payload.Binary()) {
            log->Info([size = done.payload.Size()] { return "二进制消息已发送: " + std::to_string(size) + " bytes"; });
        } else {
            log->Info([text = done.payload.text] { return "消息已发送: " + *text; });
        }
        done.done.SetValue(true);
        return WriteNext();
    }
    log->Error(std::string(done.payload.Binary() ? "发送二进制消息失败: " : "发送消息失败: ") + ec.message());
    done.done.SetValue(false);
    // A socket that cannot send is broken: close it, so the loss is noticed and repaired.
    if (onSendFailed) onSendFailed(shared_from_this());
    Abort();
    while (!_writes.empty()) {
        auto rest = std::move(_writes.front());
        _writes.pop_front();
        _queuedBytes -= rest.payload.Size();
        log->Error(std::string(rest.payload.Binary() ? "发送二进制消息失败: " : "发送消息失败: ") + ec.message());
        rest.done.SetValue(false);
    }
    _writing = false;
    if (_closeStarted && !_closeDone) {
        _closeTimer.cancel();
        FinishClose();
    }
}

void Session::ReadSome() {
    auto self = shared_from_this();
    _ws.async_read_some(_readBuffer.prepare(kReceiveChunkBytes), [self](beast::error_code ec, std::size_t n) {
        self->OnRead(ec, n);
    });
}

void Session::OnRead(beast::error_code ec, std::size_t n) {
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
    const auto fragment = [n, done] {
        return "webSocket receive fragment: " + std::to_string(n) + " bytes, EndOfMessage=" + (done ? "True" : "False");
    };
    if (!done) {
        log->Info(fragment);
        return ReadSome();
    }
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
    // A call waiting for this reply gets it first. The log thread and the receive loop are woken
    // once this function has let go of the connection's lock: a caller sending its next message
    // meanwhile does not wait behind those two wake-ups.
    if (r.kind == ReadResult::Kind::Text && onTextRead) onTextRead(r.text);
    bool wakeLog = log->InfoUnwoken(fragment);
    wakeLog = log->InfoUnwoken([size = data.size(), text = r.kind == ReadResult::Kind::Text] {
        return "webSocket receive complete: " + std::to_string(size) + " bytes, MessageType=" + (text ? "Text" : "Binary");
    }) || wakeLog;
    Deliver(std::move(r), false);
    net::post(_executor.Unlocked(), [self = shared_from_this(), wakeLog] {
        self->_readReady.notify_all();
        if (wakeLog) self->log->Wake();
    });
}

void Session::Deliver(ReadResult r, bool wakeNow) {
    bool more = false;
    {
        std::lock_guard lock(_readMutex);
        const bool ended = r.kind == ReadResult::Kind::Closed || r.kind == ReadResult::Kind::Error;
        _readEnded = _readEnded || ended;
        _readResults.push_back(std::move(r));
        more = !_readEnded && _readResults.size() < kReadAhead;
        _reading = more;
    }
    if (wakeNow) _readReady.notify_all();
    if (more) StartRead();
}

}  // namespace ws_detail
}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
