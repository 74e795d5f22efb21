#pragma once
// RequestIdGate: one blocking perception call per request id in flight at a time, per engine.
//
// The perception link matches a reply to its call by the request id alone, and the SDK's default ids
// are shared by several operations. So a blocking call first takes its id here (Enter, waiting at
// most its own time-out for it), and gives it back when the call returns (Pass destructor). A call
// that timed out on a WebSocketEngine keeps its id closed until the late reply with that id arrives
// (seen by a watch among the engine's reply waiters that never takes a reply itself), the link is
// down, or lateReplyHold passes; so the next call with that id cannot take that late reply.
//
// Threads: any; the watch runs on the link's receive loop and only takes the gate's lock briefly.
// No lock of the gate is held while an engine operation runs.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "orvanta/perception_link/i_perception_protocol_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
class WebSocketEngine;
}

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class RequestIdGate : public std::enable_shared_from_this<RequestIdGate> {
public:
    /// The gate of `engine` (one per engine; null engine: a gate of its own).
    static std::shared_ptr<RequestIdGate> For(const std::shared_ptr<Interface::IPerceptionProtocolEngine>& engine);

    struct Watch;

    /// The id held by one call; Finish or the destructor gives it back.
    class Pass {
    public:
        Pass(std::shared_ptr<RequestIdGate> gate, std::int32_t id, std::shared_ptr<Watch> watch);
        Pass(Pass&&) noexcept = default;
        Pass& operator=(Pass&&) = delete;
        ~Pass();
        /// Gives the id back; `timedOut`: the call waited its whole time without an answer.
        void Finish(bool timedOut);

    private:
        std::shared_ptr<RequestIdGate> _gate;
        std::int32_t _id;
        std::shared_ptr<Watch> _watch;
    };

    /// Takes `id`, waiting while another call holds it: at most `timeoutMs` (-1: without limit).
    /// Nothing when it did not come free in time.
    std::optional<Pass> Enter(std::int32_t id, std::int32_t timeoutMs);

    explicit RequestIdGate(std::weak_ptr<Engine::WebSocketEngine> engine) : _engine(std::move(engine)) {}
    ~RequestIdGate();
    RequestIdGate(const RequestIdGate&) = delete;
    RequestIdGate& operator=(const RequestIdGate&) = delete;

private:
    struct Slot {
        bool busy = false;
        std::shared_ptr<Watch> held;  // a timed-out call's watch for its late reply
        std::chrono::steady_clock::time_point holdUntil;
    };

    std::shared_ptr<Watch> StartWatch(std::int32_t id);
    void Leave(std::int32_t id, std::shared_ptr<Watch> watch, bool timedOut);
    void ReplySeen(Watch& watch);
    /// Ends an expired hold (or one whose link is down); the watch to remove, if any.
    std::shared_ptr<Watch> ExpireLocked(Slot& slot);
    void Unwatch(const std::shared_ptr<Watch>& watch);

    const std::weak_ptr<Engine::WebSocketEngine> _engine;
    std::mutex _mutex;  // guards _slots
    std::condition_variable _changed;
    std::map<std::int32_t, Slot> _slots;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
