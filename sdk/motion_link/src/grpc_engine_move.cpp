// GrpcEngine's move: each call replaces the move that waits (only the newest waits); one move
// worker on a thread of its own sends them one at a time: a status read for the robot's clock,
// then DirectionMovement (AssistControlMove under assist control) stamped with the heartbeat minus
// the status round trip, measured on a steady clock.
//
// The stop (the zero vector) is never lost: when its status read fails (or takes longer than
// stopMaxWait) it goes out stamped with the last heartbeat known (or 0). An older move whose status
// read is still in flight is given up at once (it was not sent); an older move already on the wire
// holds the stop back at most stopMaxWait, then it is let go and the stop goes out.

#include <fmt/format.h>

#include "engine_operations.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Utilities::SDKLogger;
using SteadyClock = std::chrono::steady_clock;

namespace {

bool IsZero(const mcs::rcCoordinate& c) { return c.x() == 0.0 && c.y() == 0.0 && c.z() == 0.0; }
bool IsZero(const mcs::rcTwist& t) { return IsZero(t.linear()) && IsZero(t.angular()); }

double MillisSince(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

enum class Waited { Ended, Overtaken };

// Waits until `task` has settled, or until a stop waits behind it (or the engine ends): then
// Overtaken, and the caller drops the call. Behind a call that is on the wire (`sent`) the stop
// waits at most stopMaxWait, so the robot still gets the older move first; behind a status read
// (nothing of that move was sent) it does not wait at all.
template <class R>
Waited AwaitMoveCall(MoveState& state, const Core::Task<R>& task, Core::Millis stopMaxWait, bool sent) {
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (task.Ready()) return Waited::Ended;
        if (state.closing) return Waited::Overtaken;
        if (state.pending && state.pending->stop) {  // a stop waits behind this call
            if (!sent) return Waited::Overtaken;
            const auto until = state.pending->accepted + stopMaxWait;
            if (SteadyClock::now() >= until) return Waited::Overtaken;
            state.wake.wait_until(lock, until);
        } else {
            state.wake.wait(lock);
        }
    }
}

// Wakes the move worker when `task` settles.
template <class R>
void WakeOnEnd(const std::shared_ptr<MoveState>& state, const Core::Task<R>& task) {
    task.Then(Core::Inline(), [state](const auto&) {
        { std::lock_guard lock(state->mutex); }
        state->wake.notify_all();
    });
}

}  // namespace

void GrpcEngine::SendMoveMessage(mcs::rcTwist twist) {
    auto& state = *_ops->move;
    PendingMove move{std::move(twist), state.source.Replace(), false, SteadyClock::now()};
    move.stop = IsZero(move.twist);
    bool start = false;
    {
        std::lock_guard lock(state.mutex);
        state.lastIsStop = move.stop;
        state.pending = std::move(move);  // a move still waiting is superseded: never sent nor logged
        if (!state.draining) state.draining = start = true;
    }
    state.wake.notify_all();
    if (start) _ops->moveWorker.Post([this] { DrainMoves(); });
}

void GrpcEngine::DrainMoves() {
    auto pass = _ops->gate->Enter();
    auto& state = *_ops->move;
    for (;;) {
        PendingMove move;
        {
            std::lock_guard lock(state.mutex);
            if (!pass || state.closing || !state.pending) {
                state.draining = false;
                state.wake.notify_all();  // a disconnect may wait for the last stop
                return;
            }
            move = std::move(*state.pending);
            state.pending.reset();
        }
        if (move.source.stop_requested()) continue;  // replaced before its turn
        try {
            SendOneMove(move);
        } catch (const std::exception& e) {
            SDKLogger::LOGE(TAG, std::string("[SendMoveMessageAsync] ") + e.what());
        }
    }
}

void GrpcEngine::FlushPendingStop() {
    auto& state = *_ops->move;
    const auto bound = 2 * Core::GetSettings().motion.stopMaxWait;
    std::unique_lock lock(state.mutex);
    if (!state.draining || !state.lastIsStop) return;
    if (!state.wake.wait_for(lock, bound, [&] { return !state.draining || state.closing; }))
        SDKLogger::LOGW(TAG, "Disconnect: the last stop did not reach the robot in time; disconnecting anyway");
}

void GrpcEngine::SendOneMove(const PendingMove& move) {
    auto& state = *_ops->move;
    const auto settings = Core::GetSettings().motion;
    const auto t0 = std::chrono::system_clock::now();
    const auto s0 = SteadyClock::now();
    SDKLogger::LOGI(TAG, "[SendMoveMessageAsync] Start: " + LocalTimeText(t0));
    const auto client = Client();
    if (!client) {
        if (move.stop) SDKLogger::LOGW(TAG, "[SendMoveMessageAsync] Stop not sent: the motion link is not connected");
        return;
    }

    // The robot's clock. A stop waits for it at most stopMaxWait.
    mcs::NullRequest statusRequest;
    statusRequest.set_dummy(true);
    statusRequest.set_from(mcs::joy_control);
    std::optional<std::int64_t> heartbeat;
    double elapsed = 0;
    auto s1 = s0;
    {
        auto call = client->GetCommonStatusAsync(
            statusRequest, BoundedCall(*_ops->gate, move.stop ? std::optional(settings.stopMaxWait) : std::nullopt));
        auto reply = call.ResponseAsync();
        WakeOnEnd(_ops->move, reply);
        const Waited waited = AwaitMoveCall(state, reply, settings.stopMaxWait, /*sent=*/false);
        s1 = SteadyClock::now();
        elapsed = MillisSince(s0, s1);
        if (waited == Waited::Ended && reply.Wait().Ok()) {
            heartbeat = reply.Wait().Value().heartbeat();
            {
                std::lock_guard lock(state.mutex);
                state.lastHeartbeat = *heartbeat;
            }
            SDKLogger::LOGI(TAG, fmt::format("[SendMoveMessageAsync] After GetCommonStatus: {}, Elapsed: {} ms, Heartbeat: {}",
                                             LocalTimeText(std::chrono::system_clock::now()), elapsed, *heartbeat));
        } else if (!move.stop) {
            return;  // a move without the robot's clock is dropped; the next one tries again
        }
    }

    std::int64_t stamp;
    if (heartbeat) {
        const auto elapsedMs = static_cast<std::int64_t>(elapsed);  // toward zero
        stamp = *heartbeat - elapsedMs;
        SDKLogger::LOGI(TAG, fmt::format("[SendMoveMessageAsync] Heartbeat: {}, elapsedMs: {}, TimeMillis(adjusted): {}",
                                         *heartbeat, elapsedMs, stamp));
    } else {
        {
            std::lock_guard lock(state.mutex);
            stamp = state.lastHeartbeat;
        }
        SDKLogger::LOGW(TAG, fmt::format("[SendMoveMessageAsync] Status read failed; sending the stop with the last "
                                         "known heartbeat, TimeMillis: {}", stamp));
    }

    // Each move builds its own request (no request object shared by all moves): a move still in
    // flight is never changed by the next one's values.
    mcs::MoveDirectionRequest request;
    *request.mutable_twist() = move.twist;
    request.set_time_millis(stamp);
    request.set_from(_controlMode.load());
    {
        const bool assist = request.from() == mcs::assist_control;
        if (assist) SDKLogger::LOGI(TAG, "[SendMoveMessageAsync] Using AssistControlMove for AI ASSIST mode");
        auto call = assist ? client->AssistControlMoveAsync(request, BoundedCall(*_ops->gate))
                           : client->DirectionMovementAsync(request, BoundedCall(*_ops->gate));
        auto reply = call.ResponseAsync();
        WakeOnEnd(_ops->move, reply);
        // On the wire already: a stop behind it waits at most stopMaxWait, then this call is let go.
        if (AwaitMoveCall(state, reply, settings.stopMaxWait, /*sent=*/true) == Waited::Overtaken || !reply.Wait().Ok()) return;
    }
    const auto t2 = std::chrono::system_clock::now();
    SDKLogger::LOGI(TAG, fmt::format("[SendMoveMessageAsync] After DirectionMovement: {}, Elapsed: {} ms", LocalTimeText(t2),
                                     MillisSince(s1, SteadyClock::now())));
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
