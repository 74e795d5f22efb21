#pragma once
// SDKProtocolManager: a second, self-contained owner of a motion-link channel that an application
// may drive by itself (the SDK's own link is GrpcEngine with its supervision). It opens a channel
// and a client stub to the motion host, watches the channel's state (raising
// OnSystemAConnectStateChanged for every state but Shutdown), checks the link every
// altHealthCheckInterval (5 s) with a ShakeHands ("periodic_check", altHandshakeDeadline 3 s), and
// reconnects after TransientFailure or Idle with an exponential backoff: min(altBackoffMax,
// altBackoffInitial * 2^n), i.e. 1, 2, 4, ... 32, then 60 s.
//
//   auto& m = Protocal::SDKProtocolManager::Instance();
//   m.InitializeSYSAProtocal("192.168.1.103", "50051");
//   m.OnSystemAConnectStateChanged = [](grpc_connectivity_state s) { ... };
//   m.startMonitor(m.Channel());
//   m.StopAsync().Wait();
//
// Threads: startMonitor starts two threads of the manager's own: the state monitor (which runs
// the reconnect) and the health check. The event is raised on the monitor's thread with no lock
// held. StopAsync (and Dispose, and the destructor) cancels every wait at once and joins both
// threads (StopAsync on a background pool thread). Do not call StopAsync(...).Wait() or Dispose
// from inside the event. Locks: one mutex guards the channel, the client and the disposed flag.
// A disposed manager is not started again.

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include <grpc/grpc.h>

#include "orvanta/core/callback_slot.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_channel.h"
#include "orvanta/schema/robot_service_client.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

class SDKProtocolManager {
public:
    static constexpr const char* TAG = "SDKProtocolManager";
    static constexpr const char* DEFAULT_SYSTEMA_PORT = "50051";

    /// The process-wide manager, made on first use (the language's once-initialisation).
    static SDKProtocolManager& Instance();
    virtual ~SDKProtocolManager();
    SDKProtocolManager(const SDKProtocolManager&) = delete;
    SDKProtocolManager& operator=(const SDKProtocolManager&) = delete;

    /// A channel and client to the detected motion host (else the default host) on port 50051.
    void InitializeSYSAProtocal();
    /// A channel and client to robotSystemAIP:robotSystemAPort.
    void InitializeSYSAProtocal(const std::string& robotSystemAIP, const std::string& robotSystemAPort);
    /// Watches `channel` (the client stays the one of the initialisation). A second call ends and
    /// joins the running monitor (which then replaces the health check with its own) and watches
    /// the new channel.
    void startMonitor(std::shared_ptr<Engine::MotionChannel> channel);
    /// Raised with every state the monitor sees (not Shutdown).
    Core::CallbackSlot<grpc_connectivity_state> OnSystemAConnectStateChanged;
    /// Stops the monitor, the health check and a reconnect, waits for them, then Dispose. Never fails.
    Core::Task<void> StopAsync();
    /// The first call only: stops everything and forgets the channel ("SDK Protocal Dispose!").
    void Dispose();

    std::shared_ptr<Engine::MotionChannel> Channel() const;
    std::string DefaultHost() const;
    /// The wait before reconnect attempt n+1 (n from 0).
    static std::chrono::milliseconds ExponentialBackoff(int n);

protected:
    SDKProtocolManager();
    /// Refreshes the motion engine's client after an Unavailable or DeadlineExceeded health check.
    virtual Core::Task<bool> RefreshEngineClient();

private:
    void Monitor(std::stop_token stop);
    void HealthCheck(std::stop_token stop);
    void Reconnect(const std::shared_ptr<Engine::MotionChannel>& channel, std::stop_token stop);
    void Raise(grpc_connectivity_state state);

    mutable std::mutex _mutex;  // guards the four below
    std::shared_ptr<Engine::MotionChannel> _sdkChannel;
    std::shared_ptr<robot::middleware::RobotServiceMiddlewareClient> _robotSDKClient;
    std::string DEFAULT_SYSTEMA_IP;
    bool _isDisposed = false;
    std::stop_source _cts;
    Core::BackgroundThread _monitorTask;
    Core::BackgroundThread _healthTask;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
