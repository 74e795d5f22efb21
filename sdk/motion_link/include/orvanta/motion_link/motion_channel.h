#pragma once
// MotionChannel: the motion link's plaintext gRPC channel to one robot target ("host:port"), with
// the waits the connect and the supervision need and a shutdown that never ends a running call.
//
//   auto channel = MotionChannel::Create("192.168.1.103:50051");
//   if (channel->WaitForReady(stop, 5000ms)) { ... }            // asks it to connect, bounded
//   channel->WaitForStateChange(GRPC_CHANNEL_READY, stop);      // no deadline; ends on stop
//   channel->ShutdownAsync();                                   // state Shutdown from now on
//
// Shutdown marks the channel shut down (State() answers Shutdown, waits end at once, Grpc() answers
// nothing, so no new client can be made on it) and lets go of the channel's own reference to the
// gRPC channel. Calls already running keep the gRPC channel they started on (their client stub holds
// it) and finish normally; the connection closes when the last of them has let go, which is when
// the task of ShutdownAsync completes.
//
// Threads and locks: a MotionChannel owns no thread of its own. State-change waits are registered
// with one process-wide watcher thread (one gRPC completion queue, started on first use), so a waiting thread sleeps on a
// condition variable that a stop wakes at once, and a channel that is idle costs one wake-up a
// minute per waiting thread. One mutex guards the shutdown flag, the gRPC channel reference and
// the waits in progress; it is never held while waiting or while gRPC is called.
// Every member may be called from any thread.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <grpc/grpc.h>
#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

#include "orvanta/core/settings.h"
#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// The name of a channel state as the link's log lines show it: "Idle", "Connecting", "Ready",
/// "TransientFailure", "Shutdown".
const char* ChannelStateName(grpc_connectivity_state state);

/// The channel arguments of the motion channel: a connection of its own (not shared with other
/// channels to the same target), keepalive (see MotionSettings::keepaliveTime for why these values
/// suit a server with gRPC's default ping policy), the largest reply accepted and gRPC's own
/// reconnect pauses, capped at reconnectDelay so a robot that comes back is reached by the next
/// reconnect attempt.
grpc::ChannelArguments MotionChannelArguments(const Core::MotionSettings& settings);

class MotionChannel {
public:
    enum class WaitResult { Changed, Stopped, TimedOut };

    /// A new channel to `target` ("host:port") with the arguments above, taken from the settings
    /// in force. Opens no connection yet; a target the runtime cannot resolve gives a channel that
    /// never becomes ready.
    static std::shared_ptr<MotionChannel> Create(std::string target);
    /// Starts the process-wide state watcher (Create does it too). An owner that may wait on
    /// channels until the process exits calls it before it is itself complete, so the watcher is
    /// destroyed after it.
    static void StartStateWatcher();
    ~MotionChannel();
    MotionChannel(const MotionChannel&) = delete;
    MotionChannel& operator=(const MotionChannel&) = delete;

    /// "host:port" as given to Create.
    const std::string& Target() const { return _target; }
    /// The current state; Shutdown once ShutdownAsync was called. `tryToConnect` asks an idle
    /// channel to connect.
    grpc_connectivity_state State(bool tryToConnect = false) const;
    bool IsShutdown() const;
    /// The gRPC channel for a client stub; nothing once shut down.
    std::shared_ptr<grpc::Channel> Grpc() const;

    /// Waits until the state differs from `last`: Changed (also when the channel is shut down while
    /// waiting), Stopped when `stop` fires first, TimedOut when `timeout` (none: no limit) passes.
    WaitResult WaitForStateChange(grpc_connectivity_state last, std::stop_token stop,
                                  std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    /// Asks the channel to connect and waits until it is Ready. Fails with Timeout when `timeout`
    /// (none: no limit) passes first (the message names the last state), with Cancelled when `stop`
    /// fires, and at once with NotConnected when the channel is or becomes shut down.
    Core::Outcome<void> WaitForReady(std::stop_token stop,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    /// Forgets gRPC's reconnect pause, so the next connect request tries at once.
    void ResetConnectBackoff() const;

    /// Shuts the channel down (see above). The task completes once the gRPC channel has closed (the
    /// last call that used it has ended); it fails at once, changing nothing, when the channel was
    /// already shut down.
    Core::Task<void> ShutdownAsync();

    struct Wait;

private:
    MotionChannel(std::string target, std::shared_ptr<grpc::Channel> channel, Core::Promise<void> closed);

    const std::string _target;
    const Core::Promise<void> _closed;
    mutable std::mutex _mutex;
    std::shared_ptr<grpc::Channel> _channel;      // nothing once shut down
    bool _shutdown = false;
    std::vector<std::shared_ptr<Wait>> _waits;    // waits in progress, ended by the shutdown
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
