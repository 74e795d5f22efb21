/*
 * Keeps an alternative channel to the robot, raises its state changes to the application and tests
 * it with a periodic handshake. startMonitor runs Monitor on one thread, which starts HealthCheck
 * on a second; Reconnect runs on the monitor's own thread. Both loops end on their thread's token
 * or on _cts, which Dispose stops for good. _mutex guards the channel, the client, the host and
 * the disposed flag, and the loops copy the pointers out and work without the lock.
 * InitializeSYSAProtocal has to run for the health check to have a client.
 */
#include "orvanta/motion_link/sdk_protocol_manager.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/motion_link/sdk_connection_manager.h"
#include "orvanta/schema/rpc_status.h"
#include "motion_log.h"
#include "reconnect_loop.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

using Engine::ChannelStateName;
using Engine::MotionChannel;
namespace mw = robot::middleware;

namespace {
constexpr Engine::MotionLog kLog{SDKProtocolManager::TAG};  // console entries only

// Runs body(token) with a token that stops as soon as either `a` or `b` does.
template <class Body>
void WithEitherToken(std::stop_token a, std::stop_token b, Body&& body) {
    // The callbacks are declared after the source they stop, so they are unregistered before it
    // goes. A token that has already stopped fires its callback during construction, so body then
    // starts with a stopped token. Once body returns, nothing links the new token to a or b.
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

// The configured host is the address used until a detection succeeds. Creating the connection
// manager in here completes it before this object, so at process exit it is destroyed after it.
SDKProtocolManager::SDKProtocolManager() : DEFAULT_SYSTEMA_IP(Core::GetSettings().motion.defaultHost) {
    MotionChannel::StartStateWatcher();  // outlives this manager's waits
    (void)Utilities::SDKConnectionManager::Instance();
    kLog.I("SDK Protocal Create!");
}

// After an earlier StopAsync this finds the disposed flag set and does nothing.
SDKProtocolManager::~SDKProtocolManager() { Dispose(); }

void SDKProtocolManager::InitializeSYSAProtocal() {
    kLog.I("InitializeSYSAProtocal by auto get address");
    // Detection runs before the lock is taken, so a slow one does not block Channel or the health
    // check.
    auto detected = Utilities::SDKConnectionManager::Instance().getRobotHostIP(Utilities::SDKConnectionManager::MOTION_HOST_TYPE);
    std::string host;
    {
        std::lock_guard lock(_mutex);
        // A failed or empty detection keeps the former address, either the configured one or the
        // last one detected. A detected address is remembered for the next call and for
        // DefaultHost.
        if (detected && !detected.Value().empty()) DEFAULT_SYSTEMA_IP = detected.Value();
        host = DEFAULT_SYSTEMA_IP;
    }
    InitializeSYSAProtocal(host, DEFAULT_SYSTEMA_PORT);
}

void SDKProtocolManager::InitializeSYSAProtocal(const std::string& robotSystemAIP, const std::string& robotSystemAPort) {
    kLog.I("InitializeSYSAProtocal by manual set address");
    auto channel = MotionChannel::Create(robotSystemAIP + ":" + robotSystemAPort);
    auto client = std::make_shared<mw::RobotServiceMiddlewareClient>(channel->Grpc());
    // Channel and client are built first and then replaced under one lock, so the health check
    // does not pick up the new channel with the old client halfway through. A monitor that is
    // already running keeps the channel it copied at its start, until startMonitor is called
    // again.
    std::lock_guard lock(_mutex);
    _sdkChannel = std::move(channel);
    _robotSDKClient = std::move(client);
}

// Returns a shared copy, so the channel outlives a Dispose that comes while the caller uses it.
// Null before the first channel is set and after Dispose.
std::shared_ptr<MotionChannel> SDKProtocolManager::Channel() const {
    std::lock_guard lock(_mutex);
    return _sdkChannel;
}

std::string SDKProtocolManager::DefaultHost() const {
    std::lock_guard lock(_mutex);
    return DEFAULT_SYSTEMA_IP;
}

// Doubles the first wait n times, up to the cap. With 500 ms and a cap of 3000 ms, n = 0 gives
// 500, n = 2 gives 2000, and n = 3 reaches 4000, which min cuts to 3000. The loop ends once the
// cap is reached, so a large n neither spins nor overflows. The lower bound of 1 is needed because
// doubling 0 would stay at 0.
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
        // Must be set before the thread starts, because Monitor fetches its channel through
        // Channel().
        _sdkChannel = channel;
    }
    const char* bar = "========================================";
    kLog.I(bar);
    kLog.I("  Starting Protocol Monitor & Health Check");
    kLog.I(bar);
    kLog.I("Channel Target: " + (channel ? channel->Target() : std::string()));
    kLog.I(fmt::format("Channel State: {}", channel ? ChannelStateName(channel->State()) : ""));
    kLog.I("Monitor components:");
    kLog.I("  1. State Change Monitor (reactive)");
    kLog.I("  2. Periodic Health Check (proactive, 5s interval)");
    kLog.I(bar);
    // A second start replaces the running monitor (and, through it, the health check).
    _monitorTask.Start("orvanta-alt-monitor", [this](std::stop_token own) {
        // The thread's own token ends this one run when it is replaced; _cts ends every run, and a
        // run that begins after Dispose sees it stopped from the outset.
        WithEitherToken(own, _cts.get_token(), [this](std::stop_token stop) { Monitor(stop); });
    });
}

// Runs on the monitor's thread, so a slow handler delays the next wait. _mutex is not held here,
// so the handler may call Channel or DefaultHost.
void SDKProtocolManager::Raise(grpc_connectivity_state state) {
    if (!OnSystemAConnectStateChanged) return;
    kLog.D(fmt::format("[Protocol Monitor] Invoking OnSystemAConnectStateChanged with state: {}", ChannelStateName(state)));
    // The application's handler: what it throws is logged and the monitor goes on.
    if (auto failed = Core::Catching([&] { OnSystemAConnectStateChanged(state); }))
        kLog.E("[Protocol Monitor] OnSystemAConnectStateChanged handler failed: " + *failed);
}

void SDKProtocolManager::Monitor(std::stop_token stop) {
    // Copied once: this run watches the same channel to its end, even if _sdkChannel is replaced
    // or reset meanwhile.
    const auto channel = Channel();
    int changes = 0;
    kLog.I("[Protocol Monitor] ========== Protocol Monitor Task Started ==========");
    try {
        // startMonitor accepts a null channel; it is turned into a logged error here, before
        // anything is raised or the health check is started.
        if (!channel) throw std::runtime_error("no channel to watch");
        kLog.I(fmt::format("[Protocol Monitor] Channel: {}, Initial State: {}", channel->Target(), ChannelStateName(channel->State())));
        // Gives the application a starting value, since the loop raises only what comes after a
        // change.
        Raise(channel->State());
        kLog.I("[Protocol Monitor] Starting periodic health check task...");
        _healthTask.Start("orvanta-alt-health", [this](std::stop_token own) {
            WithEitherToken(own, _cts.get_token(), [this](std::stop_token stop) { HealthCheck(stop); });
        });
        while (!stop.stop_requested()) {
            const auto previous = channel->State();
            kLog.D(fmt::format("[Protocol Monitor] Waiting for state change from: {}", ChannelStateName(previous)));
            if (channel->WaitForStateChange(previous, stop) == MotionChannel::WaitResult::Stopped) break;
            const auto current = channel->State();
            ++changes;
            kLog.I(fmt::format("[Protocol Monitor] ━━━━━ State Change #{} ━━━━━", changes));
            kLog.I(fmt::format("[Protocol Monitor] {} → {}", ChannelStateName(previous), ChannelStateName(current)));
            if (current == GRPC_CHANNEL_SHUTDOWN) {
                kLog.I("[Protocol Monitor] Channel shutdown detected, stopping monitor");
                break;
            }
            Raise(current);
            if (current == GRPC_CHANNEL_TRANSIENT_FAILURE) {
                kLog.E("[Protocol Monitor] ❌ TransientFailure detected - Starting reconnection");
                // Blocks this thread until the link is back or the stop comes; watching resumes
                // after that.
                Reconnect(channel, stop);
            } else if (current == GRPC_CHANNEL_IDLE) {
                kLog.W("[Protocol Monitor] ⚠️ Idle state detected - Starting reconnection");
                Reconnect(channel, stop);
            } else if (current == GRPC_CHANNEL_READY) {
                kLog.I("[Protocol Monitor] ✅ Ready state achieved");
            } else if (current == GRPC_CHANNEL_CONNECTING) {
                kLog.I("[Protocol Monitor] 🔄 Connecting state");
            }
        }
        if (stop.stop_requested()) kLog.I("[Protocol Monitor] Monitor task cancelled");
    } catch (const std::exception& e) {
        kLog.E(std::string("[Protocol Monitor] ❌ Exception: ") + typeid(e).name());
        kLog.E(std::string("[Protocol Monitor] Message: ") + e.what());
        kLog.E("[Protocol Monitor] Stack: ");
    } catch (...) {
        kLog.E("[Protocol Monitor] ❌ Exception: unknown exception");
    }
    kLog.I(fmt::format("[Protocol Monitor] ========== Protocol Monitor Task Stopped (Changes: {}) ==========", changes));
}

void SDKProtocolManager::Reconnect(const std::shared_ptr<MotionChannel>& channel, std::stop_token stop) {
    kLog.I("[Protocol Reconnect] ========== Starting Reconnection ==========");
    kLog.I("[Protocol Reconnect] Target: " + channel->Target());
    // Unlike the connection manager's loop, this one leaves the channel's own backoff alone and
    // sets no failed step. A stop during the wait therefore ends it quietly, with just the
    // "cancelled" entry below.
    Engine::ReconnectSteps steps;
    // Attempts count from 1 and the backoff from 0, so the first attempt waits the initial time
    // without doubling.
    steps.delay = [](int attempt) { return ExponentialBackoff(attempt - 1); };
    steps.waiting = [](int attempt, Core::Millis wait) {
        kLog.I(fmt::format("[Protocol Reconnect] ⏳ Attempt #{} - Waiting {:.1f}s...", attempt, static_cast<double>(wait.count()) / 1000.0));
    };
    steps.connecting = [](int attempt) { kLog.I(fmt::format("[Protocol Reconnect] 🔄 Attempt #{} - Calling ConnectAsync()...", attempt)); };
    steps.judge = [](int attempt, grpc_connectivity_state before, const Core::Outcome<void>& ready, grpc_connectivity_state after) {
        kLog.I(fmt::format("[Protocol Reconnect] State: {} → {}", ChannelStateName(before), ChannelStateName(after)));
        // Both are needed: the wait may have succeeded and the channel dropped again before its
        // state was read.
        if (ready && after == GRPC_CHANNEL_READY) {
            kLog.I(fmt::format("[Protocol Reconnect] ✅ Reconnection successful on attempt #{}", attempt));
            kLog.I("[Protocol Reconnect] ========== Reconnection Completed ==========");
            return true;
        }
        if (!ready) {
            kLog.E(fmt::format("[Protocol Reconnect] ❌ Attempt #{} exception: {}", attempt, ready.Err().message));
        } else {
            kLog.W(fmt::format("[Protocol Reconnect] ⚠️ State is {}, not Ready yet", ChannelStateName(after)));
        }
        return false;
    };
    if (Engine::RunReconnectLoop(*channel, stop, steps)) return;
    if (stop.stop_requested()) kLog.I("[Protocol Reconnect] Reconnection cancelled");
}

void SDKProtocolManager::HealthCheck(std::stop_token stop) {
    const auto settings = Core::GetSettings().motion;
    kLog.I("[HealthCheck] ========== Periodic Health Check Started ==========");
    kLog.I(fmt::format("[HealthCheck] Check interval: {:g} seconds", static_cast<double>(settings.altHealthCheckInterval.count()) / 1000.0));
    // Every round counts in checks, but a skipped one is neither passed nor failed. Ten rounds
    // with two skipped and one failed RPC give Success: 7, Failure: 1, Total: 10. The counts are
    // local, so a new monitor starts again from zero.
    int checks = 0, passed = 0, failed = 0;
    const auto stats = [&](const char* lead) {
        return fmt::format("{}Success: {}, Failure: {}, Total: {}", lead, passed, failed, checks);
    };
    while (!stop.stop_requested()) {
        if (!Core::SleepFor(stop, settings.altHealthCheckInterval)) {
            kLog.I("[HealthCheck] Health check task cancelled");
            break;
        }
        ++checks;
        kLog.D(fmt::format("[HealthCheck] ━━━━━ Check #{} ━━━━━", checks));
        std::shared_ptr<MotionChannel> channel;
        std::shared_ptr<mw::RobotServiceMiddlewareClient> client;
        {
            // Both pointers are copied under the lock and used outside it, so the RPC does not
            // hold up other callers and its objects stay alive if they are replaced meanwhile.
            std::lock_guard lock(_mutex);
            channel = _sdkChannel;
            client = _robotSDKClient;
        }
        // startMonitor sets only the channel, so the client is null until InitializeSYSAProtocal
        // has run. The loop goes on and picks it up in a later round.
        if (!channel || !client) {
            kLog.W("[HealthCheck] ⚠️ Channel or client is null, skipping check");
            kLog.D(fmt::format("[HealthCheck] Channel: {}, Client: {}", channel ? "OK" : "NULL", client ? "OK" : "NULL"));
            continue;
        }
        const auto state = channel->State();
        kLog.D(fmt::format("[HealthCheck] Current channel state: {}", ChannelStateName(state)));
        // A channel that is not Ready is the monitor's business; an RPC now would only add a
        // failure that says nothing new.
        if (state != GRPC_CHANNEL_READY) {
            kLog.D(fmt::format("[HealthCheck] Channel state is {} (not Ready), skipping RPC test", ChannelStateName(state)));
            continue;
        }
        kLog.D("[HealthCheck] Channel state is Ready, performing RPC test...");
        kLog.D("[HealthCheck] Sending ShakeHands request (timeout: 3s)...");
        mw::ClientInfoRequest request;
        request.set_client_version("periodic_check");
        // The deadline is a point in time, so it is computed anew for each call. Passing stop as
        // well lets Dispose end a call before its deadline.
        auto call = client->ShakeHandsAsync(request, {}, std::chrono::system_clock::now() + settings.altHandshakeDeadline, stop);
        const auto& reply = call.ResponseAsync().Wait();  // the deadline (or the stop) ends it
        // Tested before the reply is read, so a call that the stop cut short is not counted as a
        // failure and sets off no refresh.
        if (stop.stop_requested()) {
            kLog.I("[HealthCheck] Health check task cancelled");
            break;
        }
        if (reply) {
            ++passed;
            kLog.I("[HealthCheck] ✅ Health check passed - Server version: " + reply.Value().server_version());
            kLog.D(stats("[HealthCheck] Stats - "));
            continue;
        }
        ++failed;
        const auto code = static_cast<grpc::StatusCode>(reply.Err().rpcCode);
        kLog.W(fmt::format("[HealthCheck] ❌ RPC failed - Status: {}, Message: {}", mw::StatusCodeName(code), reply.Err().rpcDetail));
        kLog.W(stats("[HealthCheck] Stats - "));
        // These two codes mean the server was not reached or did not answer in time. With any
        // other code the refresh is skipped. It renews GrpcEngine's client, not the one this check
        // uses.
        if (code == grpc::StatusCode::UNAVAILABLE || code == grpc::StatusCode::DEADLINE_EXCEEDED) {
            kLog.I("[HealthCheck] 🔧 Attempting to refresh GrpcEngine client...");
            auto refreshed = RefreshEngineClient();
            // A stop leaves the refresh to finish by itself; the closing statistics are still
            // logged.
            if (!refreshed.WaitUntil(stop)) break;
            // The order matters: the value is read only once the outcome is known to be good.
            if (refreshed.Wait().Ok() && refreshed.Wait().Value()) {
                kLog.I("[HealthCheck] ✅ Client refreshed successfully");
            } else {
                kLog.W("[HealthCheck] ⚠️ Client refresh failed, will retry on next check");
            }
        } else {
            kLog.D(fmt::format("[HealthCheck] RPC error code {} does not require client refresh", mw::StatusCodeName(code)));
        }
    }
    kLog.I("[HealthCheck] ========== Health Check Stopped ==========");
    kLog.I(fmt::format("[HealthCheck] Final Stats - Total: {}, Success: {}, Failure: {}", checks, passed, failed));
}

Core::Task<bool> SDKProtocolManager::RefreshEngineClient() { return Engine::GrpcEngine::Instance().RefreshClientAsync(); }

Core::Task<void> SDKProtocolManager::StopAsync() {
    // Dispose joins two threads, so it runs on the pool and the caller does not block. The task
    // holds a bare this, so the manager must outlive it.
    return Core::RunAsync(Core::BackgroundPool(), [this] { Dispose(); });
}

void SDKProtocolManager::Dispose() {
    {
        // The flag makes the rest run once; a second caller returns at once, perhaps before the
        // first has finished. The lock is released before the joins because both loops take
        // _mutex, and holding it here could deadlock.
        std::lock_guard lock(_mutex);
        if (_isDisposed) return;
        _isDisposed = true;
    }
    // Stops both loops together before either is joined, so the second is already ending while the
    // first is waited for.
    _cts.request_stop();
    _monitorTask.Stop();  // the monitor joins nothing; the health check is joined next
    _healthTask.Stop();
    {
        std::lock_guard lock(_mutex);
        // Reset only after both threads have ended; from here on Channel returns null.
        _sdkChannel.reset();
    }
    kLog.I("SDK Protocal Dispose!");
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
