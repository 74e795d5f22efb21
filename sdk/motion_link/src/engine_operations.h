#pragma once
// GrpcEngine's working state for the operations over the link (private to the motion link), and
// the helpers they share: per-kind cancellation slots, the gate that keeps workers from outliving
// the engine, unary calls with the engine's bound, and the texts of the log lines.
//
// Locks: each slot has its own small mutex, held only to swap its source; the move state's mutex
// guards the pending move and the heartbeat; the battery mutex guards the subscriptions. None is
// held while gRPC or application code is called.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "orvanta/core/local_time.h"
#include "orvanta/core/callback_slot.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/schema/robot_service_client.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Client = mw::RobotServiceMiddlewareClient;
using ClientPtr = std::shared_ptr<Client>;  // (inside the engine, `Client` names its member function)

/// Lets work run only while the engine lives: Close stops the token (which cancels the calls that
/// carry it) and waits until every pass has been given back. The gate is shared: a job or a call's
/// completion holds the gate, not the engine, so one that runs after the engine has gone (a job
/// still queued on the background pool at process exit) finds the gate closed and touches nothing.
class WorkGate : public std::enable_shared_from_this<WorkGate> {
public:
    class Pass {
    public:
        Pass() = default;
        explicit Pass(std::shared_ptr<WorkGate> gate) : _gate(std::move(gate)) {}
        Pass(Pass&& other) noexcept = default;
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (_gate) _gate->Leave();
        }
        explicit operator bool() const { return _gate != nullptr; }

    private:
        std::shared_ptr<WorkGate> _gate;
    };
    /// A pass that copies share (held by a call and its completion); null once the gate is closed.
    using SharedPass = std::shared_ptr<const Pass>;

    Pass Enter() {
        std::lock_guard lock(_mutex);
        if (_closed) return Pass();
        ++_inside;
        return Pass(shared_from_this());
    }
    SharedPass Share() {
        auto pass = Enter();
        return pass ? std::make_shared<const Pass>(std::move(pass)) : nullptr;
    }
    std::stop_token Token() const { return _stop.get_token(); }
    void Close() {
        std::unique_lock lock(_mutex);
        _closed = true;
        _stop.request_stop();
        _idle.wait(lock, [&] { return _inside == 0; });
    }

private:
    void Leave() {
        std::lock_guard lock(_mutex);  // notified under the lock: Close may let the engine go once woken
        --_inside;
        _idle.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _idle;
    int _inside = 0;
    bool _closed = false;
    std::stop_source _stop;
};

/// One operation kind's cancellation source: the source of the kind's most recent call.
class SourceSlot {
public:
    /// Cancels the previous call's source (if not yet cancelled) and installs a fresh one, as one
    /// step; the fresh source.
    std::stop_source Replace() {
        std::lock_guard lock(_mutex);
        if (_source && !_source->stop_requested()) _source->request_stop();
        _source = std::stop_source();
        return *_source;
    }
    /// Cancels the current source (if any); with `clear`, forgets it as well.
    void Cancel(bool clear) {
        std::lock_guard lock(_mutex);
        if (_source && !_source->stop_requested()) _source->request_stop();
        if (clear) _source.reset();
    }
    std::optional<std::stop_source> Current() const {
        std::lock_guard lock(_mutex);
        return _source;
    }

private:
    mutable std::mutex _mutex;
    std::optional<std::stop_source> _source;
};

/// How a command kind's calls follow each other.
enum class LaneOrder {
    OneAtATime,  // a call starts once the previous call of its kind has ended: the robot gets them in call order
    NewestOnly,  // as OneAtATime, but only the newest call waits: a set point still waiting is replaced
    Pipelined,   // each call starts at once, in call order, never waiting for an earlier call's reply
};

/// One command kind's calls. Starting a call and handling its end run as short jobs on the lane's
/// executor; no thread waits for the robot (the calls are asynchronous), so calls to a robot that
/// stopped answering occupy no thread. The jobs hold the engine's gate.
class CommandLane {
public:
    /// Starts one call; `ended` is run (on any thread) once the call has ended.
    using Send = std::function<void(std::function<void()> ended)>;

    CommandLane(Core::IExecutor& executor, std::shared_ptr<WorkGate> gate, LaneOrder order)
        : _executor(executor), _gate(std::move(gate)), _order(order) {}

    Core::IExecutor& Executor() const { return _executor; }

    void Push(Send send) {
        {
            std::lock_guard lock(_mutex);
            if (_order == LaneOrder::NewestOnly && !_waiting.empty()) {
                _waiting.back() = std::move(send);  // the older set point is never sent
                return;
            }
            _waiting.push_back(std::move(send));
            if (_running && _order != LaneOrder::Pipelined) return;
            _running = true;
        }
        Schedule();
    }

private:
    void Schedule() {
        _executor.Post([gate = _gate, this] {
            const auto pass = gate->Share();
            if (pass) Next(pass);
        });
    }
    void Next(const WorkGate::SharedPass& pass) {
        Send send;
        {
            std::lock_guard lock(_mutex);
            if (_waiting.empty()) {
                _running = false;
                return;
            }
            send = std::move(_waiting.front());
            _waiting.pop_front();
        }
        if (_order == LaneOrder::Pipelined) {
            send([] {});
            return;
        }
        send([this, pass] { Schedule(); });  // the pass keeps the lane until the next step is queued
    }

    Core::IExecutor& _executor;
    const std::shared_ptr<WorkGate> _gate;
    const LaneOrder _order;
    std::mutex _mutex;
    std::deque<Send> _waiting;
    bool _running = false;  // a step of this lane is queued or its call is in flight
};

/// A command kind: its source and its lane.
struct CommandSlot {
    CommandSlot(Core::IExecutor& executor, std::shared_ptr<WorkGate> gate, LaneOrder order)
        : lane(executor, std::move(gate), order) {}
    SourceSlot source;
    CommandLane lane;
};

/// One move call waiting for the move worker.
struct PendingMove {
    mcs::rcTwist twist;
    std::stop_source source;
    bool stop = false;  // the zero vector
    std::chrono::steady_clock::time_point accepted;
};

struct MoveState {
    SourceSlot source;                 // moveMessageCancellationTokenSource
    std::mutex mutex;                  // guards everything below
    std::condition_variable wake;      // a new pending move, a finished call, the engine's end
    std::optional<PendingMove> pending;  // only the newest move waits
    bool draining = false;             // a move worker is scheduled or running
    bool lastIsStop = false;           // the newest move handed in was the stop
    std::int64_t lastHeartbeat = 0;    // of the last successful status read
    bool closing = false;
};

/// One dual-battery subscription. Its stream is read without blocking: each update is taken off the
/// call as it arrives (on a gRPC callback thread) and handed to the callback by a job on the
/// background pool, one at a time, in order. At most kBatteryBacklog updates wait for a slow
/// callback; beyond that the oldest waiting one is dropped, so a robot cannot grow the queue.
struct BatterySubscription {
    using Update = mw::rps::DualBatteryStatusUpdate;
    static constexpr std::size_t kBatteryBacklog = 8;

    std::stop_source source;  // its own: the caller's token, a newer subscription, the unsubscribe, the release
    Core::CallbackSlot<const Update&> callback;
    std::optional<std::stop_callback<std::function<void()>>> linked;  // caller's token -> source
    std::shared_ptr<mw::ServerStreamingCall<Update>> call;
    std::optional<std::stop_callback<std::function<void()>>> cancelCall;  // source -> the call
    WorkGate::SharedPass pass;  // the engine lives until the subscription has ended
    Core::Promise<void> promise;

    std::mutex mutex;  // guards the four below
    std::deque<Update> waiting;  // read, not yet handed on
    bool delivering = false;     // a delivery job is queued or running
    bool ended = false;
    std::optional<Core::Error> reason;  // why it ended; none: the robot ended the stream
};

/// One update package upload in flight (grpc_engine_streams.cpp).
struct UploadSession;

struct GrpcEngine::Operations {
    std::shared_ptr<WorkGate> gate = std::make_shared<WorkGate>();

    // The safety path: the emergency stop and its resume start on this thread of their own, which
    // nothing else occupies (their calls are asynchronous, so it never waits for the robot); their
    // replies are handled on it as well. Declared before the lanes that use it.
    Core::ThreadPool safety{1, "orvanta-estop"};

    // Commands (in the engine's declaration order of their sources).
    CommandSlot enableCancellationTokenSource{Ordinary()}, sceneCancellationTokenSource{Ordinary()},
        speedAdjustCancellationTokenSource{SetPoint()}, heightAdjustCancellationTokenSource{SetPoint()},
        driverEStopCancellationTokenSource{Safety()}, resumeEStopCancellationTokenSource{Safety()},
        setControlModeCancellationTokenSource{Ordinary()}, setChargingStateCancellationTokenSource{Ordinary()},
        playbackRoutineCancellationTokenSource{Ordinary()}, clearRobotErrorCancellationTokenSource{Ordinary()},
        setStairsHeighCancellationTokenSource{Ordinary()}, setUWBStateCancellationTokenSource{Ordinary()},
        setAvoidObstacleCancellationTokenSource{Ordinary()}, lieDownOrStandUpCancellationTokenSource{Ordinary()},
        setRobotPostureAllCancellationTokenSource{Ordinary()}, zeroTorqueSensorCancellationTokenSource{Ordinary()},
        reCalibrateAllDriverAndSaveCancellationTokenSource{Ordinary()},
        setChargePileCalibrationCancellationTokenSource{Ordinary()}, setLegShapeCancellationTokenSource{Ordinary()},
        driverParameterSettingCancellationTokenSource{Ordinary()};

    // Queries, handshake and generic call.
    SourceSlot shakeHandsCancellationTokenSource, setLightingStyleCancellationTokenSource,
        setFlashLightCancellationTokenSource, setBackLightStyleCancellationTokenSource,
        getSystemStatusCancellationTokenSource, getRobotNameCancellationTokenSource,
        getRobotSystemVersionCancellationTokenSource, getBatteryLevelCancellationTokenSource,
        getChargingStatusCancellationTokenSource, getEStopStatusCancellationTokenSource,
        getLatestErrorCancellationTokenSource, getLatestErrorExtCancellationTokenSource,
        genericCallCancellationTokenSource, jointsPVQCancellationTokenSource, getRobotTypeCancellationTokenSource;

    std::shared_ptr<MoveState> move = std::make_shared<MoveState>();

    std::mutex batteryMutex;  // guards the two below
    SourceSlot subscribeDualBatteryCancellationTokenSource;
    std::vector<std::weak_ptr<BatterySubscription>> subscriptions;

    std::mutex uploadMutex;  // guards the uploads in flight, which a release cancels
    std::vector<std::weak_ptr<UploadSession>> uploads;

    // The move worker's own thread: the stop never waits for a free thread of the background pool.
    // Declared last, so it is joined before anything the worker uses goes.
    Core::ThreadPool moveWorker{1, "orvanta-move"};

private:
    CommandSlot Ordinary() { return CommandSlot(Core::BackgroundPool(), gate, LaneOrder::OneAtATime); }
    CommandSlot SetPoint() { return CommandSlot(Core::BackgroundPool(), gate, LaneOrder::NewestOnly); }
    CommandSlot Safety() { return CommandSlot(safety, gate, LaneOrder::Pipelined); }
};

// --- Shared helpers ---------------------------------------------------------------------------

/// An enumeration value's name in capitalised words: "joy_control" -> "JoyControl",
/// "NULL_POSTURE" -> "NullPosture", "stairs_less_than_16cm" -> "StairsLessThan16Cm".
std::string CapitalisedWords(std::string_view name);

/// The name of `value` of the enumeration `E` in capitalised words; its number when unnamed.
template <class E>
std::string NameOf(E value) {
    const auto* d = google::protobuf::GetEnumDescriptor<E>();
    const auto* v = d->FindValueByNumber(static_cast<int>(value));
    return v ? CapitalisedWords(v->name()) : std::to_string(static_cast<int>(value));
}

inline const char* BoolText(bool b) { return b ? "True" : "False"; }

/// Local wall-clock time as "yyyy-MM-dd HH:mm:ss.fff".
using Core::LocalTimeText;

/// The error of an operation made while the engine holds no client stub.
Core::Error NoClientError();

/// Options of a unary call: the engine's call bound, cancelled when the engine ends.
robot::middleware::CallOptions BoundedCall(const WorkGate& gate, std::optional<Core::Millis> bound = std::nullopt);

/// An asynchronous unary method of the client stub (options form).
template <class Q, class R>
using AsyncRpc = mw::AsyncUnaryCall<R> (Client::*)(const Q&, const mw::CallOptions&);

/// Starts one unary call through `client` with `options` and runs `done(outcome)` as a job on
/// `executor` once it has ended (without a client: NotConnected, through the executor as well). No
/// thread waits while the call is in flight; its handle, and with it its channel, is kept until
/// `done` has run. `done` must hold what it uses (the engine's pass among it).
template <class Q, class R, class Done>
void StartCall(const ClientPtr& client, AsyncRpc<Q, R> rpc, const Q& request, const mw::CallOptions& options,
               Core::IExecutor& executor, Done done) {
    if (!client) {
        executor.Post([done = std::move(done)]() mutable { done(Core::Outcome<R>(NoClientError())); });
        return;
    }
    auto call = std::make_shared<mw::AsyncUnaryCall<R>>((client.get()->*rpc)(request, options));
    call->ResponseAsync().Then(executor, [call, done = std::move(done)](const Core::Outcome<R>& outcome) mutable {
        done(outcome);
        call.reset();  // after `done`: the call has ended, so letting its handle go never waits long
    });
}

/// True when the error comes from a gRPC status (it then carries the status code).
inline bool IsRpcError(const Core::Error& e) { return e.rpcCode != 0; }
inline const char* CodeName(const Core::Error& e) {
    return mw::StatusCodeName(static_cast<grpc::StatusCode>(e.rpcCode));
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
