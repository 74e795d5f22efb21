#pragma once
// The transport's shared state (WebSocketClient::Impl), shared by the client's glue
// (web_socket_client.cpp: sends, closes, the receive loops, the public face) and its supervisor
// (web_socket_supervisor.cpp: connect attempts, the monitor and its reconnects). The threads that
// run here hold it by shared_ptr, so it outlives the client object when one of them destroys it;
// the joins of such a release happen on the SDK's background pool (~WebSocketClient).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "link_log.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/sdk_config_manger.h"
#include "orvanta/core/settings.h"
#include "orvanta/core/task.h"
#include "orvanta/perception_link/web_socket_client.h"
#include "web_socket_session.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace ws_detail {

inline void Info(const std::string& message) { kClientLog.Info(message); }
inline void Error(const std::string& message) { kClientLog.Error(message); }
inline thread_local bool tl_onReceiveLoop = false;
inline thread_local bool tl_onIoThread = false;
inline thread_local bool tl_onSupervisor = false;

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

struct WebSocketClient::Impl : std::enable_shared_from_this<WebSocketClient::Impl> {
    using Session = ws_detail::Session;
    using Payload = ws_detail::Payload;
    using ReceiveLoop = ws_detail::ReceiveLoop;
    using ConnectRequest = ws_detail::ConnectRequest;
    using Millis = Core::Millis;
    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work;
    WebSocketClientCallbacks callbacks;
    std::shared_ptr<DeferredLog> ioLog = std::make_shared<DeferredLog>(kClientLog);  // the I/O thread's lines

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
        // Every thread has been joined (Shutdown ran on a thread that is not one of them).
        work.reset();
        io.stop();
    }

    std::shared_ptr<Session> Current() const;

    void EnsureThreads();

    // -- callbacks, never with a lock held --
    template <class Slot, class... A>
    void Raise(Slot& slot, const char* name, A&&... args) {
        try {
            slot(std::forward<A>(args)...);
        } catch (const std::exception& e) {
            ws_detail::Error(std::string(name) + " handler failed: " + e.what());
        } catch (...) {
            ws_detail::Error(std::string(name) + " handler failed");
        }
    }

    // The socket `s` ended (close message, failed receive). Only the current link's end counts.
    void SocketEnded(const std::shared_ptr<Session>& s);

    // A failed send aborts its socket, which ends that socket's receive loop; the loop reports the
    // loss (SocketEnded) and asks for the reconnect. Asking here would let the monitor open the next
    // link before the loss is reported, and the report of a replaced socket is dropped.
    void OnSendFailed(const std::shared_ptr<Session>& s);

    // -- sending --
    Core::Task<bool> Send(Payload payload);

    // -- closing --
    Core::Task<void> CloseWebSocket();

    // -- the receive loop of one socket --
    void StartReceiveLoop(const std::shared_ptr<Session>& s);

    void ReceiveLoopBody(const std::shared_ptr<Session>& s, std::stop_token stop);

    void MarkAlive(const std::shared_ptr<Session>& s);

    std::string Pong() const;

    // -- the supervisor: connect attempts and the monitor --
    void Wake();

    // Waits `duration`; false when the supervisor must stop or a connect request is waiting.
    bool Pause(std::stop_token token, Millis duration);

    void SupervisorLoop(std::stop_token token);

    void StartMonitor(bool& logged);

    void MonitorStep(std::stop_token token);

    void AttemptReconnect(std::stop_token token);

    void ConnectSequence(std::stop_token token, const std::string& url, const std::optional<std::string>& ip,
                         const std::optional<std::string>& port);

    // The refused opening: the error record, and the serial number it names.
    void FetchErrorDetails(std::stop_token token, const std::string& url, const Core::PerceptionSettings& settings);

    Core::Task<void> RequestConnect(const std::string& url, std::optional<std::string> ip, std::optional<std::string> port);

    Core::Task<void> Close();

    // Close, then join every thread; never called on one of them (~WebSocketClient).
    void Shutdown();
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
