#pragma once
// SDKConnectionManager: host detection for both links, and the supervision of the motion link.
//
// Supervision: startMonitor(channel, listener, probe) runs, for that one channel, a state monitor
// (reports every change of the channel's state; TransientFailure and Idle are a loss, Ready
// confirmed by the probe is a recovery), a heartbeat (the probe every heartbeatInterval, 5 s; a
// failed probe is a loss) and, after a loss, one reconnect (waits reconnectDelay, 5 s, before every
// attempt, asks the channel to connect, confirms with the probe; never gives up). A loss calls
// onDisConnect and asks for a reconnect; a recovery calls onConnected. stopMonitor ends it.
//
// Threads: each supervision owns three threads (monitor, heartbeat, reconnect), which call the
// listener. The reconnect is single-flight per manager (an atomic flag): a request while one runs
// is turned away with an entry. stopMonitor, called from any thread but the supervision's own,
// stops the three threads and joins them before it returns, so no listener call happens after it;
// called on a supervision's thread (from inside a listener call) it only stops them and returns at
// once (no deadlock): the threads then end by themselves, and the other two call the listener
// again only if they were already past their stop check. startMonitor begins with the same stop.
// Locks: one mutex guards which supervision runs (replaced as one step); it is never held while a
// listener or the probe is called, nor while threads are joined.
//
// Entries: console entries through SDKLogger under "SDKConnectionManager", most also in the file
// log with the prefix "[SDKConnectionManager] " (without the emoji).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "orvanta/core/host_detection.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_channel.h"
#include "orvanta/motion_link/motion_listeners.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {

/// Asks the robot whether the link is alive: true when it answered. Must not fail (a failure counts
/// as not alive); a stop on the token may end it early.
using LivenessProbe = std::function<Core::Task<bool>(std::stop_token)>;

/// The two hosts of a robot network segment.
struct SegmentHosts {
    std::string motionHost;      // segment + ".103"; segment + ".1" on the special segment
    std::string perceptionHost;  // segment + ".105"
};

class SDKConnectionManager {
public:
    static constexpr const char* TAG = "SDKConnectionManager";
    static constexpr int MOTION_HOST_TYPE = RobotHosts::MOTION_HOST_TYPE;
    static constexpr int PERCEPTION_HOST_TYPE = RobotHosts::PERCEPTION_HOST_TYPE;
    static constexpr int DEFAULT_MOTION_IP_LAST = RobotHosts::DEFAULT_MOTION_IP_LAST;
    static constexpr int DEFAULT_PERCEPTION_IP_LAST = RobotHosts::DEFAULT_PERCEPTION_IP_LAST;
    /// The class's file-log shim (LoggerUtils at a fixed level; the caller writes the prefix).
    using LocalFileLog = ::LocalFileLog;

    /// The process-wide manager, made on first use. It lives until the process exits, when it
    /// stops the running supervision.
    static SDKConnectionManager& Instance();
    ~SDKConnectionManager();
    SDKConnectionManager(const SDKConnectionManager&) = delete;
    SDKConnectionManager& operator=(const SDKConnectionManager&) = delete;

    /// The robot host for `hostType` from the device's own IPv4 address (see host_detection.h):
    /// empty text when there is none or the platform is not Android; an Error (never an exception)
    /// when the platform cannot list its interfaces. Runs on the caller's thread.
    Core::Outcome<std::string> getRobotHostIP(int hostType);

    /// The hosts of a network segment ("a.b.c", joined as text): InvalidArgument for an empty one.
    /// The special segment is Settings::motion.specialSegment.
    static Core::Outcome<SegmentHosts> HostsForSegment(const std::string& segment);

    /// Supervises `channel` for `motionStateListener` (may be null: then nobody is told), after
    /// stopping the running supervision. Without a probe a Ready channel counts as alive.
    void startMonitor(std::shared_ptr<Protocal::Engine::MotionChannel> channel,
                      std::shared_ptr<Core::Motion::IMotionConnectStateListener> motionStateListener);
    void startMonitor(std::shared_ptr<Protocal::Engine::MotionChannel> channel,
                      std::shared_ptr<Core::Motion::IMotionConnectStateListener> motionStateListener,
                      LivenessProbe livenessProbe);
    /// Stops the running supervision, if any (see the thread notes above).
    void stopMonitor();

    /// True while a reconnect loop runs.
    bool ReconnectInProgress() const { return _reconnectFlag->load() != 0; }

    class Supervision;
    /// A supervision taken out of the manager: stopped, not yet joined. Destroying it joins its
    /// threads (or, on one of them, lets them end by themselves).
    class Stopped {
    public:
        Stopped() = default;
        explicit Stopped(std::shared_ptr<Supervision> s) : _s(std::move(s)) {}
        Stopped(Stopped&&) noexcept = default;
        Stopped& operator=(Stopped&& other) noexcept;
        ~Stopped() { Join(); }
        void Join();

    private:
        std::shared_ptr<Supervision> _s;
    };

    /// For the motion engine, which decides under its own lock: stopMonitor / startMonitor without
    /// the join, which the returned value does when it goes (outside that lock). The start entries
    /// are written separately, before, by LogMonitorStart.
    [[nodiscard]] Stopped TakeMonitor();
    [[nodiscard]] Stopped SwapMonitor(std::shared_ptr<Protocal::Engine::MotionChannel> channel,
                                      std::shared_ptr<Core::Motion::IMotionConnectStateListener> listener,
                                      LivenessProbe probe);
    void LogMonitorStart(const Protocal::Engine::MotionChannel& channel,
                         const Core::Motion::IMotionConnectStateListener* listener) const;

private:
    SDKConnectionManager();

    mutable std::mutex _lock;                     // guards _running
    std::shared_ptr<Supervision> _running;
    // _reconnectInProgress: 1 while a reconnect loop runs; shared with the supervisions, whose
    // threads may end after the manager at exit.
    const std::shared_ptr<std::atomic<int>> _reconnectFlag;
};

/// The class name of a listener as the entries show it (without namespaces), "null" for none.
std::string ListenerName(const Core::Motion::IMotionConnectStateListener* listener);

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
