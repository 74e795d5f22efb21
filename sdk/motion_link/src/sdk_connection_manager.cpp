/*
 * Watches one channel for one listener and brings the link back when it is lost. startMonitor
 * stops the running supervision and starts a new one, whose monitor thread reacts to state changes
 * and whose heartbeat thread polls for liveness; either may start the reconnect thread. The three
 * share one stop token, and a flag owned by the manager lets one reconnect run at a time, even
 * across supervisions. The manager's lock guards just the pointer to the current supervision. A
 * stop is requested first and joined later through a Stopped handle, outside that lock.
 */
#include "orvanta/motion_link/sdk_connection_manager.h"

#include <cxxabi.h>

#include <typeinfo>

#include <fmt/format.h>

#include "orvanta/core/app_call.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/core/settings.h"
#include "motion_log.h"
#include "reconnect_loop.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {

using Protocal::Engine::ChannelStateName;
using Protocal::Engine::MotionChannel;
using Listener = Core::Motion::IMotionConnectStateListener;

namespace {

using Level = Protocal::Engine::MotionLog::Level;
constexpr Protocal::Engine::MotionLog kLog{SDKConnectionManager::TAG, "SDKConnectionManager"};

void Console(Level level, const std::string& text) { kLog.Console(level, text); }
void File(Level level, const std::string& text) { kLog.File(level, text); }
// A console entry and its file-log twin: without its emoji, or the twin given.
void Both(Level level, const std::string& text) { kLog.Write(level, text); }
void Both(Level level, const std::string& console, const std::string& file) { kLog.Write(level, console, file); }

// __cxa_demangle returns a buffer from malloc, hence std::free as the deleter. If demangling
// fails, the mangled name is returned, so the caller still has something to log.
std::string Demangled(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// Set on the threads of every supervision: a stop made there (by a listener) never joins.
thread_local bool t_onSupervisionThread = false;

// What a listener that throws is written as (its text follows).
constexpr const char* kMonitorListenerFailed = "[Monitor] Listener failed: ";
// Serves two cases in the heartbeat: a listener that throws from onDisConnect and an exception
// that reaches the loop's own catch.
constexpr const char* kHeartbeatFailed = "[Heartbeat] Exception in heartbeat loop: ";

// "5s", "0.05s": the heartbeat period as its start entry shows it.
std::string Seconds(Core::Millis d) { return fmt::format("{:g}s", static_cast<double>(d.count()) / 1000.0); }

}  // namespace

// Dereferencing inside typeid gives the dynamic type, so the log names the application's class and
// not the interface; "app::ui::Watcher" is shortened to "Watcher". The null test must come first,
// since typeid on a dereferenced null pointer throws.
std::string ListenerName(const Listener* listener) {
    if (listener == nullptr) return "null";
    std::string name = Demangled(typeid(*listener).name());
    const auto cut = name.rfind("::");
    return cut == std::string::npos ? name : name.substr(cut + 2);
}

// One supervision: the monitor, heartbeat and reconnect of one channel for one listener. Its threads
// hold it (shared ownership) until they end; it is stopped through its token and joined by whoever
// stops it from outside.
class SDKConnectionManager::Supervision : public std::enable_shared_from_this<Supervision> {
public:
    // _token is taken from _stop, which works because _stop is declared before it and members are
    // initialised in declaration order.
    Supervision(std::shared_ptr<std::atomic<int>> reconnectFlag, std::shared_ptr<MotionChannel> channel,
                std::shared_ptr<Listener> listener, LivenessProbe probe)
        : _reconnectInProgress(std::move(reconnectFlag)),
          _channel(std::move(channel)),
          _listener(std::move(listener)),
          _probe(std::move(probe)),
          _token(_stop.get_token()) {}

    // Needs an object already owned by a shared_ptr, so it can't be called from the constructor.
    // Both lambdas ignore the token their thread hands them: the loops watch _token, so that one
    // RequestStop reaches all the threads.
    void Start() {
        auto self = shared_from_this();
        _monitor.Start("orvanta-monitor", [self](std::stop_token) {
            t_onSupervisionThread = true;
            self->MonitorLoop();
        });
        _heartbeat.Start("orvanta-heartbt", [self](std::stop_token) {
            t_onSupervisionThread = true;
            self->HeartbeatLoop();
        });
    }

    // Does not wait. It wakes the sleeps and waits that were given _token, and calling it again
    // has no further effect.
    void RequestStop() { _stop.request_stop(); }

    // The two starters of a reconnect first, so no reconnect thread starts after its join.
    void Join() {
        // RequestStop must have come before this: the loops look at _token alone, so joining
        // without it would wait for loops that have no reason to end.
        _monitor.Stop();
        _heartbeat.Stop();
        _reconnect.Stop();
    }

private:
    // Stopped is kept apart from NotAlive so that a stop in the middle of a probe is not taken for
    // a lost link and reported as a disconnect.
    enum class Probe { Alive, NotAlive, Stopped };
    using Callback = void (Listener::*)();

    // Tells the listener, unless the supervision has been stopped. Whatever the listener throws is
    // written as `failure` + its text and goes no further: the task that told it goes on (and a
    // lost link is still reconnected and its return reported).
    void Tell(Callback callback, const char* failure) {
        // The token is tested once, before the call: a callback already under way when the stop
        // comes runs to its end. A null listener is allowed and is just not told.
        if (_token.stop_requested() || !_listener) return;
        if (auto failed = Core::Catching([&] { ((*_listener).*callback)(); })) Both(Level::Error, std::string(failure) + *failed);
    }

    // The liveness probe; a probe that failed throws its error. Without a probe, a Ready channel
    // counts as alive.
    Probe RunProbe() {
        if (!_probe) return _channel->State() == GRPC_CHANNEL_READY ? Probe::Alive : Probe::NotAlive;
        // The probe gets the token so that it can end early, and the wait ends on the same token,
        // so a slow probe does not hold up a stop.
        Core::Task<bool> answer = _probe(_token);
        if (!answer.WaitUntil(_token)) return Probe::Stopped;
        return answer.Get() ? Probe::Alive : Probe::NotAlive;
    }

    // Handles the state found at the start first, because the loop below reports only changes: a
    // channel that is Ready from the beginning would otherwise never lead to onConnected. If the
    // initial state is not Ready, no reconnect is started here; that is left to a later change or
    // to the heartbeat.
    void MonitorLoop() {
        const std::string& target = _channel->Target();
        Both(Level::Info, "========== Monitor Task Started ========== ", "========== Monitor Task Started ==========");
        const auto initial = _channel->State();
        Both(Level::Info, fmt::format("[Monitor] Channel: {}, Initial State: {}", target, ChannelStateName(initial)));
        int changes = 0;
        bool cancelled = false;
        // The try surrounds the whole loop, so an exception that gets this far, for example from
        // the probe, ends the monitor. The heartbeat has its own thread and goes on.
        try {
            if (initial != GRPC_CHANNEL_READY) {
                Both(Level::Warn, fmt::format("[Monitor] Initial state is {}, not ready yet", ChannelStateName(initial)));
            } else {
                if (_probe) Console(Level::Info, "[Monitor] Channel Ready, verifying with liveness probe...");
                switch (RunProbe()) {
                    case Probe::Alive:
                        Both(Level::Info, "[Monitor] Initial state is Ready, notifying onConnected");
                        Tell(&Listener::onConnected, kMonitorListenerFailed);
                        break;
                    case Probe::NotAlive:
                        Both(Level::Warn, "[Monitor] Initial state is Ready but liveness check failed.");
                        break;
                    case Probe::Stopped:
                        cancelled = true;
                        break;
                }
            }
            while (!cancelled && !_token.stop_requested()) {
                // The baseline is read afresh on each turn, so the counter holds the changes this
                // wait has seen, not every transition the channel went through.
                const auto previous = _channel->State();
                Console(Level::Debug, fmt::format("[Monitor] Waiting for state change from: {}", ChannelStateName(previous)));
                if (_channel->WaitForStateChange(previous, _token) == MotionChannel::WaitResult::Stopped) {
                    cancelled = true;
                    break;
                }
                // Read after the wait has ended, so this is the state now, which may already be
                // later than the one that ended the wait.
                const auto current = _channel->State();
                ++changes;
                Both(Level::Info, fmt::format("[Monitor] ━━━━━ State Change #{} ━━━━━", changes),
                     fmt::format("[Monitor] --- State Change #{} ---", changes));
                Both(Level::Info,
                     fmt::format("[Monitor] Previous: {} → Current: {}", ChannelStateName(previous), ChannelStateName(current)),
                     fmt::format("[Monitor] {} → {}", ChannelStateName(previous), ChannelStateName(current)));
                // Shutdown is a final state in gRPC; no further change can follow, so waiting
                // again would be pointless.
                if (current == GRPC_CHANNEL_SHUTDOWN) {
                    Both(Level::Info, "[Monitor] Channel shutdown detected, stopping monitor");
                    break;
                }
                // Idle is handled like a failure because an idle gRPC channel does not connect
                // again until something asks it to.
                if (current == GRPC_CHANNEL_TRANSIENT_FAILURE || current == GRPC_CHANNEL_IDLE) {
                    if (current == GRPC_CHANNEL_IDLE) {
                        Both(Level::Warn, "[Monitor] ⚠️ Idle state detected - Connection went idle");
                    } else {
                        Both(Level::Error, "[Monitor] ❌ TransientFailure detected - Connection temporarily failed");
                    }
                    Both(Level::Info, "[Monitor] Notifying onDisConnect and starting reconnection...");
                    // The listener is told before the reconnect is requested, so onDisConnect has
                    // returned before a reconnect started here can report onConnected.
                    // StartReconnect hands the work to another thread, and the monitor keeps
                    // watching meanwhile.
                    Tell(&Listener::onDisConnect, kMonitorListenerFailed);
                    StartReconnect();
                } else if (current == GRPC_CHANNEL_READY) {
                    if (_probe) Console(Level::Info, "[Monitor] Channel Ready, verifying with liveness probe...");
                    const Probe alive = RunProbe();
                    if (alive == Probe::Stopped) {
                        // No break is needed: the flag ends the loop at its condition and selects
                        // the "cancelled" entry after it.
                        cancelled = true;
                    } else if (alive == Probe::Alive) {
                        Both(Level::Info, "[Monitor] ✅ Ready state achieved - Connection established");
                        Both(Level::Info, "[Monitor] Notifying onConnected");
                        Tell(&Listener::onConnected, kMonitorListenerFailed);
                    } else {
                        Both(Level::Warn, "[Monitor] Channel Ready but liveness check failed.");
                    }
                } else {
                    // The other states have been dealt with above, so this is Connecting; it needs
                    // no action, as its outcome arrives as another change.
                    Both(Level::Info, "[Monitor] 🔄 Connecting state - Attempting to establish connection");
                }
            }
            if (cancelled) Both(Level::Info, "[Monitor] Monitor task cancelled");
        } catch (const std::exception& e) {
            const std::string type = Demangled(typeid(e).name());
            Console(Level::Error, "[Monitor] ❌ Exception in monitor loop: " + type);
            Console(Level::Error, std::string("[Monitor] Exception message: ") + e.what());
            Console(Level::Error, "[Monitor] Stack trace: ");
            File(Level::Error, "[Monitor] Exception in monitor loop: " + type);
            File(Level::Error, std::string("[Monitor] Message: ") + e.what());
        } catch (...) {
            Console(Level::Error, "[Monitor] ❌ Exception in monitor loop: unknown exception");
            File(Level::Error, "[Monitor] Exception in monitor loop: unknown exception");
        }
        Both(Level::Info, fmt::format("========== Monitor Task Stopped (Total state changes: {}) ==========", changes));
    }

    // Sleeps before it checks, so the first check comes one full interval after the start and a
    // channel that is still connecting has that long to become Ready. The interval is read once; a
    // changed setting takes effect with the next supervision.
    void HeartbeatLoop() {
        const auto interval = Core::GetSettings().motion.heartbeatInterval;
        Both(Level::Info, "[Heartbeat] Heartbeat monitor started (interval=" + Seconds(interval) + ")");
        bool cancelled = false;
        while (!_token.stop_requested()) {
            // Unlike the monitor's, this try is inside the loop: an exception costs one beat and
            // the next one still comes.
            try {
                if (!Core::SleepFor(_token, interval)) {
                    cancelled = true;
                    break;
                }
                bool alive = false;
                if (_probe) {
                    // A probe that throws leaves alive at false, so it counts as a lost link and
                    // not as an error of the loop. The break on Stopped leaves the while loop, not
                    // just this try.
                    try {
                        const Probe p = RunProbe();
                        if (p == Probe::Stopped) {
                            cancelled = true;
                            break;
                        }
                        alive = p == Probe::Alive;
                    } catch (...) {
                        Both(Level::Warn, "[Heartbeat] Liveness probe threw exception: " + Core::CurrentExceptionText());
                    }
                } else {
                    // Without a probe the channel must be Ready now and confirm it within one
                    // second. Any other state fails at once, without that wait.
                    alive = _channel->State() == GRPC_CHANNEL_READY &&
                            _channel->WaitForReady(_token, std::chrono::seconds(1)).Ok();
                }
                // The token is tested again because a stop ends the wait above with alive still
                // false. While the link stays down this branch runs on every beat: onDisConnect is
                // told again, and StartReconnect turns the extra request away.
                if (!alive && !_token.stop_requested()) {
                    Both(Level::Warn, "[Heartbeat] Liveness failed, notifying disconnect and reconnecting...");
                    Tell(&Listener::onDisConnect, kHeartbeatFailed);
                    StartReconnect();
                }
            } catch (...) {
                Both(Level::Error, std::string(kHeartbeatFailed) + Core::CurrentExceptionText());
            }
        }
        if (cancelled) Both(Level::Info, "[Heartbeat] Heartbeat monitor cancelled");
        Both(Level::Info, "[Heartbeat] Heartbeat monitor stopped");
    }

    // Runs on the monitor's or the heartbeat's thread. The flag is taken here, so a turned-away
    // request starts no thread (and never waits for the running reconnect).
    void StartReconnect() {
        if (_token.stop_requested()) return;
        int idle = 0;
        // Takes the flag from 0 to 1 in one step, so of two threads asking together one wins. The
        // flag belongs to the manager, so a replaced supervision whose reconnect is still ending
        // also blocks this one; the heartbeat asks again on its next beat if the link is still
        // down.
        if (!_reconnectInProgress->compare_exchange_strong(idle, 1)) {
            Both(Level::Info, "[Reconnect] Reconnection already in progress, skipping duplicate request");
            return;
        }
        try {
            auto self = shared_from_this();
            _reconnect.Start("orvanta-reconn", [self](std::stop_token) {
                t_onSupervisionThread = true;
                self->ReconnectLoop();
            });
        } catch (...) {
            // No thread was started, so no ClearFlag exists to give the flag back. Left at 1, it
            // would turn away all later reconnects, those of later supervisions included.
            _reconnectInProgress->exchange(0);
            throw;
        }
    }

    void ReconnectLoop() {
        // Gives the flag back however the loop is left, by return or by exception.
        struct ClearFlag {
            std::atomic<int>& flag;
            ~ClearFlag() { flag.exchange(0); }
        } clear{*_reconnectInProgress};

        const std::string& target = _channel->Target();
        const auto delay = Core::GetSettings().motion.reconnectDelay;
        const double seconds = static_cast<double>(delay.count()) / 1000.0;
        Both(Level::Info, "[Reconnect] ========== Starting Reconnection Process ==========");
        Both(Level::Info, "[Reconnect] Target: " + target);
        Protocal::Engine::ReconnectSteps steps;
        // The attempt number is ignored: the wait is the same before each attempt, with no growth.
        steps.delay = [delay](int) { return delay; };
        steps.waiting = [seconds](int attempt, Core::Millis) {
            Console(Level::Info, fmt::format("[Reconnect] ⏳ Attempt #{} - Waiting {:.1f}s before reconnecting...", attempt, seconds));
        };
        steps.connecting = [seconds](int attempt) {
            Console(Level::Info, fmt::format("[Reconnect] 🔄 Attempt #{} - Calling ConnectAsync()...", attempt));
            // The file log gets both lines only now, after the wait, so a stop during the wait
            // leaves no "Waiting" line there.
            File(Level::Info, fmt::format("[Reconnect] Attempt #{} - Waiting {:.1f}s before reconnecting...", attempt, seconds));
            File(Level::Info, fmt::format("[Reconnect] Attempt #{} - Calling ConnectAsync()...", attempt));
        };
        // gRPC keeps its own growing backoff after failed connects. Without the reset, an attempt
        // could sit out that backoff on top of the fixed delay.
        steps.resetBackoff = true;
        // Capturing this is enough: steps lives on this thread's stack, and the thread's lambda
        // holds the supervision.
        steps.judge = [this](int attempt, grpc_connectivity_state before, const Core::Outcome<void>& ready,
                             grpc_connectivity_state after) {
            // Throwing hands the error to the failed step, which logs it with the attempt number;
            // the loop then tries again, or ends if the stop was requested.
            if (!ready) throw Core::SdkException(ready.Err());
            Both(Level::Info, fmt::format("[Reconnect] State after ConnectAsync: {} → {}", ChannelStateName(before),
                                          ChannelStateName(after)));
            if (after != GRPC_CHANNEL_READY) {
                Both(Level::Warn, fmt::format("[Reconnect] ⚠️ Attempt #{} - State is {}, not Ready yet", attempt, ChannelStateName(after)));
                return false;
            }
            if (_probe) Console(Level::Info, "[Reconnect] Channel Ready, verifying with liveness probe...");
            const Probe alive = RunProbe();
            // Returning false would log nothing about the stop. The exception is logged as a
            // failed attempt, and the loop's condition then ends it.
            if (alive == Probe::Stopped) throw Core::SdkException(Core::Error::Cancelled());
            if (alive == Probe::NotAlive) {
                Both(Level::Warn, fmt::format("[Reconnect] ⚠️ Attempt #{} - State is Ready but liveness failed", attempt));
                return false;
            }
            Both(Level::Info, fmt::format("[Reconnect] ✅ Reconnection successful on attempt #{}", attempt));
            Both(Level::Info, "[Reconnect] Notifying onConnected");
            // Tell swallows what the listener throws, so a failing listener does not turn a good
            // reconnect into another attempt. The monitor may see the same return to Ready and
            // tell the listener from its own thread, so onConnected can come twice for one return.
            Tell(&Listener::onConnected, "[Reconnect] Listener onConnected failed: ");
            Both(Level::Info, "[Reconnect] ========== Reconnection Process Completed ==========");
            return true;
        };
        steps.failed = [](int attempt, const std::exception& e) {
            Both(Level::Error, fmt::format("[Reconnect] ❌ Attempt #{} failed with exception: {}", attempt, e.what()));
        };
        steps.reportCancelledWait = true;
        // The result is not needed: judge has logged a success, and the token tested next tells
        // whether a stop came.
        Protocal::Engine::RunReconnectLoop(*_channel, _token, steps);
        if (_token.stop_requested()) Both(Level::Info, "[Reconnect] Reconnection cancelled by cancellation token");
    }

    // 0 when no reconnect runs, 1 while one does; shared with the manager and its other
    // supervisions.
    const std::shared_ptr<std::atomic<int>> _reconnectInProgress;
    const std::shared_ptr<MotionChannel> _channel;
    const std::shared_ptr<Listener> _listener;
    const LivenessProbe _probe;
    std::stop_source _stop;
    const std::stop_token _token;
    // The threads are declared last and so destroyed first, before the members their loops use.
    Core::BackgroundThread _monitor;
    Core::BackgroundThread _heartbeat;
    Core::BackgroundThread _reconnect;
};

// What the handle held is joined before it is replaced, or its supervision would be dropped
// without a join. The self-assignment test matters because Join empties _s.
SDKConnectionManager::Stopped& SDKConnectionManager::Stopped::operator=(Stopped&& other) noexcept {
    if (this != &other) {
        Join();
        _s = std::move(other._s);
    }
    return *this;
}

void SDKConnectionManager::Stopped::Join() {
    // Moving the pointer out first makes a second call find nothing and return.
    auto s = std::move(_s);
    if (!s) return;
    s->RequestStop();
    // On a supervision's thread (a listener that stops the link) nothing is joined: that could wait
    // for a thread that waits for this one. The threads end by themselves, and the last one lets
    // the supervision go.
    if (!t_onSupervisionThread) s->Join();
}

SDKConnectionManager& SDKConnectionManager::Instance() {
    static SDKConnectionManager manager;  // created once, under the language's initialisation lock
    return manager;
}

SDKConnectionManager::SDKConnectionManager() : _reconnectFlag(std::make_shared<std::atomic<int>>(0)) {
    // What the supervision uses until the process exits is made first, so it is destroyed after
    // this manager has stopped the supervision.
    MotionChannel::StartStateWatcher();
    (void)Core::GetSettings();
    (void)Core::BackgroundPool();
}

SDKConnectionManager::~SDKConnectionManager() { Stopped last = TakeMonitor(); }

Core::Outcome<std::string> SDKConnectionManager::getRobotHostIP(int hostType) { return DetectRobotHost(hostType); }

// The segment is given without a trailing dot, since the dots are added here. The configured
// special segment changes the motion host alone, which then ends in ".1"; the perception host is
// built the same way for all segments. Only emptiness is checked, not the form of the text.
Core::Outcome<SegmentHosts> SDKConnectionManager::HostsForSegment(const std::string& segment) {
    if (segment.empty()) return Core::Error::InvalidArgument("A robot network segment is required");
    SegmentHosts hosts;
    const bool special = segment == Core::GetSettings().motion.specialSegment;
    hosts.motionHost = segment + (special ? ".1" : "." + std::to_string(DEFAULT_MOTION_IP_LAST));
    hosts.perceptionHost = segment + "." + std::to_string(DEFAULT_PERCEPTION_IP_LAST);
    return hosts;
}

void SDKConnectionManager::LogMonitorStart(const MotionChannel& channel, const Listener* listener) const {
    const std::string rule = "========================================";
    const std::string lines[] = {rule,
                                 "  Starting Connection Monitor",
                                 rule,
                                 "Channel Target: " + channel.Target(),
                                 fmt::format("Channel State: {}", ChannelStateName(channel.State())),
                                 "Listener: " + ListenerName(listener),
                                 rule};
    // Each log gets the whole block in one go, from the same lines, so both show the same state
    // even if the channel changes meanwhile.
    for (const auto& line : lines) Console(Level::Info, line);
    for (const auto& line : lines) File(Level::Info, line);
}

// Moving _running out under the lock leaves it null, so of two callers stopping at once one gets
// the supervision and the other an empty handle, whose Join returns at once. Joining is left to
// the handle and so never happens under _lock, where a slow listener would block other callers.
SDKConnectionManager::Stopped SDKConnectionManager::TakeMonitor() {
    std::shared_ptr<Supervision> running;
    {
        std::lock_guard guard(_lock);
        running = std::move(_running);
    }
    if (running) running->RequestStop();
    return Stopped(std::move(running));
}

SDKConnectionManager::Stopped SDKConnectionManager::SwapMonitor(std::shared_ptr<MotionChannel> channel,
                                                                std::shared_ptr<Listener> listener, LivenessProbe probe) {
    auto next = std::make_shared<Supervision>(_reconnectFlag, std::move(channel), std::move(listener), std::move(probe));
    std::shared_ptr<Supervision> previous;
    {
        // Stopping the old supervision and starting the new one under one lock means two
        // supervisions are never both current. If two starts race, the one that gets the lock last
        // stays, and the other is returned to be joined.
        std::lock_guard guard(_lock);
        previous = std::move(_running);
        if (previous) previous->RequestStop();
        next->Start();
        _running = std::move(next);
    }
    return Stopped(std::move(previous));
}

// With no probe, a channel in the Ready state counts as alive.
void SDKConnectionManager::startMonitor(std::shared_ptr<MotionChannel> channel, std::shared_ptr<Listener> listener) {
    startMonitor(std::move(channel), std::move(listener), nullptr);
}

void SDKConnectionManager::startMonitor(std::shared_ptr<MotionChannel> channel, std::shared_ptr<Listener> listener,
                                        LivenessProbe probe) {
    { Stopped previous = TakeMonitor(); }
    // The channel must not be null, as it is dereferenced here; the listener may be, and is then
    // logged as "null". This has to come before the moves below empty both pointers.
    LogMonitorStart(*channel, listener.get());
    // Usually empty, since the old supervision was taken above. It holds one only if another
    // thread started a monitor in between.
    Stopped raced = SwapMonitor(std::move(channel), std::move(listener), std::move(probe));
}

// Does nothing when no monitor runs. Called from a listener on a supervision's thread, it requests
// the stop and returns without waiting for the threads.
void SDKConnectionManager::stopMonitor() { Stopped running = TakeMonitor(); }

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
