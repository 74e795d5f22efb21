#include "orvanta/perception_link/web_socket_client.h"

#include <chrono>
#include <cstdio>

#include "orvanta/core/executor.h"
#include "orvanta/perception_link/json_record.h"
#include "web_socket_client_impl.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using namespace ws_detail;

// ---- the client's shared state: sending, closing, the receive loops -----------------------------

std::shared_ptr<Session> WebSocketClient::Impl::Current() const {
    std::lock_guard lock(mutex);
    return session;
}

void WebSocketClient::Impl::EnsureThreads() {
    std::lock_guard lock(mutex);
    auto self = shared_from_this();
    if (!ioStarted) {
        ioStarted = true;
        work.emplace(net::make_work_guard(io));
        ioThread.Start("ws-io", [self](std::stop_token) {
            tl_onIoThread = true;
            self->io.run();
        });
    }
    if (!supervisorStarted) {
        supervisorStarted = true;
        supervisor.Start("ws-supervisor", [self](std::stop_token token) {
            tl_onSupervisor = true;
            self->SupervisorLoop(token);
        });
    }
}

// The socket `s` ended (close message, failed receive). Only the current link's end counts.
void WebSocketClient::Impl::SocketEnded(const std::shared_ptr<Session>& s) {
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
void WebSocketClient::Impl::OnSendFailed(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mutex);
    if (s->generation != connectedGeneration) return;
    isConnected = false;
}

// -- sending --
Core::Task<bool> WebSocketClient::Impl::Send(Payload payload) {
    auto s = Current();
    if (!s || s->state != Session::State::Open) {
        Error(payload.Binary() ? "无法发送二进制消息，连接未建立" : "无法发送消息，连接未建立");
        return Core::Task<bool>::FromValue(false);
    }
    Core::Promise<bool> done;
    auto task = done.GetTask();
    if (!tl_onIoThread) {
        // From the caller's thread straight onto the socket: no wait for the I/O thread to wake.
        s->SendNow(std::move(payload), std::move(done));
        return task;
    }
    // On the I/O thread a function of some connection holds its lock already: queued behind it.
    s->Post([s, payload = std::move(payload), done = std::move(done)]() mutable {
        s->Send(std::move(payload), std::move(done));
    });
    return task;
}

// -- closing --
Core::Task<void> WebSocketClient::Impl::CloseWebSocket() {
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
    s->Post([s, done = std::move(done)]() mutable { s->CloseGracefully(std::move(done)); });
    return task;
}

// -- the receive loop of one socket --
void WebSocketClient::Impl::StartReceiveLoop(const std::shared_ptr<Session>& s) {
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

void WebSocketClient::Impl::ReceiveLoopBody(const std::shared_ptr<Session>& s, std::stop_token stop) {
    bool restartRead = true;
    s->MarkReading();
    while (!stop.stop_requested() && s->state == Session::State::Open && !s->cancelled) {
        Info("webSocket.State : Open");
        if (restartRead) s->Post([s] { s->StartRead(); });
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

void WebSocketClient::Impl::MarkAlive(const std::shared_ptr<Session>& s) {
    std::lock_guard lock(mutex);
    if (s->generation == connectedGeneration && session == s) isConnected = true;
}

std::string WebSocketClient::Impl::Pong() const {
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

Core::Task<void> WebSocketClient::Impl::Close() {
    needReconnect = false;
    closed = true;
    auto task = CloseWebSocket();
    supervisorStop.request_stop();
    Wake();
    callbacks.OnConnectionLost = nullptr;
    callbacks.OnConnectionRestored = nullptr;
    callbacks.OnMessageReceived = nullptr;
    callbacks.OnTextRead = nullptr;
    return task;
}

// Close, then join every thread; never called on one of them (~WebSocketClient).
void WebSocketClient::Impl::Shutdown() {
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
    ioLog->Stop();  // the I/O thread's last lines are written
}

// ---- the public face ---------------------------------------------------------------------------

namespace {
WebSocketClientCallbacks& CallbacksOf(WebSocketClient::Impl& impl) { return impl.callbacks; }
}  // namespace

WebSocketClient::WebSocketClient()
    : _impl(std::make_shared<Impl>()),
      OnConnectionLost(CallbacksOf(*_impl).OnConnectionLost),
      OnConnectionRestored(CallbacksOf(*_impl).OnConnectionRestored),
      OnMessageReceived(CallbacksOf(*_impl).OnMessageReceived),
      OnBinaryMessageReceived(CallbacksOf(*_impl).OnBinaryMessageReceived),
      OnTextRead(CallbacksOf(*_impl).OnTextRead) {
    ApplyConfig();
}

WebSocketClient::~WebSocketClient() {
    if (tl_onIoThread || tl_onReceiveLoop || tl_onSupervisor) {
        // Released on one of its own threads (from inside a callback), which cannot join itself:
        // the close starts here, and the shutdown, which joins every thread, runs elsewhere (a
        // worker of the background pool, or the exiting thread once that pool has ended). The
        // threads keep the state alive until then.
        _impl->Close();
        Core::EndOwnerElsewhere([impl = _impl] { impl->Shutdown(); });
        return;
    }
    _impl->Shutdown();
}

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

bool WebSocketClient::OnIoThread() { return tl_onIoThread; }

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
