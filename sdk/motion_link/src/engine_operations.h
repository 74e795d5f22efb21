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
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "orvanta/core/callback_slot.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/settings.h"
#include "orvanta/motion_link/grpc_engine.h"
#include "orvanta/schema/robot_service_client.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Client = mw::RobotServiceMiddlewareClient;

/// Lets workers run only while the engine lives: Close stops the token (which cancels the calls
/// that carry it) and waits until every pass has been given back.
class WorkGate {
public:
    class Pass {
    public:
        Pass() = default;
        explicit Pass(WorkGate* gate) : _gate(gate) {}
        Pass(Pass&& other) noexcept : _gate(std::exchange(other._gate, nullptr)) {}
        Pass& operator=(Pass&&) = delete;
        ~Pass() {
            if (_gate) _gate->Leave();
        }
        explicit operator bool() const { return _gate != nullptr; }

    private:
        WorkGate* _gate = nullptr;
    };

    Pass Enter() {
        std::lock_guard lock(_mutex);
        if (_closed) return Pass();
        ++_inside;
        return Pass(this);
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
        std::lock_guard lock(_mutex);  // notified under the lock: Close may destroy the gate once woken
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

/// A command kind: its source and the strand that sends its calls one at a time, in call order.
struct CommandSlot {
    SourceSlot source;
    Core::SerialExecutor strand{Core::BackgroundPool()};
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
    std::int64_t lastHeartbeat = 0;    // of the last successful status read
    bool closing = false;
};

/// One dual-battery subscription.
struct BatterySubscription {
    std::stop_source source;  // its own: the caller's token, a newer subscription, the unsubscribe, the release
    Core::CallbackSlot<const mw::rps::DualBatteryStatusUpdate&> callback;
    std::optional<std::stop_callback<std::function<void()>>> linked;  // caller's token -> source
};

struct GrpcEngine::Operations {
    WorkGate gate;

    // Commands (in the engine's declaration order of their sources).
    CommandSlot enableCancellationTokenSource, sceneCancellationTokenSource, speedAdjustCancellationTokenSource,
        heightAdjustCancellationTokenSource, driverEStopCancellationTokenSource, resumeEStopCancellationTokenSource,
        setControlModeCancellationTokenSource, setChargingStateCancellationTokenSource,
        playbackRoutineCancellationTokenSource, clearRobotErrorCancellationTokenSource,
        setStairsHeighCancellationTokenSource, setUWBStateCancellationTokenSource,
        setAvoidObstacleCancellationTokenSource, lieDownOrStandUpCancellationTokenSource,
        setRobotPostureAllCancellationTokenSource, zeroTorqueSensorCancellationTokenSource,
        reCalibrateAllDriverAndSaveCancellationTokenSource, setChargePileCalibrationCancellationTokenSource,
        setLegShapeCancellationTokenSource, driverParameterSettingCancellationTokenSource;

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

    // The move worker's own thread: the stop never waits for a free thread of the background pool
    // (whose threads may all be held by calls to a robot that stopped answering). Declared last,
    // so it is joined before anything the worker uses goes.
    Core::ThreadPool moveWorker{1, "orvanta-move"};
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
std::string LocalTimeText(std::chrono::system_clock::time_point t);

/// The error of an operation made while the engine holds no client stub.
Core::Error NoClientError();

/// Options of a unary call: the engine's call bound, cancelled when the engine ends.
robot::middleware::CallOptions BoundedCall(const WorkGate& gate, std::optional<Core::Millis> bound = std::nullopt);

/// True when the error comes from a gRPC status (it then carries the status code).
inline bool IsRpcError(const Core::Error& e) { return e.rpcCode != 0; }
inline const char* CodeName(const Core::Error& e) {
    return mw::StatusCodeName(static_cast<grpc::StatusCode>(e.rpcCode));
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
