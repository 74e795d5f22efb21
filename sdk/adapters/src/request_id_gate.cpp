/*
 * Serialises calls that share a request id and keeps an id closed after a time-out while its reply
 * may still come. Enter marks the id's slot busy and registers a watch with the engine; the
 * returned Pass leads to Leave, which frees the slot or parks the watch in it as a hold.
 * ReplySeen, ExpireLocked or the destructor ends a hold. Whoever takes a watch out of a slot must
 * pass it to Unwatch, after releasing the gate's lock where it was held.
 */
#include "request_id_gate.h"

#include <atomic>
#include <vector>

#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

using Clock = std::chrono::steady_clock;

// Shared by the gate and the engine's callback. The links to gate and engine are weak, so a watch
// keeps neither alive, and the flags are atomic because the callback sets seen without the gate's
// lock.
struct RequestIdGate::Watch {
    std::int32_t id = 0;
    std::weak_ptr<RequestIdGate> gate;
    std::weak_ptr<Engine::WebSocketEngine> engine;
    Engine::WebSocketEngine::WaiterHandle handle = 0;
    std::atomic<bool> seen{false};
    std::atomic<bool> removed{false};
};

std::shared_ptr<RequestIdGate> RequestIdGate::For(const std::shared_ptr<Interface::IPerceptionProtocolEngine>& engine) {
    auto concrete = std::dynamic_pointer_cast<Engine::WebSocketEngine>(engine);
    // A null engine never reaches the map; otherwise all callers without an engine would share the
    // entry for the null key and block each other.
    if (!engine) return std::make_shared<RequestIdGate>(concrete);
    static std::mutex mutex;
    static auto* gates = new std::map<const void*, std::weak_ptr<RequestIdGate>>();  // never destroyed
    std::lock_guard lock(mutex);
    // The map holds weak pointers, so a gate lives only as long as its users. Dead entries are
    // swept on each lookup, which stops the map growing with engines no longer in use.
    std::erase_if(*gates, [](const auto& entry) { return entry.second.expired(); });
    auto& entry = (*gates)[engine.get()];
    if (auto gate = entry.lock()) return gate;
    auto gate = std::make_shared<RequestIdGate>(concrete);
    entry = gate;
    return gate;
}

RequestIdGate::~RequestIdGate() {
    // Only holds are left to clean up: a running call's Pass owns the gate, so the gate can't be
    // destroyed under it.
    for (auto& [id, slot] : _slots)
        if (slot.held) Unwatch(slot.held);
}

std::optional<RequestIdGate::Pass> RequestIdGate::Enter(std::int32_t id, std::int32_t timeoutMs) {
    // A negative time-out becomes 0 only to keep this sum harmless; the deadline is not read in
    // that case.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    std::vector<std::shared_ptr<Watch>> expired;
    bool taken = false;
    {
        std::unique_lock lock(_mutex);
        while (true) {
            auto& slot = _slots[id];
            if (auto w = ExpireLocked(slot)) expired.push_back(std::move(w));
            // Tested before the deadline, so a time-out of 0 still takes a free id and fails only
            // when the id is busy or held.
            if (!slot.busy && !slot.held) {
                slot.busy = true;
                taken = true;
                break;
            }
            auto until = Clock::time_point::max();
            if (slot.held) {
                // A hold also ends when the link goes down, which nothing signals: look again soon.
                until = std::min(slot.holdUntil, Clock::now() + std::chrono::milliseconds(100));
            }
            if (timeoutMs >= 0) {
                if (Clock::now() >= deadline) break;
                // With a 250 ms time-out and a hold lasting 5 s, the waits end at about 100, 200
                // and 250 ms, and the next pass gives up.
                until = std::min(until, deadline);
            }
            if (until == Clock::time_point::max()) _changed.wait(lock);
            else _changed.wait_until(lock, until);
        }
    }
    // Done even when the id was not obtained, since these watches have already left their slots
    // and nobody else would remove them.
    for (const auto& w : expired) Unwatch(w);
    if (!taken) return std::nullopt;
    return Pass(shared_from_this(), id, StartWatch(id));
}

std::shared_ptr<RequestIdGate::Watch> RequestIdGate::ExpireLocked(Slot& slot) {
    if (!slot.held) return nullptr;
    const auto engine = _engine.lock();
    const bool linkDown = !engine || !engine->IsConnected();
    // A hold survives only if all three are true: link up, reply not seen, time not reached.
    if (!linkDown && !slot.held->seen && Clock::now() < slot.holdUntil) return nullptr;
    return std::exchange(slot.held, nullptr);
}

std::shared_ptr<RequestIdGate::Watch> RequestIdGate::StartWatch(std::int32_t id) {
    auto engine = _engine.lock();
    // Without a connected WebSocketEngine there is no watch, and Leave then frees the id at once
    // even after a time-out.
    if (!engine || !engine->IsConnected()) return nullptr;
    auto watch = std::make_shared<Watch>();
    watch->id = id;
    watch->gate = weak_from_this();
    watch->engine = engine;
    const auto idText = std::to_string(id);
    // A weak capture lets the stored callback outlive the watch harmlessly; it then just declines
    // the reply.
    std::weak_ptr<Watch> weak = watch;
    // The match notes every reply with this id and never accepts one, so the call's own waiter
    // (and any other) still receives it.
    watch->handle = engine->RegisterReplyWaiter(
        Engine::ReplyPath::ServiceResponse, "request id gate", id,
        [weak, idText](const nlohmann::json& reply) {
            auto w = weak.lock();
            if (!w) return false;
            const auto op = reply.find("op");
            const auto rid = reply.find("id");
            if (op == reply.end() || rid == reply.end() || !op->is_string() || *op != "service_response") return false;
            // The id may come back as text or as an integer, so both "42" and 42 match a call with
            // id 42.
            const bool same = (rid->is_string() && rid->get<std::string>() == idText) ||
                              (rid->is_number_integer() && std::to_string(rid->get<std::int64_t>()) == idText);
            if (!same) return false;
            if (!w->seen.exchange(true))
                if (auto gate = w->gate.lock()) gate->ReplySeen(*w);
            return false;
        },
        [](const std::string&, const std::shared_ptr<const nlohmann::json>&) {}, false);
    return watch;
}

void RequestIdGate::Leave(std::int32_t id, std::shared_ptr<Watch> watch, bool timedOut) {
    std::shared_ptr<Watch> remove = watch;
    {
        std::lock_guard lock(_mutex);
        auto& slot = _slots[id];
        slot.busy = false;
        // If the reply slipped in just before this point, seen is already true and no hold starts.
        // If it comes just after, ReplySeen waits for the lock and then finds the hold.
        if (watch && timedOut && !watch->seen) {
            slot.held = watch;
            slot.holdUntil = Clock::now() + Core::GetSettings().loops.lateReplyHold;
            remove = nullptr;
        }
    }
    // All ids share one condition variable, so waking a single waiter could pick one that wants a
    // different id.
    _changed.notify_all();
    if (remove) Unwatch(remove);
}

void RequestIdGate::ReplySeen(Watch& watch) {
    std::shared_ptr<Watch> remove;
    {
        std::lock_guard lock(_mutex);
        const auto it = _slots.find(watch.id);
        // The pointer comparison protects a newer hold on the same id from an older watch. While
        // the call is still running nothing is held, and Leave does the removal.
        if (it != _slots.end() && it->second.held.get() == &watch) remove = std::exchange(it->second.held, nullptr);
    }
    _changed.notify_all();
    if (remove) Unwatch(remove);
}

void RequestIdGate::Unwatch(const std::shared_ptr<Watch>& watch) {
    // Several paths can reach the same watch; the exchange lets exactly one of them remove the
    // waiter.
    if (!watch || watch->removed.exchange(true)) return;
    if (auto engine = watch->engine.lock()) engine->RemoveReplyWaiter(watch->handle);
}

RequestIdGate::Pass::Pass(std::shared_ptr<RequestIdGate> gate, std::int32_t id, std::shared_ptr<Watch> watch)
    : _gate(std::move(gate)), _id(id), _watch(std::move(watch)) {}

RequestIdGate::Pass::~Pass() { Finish(false); }

void RequestIdGate::Pass::Finish(bool timedOut) {
    if (!_gate) return;
    // Emptying _gate makes a second call return early, so the destructor does nothing after an
    // explicit Finish, or on a Pass that was moved from.
    auto gate = std::move(_gate);
    gate->Leave(_id, std::move(_watch), timedOut);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
