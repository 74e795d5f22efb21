#pragma once
// How the perception link writes its log lines: one helper per writer, each line typed once.
//
//   kClientLog.Info("WebSocket connected successfully!");      // console "WebSocketClient:" + file log
//   engine.LogError("WebSocket not connected, ...");           // console "WebSocketEngine:" only
//
// The transport's I/O thread never writes a line itself: console sinks and the file log may block,
// and a blocked I/O thread would hold every read and write of the link. Its lines go to a
// DeferredLog, whose thread builds and writes them in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "orvanta/core/cancellation.h"
#include "orvanta/perception_link/web_socket_client.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct LinkLog {
    const char* tag;
    bool fileLog;  // also "[<tag>] " + message in the file log

    void Info(const std::string& message) const;
    void Error(const std::string& message) const;
};

inline constexpr LinkLog kClientLog{WebSocketClient::TAG, true};
// The engine's: LinkLog{WebSocketEngine::TAG, false} (console only).

/// Lines handed over by a thread that must not wait for a log write (the I/O thread), written by a
/// thread of their own in the order given. At most `limit` lines wait; beyond that lines are
/// dropped and counted, and the count is written once there is room again. Stop (and the
/// destructor) writes what waits and joins the thread.
class DeferredLog {
public:
    using Make = std::function<std::string()>;

    explicit DeferredLog(const LinkLog& log, std::size_t limit = 4096);
    ~DeferredLog();
    DeferredLog(const DeferredLog&) = delete;
    DeferredLog& operator=(const DeferredLog&) = delete;

    /// `make` builds the line on the log thread, so what a line costs to build is not paid here.
    void Info(Make make) { Add(false, std::move(make), true); }
    void Error(Make make) { Add(true, std::move(make), true); }
    void Info(std::string line) { Add(false, [line = std::move(line)] { return line; }, true); }
    void Error(std::string line) { Add(true, [line = std::move(line)] { return line; }, true); }
    /// As Info, but the log thread is not woken here: true when the caller must call Wake() later
    /// (a thread holding a lock that others wait for wakes nobody while it holds it).
    bool InfoUnwoken(Make make) { return Add(false, std::move(make), false); }
    void Wake() { _wake.notify_one(); }
    void Stop();

private:
    struct Line {
        bool error;
        Make make;
    };
    bool Add(bool error, Make make, bool wakeNow);
    void Run(std::stop_token stop);

    const LinkLog _log;
    const std::size_t _limit;
    std::mutex _mutex;  // guards the fields below
    std::condition_variable_any _wake;
    std::deque<Line> _lines;
    std::size_t _dropped = 0;
    bool _started = false;
    Core::BackgroundThread _thread;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
