// The perception engine's object: singleton, connect and disconnect, link events and heartbeat.

#include "orvanta/perception_link/web_socket_engine.h"

#include "download_tracker.h"
#include "perception_workers.h"
#include "link_log.h"
#include "reply_registry.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/host_detection.h"
#include "orvanta/core/sdk_config_manger.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {


std::int64_t SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<WebSocketEngine>& InstanceSlot() {
    static std::shared_ptr<WebSocketEngine> instance;
    return instance;
}

// The engine as Instance() creates it.
struct ProcessEngine : WebSocketEngine {
    ProcessEngine() = default;
};

}  // namespace

// ---- the instance --------------------------------------------------------------------------------

std::shared_ptr<WebSocketEngine> WebSocketEngine::Instance() {
    std::lock_guard lock(InstanceLock());
    auto& slot = InstanceSlot();
    if (!slot) {
        slot = std::make_shared<ProcessEngine>();
        // At exit the engine is released before what it uses (console, path tables) goes, and its
        // threads are ended: a handler registered now runs before those objects are destroyed.
        static const bool registered = [] { return std::atexit([] { DestroyInstance(); }) == 0; }();
        (void)registered;
    }
    return slot;
}

void WebSocketEngine::DestroyInstance() {
    std::shared_ptr<WebSocketEngine> instance;
    {
        std::lock_guard lock(InstanceLock());
        instance = std::move(InstanceSlot());
        InstanceSlot().reset();
    }
    // Disposed outside the lock: a listener called meanwhile may ask for Instance() again.
    if (instance) instance->Dispose(false);
}

WebSocketEngine::WebSocketEngine()
    : _apiConfigManager(Config::ApiConfigManager::Instance()),
      _heartbeatInterval(SDKConfigManger::SYSB_PingIntervalMs),
      _pingTimeoutIntervals(SDKConfigManger::SYSB_PingTimeoutIntervals),
      _lastPongReceived(SteadyNowNs()),
      _replies(std::make_unique<ReplyRegistry>()),
      _uploadWorkers(std::make_unique<Core::ThreadPool>(kUploadThreads, "ws-uploads")),
      _runningUploads(std::make_unique<RunningUploads>()),
      _downloads(std::make_unique<DownloadTracker>()),
      _timers(std::make_unique<Core::TimerQueue>("ws-timers")) {
    SetApiVersion("v2");
}

WebSocketEngine::~WebSocketEngine() {
    _timers->Stop();  // no heartbeat tick and no time-out answer starts from here on
    std::shared_ptr<WebSocketClient> client;
    {
        std::lock_guard lock(_mutex);
        client = std::move(_webSocketClient);
    }
    // Uploads under way find no transport and their waits end; queued ones are dropped (their
    // tasks fail), and the running ones are awaited before any member goes.
    EndReplyWaits();
    _uploadWorkers->Stop();
    _runningUploads->WaitForOthers();  // the blocking uploads of callers' threads, too
    if (client) {
        client->OnConnectionLost = nullptr;
        client->OnConnectionRestored = nullptr;
        client->OnMessageReceived = nullptr;
        client->OnBinaryMessageReceived = nullptr;
        client->OnTextRead = nullptr;
        client->Close();
    }
    // Released on its own timer thread or upload worker (a callback there held the last reference):
    // their owners are ended where they can be joined. The transport sees to its own threads.
    if (tl_onEngineTimer || _uploadWorkers->RunsOnPool())
        EndOnBackgroundPool(std::move(_timers), std::move(_uploadWorkers));
}

// ---- properties ----------------------------------------------------------------------------------

Core::Common::ProtocolType WebSocketEngine::ProtocolType() const {
    throw Core::SdkException(Core::Error::NotImplemented());
}

Core::Common::ConnectionState WebSocketEngine::ConnectionState() const {
    throw Core::SdkException(Core::Error::NotImplemented());
}

std::shared_ptr<WebSocketClient> WebSocketEngine::Client() const {
    std::lock_guard lock(_mutex);
    return _webSocketClient;
}

bool WebSocketEngine::IsConnected() const {
    auto client = Client();
    return client && client->IsConnected();
}

std::string WebSocketEngine::GetDeviceSN() const {
    auto client = Client();
    return client ? client->DeviceSn() : std::string();
}

std::string WebSocketEngine::ServerUrl() const {
    std::lock_guard lock(_mutex);
    return _serverUrl;
}

void WebSocketEngine::ServerUrl(std::string url) {
    std::lock_guard lock(_mutex);
    _serverUrl = std::move(url);
}

std::string WebSocketEngine::RobotName() const {
    std::lock_guard lock(_mutex);
    return _robotName;
}

void WebSocketEngine::RobotName(std::string name) {
    std::lock_guard lock(_mutex);
    _robotName = std::move(name);
}

std::string WebSocketEngine::GenerateRequestId() {
    thread_local std::mt19937_64 random{std::random_device{}()};
    const std::uint64_t hi = random();
    const std::uint64_t lo = random();
    unsigned char b[16];
    for (int i = 0; i < 8; ++i) {
        b[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
        b[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

void WebSocketEngine::Update() {
    if (auto client = Client()) client->Update();
}

void WebSocketEngine::LogInfo(const std::string& message) const { LinkLog{TAG, false}.Info(message); }
void WebSocketEngine::LogError(const std::string& message) const { LinkLog{TAG, false}.Error(message); }

// ---- initialisation and connect ----------------------------------------------------------------------

void WebSocketEngine::SetApiVersion(const std::string& version) {
    _apiConfigManager.LoadConfig(version);
    LogInfo("API version set to: " + version + ", default port: " + _apiConfigManager.GetDefaultPort());
}

std::string WebSocketEngine::GetConfiguredPort() const { return _apiConfigManager.GetDefaultPort(); }

std::optional<std::string> WebSocketEngine::ServicePath(const char* category, const char* key) const {
    return _apiConfigManager.GetServicePath(category, key);
}

std::optional<std::string> WebSocketEngine::TopicPath(const char* category, const char* key) const {
    return _apiConfigManager.GetTopicPath(category, key);
}

void WebSocketEngine::Initialize(std::string serverUrl, std::string serverIp, std::string serverPort,
                                 std::string robotName) {
    std::shared_ptr<WebSocketClient> client;
    std::string url, name;
    {
        std::lock_guard lock(_mutex);
        if (_isInitialized) {
            client.reset();
        } else {
            if (!serverUrl.empty()) _serverUrl = serverUrl;
            if (!robotName.empty()) _robotName = robotName;
            client = std::make_shared<WebSocketClient>();
            _webSocketClient = client;
            _isInitialized = true;
            url = _serverUrl;
            name = _robotName;
        }
    }
    if (!client) {
        LogInfo("WebSocketEngine already initialized, skipping re-initialization.");
        return;
    }
    std::weak_ptr<WebSocketEngine> weak = weak_from_this();
    client->OnConnectionLost = [weak] {
        if (auto self = weak.lock()) self->OnWebSocketDisconnected();
    };
    client->OnConnectionRestored = [weak] {
        if (auto self = weak.lock()) self->OnWebSocketConnected();
    };
    client->OnMessageReceived = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->OnMessageReceived(text);
    };
    client->OnBinaryMessageReceived = [weak](const std::vector<std::uint8_t>& frame) {
        if (auto self = weak.lock()) self->OnBinaryMessageReceived(frame);
    };
    client->OnTextRead = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->OfferReplyEarly(text);
    };
    if (serverIp.empty() || serverPort.empty()) client->InitWebSocket(url);
    else client->InitWebSocket(url, serverIp, serverPort);
    LogInfo("WebSocketEngine initialization complete, connected to: " + url + ", robot: " + name);
}

void WebSocketEngine::SetListener(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) {
    if (!listener) {
        _listener = nullptr;
        return;
    }
    _listener = [listener](ListenerEvent event) {
        if (event == ListenerEvent::Connected) listener->onPerceptionConnected();
        else listener->onPerceptionDisconnected();
    };
}

void WebSocketEngine::NotifyListener(ListenerEvent event) {
    try {
        _listener(event);
    } catch (const std::exception& e) {
        LogError(std::string("Perception connection listener failed: ") + e.what());
    } catch (...) {
        LogError("Perception connection listener failed");
    }
}

Core::Task<void> WebSocketEngine::ConnectAsync(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) {
    SetListener(std::move(listener));
    auto detected = Utilities::DetectRobotHost(Utilities::RobotHosts::PERCEPTION_HOST_TYPE);
    if (!detected.Ok()) {
        LogError("Perception host detection failed: " + detected.Err().message);
        return Core::Task<void>::FromError(detected.Err());
    }
    std::string host = detected.Value();
    if (host.empty()) {
        LogInfo(std::string("Auto-detected perception host IP: ") + DefaultServerIP);
        host = DefaultServerIP;
    }
    Initialize("ws://" + host + ":" + GetConfiguredPort(), "", "", "");
    return Core::Task<void>::Completed();
}

Core::Task<void> WebSocketEngine::ConnectAsync(std::string host, std::string port,
                                               std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) {
    SetListener(std::move(listener));
    if (host.empty()) {
        auto detected = Utilities::DetectRobotHost(Utilities::RobotHosts::PERCEPTION_HOST_TYPE);
        if (!detected.Ok()) {
            LogError("Perception host detection failed: " + detected.Err().message);
            return Core::Task<void>::FromError(detected.Err());
        }
        host = detected.Value();
        LogInfo("auto get perception host ip: " + host);
    }
    if (port.empty()) {
        port = GetConfiguredPort();
        LogInfo("use configured default perception port: " + port);
    }
    LogInfo("connect perception host: " + host + ":" + port);
    Initialize("ws://" + host + ":" + port, "", "", "");
    return Core::Task<void>::Completed();
}

// ---- link events ---------------------------------------------------------------------------------

void WebSocketEngine::OnWebSocketConnected() {
    LogInfo("SYSB Connected!");
    AdvertisePtzTopic();
    StartHeartbeat();
    NotifyListener(ListenerEvent::Connected);
}

void WebSocketEngine::OnWebSocketDisconnected() {
    LogInfo("SYSB Disconnected!");
    StopHeartbeat();
    EndReplyWaits();  // no reply to a request of the lost link can come any more
    NotifyListener(ListenerEvent::Disconnected);
}

void WebSocketEngine::AdvertisePtzTopic() {
    AdvertiseTopic(TopicPath("camera", "ptzf_cmd_vel").value_or(""), "cam_msgs__PtzfCmdVel");
}

// ---- heartbeat -------------------------------------------------------------------------------------

void WebSocketEngine::StartHeartbeat() {
    StopHeartbeat();
    const auto settings = Core::GetSettings().perception;
    _heartbeatInterval = static_cast<std::int32_t>(settings.pingInterval.count());
    _pingTimeoutIntervals = settings.pingTimeoutIntervals;
    _lastPongReceived = SteadyNowNs();
    {
        std::lock_guard lock(_heartbeatMutex);
        _heartbeatActive = true;
        _heartbeatPeriod = settings.pingInterval;
        _heartbeatDue = std::chrono::steady_clock::now() + settings.pingInterval;
        ScheduleHeartbeat(++_heartbeatGeneration);
    }
    LogInfo("心跳定时器已启动，间隔: " + std::to_string(_heartbeatInterval.load()) + "ms");
}

// Under _heartbeatMutex: the next tick of run `generation` at _heartbeatDue, on the engine's timer.
void WebSocketEngine::ScheduleHeartbeat(std::uint64_t generation) {
    std::weak_ptr<WebSocketEngine> weak = weak_from_this();
    _heartbeatTimer = _timers->Schedule(_heartbeatDue - std::chrono::steady_clock::now(), [weak, generation] {
        tl_onEngineTimer = true;
        if (auto self = weak.lock()) self->HeartbeatTick(generation);
    });
}

// A tick runs to its end once begun; the next one is scheduled only while its run is still the
// current one, so after StopHeartbeat returns no new tick begins.
void WebSocketEngine::HeartbeatTick(std::uint64_t generation) {
    {
        std::lock_guard lock(_heartbeatMutex);
        if (!_heartbeatActive || generation != _heartbeatGeneration) return;
    }
    OnHeartbeatTimer();
    std::lock_guard lock(_heartbeatMutex);
    if (!_heartbeatActive || generation != _heartbeatGeneration) return;
    _heartbeatDue += _heartbeatPeriod;  // a fixed rate, as a periodic timer keeps
    ScheduleHeartbeat(generation);
}

void WebSocketEngine::StopHeartbeat() {
    bool wasActive;
    {
        std::lock_guard lock(_heartbeatMutex);
        wasActive = std::exchange(_heartbeatActive, false);
        ++_heartbeatGeneration;
        _timers->Cancel(_heartbeatTimer);
    }
    if (wasActive) LogInfo("心跳定时器已停止");
}

void WebSocketEngine::OnHeartbeatTimer() {
    try {
        auto client = Client();
        if (!client || !client->IsConnected()) return;
        const double sinceMs = static_cast<double>(SteadyNowNs() - _lastPongReceived.load()) / 1e6;
        const double limitMs = static_cast<double>(_heartbeatInterval.load()) * _pingTimeoutIntervals.load();
        if (sinceMs > limitMs) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", sinceMs / 1000.0);
            LogError(std::string("心跳超时，上次pong时间: ") + seconds + "秒前，准备触发重连");
            client->TriggerReconnect("ping/pong heartbeat timeout");
            return;
        }
        SendPing();
    } catch (const std::exception& e) {
        LogError(std::string("心跳定时器执行失败: ") + e.what());
    }
}

// ---- disconnect and dispose ------------------------------------------------------------------------

void WebSocketEngine::WithdrawBeforeRelease() {
    UnadvertiseTopic(TopicPath("camera", "ptzf_cmd_vel").value_or(""));
    if (OnNavigationResult) UnregisterNavigationResult();
    if (OnNavigationFeedback) UnregisterNavigationFeedback();
}

Core::Task<void> WebSocketEngine::DisconnectSYSBAsync() {
    LogInfo("Starting disconnection process...");
    if (IsConnected()) {
        try {
            WithdrawBeforeRelease();
            LogInfo("Unadvertised PTZ topics and navigation services before disconnection.");
        } catch (const std::exception& e) {
            LogError(std::string("Error during unadvertise: ") + e.what());
        }
    }
    NotifyListener(ListenerEvent::Disconnected);
    Dispose(true);
    LogInfo("Disconnection completed.");
    return Core::Task<void>::Completed();
}

void WebSocketEngine::Dispose(bool skipUnadvertise) {
    StopHeartbeat();
    if (!skipUnadvertise && IsConnected()) {
        try {
            WithdrawBeforeRelease();
            LogInfo("Unadvertised topics and services during dispose.");
        } catch (const std::exception& e) {
            LogError(std::string("Error during unadvertise in dispose: ") + e.what());
        }
    }
    std::shared_ptr<WebSocketClient> client;
    {
        std::lock_guard lock(_mutex);
        client = std::move(_webSocketClient);
        _webSocketClient.reset();
    }
    if (client) {
        // Detached first, so the closing raises nothing here.
        client->OnConnectionLost = nullptr;
        client->OnConnectionRestored = nullptr;
        client->OnMessageReceived = nullptr;
        client->OnBinaryMessageReceived = nullptr;
        client->OnTextRead = nullptr;
        client->Close();
        client.reset();  // the last holder's release waits for the close (bounded) and the threads
    }
    OnServiceResponse = nullptr;
    OnPtzResponse = nullptr;
    OnNavigationResult = nullptr;
    OnNavigationFeedback = nullptr;
    _replies->Clear();
    EndReplyWaits();
    _downloads->Clear();
    AbandonSpeechCalls();
    _listener = nullptr;
    std::lock_guard lock(_mutex);
    _isInitialized = false;
    _systemCapabilities = SystemCapabilities{};
    _capabilitiesReceived = false;
}

// ---- navigation event registrations (the part the disconnect needs) -----------------------------------

bool WebSocketEngine::Guarded(const char* failurePrefix, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        LogError(failurePrefix + std::string(e.what()));
        return false;
    }
}

bool WebSocketEngine::RegisterNavigationResult(Interface::NavigationResultCallback callback) {
    return RegisterCallback(
        OnNavigationResult, std::move(callback), "Navigation result callback cannot be null",
        [this] {
            const auto complete = ServicePath("navigation", "nav_complete_event").value_or("");
            const auto failed = ServicePath("navigation", "nav_failed_event").value_or("");
            AdvertiseService(complete, "api_msgs__NavCompleteEvent:request", "api_msgs__NavCompleteEvent:response");
            AdvertiseService(failed, "api_msgs__NavFailedEvent:request", "api_msgs__NavFailedEvent:response");
            return "Successfully registered navigation result callback : " + complete + " and " + failed;
        },
        "Failed to register navigation result callback: ");
}

bool WebSocketEngine::UnregisterNavigationResult() {
    return WithdrawCallback(
        OnNavigationResult,
        [this] {
            UnadvertiseService(ServicePath("navigation", "nav_complete_event").value_or(""));
            UnadvertiseService(ServicePath("navigation", "nav_failed_event").value_or(""));
        },
        "Successfully unregistered navigation result callback", "Failed to unregister navigation result callback: ");
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
