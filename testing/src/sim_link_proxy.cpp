/*
 * Relays TCP between a client and a target address, and can be switched while running to reset new
 * connections or to let links go dead without closing them. Start opens the listener and an
 * eventfd and launches one relay thread; that thread alone accepts, copies bytes and owns the list
 * of links. Other threads reach it only through fields guarded by the mutex, followed by a write
 * to the eventfd that gets it out of poll. Stop uses the same path, joins the thread and only then
 * closes the listener and the eventfd, after which Start may be called again.
 */
#include "orvanta/testing/sim_link_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace Quorvel::OrvantaBot::Testing {
namespace {

// Takes numeric IPv4 only; a host name such as "localhost" is not resolved and throws.
sockaddr_in AddressOf(const std::string& host, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("Not an IPv4 address: " + host);
    return a;
}

// Sets the descriptor to -1, so a second call on the same variable does nothing and cannot close a
// number the system has since reused.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Closes with RST instead of FIN.
void Reset(int& fd) {
    // Linger on with a timeout of 0 makes close drop unsent data and send the RST.
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    CloseFd(fd);
}

// Loops because send may take only part of the data: of 1000 bytes it may accept 600, and the next
// round sends the remaining 400. False means the peer can no longer be written to.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // could end the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

struct SimLinkProxy::Impl {
    struct Link {
        int client = -1;
        int upstream = -1;
        bool silent = false;  // half-open: nothing is read from or written to the client any more
    };

    // Guards mode, accepted, host, port and stopping. The descriptors and target are set before
    // the thread starts, and the listener and wake descriptors are closed after it has been
    // joined.
    mutable std::mutex mutex;
    Mode mode = Mode::Forward;
    std::size_t accepted = 0;
    std::string host;
    int port = 0;
    sockaddr_in target{};
    int listener = -1;
    // An eventfd: writes add up in its counter and one read clears it, so several wake-ups in a
    // row may cost the thread one extra round only.
    int wake = -1;
    bool stopping = false;
    std::thread thread;
    std::vector<Link> links;  // the relay thread's own

    void Wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wake, &one, sizeof one);
    }

    // Drops the robot's side but keeps the client's socket open, so the client gets neither data
    // nor an end of connection. There is no way back: a silent link stays silent in later modes
    // until the thread ends.
    void Silence(Link& l) {
        l.silent = true;
        CloseFd(l.upstream);
    }

    void Accept(Mode current) {
        // The listener is non-blocking, so this takes every waiting connection and returns when
        // accept4 finds none left.
        for (;;) {
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            {
                std::lock_guard lock(mutex);
                // Counted before the mode is looked at, so refused and black-holed connections are
                // included.
                ++accepted;
            }
            if (current == Mode::Refuse) {
                Reset(fd);
                continue;
            }
            Link l;
            l.client = fd;
            if (current == Mode::BlackHole) {
                // No upstream is opened, so this works even when nothing listens at the target.
                l.silent = true;
            } else {
                l.upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int on = 1;
                ::setsockopt(l.upstream, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                ::setsockopt(l.client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                if (::connect(l.upstream, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                    CloseFd(l.upstream);
                    Reset(l.client);  // the robot is not there: the SDK sees a refused connection
                    continue;
                }
            }
            links.push_back(l);
        }
    }

    // Relays what `from` has for `to`; false when the link has ended.
    static bool Relay(int from, int to) {
        std::array<char, 64 * 1024> buffer;
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Nothing to read right now, or an interrupted call, is no reason to end the link; other
        // errors are.
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // End of stream from one side ends the link in both directions, as Run then closes both
        // sockets.
        if (n == 0) return false;
        return SendAll(to, buffer.data(), static_cast<std::size_t>(n));
    }

    void Run() {
        Mode applied = Mode::Forward;
        for (;;) {
            Mode current;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                current = mode;
            }
            // Only the change into BlackHole silences the existing links; connections accepted
            // later in that mode start out silent. Changing to Refuse leaves existing links
            // relaying.
            if (current == Mode::BlackHole && applied != Mode::BlackHole) {
                for (auto& l : links) Silence(l);
            }
            applied = current;

            std::vector<pollfd> fds{{wake, POLLIN, 0}, {listener, POLLIN, 0}};
            // owners[k - 2] describes fds[k], because the first two entries are the eventfd and
            // the listener. With one live link, fds[2] is its client and fds[3] its upstream.
            std::vector<std::pair<std::size_t, bool>> owners;  // link index, client side
            for (std::size_t i = 0; i < links.size(); ++i) {
                if (links[i].silent) continue;
                fds.push_back({links[i].client, POLLIN, 0});
                owners.emplace_back(i, true);
                fds.push_back({links[i].upstream, POLLIN, 0});
                owners.emplace_back(i, false);
            }
            // After an interrupted poll the revents are still 0, so the round does nothing and the
            // loop starts again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] auto n = ::read(wake, &count, sizeof count);
                // A connection that came in after SetMode must meet the new mode. Nothing is lost
                // by skipping the other events: poll reports them again next round.
                continue;  // re-read the mode first
            }
            // New links go to the end of the vector, so the indices kept in owners still fit. They
            // are first polled in the next round.
            if (fds[1].revents & POLLIN) Accept(current);
            std::vector<bool> ended(links.size(), false);
            for (std::size_t k = 2; k < fds.size(); ++k) {
                // A hang-up or error is reported without being asked for; the recv in Relay then
                // returns the end or the error.
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                auto& l = links[owners[k - 2].first];
                if (ended[owners[k - 2].first] || l.silent) continue;
                const bool fromClient = owners[k - 2].second;
                if (!Relay(fromClient ? l.client : l.upstream, fromClient ? l.upstream : l.client))
                    ended[owners[k - 2].first] = true;
            }
            // From the back, so that erasing one link does not shift those still to be visited.
            for (std::size_t i = links.size(); i-- > 0;) {
                if (!ended[i]) continue;
                CloseFd(links[i].client);
                CloseFd(links[i].upstream);
                links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        for (auto& l : links) {
            CloseFd(l.client);
            CloseFd(l.upstream);
        }
        links.clear();
    }
};

SimLinkProxy::SimLinkProxy() : _impl(std::make_unique<Impl>()) {}

SimLinkProxy::~SimLinkProxy() { Stop(); }

void SimLinkProxy::Start(const std::string& listenHost, int listenPort, const std::string& targetHost, int targetPort,
                         Mode mode) {
    auto& d = *_impl;
    if (d.thread.joinable()) throw std::runtime_error("The link proxy is already running");
    // Both addresses are parsed before a socket exists, so a bad one throws with nothing to close.
    d.target = AddressOf(targetHost, targetPort);
    auto at = AddressOf(listenHost, listenPort);
    d.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(d.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(d.listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(d.listener, 64) != 0) {
        // Saved first, as closing the socket may change errno.
        const std::string why = std::strerror(errno);
        CloseFd(d.listener);
        throw std::runtime_error(fmt::format("The link proxy cannot listen on {}:{}: {}", listenHost, listenPort, why));
    }
    // With listenPort 0 the system picks a port; this reads back the real one for Port and
    // Address.
    socklen_t len = sizeof at;
    ::getsockname(d.listener, reinterpret_cast<sockaddr*>(&at), &len);
    d.wake = ::eventfd(0, EFD_CLOEXEC);
    {
        std::lock_guard lock(d.mutex);
        d.host = listenHost;
        d.port = ntohs(at.sin_port);
        d.mode = mode;
        d.accepted = 0;
        // Cleared for a start after a Stop, otherwise the new thread would leave its loop at once.
        d.stopping = false;
    }
    d.thread = std::thread([&d] { d.Run(); });
}

void SimLinkProxy::Stop() {
    auto& d = *_impl;
    if (!d.thread.joinable()) return;
    {
        std::lock_guard lock(d.mutex);
        d.stopping = true;
    }
    d.Wake();
    d.thread.join();
    CloseFd(d.listener);
    CloseFd(d.wake);
}

void SimLinkProxy::SetMode(Mode mode) {
    {
        std::lock_guard lock(_impl->mutex);
        _impl->mode = mode;
    }
    // The mode is stored before the wake-up, so the thread finds it when it looks again. When the
    // proxy is not running, wake is -1 and there is nobody to wake.
    if (_impl->wake >= 0) _impl->Wake();
}

std::string SimLinkProxy::Host() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->host;
}

int SimLinkProxy::Port() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->port;
}

std::string SimLinkProxy::Address() const { return fmt::format("{}:{}", Host(), Port()); }

std::size_t SimLinkProxy::Accepted() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->accepted;
}

}  // namespace Quorvel::OrvantaBot::Testing
