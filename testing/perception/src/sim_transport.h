#pragma once
// The simulated perception computer's transport: a Beast WebSocket server on one I/O thread of its
// own. It accepts connections, reads the opening request and asks its owner how to answer it, reads
// every message in turn and hands it to its owner, and writes what the owner answers (one write in
// flight per connection, the rest queued; delayed answers on timers). It decides nothing itself.
//
// Threads: the events run on the I/O thread, one at a time. Push, Stall, Stop and Restart may be
// called from any thread except the I/O thread (Stall, Stop and Restart wait for it, at most 5 s);
// the connection list is touched on the I/O thread alone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "orvanta/testing/sim_perception_server.h"

namespace Quorvel::OrvantaBot::Testing::detail {

/// The answer to an opening request: accept it (the upgrade), or answer with status and body.
struct SimOpening {
    bool accept = false;
    unsigned status = 426;
    std::string body;
    std::optional<std::string> subprotocol;  // selected when the client offers one
};

/// What the transport reports to its owner (on the I/O thread).
class SimTransportEvents {
public:
    virtual ~SimTransportEvents() = default;
    /// An opening handshake or a plain GET arrived.
    virtual SimOpening OnOpening(PerceptionHandshake request) = 0;
    /// A connection is open; its number (1 for the first, and so on).
    virtual int OnOpened() = 0;
    /// An open connection ended (closed or dropped).
    virtual void OnClosed() = 0;
    /// A message arrived; the answer is written back on the same connection.
    virtual std::vector<SimOutgoing> OnText(int connection, const std::string& text) = 0;
    virtual std::vector<SimOutgoing> OnBinary(int connection, std::span<const std::uint8_t> frame) = 0;
    /// A close message arrived.
    virtual void OnCloseMessage(int connection, std::uint16_t code, std::string reason) = 0;
};

/// One text message in frames of at most `fragment` bytes.
struct SimFragmented {
    std::string text;
    std::size_t fragment = 1;
};
struct SimCloseItem {
    std::uint16_t code = 1000;
    std::string reason;
};
/// The TCP connection ended without a close message.
struct SimDropItem {};
/// Whatever the server sends on a connection.
using SimItem = std::variant<std::string, std::vector<std::uint8_t>, SimFragmented, SimCloseItem, SimDropItem>;

class SimConnection;

class SimTransport {
public:
    /// Listens on host:port (port 0: any free port) and starts the I/O thread; throws when the
    /// address cannot be bound.
    SimTransport(std::string host, std::uint16_t port, SimTransportEvents& events);
    /// Shutdown().
    ~SimTransport();
    SimTransport(const SimTransport&) = delete;
    SimTransport& operator=(const SimTransport&) = delete;

    /// The port listened on.
    std::uint16_t Port() const { return _port.load(); }
    /// Sends `item` on the newest open connection (nothing without one).
    void Push(SimItem item);
    /// Stops or resumes reading on the connections open now.
    void Stall(bool stalled);
    /// Drops every connection and stops accepting.
    void Stop();
    /// Listens again on the same address (nothing while listening).
    void Restart();
    /// Stop(), then ends the I/O thread; idempotent.
    void Shutdown();

private:
    friend class SimConnection;

    void Listen();
    void Accept();
    std::shared_ptr<SimConnection> Newest() const;
    /// Runs `step` on the I/O thread and waits for it, at most 5 s (said on standard error if
    /// it did not run by then); an exception it throws is thrown here.
    template <class Step>
    void RunOnIo(Step step);
    void Opened(std::shared_ptr<SimConnection> connection);
    void Closed(const SimConnection* connection);

    SimTransportEvents& _events;
    std::string _host;
    std::atomic<std::uint16_t> _port{0};  // the requested port until the first Listen, then the bound one
    boost::asio::io_context _io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> _work;
    boost::asio::ip::tcp::acceptor _acceptor;
    std::vector<std::shared_ptr<SimConnection>> _open;  // I/O thread only (and Shutdown after the join)
    std::vector<std::weak_ptr<SimConnection>> _accepted;  // every accepted one, for Stop (I/O thread only)
    std::thread _thread;
};

}  // namespace Quorvel::OrvantaBot::Testing::detail
