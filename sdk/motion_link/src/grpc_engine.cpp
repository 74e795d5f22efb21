// GrpcEngine: creation, target resolution, the connect with retry, the post-connect check, the
// liveness probe, the channel clean-up, the two disconnects and the client refresh.

#include "orvanta/motion_link/grpc_engine.h"

#include <fmt/format.h>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/schema/rpc_status.h"
#include "engine_operations.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Utilities::SDKConnectionManager;
using Utilities::SDKLogger;

namespace {

std::chrono::system_clock::time_point After(Core::Millis d) { return std::chrono::system_clock::now() + d; }

// One asynchronous handshake; `judge` turns its outcome into the answer. The continuation keeps
// the call's handle (and so its channel) until the call has ended.
template <class Judge>
Task<bool> Handshake(mw::RobotServiceMiddlewareClient& client, const mw::ClientInfoRequest& request, Core::Millis deadline,
                     std::stop_token stop, Judge judge) {
    auto call = std::make_shared<mw::AsyncUnaryCall<mw::ServerInfoResponse>>(
        client.ShakeHandsAsync(request, {}, After(deadline), std::move(stop)));
    return call->ResponseAsync().Then(Core::Inline(), [call, judge](const Core::Outcome<mw::ServerInfoResponse>& r) mutable {
        return judge(r);
    });
}

}  // namespace

GrpcEngine& GrpcEngine::Instance() {
    // Created once, under the language's initialisation lock; destroyed at exit, before the
    // connection manager it uses (made first, by the constructor).
    struct Made : GrpcEngine {};
    static Made engine;
    return engine;
}

GrpcEngine::GrpcEngine()
    : _sdkConnectManager(&SDKConnectionManager::Instance()),
      _controlMode(mcs::joy_control),
      _ops(std::make_unique<Operations>()) {
    // What the engine's workers use until they end is made before the engine is complete, so it is
    // destroyed after the engine at exit (whose end waits for those workers): the call payload
    // registry and gRPC's shared callback queue (the background pool is made by _ops).
    { const mw::detail::PayloadWatch warm(this); }
    mw::detail::KeepCallbackQueueAlive();
    const auto settings = Core::GetSettings().motion;
    DEFAULT_SYSTEMA_IP = settings.defaultHost;
    DEFAULT_SYSTEMA_PORT = settings.defaultPort;
    SDKLogger::LOGI(TAG, "SDK Protocal Create!");
}

GrpcEngine::~GrpcEngine() {
    // Quiet release at process exit: no listener call, no thread and no channel left behind.
    ReleaseStreams();
    if (auto channel = Release(/*keepChannel=*/false)) channel->ShutdownAsync();
    {
        std::lock_guard lock(_ops->move->mutex);
        _ops->move->closing = true;
    }
    _ops->move->wake.notify_all();
    _ops->gate->Close();  // cancels the calls in flight and waits for the work that holds a pass
}

Core::Common::ProtocolType GrpcEngine::ProtocolType() const { return Core::Common::ProtocolType::Grpc; }

Core::Common::ConnectionState GrpcEngine::ConnectionState() const { throw Core::SdkException(Core::Error::NotImplemented()); }

std::shared_ptr<MotionChannel> GrpcEngine::Channel() const {
    std::lock_guard lock(_mutex);
    return _channel;
}

std::shared_ptr<mw::RobotServiceMiddlewareClient> GrpcEngine::Client() const {
    std::lock_guard lock(_mutex);
    return _robotSDKClient;
}

bool GrpcEngine::MonitorStarted() const {
    std::lock_guard lock(_mutex);
    return _monitorStarted;
}

std::string GrpcEngine::DefaultHost() const {
    std::lock_guard lock(_mutex);
    return DEFAULT_SYSTEMA_IP;
}

std::string GrpcEngine::DefaultPort() const {
    std::lock_guard lock(_mutex);
    return DEFAULT_SYSTEMA_PORT;
}

// --- Target resolution and connect ------------------------------------------------------------

Core::Outcome<std::string> GrpcEngine::DetermineTargetIP(const std::string& hostIP) {
    if (!hostIP.empty()) {
        SDKLogger::LOGI(TAG, "Using client specified IP: " + hostIP);
        std::lock_guard lock(_mutex);
        DEFAULT_SYSTEMA_IP = hostIP;
        return hostIP;
    }
    SDKLogger::LOGI(TAG, "Auto-detecting robot IP...");
    Core::Outcome<std::string> detected = std::string();
    if (_sdkConnectManager) detected = _sdkConnectManager->getRobotHostIP(SDKConnectionManager::MOTION_HOST_TYPE);
    if (!detected) return detected.Err();
    if (!detected.Value().empty()) {
        SDKLogger::LOGI(TAG, "Auto-detected IP: " + detected.Value());
        std::lock_guard lock(_mutex);
        DEFAULT_SYSTEMA_IP = detected.Value();
        return detected.Value();
    }
    const std::string fallback = DefaultHost();
    SDKLogger::LOGI(TAG, "Using default IP: " + fallback);
    return fallback;
}

GrpcEngine::Generation GrpcEngine::BeginGeneration() {
    std::lock_guard lock(_mutex);
    _connectStop.request_stop();  // a newer connect supersedes one still in progress
    _connectStop = std::stop_source();
    return Generation{++_generation, _connectStop, _connectStop.get_token()};
}

bool GrpcEngine::CurrentLocked(const Generation& generation) const {
    return generation.number == _generation && !generation.stop.stop_requested();
}

Task<void> GrpcEngine::StartConnect(std::function<void(const Generation&)> body) {
    const Generation generation = BeginGeneration();
    return Core::RunAsync(Core::BackgroundPool(), [generation, body = std::move(body)](std::stop_token cancel) {
        std::stop_callback cancelled(cancel, [source = generation.source]() mutable { source.request_stop(); });
        body(generation);
    });
}

Task<void> GrpcEngine::ConnectAsync(std::string hostIP, std::string hostPort,
                                    std::shared_ptr<IMotionConnectStateListener> motionStateListener) {
    return StartConnect([this, hostIP = std::move(hostIP), hostPort = std::move(hostPort),
                         listener = std::move(motionStateListener)](const Generation& generation) {
        auto ip = DetermineTargetIP(hostIP);
        if (!ip) throw Core::SdkException(ip.Err());
        std::string port;
        if (!hostPort.empty()) {
            SDKLogger::LOGI(TAG, "Using client specified port: " + hostPort);
            std::lock_guard lock(_mutex);
            DEFAULT_SYSTEMA_PORT = hostPort;
            port = hostPort;
        } else {
            port = DefaultPort();
        }
        ConnectWithRetry(ip.Value(), port, listener, generation);
    });
}

Task<void> GrpcEngine::ConnectAsync(std::shared_ptr<IMotionConnectStateListener> motionStateListener) {
    return ConnectAsync(std::string(), std::string(), std::move(motionStateListener));
}

Task<void> GrpcEngine::ConnectWithRetryAsync(std::string ip, std::string port,
                                             std::shared_ptr<IMotionConnectStateListener> motionStateListener) {
    return StartConnect([this, ip = std::move(ip), port = std::move(port),
                         listener = std::move(motionStateListener)](const Generation& generation) {
        ConnectWithRetry(ip, port, listener, generation);
    });
}

void GrpcEngine::ConnectWithRetry(const std::string& ip, const std::string& port,
                                  const std::shared_ptr<IMotionConnectStateListener>& listener,
                                  const Generation& generation) {
    const auto settings = Core::GetSettings().motion;
    const int attempts = std::max(1, settings.connectAttempts);
    const auto superseded = [] {
        return Core::SdkException(Core::Error::Cancelled("The connect was cancelled by a disconnect or a newer connect"));
    };
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        SDKLogger::LOGI(TAG, fmt::format("Connecting to {}:{} (attempt {}/{})", ip, port, attempt, attempts));
        try {
            if (!Cleanup(&generation)) throw superseded();
            auto channel = MotionChannel::Create(ip + ":" + port);
            {
                std::lock_guard lock(_mutex);
                if (!CurrentLocked(generation)) throw superseded();
                _channel = channel;
            }
            auto ready = channel->WaitForReady(generation.stop, settings.connectAttemptTimeout);
            if (!ready) throw Core::SdkException(ready.Err());
            SDKLogger::LOGI(TAG, fmt::format("Channel state: {}", ChannelStateName(channel->State())));
            auto grpcChannel = channel->Grpc();
            if (!grpcChannel) throw superseded();
            auto client = std::make_shared<mw::RobotServiceMiddlewareClient>(grpcChannel);

            // The supervision of the new channel, started only while this connect is current (so a
            // disconnect in between leaves nothing running); the one it replaces is joined outside
            // the lock.
            if (_sdkConnectManager) _sdkConnectManager->LogMonitorStart(*channel, listener.get());
            SDKConnectionManager::Stopped replaced;
            {
                std::lock_guard lock(_mutex);
                if (!CurrentLocked(generation)) throw superseded();
                _robotSDKClient = client;
                if (_sdkConnectManager) {
                    replaced = _sdkConnectManager->SwapMonitor(
                        channel, listener, [this](std::stop_token ct) { return HeartbeatLivenessAsync(std::move(ct)); });
                }
                _monitorStarted = true;
            }
            replaced.Join();
            SDKLogger::LOGI(TAG, "Connection monitor started");
            StartVerification();
            return;
        } catch (const Core::SdkException& e) {
            bool current;
            {
                std::lock_guard lock(_mutex);
                current = CurrentLocked(generation);
            }
            if (!current) throw superseded();
            SDKLogger::LOGE(TAG, fmt::format("Connection attempt {} failed: {}", attempt, e.what()));
            Cleanup(&generation);
            if (attempt < attempts && !Core::SleepFor(generation.stop, settings.connectRetryDelay)) throw superseded();
        }
    }
    const std::string failure = fmt::format("Failed to connect to {}:{} after {} attempts", ip, port, attempts);
    SDKLogger::LOGE(TAG, failure);
    throw Core::SdkException(Core::Error::NotConnected(failure));
}

void GrpcEngine::StartVerification() {
    VerifyConnectionAsync(10, 2000).Then(Core::BackgroundPool(), [](const Core::Outcome<bool>& verified) {
        if (verified.Ok() && verified.Value()) {
            SDKLogger::LOGI(TAG, "Initial handshake verification succeeded");
        } else {
            SDKLogger::LOGW(TAG, "Initial handshake verification failed; monitor will handle reconnect if needed");
        }
    });
}

// --- Handshakes --------------------------------------------------------------------------------

Task<bool> GrpcEngine::VerifyConnectionAsync(int, int) {
    auto client = Client();
    if (!client) {
        SDKLogger::LOGE(TAG, "Verification failed - client is null");
        return Task<bool>::FromValue(false);
    }
    mw::ClientInfoRequest request;
    request.set_client_version("SDK_verification");
    return Handshake(*client, request, Core::GetSettings().motion.verifyDeadline, {},
                     [](const Core::Outcome<mw::ServerInfoResponse>& reply) {
                         if (reply) {
                             SDKLogger::LOGI(TAG, "Shake hands OK, server version: " + reply.Value().server_version());
                             return true;
                         }
                         if (IsRpcError(reply.Err())) {
                             SDKLogger::LOGE(TAG, fmt::format("Verification failed - RPC error: {}", CodeName(reply.Err())));
                         } else {
                             SDKLogger::LOGE(TAG, "Verification failed: " + reply.Err().message);
                         }
                         return false;
                     });
}

Task<bool> GrpcEngine::HeartbeatLivenessAsync(std::stop_token ct) {
    auto client = Client();
    auto channel = Channel();
    if (!client || !channel || channel->State() == GRPC_CHANNEL_SHUTDOWN) {
        SDKLogger::LOGW(TAG, "[Liveness] Client or channel not ready");
        return Task<bool>::FromValue(false);
    }
    mw::ClientInfoRequest request;
    request.set_client_name(LIVENESS_CLIENT_NAME);
    request.set_client_version("hb_1.0");
    return Handshake(*client, request, Core::GetSettings().motion.livenessDeadline, ct,
                     [ct](const Core::Outcome<mw::ServerInfoResponse>& reply) {
                         if (reply) {
                             if (!reply.Value().server_version().empty()) return true;
                             SDKLogger::LOGW(TAG, "[Liveness] Handshake response invalid");
                             return false;
                         }
                         if (ct.stop_requested()) return false;  // the supervision stopped: nobody asks
                         if (IsRpcError(reply.Err())) {
                             SDKLogger::LOGW(TAG, fmt::format("[Liveness] RPC exception: {}", CodeName(reply.Err())));
                         } else {
                             SDKLogger::LOGW(TAG, "[Liveness] Exception: " + reply.Err().message);
                         }
                         return false;
                     });
}

// --- Clean-up and release ----------------------------------------------------------------------

bool GrpcEngine::Cleanup(const Generation* generation) {
    SDKConnectionManager::Stopped supervision;
    std::shared_ptr<MotionChannel> channel;
    {
        std::lock_guard lock(_mutex);
        if (generation && !CurrentLocked(*generation)) return false;
        if (_sdkConnectManager) supervision = _sdkConnectManager->TakeMonitor();
        _monitorStarted = false;
        _robotSDKClient.reset();
        channel = std::move(_channel);
    }
    supervision.Join();  // the supervision ends before its channel is shut down
    if (!channel) return true;
    auto shutdown = channel->ShutdownAsync();
    if (auto failed = shutdown.TryGet(); failed && !failed->Ok()) {
        SDKLogger::LOGW(TAG, "Error shutting down channel: " + failed->Err().message);
    } else {
        SDKLogger::LOGD(TAG, "Channel shutdown completed");
    }
    return true;
}

std::shared_ptr<MotionChannel> GrpcEngine::Release(bool keepChannel) {
    SDKConnectionManager::Stopped supervision;
    std::shared_ptr<MotionChannel> channel;
    {
        std::lock_guard lock(_mutex);
        ++_generation;  // a connect in progress changes nothing any more
        _connectStop.request_stop();
        if (_sdkConnectManager) supervision = _sdkConnectManager->TakeMonitor();
        channel = keepChannel ? _channel : std::move(_channel);
        _robotSDKClient.reset();
        _monitorStarted = false;
    }
    supervision.Join();
    return channel;
}

Task<void> GrpcEngine::CleanupChannelAsync() {
    Cleanup(nullptr);
    return Task<void>::Completed();
}

void GrpcEngine::Disconnect() {
    SDKLogger::LOGI(TAG, "Disconnect: Starting synchronous GRPC disconnection...");
    try {
        FlushPendingStop();
        ReleaseStreams();
        auto channel = Release(/*keepChannel=*/false);
        if (channel) {
            SDKLogger::LOGI(TAG, fmt::format("Disconnect: Clearing channel reference, current state: {}",
                                             ChannelStateName(channel->State())));
            channel->ShutdownAsync();  // not awaited
        }
        SDKLogger::LOGI(TAG, "Disconnect: Synchronous GRPC disconnection completed");
    } catch (const std::exception& e) {
        SDKLogger::LOGE(TAG, std::string("Disconnect: Error during synchronous GRPC disconnection: ") + e.what());
    }
}

Task<void> GrpcEngine::DisconnectAsync() {
    SDKLogger::LOGI(TAG, "DisconnectAsync: Starting GRPC disconnection...");
    FlushPendingStop();
    ReleaseStreams();
    auto channel = Release(/*keepChannel=*/true);  // it goes on referring to the shut-down channel
    const auto succeeded = [] { SDKLogger::LOGI(TAG, "DisconnectAsync: GRPC disconnection completed successfully"); };
    if (!channel) {
        succeeded();
        return Task<void>::Completed();
    }
    SDKLogger::LOGI(TAG, fmt::format("DisconnectAsync: Shutting down channel, current state: {}",
                                     ChannelStateName(channel->State())));
    auto closed = channel->ShutdownAsync();
    if (auto early = closed.TryGet(); early && !early->Ok()) {
        SDKLogger::LOGE(TAG, "DisconnectAsync: Error during GRPC disconnection: " + early->Err().message);
        SDKLogger::LOGW(TAG, "DisconnectAsync: Continuing with cleanup despite error");
        return Task<void>::Completed();
    }
    const auto timeout = Core::GetSettings().motion.disconnectTimeout;
    const auto finish = [channel, succeeded, timeout](bool closedInTime) {
        if (closedInTime) {
            SDKLogger::LOGI(TAG, fmt::format("DisconnectAsync: Channel shutdown completed, final state: {}",
                                             ChannelStateName(channel->State())));
        } else {
            SDKLogger::LOGW(TAG, fmt::format("DisconnectAsync: Channel shutdown timed out after {:g} seconds, forcing disconnect",
                                             static_cast<double>(timeout.count()) / 1000.0));
        }
        succeeded();
    };
    if (closed.Ready()) {
        finish(true);
        return Task<void>::Completed();
    }
    // Calls still use the channel: wait for them on a worker, at most the time-out.
    return Core::RunAsync(Core::BackgroundPool(), [closed, finish, timeout] { finish(closed.WaitFor(timeout)); });
}

Task<bool> GrpcEngine::RefreshClientAsync() {
    SDKLogger::LOGI(TAG, "Refreshing client connection...");
    auto channel = Channel();
    if (!channel) {
        SDKLogger::LOGE(TAG, "Cannot refresh - channel is null");
        return Task<bool>::FromValue(false);
    }
    auto grpcChannel = channel->Grpc();
    if (!grpcChannel) {
        SDKLogger::LOGE(TAG, "Client refresh failed: the channel to " + channel->Target() + " is shut down");
        return Task<bool>::FromValue(false);
    }
    {
        std::lock_guard lock(_mutex);
        _robotSDKClient = std::make_shared<mw::RobotServiceMiddlewareClient>(grpcChannel);
    }
    return GetRobotName().Then(Core::Inline(), [](const Core::Outcome<std::string>& name) {
        if (!name) {
            SDKLogger::LOGE(TAG, "Client refresh failed: " + name.Err().message);
            return false;
        }
        if (name.Value().empty()) {
            SDKLogger::LOGW(TAG, "Client refresh completed but RobotName is empty");
            return false;
        }
        SDKLogger::LOGI(TAG, "Client refresh successful - RobotName: " + name.Value());
        return true;
    });
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
