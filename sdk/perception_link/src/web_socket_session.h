#pragma once
// One WebSocket connection of the transport (Session): the opening, one writer with its bounded
// queue, the reads handed whole to the receive loop, the close. Every member but the atomics and
// the read hand-off is touched under the connection's lock only (SessionExecutor): by its
// completions on the client's I/O thread, or by a caller sending from its own thread. Its log
// lines go to a DeferredLog.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "link_log.h"
#include "orvanta/core/settings.h"
#include "orvanta/core/task.h"
#include "orvanta/perception_link/web_socket_client.h"
#include "session_executor.h"
#include "web_socket_url.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Core::Millis;

constexpr std::size_t kReceiveChunkBytes = 1024 * 1024;  // one receive reads at most this much
constexpr const char* kCanceled = "The operation was canceled.";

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

// ---- one socket ----------------------------------------------------------------------------------

// Everything of one WebSocket connection. All members but the atomics and the read hand-off are
// touched under the connection's lock only: in the functions given to Post, or in SendNow.
class Session : public std::enable_shared_from_this<Session> {
public:
    enum class State { Connecting, Open, Closing, Closed };

    Session(net::io_context& io, std::uint64_t generation, std::shared_ptr<DeferredLog> log)
        : generation(generation),
          log(std::move(log)),
          _executor(io.get_executor(), std::make_shared<std::mutex>()),
          _ws(net::any_io_executor(_executor)),
          _resolver(net::any_io_executor(_executor)),
          _openTimer(net::any_io_executor(_executor)),
          _closeTimer(net::any_io_executor(_executor)) {}

    /// Runs `f` on the I/O thread under the connection's lock.
    template <class F>
    void Post(F f) {
        net::post(_executor, std::move(f));
    }

    const std::uint64_t generation;
    const std::shared_ptr<DeferredLog> log;  // this runs on the I/O thread: its lines are written elsewhere
    std::atomic<State> state{State::Connecting};
    std::atomic<bool> cancelled{false};  // closed or aborted by this side
    // Called on the I/O thread when a write fails (the client decides whether it still matters).
    std::function<void(const std::shared_ptr<Session>&)> onSendFailed;
    std::atomic<bool>* failNextSend = nullptr;
    // Called on the I/O thread with each whole text message before it is queued for the receive loop.
    std::function<void(const std::string&)> onTextRead;

    // -- opening --
    void Open(Url url, const Core::PerceptionSettings& settings, Core::Promise<OpenResult> done);

    // Closes the TCP connection at once; every pending operation ends with an error.
    void Abort();

    // -- closing: the close message first, then the socket --
    void CloseGracefully(Core::Promise<void> done);

    // -- sending --
    // A send that would take the bytes waiting behind the write in flight past the limit finds a
    // robot that has stopped reading: it fails, and the socket is aborted like one whose write
    // failed, so the loss is reported and the monitor reconnects.
    void Send(Payload payload, Core::Promise<bool> done);
    // Send from a thread other than the I/O thread, under the connection's lock: when nothing is
    // queued before it, the message is written from this thread (the I/O thread only sees the
    // write's completion). Never called on the I/O thread, whose functions hold a lock already.
    void SendNow(Payload payload, Core::Promise<bool> done);

    // -- receiving: whole messages, handed to the receive loop --
    // The I/O thread reads on while fewer than kReadAhead messages wait for the receive loop, so a
    // reply is usually read before the loop asks for it; with that many waiting it stops and the
    // loop restarts it (StartRead) once it has taken one.
    static constexpr std::size_t kReadAhead = 8;

    void StartRead();

    // Blocks the receive loop until a message (or the end of the socket) has been read, or `stop`.
    // `restartRead` tells the loop to post StartRead: no read is under way and there is room.
    std::optional<ReadResult> WaitRead(std::stop_token stop, bool& restartRead);

    // Before the loop's first wait: the first read.
    void MarkReading();

private:
    struct Outgoing {
        Payload payload;
        Core::Promise<bool> done;
    };

    void FinishOpen(beast::error_code ec, const std::string& kind, const std::string& reason);
    void OnHandshake(beast::error_code ec);
    void SendClose();
    void FinishClose();
    void WriteNext();
    void OnWritten(beast::error_code ec);
    void ReadSome();
    void OnRead(beast::error_code ec, std::size_t n);
    // Queues `r` for the receive loop and reads on while there is room. `wakeNow` false leaves the
    // loop's wake-up to the caller.
    void Deliver(ReadResult r, bool wakeNow = true);

    const SessionExecutor _executor;  // before the I/O objects, which complete through it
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
    std::size_t _queuedBytes = 0;       // of _writes, the write in flight included
    std::size_t _writeQueueLimit = 32u * 1024u * 1024u;
    bool _overflowed = false;           // the limit was passed: the socket is being aborted
    bool _writing = false;
    beast::flat_buffer _readBuffer;
    std::mutex _readMutex;
    std::condition_variable_any _readReady;
    std::deque<ReadResult> _readResults;  // read, not yet taken by the receive loop
    bool _reading = false;                 // a read is under way or posted
    bool _readEnded = false;               // the socket's end has been read: no more reads
};

// Waits for `task` until it settles or `stop` is requested; the outcome, or none after a stop.
template <class T>
std::optional<Core::Outcome<T>> AwaitTask(const Core::Task<T>& task, std::stop_token stop) {
    if (!task.WaitUntil(stop)) return std::nullopt;
    return task.Wait();
}

}  // namespace ws_detail
}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
