#include "orvanta/motion_link/motion_channel.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

#include <fmt/format.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include "orvanta/core/cancellation.h"

#include "orvanta/schema/robot_service_client.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Clock = std::chrono::steady_clock;

// One wait for a state change: completed by the watcher thread (the gRPC watch ended) or by the
// channel's shutdown. Shared with the watcher's tag, so a wait given up on a stop stays valid until
// its gRPC watch completes.
struct MotionChannel::Wait {
    std::mutex mutex;
    std::condition_variable_any done;
    bool fired = false;
    bool changed = false;  // the gRPC watch saw a change (false: its slice ran out)
    bool shutdown = false;

    void Fire(bool stateChanged, bool byShutdown) {
        {
            std::lock_guard lock(mutex);
            fired = true;
            changed = changed || stateChanged;
            shutdown = shutdown || byShutdown;
        }
        done.notify_all();
    }
};

namespace {

// The end of a wait of `timeout` from now; time_point::max() for none.
Clock::time_point Until(std::optional<std::chrono::milliseconds> timeout) {
    return timeout ? Clock::now() + *timeout : Clock::time_point::max();
}

// Longest single gRPC watch: a waiter without a deadline re-arms its watch once per slice (each
// re-arm costs about a millisecond of CPU, so it is long). A watch whose waiter has stopped ends
// when its channel changes state or closes, at the latest after one slice; it holds no channel.
constexpr auto kWatchSlice = std::chrono::seconds(60);
// How long the watcher waits at process exit for watches still registered on channels that are
// still open (normally none: the engine closes its channel first).
constexpr auto kExitDrain = std::chrono::seconds(1);

// The process-wide thread that serves every state watch through one completion queue. Created
// before the first channel, so it is destroyed after the engine and the connection manager.
class StateWatcher {
public:
    static StateWatcher& Instance() {
        static StateWatcher watcher;
        return watcher;
    }

    void Watch(grpc::Channel& channel, grpc_connectivity_state last, std::chrono::system_clock::time_point deadline,
               std::shared_ptr<MotionChannel::Wait> wait) {
        std::lock_guard handoff(*_handoff);
        channel.NotifyOnStateChange(last, deadline, _queue, new Tag{std::move(wait)});
    }

private:
    struct Tag {
        std::shared_ptr<MotionChannel::Wait> wait;
    };

    StateWatcher() : _queue(new grpc::CompletionQueue()), _handoff(new std::mutex()) {
        robot::middleware::detail::KeepCallbackQueueAlive();
        _thread = std::thread([queue = _queue, handoff = _handoff, ended = &_ended] {
            void* tag = nullptr;
            bool ok = false;
            while (queue->Next(&tag, &ok)) {
                // The tag crossed threads inside gRPC; the mutex makes that hand-over one that the
                // thread sanitizer can see too (it does not see into gRPC's own locks).
                { std::lock_guard seen(*handoff); }
                std::unique_ptr<Tag> t(static_cast<Tag*>(tag));
                t->wait->Fire(ok, false);
            }
            ended->Set();
        });
        pthread_setname_np(_thread.native_handle(), "orvanta-chwatch");
    }
    // The queue ends once its last watch has; a watch on a channel that something still keeps open
    // at exit could take a slice, so after kExitDrain the thread and the queue are left to the end
    // of the process instead (it runs nothing of ours any more but the deletion of its tags).
    ~StateWatcher() {
        _queue->Shutdown();
        if (_ended.WaitFor(kExitDrain)) {
            _thread.join();
            delete _queue;
            delete _handoff;
        } else {
            _thread.detach();
        }
    }

    grpc::CompletionQueue* const _queue;
    std::mutex* const _handoff;     // held while a watch is registered, taken by the thread per event
    Core::ManualResetEvent _ended;  // the thread has left its loop
    std::thread _thread;
};

}  // namespace

const char* ChannelStateName(grpc_connectivity_state state) {
    switch (state) {
        case GRPC_CHANNEL_IDLE: return "Idle";
        case GRPC_CHANNEL_CONNECTING: return "Connecting";
        case GRPC_CHANNEL_READY: return "Ready";
        case GRPC_CHANNEL_TRANSIENT_FAILURE: return "TransientFailure";
        case GRPC_CHANNEL_SHUTDOWN: return "Shutdown";
    }
    return "Unknown";
}

grpc::ChannelArguments MotionChannelArguments(const Core::MotionSettings& s) {
    grpc::ChannelArguments args;
    // A connection of its own: gRPC otherwise shares one connection per target between channels, so
    // a new channel could go on using the old channel's (possibly dead) connection.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    // A half-open link (no FIN, no RST) keeps a gRPC transport "Ready" until TCP gives up, which
    // takes many minutes; the supervision's handshake then fails every 5 s but its reconnect finds
    // the channel Ready and cannot reach the robot. Keepalive pings close such a transport, and the
    // next reconnect opens a new one. The values stay within a default server's ping policy; the
    // reasoning is at MotionSettings::keepaliveTime.
    if (s.keepaliveTime.count() > 0) {
        args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, static_cast<int>(s.keepaliveTime.count()));
        args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, static_cast<int>(s.keepaliveTimeout.count()));
        args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 2);
    }
    args.SetMaxReceiveMessageSize(s.maxReceiveMessageBytes);
    // gRPC pauses between its own connection tries (1 s, growing to 2 minutes by default); capped
    // at the reconnect wait so a robot that is back is found by the next reconnect attempt.
    const int maxBackoff = static_cast<int>(std::max<long long>(1, s.reconnectDelay.count()));
    const int initialBackoff = std::min(1000, maxBackoff);
    args.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, initialBackoff);
    args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, initialBackoff);
    args.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, maxBackoff);
    return args;
}

void MotionChannel::StartStateWatcher() { StateWatcher::Instance(); }

std::shared_ptr<MotionChannel> MotionChannel::Create(std::string target) {
    StateWatcher::Instance();  // before the first channel, so it outlives every channel at exit
    auto created = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(),
                                             MotionChannelArguments(Core::GetSettings().motion));
    // The channel is shared by the calls that use it; this holder tells when the last one lets go.
    Core::Promise<void> closed;
    std::shared_ptr<grpc::Channel> tracked(created.get(), [created, closed](grpc::Channel*) mutable {
        created.reset();
        closed.SetValue();
    });
    created.reset();
    return std::shared_ptr<MotionChannel>(new MotionChannel(std::move(target), std::move(tracked), std::move(closed)));
}

MotionChannel::MotionChannel(std::string target, std::shared_ptr<grpc::Channel> channel, Core::Promise<void> closed)
    : _target(std::move(target)), _closed(std::move(closed)), _channel(std::move(channel)) {}

MotionChannel::~MotionChannel() = default;

std::shared_ptr<grpc::Channel> MotionChannel::Grpc() const {
    std::lock_guard lock(_mutex);
    return _channel;
}

bool MotionChannel::IsShutdown() const {
    std::lock_guard lock(_mutex);
    return _shutdown;
}

grpc_connectivity_state MotionChannel::State(bool tryToConnect) const {
    auto channel = Grpc();
    return channel ? channel->GetState(tryToConnect) : GRPC_CHANNEL_SHUTDOWN;
}

void MotionChannel::ResetConnectBackoff() const {
    if (auto channel = Grpc()) grpc::experimental::ChannelResetConnectionBackoff(channel.get());
}

MotionChannel::WaitResult MotionChannel::WaitForStateChange(grpc_connectivity_state last, std::stop_token stop,
                                                            std::optional<std::chrono::milliseconds> timeout) {
    const auto until = Until(timeout);
    for (;;) {
        if (stop.stop_requested()) return WaitResult::Stopped;
        auto wait = std::make_shared<Wait>();
        std::shared_ptr<grpc::Channel> channel;
        {
            std::lock_guard lock(_mutex);
            if (_shutdown) return last == GRPC_CHANNEL_SHUTDOWN ? WaitResult::TimedOut : WaitResult::Changed;
            channel = _channel;
            _waits.push_back(wait);
        }
        auto slice = std::chrono::duration_cast<Clock::duration>(kWatchSlice);
        if (until != Clock::time_point::max()) slice = std::min(slice, std::max(Clock::duration::zero(), until - Clock::now()));
        StateWatcher::Instance().Watch(*channel, last, std::chrono::system_clock::now() + slice, wait);
        channel.reset();  // the wait does not keep the channel open

        bool changed = false;
        bool shutdown = false;
        {
            std::unique_lock lock(wait->mutex);
            wait->done.wait(lock, stop, [&] { return wait->fired; });
            changed = wait->changed;
            shutdown = wait->shutdown;
        }
        {
            std::lock_guard lock(_mutex);
            std::erase(_waits, wait);
        }
        if (shutdown || changed) return WaitResult::Changed;
        if (stop.stop_requested()) return WaitResult::Stopped;
        if (Clock::now() >= until) return WaitResult::TimedOut;
    }
}

Core::Outcome<void> MotionChannel::WaitForReady(std::stop_token stop, std::optional<std::chrono::milliseconds> timeout) {
    const auto until = Until(timeout);
    for (;;) {
        const auto state = State(true);
        if (state == GRPC_CHANNEL_READY) return {};
        if (state == GRPC_CHANNEL_SHUTDOWN) return Core::Error::NotConnected("The channel to " + _target + " is shut down");
        std::optional<std::chrono::milliseconds> left;
        if (until != Clock::time_point::max()) {
            left = std::max(std::chrono::milliseconds(0),
                            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
        }
        switch (WaitForStateChange(state, stop, left)) {
            case WaitResult::Changed:
                break;
            case WaitResult::Stopped:
                return Core::Error::Cancelled("The wait for the channel to " + _target + " was cancelled");
            case WaitResult::TimedOut:
                return Core::Error::Timeout(fmt::format("The channel to {} did not become ready within {} ms (state: {})",
                                                        _target, timeout->count(), ChannelStateName(State())));
        }
    }
}

Core::Task<void> MotionChannel::ShutdownAsync() {
    std::shared_ptr<grpc::Channel> channel;
    std::vector<std::shared_ptr<Wait>> waits;
    {
        std::lock_guard lock(_mutex);
        if (_shutdown) return Core::Task<void>::FromError(Core::Error::Failed("The channel to " + _target + " is already shut down"));
        _shutdown = true;
        channel = std::move(_channel);
        waits = _waits;
    }
    for (auto& w : waits) w->Fire(false, true);
    channel.reset();  // this channel's own reference; running calls keep theirs
    return _closed.GetTask();
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
