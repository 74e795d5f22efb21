#include "orvanta/motion_link/sdk_protocol_manager.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/motion_link/sdk_connection_manager.h"
#include "orvanta/schema/rpc_status.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

using Engine::ChannelStateName;
using Engine::MotionChannel;
using Utilities::SDKLogger;
namespace mw = robot::middleware;

namespace {
void I(const std::string& text) { SDKLogger::LOGI(SDKProtocolManager::TAG, text); }
void D(const std::string& text) { SDKLogger::LOGD(SDKProtocolManager::TAG, text); }
void W(const std::string& text) { SDKLogger::LOGW(SDKProtocolManager::TAG, text); }
void E(const std::string& text) { SDKLogger::LOGE(SDKProtocolManager::TAG, text); }

// Runs body(token) with a token that stops as soon as either `a` or `b` does.
template <class Body>
void WithEitherToken(std::stop_token a, std::stop_token b, Body&& body) {
    std::stop_source either;
    const auto stop = [&either] { either.request_stop(); };
    std::stop_callback<decltype(stop)> byA(a, stop), byB(b, stop);
    body(either.get_token());
}
}  // namespace

SDKProtocolManager& SDKProtocolManager::Instance() {
    struct Made : SDKProtocolManager {};
    static Made manager;  // created once, under the language's initialisation lock
    return manager;
}

SDKProtocolManager::SDKProtocolManager() : DEFAULT_SYSTEMA_IP(Core::GetSettings().motion.defaultHost) {
    MotionChannel::StartStateWatcher();  // outlives this manager's waits
    (void)Utilities::SDKConnectionManager::Instance();
    I("SDK Protocal Create!");
}

SDKProtocolManager::~SDKProtocolManager() { Dispose(); }

void SDKProtocolManager::InitializeSYSAProtocal() {
    I("InitializeSYSAProtocal by auto get address");
    auto detected = Utilities::SDKConnectionManager::Instance().getRobotHostIP(Utilities::SDKConnectionManager::MOTION_HOST_TYPE);
    std::string host;
    {
        std::lock_guard lock(_mutex);
        if (detected && !detected.Value().empty()) DEFAULT_SYSTEMA_IP = detected.Value();
        host = DEFAULT_SYSTEMA_IP;
    }
    InitializeSYSAProtocal(host, DEFAULT_SYSTEMA_PORT);
}

void SDKProtocolManager::InitializeSYSAProtocal(const std::string& robotSystemAIP, const std::string& robotSystemAPort) {
    I("InitializeSYSAProtocal by manual set address");
    auto channel = MotionChannel::Create(robotSystemAIP + ":" + robotSystemAPort);
    auto client = std::make_shared<mw::RobotServiceMiddlewareClient>(channel->Grpc());
    std::lock_guard lock(_mutex);
    _sdkChannel = std::move(channel);
    _robotSDKClient = std::move(client);
}

std::shared_ptr<MotionChannel> SDKProtocolManager::Channel() const {
    std::lock_guard lock(_mutex);
    return _sdkChannel;
}

std::string SDKProtocolManager::DefaultHost() const {
    std::lock_guard lock(_mutex);
    return DEFAULT_SYSTEMA_IP;
}

std::chrono::milliseconds SDKProtocolManager::ExponentialBackoff(int n) {
    const auto s = Core::GetSettings().motion;
    const auto initial = std::max<std::int64_t>(1, s.altBackoffInitial.count());
    const std::int64_t cap = s.altBackoffMax.count();
    std::int64_t wait = initial;
    for (int i = 0; i < n && wait < cap; ++i) wait *= 2;
    return std::chrono::milliseconds(std::min(wait, cap));
}

void SDKProtocolManager::startMonitor(std::shared_ptr<MotionChannel> channel) {
    {
        std::lock_guard lock(_mutex);
        if (_isDisposed) return;
        _sdkChannel = channel;
    }
    const char* bar = "========================================";
    I(bar);
    I("  Starting Protocol Monitor & Health Check");
    I(bar);
    I("Channel Target: " + (channel ? channel->Target() : std::string()));
    I(fmt::format("Channel State: {}", channel ? ChannelStateName(channel->State()) : ""));
    I("Monitor components:");
    I("  1. State Change Monitor (reactive)");
    I("  2. Periodic Health Check (proactive, 5s interval)");
    I(bar);
    // A second start replaces the running monitor (and, through it, the health check).
    _monitorTask.Start("orvanta-alt-monitor", [this](std::stop_token own) {
        WithEitherToken(own, _cts.get_token(), [this](std::stop_token stop) { Monitor(stop); });
    });
}

void SDKProtocolManager::Raise(grpc_connectivity_state state) {
    if (!OnSystemAConnectStateChanged) return;
    D(fmt::format("[Protocol Monitor] Invoking OnSystemAConnectStateChanged with state: {}", ChannelStateName(state)));
    OnSystemAConnectStateChanged(state);
}

void SDKProtocolManager::Monitor(std::stop_token stop) {
    const auto channel = Channel();
    int changes = 0;
    I("[Protocol Monitor] ========== Protocol Monitor Task Started ==========");
    try {
        if (!channel) throw std::runtime_error("no channel to watch");
        I(fmt::format("[Protocol Monitor] Channel: {}, Initial State: {}", channel->Target(), ChannelStateName(channel->State())));
        Raise(channel->State());
        I("[Protocol Monitor] Starting periodic health check task...");
        _healthTask.Start("orvanta-alt-health", [this](std::stop_token own) {
            WithEitherToken(own, _cts.get_token(), [this](std::stop_token stop) { HealthCheck(stop); });
        });
        while (!stop.stop_requested()) {
            const auto previous = channel->State();
            D(fmt::format("[Protocol Monitor] Waiting for state change from: {}", ChannelStateName(previous)));
            if (channel->WaitForStateChange(previous, stop) == MotionChannel::WaitResult::Stopped) break;
            const auto current = channel->State();
            ++changes;
            I(fmt::format("[Protocol Monitor] ━━━━━ State Change #{} ━━━━━", changes));
            I(fmt::format("[Protocol Monitor] {} → {}", ChannelStateName(previous), ChannelStateName(current)));
            if (current == GRPC_CHANNEL_SHUTDOWN) {
                I("[Protocol Monitor] Channel shutdown detected, stopping monitor");
                break;
            }
            Raise(current);
            if (current == GRPC_CHANNEL_TRANSIENT_FAILURE) {
                E("[Protocol Monitor] ❌ TransientFailure detected - Starting reconnection");
                Reconnect(channel, stop);
            } else if (current == GRPC_CHANNEL_IDLE) {
                W("[Protocol Monitor] ⚠️ Idle state detected - Starting reconnection");
                Reconnect(channel, stop);
            } else if (current == GRPC_CHANNEL_READY) {
                I("[Protocol Monitor] ✅ Ready state achieved");
            } else if (current == GRPC_CHANNEL_CONNECTING) {
                I("[Protocol Monitor] 🔄 Connecting state");
            }
        }
        if (stop.stop_requested()) I("[Protocol Monitor] Monitor task cancelled");
    } catch (const std::exception& e) {
        E(std::string("[Protocol Monitor] ❌ Exception: ") + typeid(e).name());
        E(std::string("[Protocol Monitor] Message: ") + e.what());
        E("[Protocol Monitor] Stack: ");
    }
    I(fmt::format("[Protocol Monitor] ========== Protocol Monitor Task Stopped (Changes: {}) ==========", changes));
}

void SDKProtocolManager::Reconnect(const std::shared_ptr<MotionChannel>& channel, std::stop_token stop) {
    I("[Protocol Reconnect] ========== Starting Reconnection ==========");
    I("[Protocol Reconnect] Target: " + channel->Target());
    int attempt = 0;
    while (!stop.stop_requested()) {
        const auto wait = ExponentialBackoff(attempt);
        ++attempt;
        I(fmt::format("[Protocol Reconnect] ⏳ Attempt #{} - Waiting {:.1f}s...", attempt, static_cast<double>(wait.count()) / 1000.0));
        if (!Core::SleepFor(stop, wait)) break;
        I(fmt::format("[Protocol Reconnect] 🔄 Attempt #{} - Calling ConnectAsync()...", attempt));
        const auto before = channel->State();
        auto ready = channel->WaitForReady(stop);
        const auto after = channel->State();
        I(fmt::format("[Protocol Reconnect] State: {} → {}", ChannelStateName(before), ChannelStateName(after)));
        if (ready && after == GRPC_CHANNEL_READY) {
            I(fmt::format("[Protocol Reconnect] ✅ Reconnection successful on attempt #{}", attempt));
            I("[Protocol Reconnect] ========== Reconnection Completed ==========");
            return;
        }
        if (!ready) {
            E(fmt::format("[Protocol Reconnect] ❌ Attempt #{} exception: {}", attempt, ready.Err().message));
        } else {
            W(fmt::format("[Protocol Reconnect] ⚠️ State is {}, not Ready yet", ChannelStateName(after)));
        }
    }
    if (stop.stop_requested()) I("[Protocol Reconnect] Reconnection cancelled");
}

void SDKProtocolManager::HealthCheck(std::stop_token stop) {
    const auto settings = Core::GetSettings().motion;
    I("[HealthCheck] ========== Periodic Health Check Started ==========");
    I(fmt::format("[HealthCheck] Check interval: {:g} seconds", static_cast<double>(settings.altHealthCheckInterval.count()) / 1000.0));
    int checks = 0, passed = 0, failed = 0;
    const auto stats = [&](const char* lead) {
        return fmt::format("{}Success: {}, Failure: {}, Total: {}", lead, passed, failed, checks);
    };
    while (!stop.stop_requested()) {
        if (!Core::SleepFor(stop, settings.altHealthCheckInterval)) {
            I("[HealthCheck] Health check task cancelled");
            break;
        }
        ++checks;
        D(fmt::format("[HealthCheck] ━━━━━ Check #{} ━━━━━", checks));
        std::shared_ptr<MotionChannel> channel;
        std::shared_ptr<mw::RobotServiceMiddlewareClient> client;
        {
            std::lock_guard lock(_mutex);
            channel = _sdkChannel;
            client = _robotSDKClient;
        }
        if (!channel || !client) {
            W("[HealthCheck] ⚠️ Channel or client is null, skipping check");
            D(fmt::format("[HealthCheck] Channel: {}, Client: {}", channel ? "OK" : "NULL", client ? "OK" : "NULL"));
            continue;
        }
        const auto state = channel->State();
        D(fmt::format("[HealthCheck] Current channel state: {}", ChannelStateName(state)));
        if (state != GRPC_CHANNEL_READY) {
            D(fmt::format("[HealthCheck] Channel state is {} (not Ready), skipping RPC test", ChannelStateName(state)));
            continue;
        }
        D("[HealthCheck] Channel state is Ready, performing RPC test...");
        D("[HealthCheck] Sending ShakeHands request (timeout: 3s)...");
        mw::ClientInfoRequest request;
        request.set_client_version("periodic_check");
        auto call = client->ShakeHandsAsync(request, {}, std::chrono::system_clock::now() + settings.altHandshakeDeadline, stop);
        const auto& reply = call.ResponseAsync().Wait();  // the deadline (or the stop) ends it
        if (stop.stop_requested()) {
            I("[HealthCheck] Health check task cancelled");
            break;
        }
        if (reply) {
            ++passed;
            I("[HealthCheck] ✅ Health check passed - Server version: " + reply.Value().server_version());
            D(stats("[HealthCheck] Stats - "));
            continue;
        }
        ++failed;
        const auto code = static_cast<grpc::StatusCode>(reply.Err().rpcCode);
        W(fmt::format("[HealthCheck] ❌ RPC failed - Status: {}, Message: {}", mw::StatusCodeName(code), reply.Err().rpcDetail));
        W(stats("[HealthCheck] Stats - "));
        if (code == grpc::StatusCode::UNAVAILABLE || code == grpc::StatusCode::DEADLINE_EXCEEDED) {
            I("[HealthCheck] 🔧 Attempting to refresh GrpcEngine client...");
            auto refreshed = RefreshEngineClient();
            if (!refreshed.WaitUntil(stop)) break;
            if (refreshed.Wait().Ok() && refreshed.Wait().Value()) {
                I("[HealthCheck] ✅ Client refreshed successfully");
            } else {
                W("[HealthCheck] ⚠️ Client refresh failed, will retry on next check");
            }
        } else {
            D(fmt::format("[HealthCheck] RPC error code {} does not require client refresh", mw::StatusCodeName(code)));
        }
    }
    I("[HealthCheck] ========== Health Check Stopped ==========");
    I(fmt::format("[HealthCheck] Final Stats - Total: {}, Success: {}, Failure: {}", checks, passed, failed));
}

Core::Task<bool> SDKProtocolManager::RefreshEngineClient() { return Engine::GrpcEngine::Instance().RefreshClientAsync(); }

Core::Task<void> SDKProtocolManager::StopAsync() {
    return Core::RunAsync(Core::BackgroundPool(), [this] { Dispose(); });
}

void SDKProtocolManager::Dispose() {
    {
        std::lock_guard lock(_mutex);
        if (_isDisposed) return;
        _isDisposed = true;
    }
    _cts.request_stop();
    _monitorTask.Stop();  // the monitor joins nothing; the health check is joined next
    _healthTask.Stop();
    {
        std::lock_guard lock(_mutex);
        _sdkChannel.reset();
    }
    I("SDK Protocal Dispose!");
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
