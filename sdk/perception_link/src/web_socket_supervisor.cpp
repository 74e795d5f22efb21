// The transport's supervisor: the connect attempts (InitWebSocket), the monitor loop and its
// reconnects, one attempt at a time, on the client's supervisor thread.

#include <charconv>

#include "handshake_error_record.h"
#include "orvanta/perception_link/json_record.h"
#include "web_socket_client_impl.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using namespace ws_detail;

namespace {

// "5" for 5.0, "0.05" for 0.05: the shortest decimal form of a float.
std::string ShortestSeconds(Millis interval) {
    std::string out;
    Json::AppendFloat(out, static_cast<float>(interval.count()) / 1000.0f, true);
    return out;
}

}  // namespace

// -- the supervisor: connect attempts and the monitor --
void WebSocketClient::Impl::Wake() {
    { std::lock_guard lock(mutex); }  // a waiter between its check and its wait cannot miss this
    supervisorWake.notify_all();
}

// Waits `duration`; false when the supervisor must stop or a connect request is waiting.
bool WebSocketClient::Impl::Pause(std::stop_token token, Millis duration) {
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

void WebSocketClient::Impl::SupervisorLoop(std::stop_token token) {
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

void WebSocketClient::Impl::StartMonitor(bool& logged) {
    {
        std::lock_guard lock(mutex);
        if (monitorEnabled || closed) return;
        monitorEnabled = true;
    }
    logged = true;
    Info("[Monitor] loop started (self-managed)");
}

void WebSocketClient::Impl::MonitorStep(std::stop_token token) {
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

void WebSocketClient::Impl::AttemptReconnect(std::stop_token token) {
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

void WebSocketClient::Impl::ConnectSequence(std::stop_token token, const std::string& url, const std::optional<std::string>& ip,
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
        s = std::make_shared<Session>(io, nextGeneration++, ioLog);
        session = s;
    }
    std::weak_ptr<Impl> weak = shared_from_this();
    s->onSendFailed = [weak](const std::shared_ptr<Session>& failed) {
        if (auto self = weak.lock()) self->OnSendFailed(failed);
    };
    s->failNextSend = &failNextSend;
    s->onTextRead = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->callbacks.OnTextRead(text);
    };
    Info("Start Connect to SYSB ...");

    OpenResult result;
    if (!parsed.Ok()) {
        result = {OpenFailure::Other, parsed.Err().message, {}};
    } else if (parsed.Value().scheme != "ws") {
        result = {OpenFailure::Other, "Only the ws:// scheme is supported: " + url, {}};
    } else {
        Core::Promise<OpenResult> opened;
        auto task = opened.GetTask();
        s->Post([s, u = parsed.Value(), settings, opened = std::move(opened)]() mutable {
            s->Open(std::move(u), settings, std::move(opened));
        });
        const auto stop = supervisorStop.get_token();
        std::stop_source either;
        std::stop_callback onToken(token, [&] { either.request_stop(); });
        std::stop_callback onClose(stop, [&] { either.request_stop(); });
        if (!task.WaitUntil(either.get_token())) {
            s->Post([s] { s->Abort(); });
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

void WebSocketClient::Impl::FetchErrorDetails(std::stop_token token, const std::string& url, const Core::PerceptionSettings& settings) {
    FetchRefusalRecord(io, token, url, settings, [this](const std::string& sn) {
        {
            std::lock_guard lock(mutex);
            deviceSn = sn;
        }
        Info("Device SN saved: " + sn);
    });
}

Core::Task<void> WebSocketClient::Impl::RequestConnect(const std::string& url, std::optional<std::string> ip, std::optional<std::string> port) {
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

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
