#pragma once
// SimLinkProxy: a TCP relay on loopback between the SDK and a simulated robot server, which can
// make the link misbehave the way a radio link does:
//
//   SimLinkProxy link;
//   link.Start("127.0.0.41", 0, robot.Motion().Host(), robot.Motion().Port());
//   ... connect the SDK to link.Address() ...
//   link.SetMode(SimLinkProxy::Mode::BlackHole);   // out of range: nothing passes, nobody is told
//   link.SetMode(SimLinkProxy::Mode::Forward);     // back in range: new connections pass again
//
// Modes:
//   Forward    relays bytes both ways (the default).
//   BlackHole  a half-open link: every open connection goes silent for good (bytes are neither
//              read nor answered, no FIN or RST reaches the SDK; the robot's side is closed), and
//              new connections are accepted and left silent. Started in this mode, the proxy is a
//              plain black hole: it accepts TCP and answers nothing.
//   Refuse     new connections are reset (RST) as soon as they are accepted; open ones keep going.
//
// Threads and locks: one thread of its own relays every connection (poll over all sockets), woken
// by an eventfd on a mode change or a stop. One mutex guards the mode and the counters. Stop (also
// from the destructor) closes every socket and joins the thread; idempotent.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace Quorvel::OrvantaBot::Testing {

class SimLinkProxy {
public:
    enum class Mode { Forward, BlackHole, Refuse };

    SimLinkProxy();
    ~SimLinkProxy();
    SimLinkProxy(const SimLinkProxy&) = delete;
    SimLinkProxy& operator=(const SimLinkProxy&) = delete;

    /// Listens on listenHost:listenPort (0: a free port) and relays to targetHost:targetPort.
    /// Throws std::runtime_error when it cannot listen or is already running.
    void Start(const std::string& listenHost, int listenPort, const std::string& targetHost, int targetPort,
               Mode mode = Mode::Forward);
    void Stop();
    void SetMode(Mode mode);

    std::string Host() const;
    int Port() const;
    /// "host:port" to connect to.
    std::string Address() const;
    /// Connections accepted since Start.
    std::size_t Accepted() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace Quorvel::OrvantaBot::Testing
