#include "reply_registry.h"

#include <utility>

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

ReplyRegistry::Handle ReplyRegistry::Register(ReplyPath path, std::string service, std::int32_t id, Match match,
                                              Completion completion, bool oneShot, bool direct) {
    auto waiter = std::make_shared<Waiter>();
    waiter->service = std::move(service);
    waiter->id = id;
    waiter->match = std::move(match);
    waiter->completion = std::move(completion);
    waiter->oneShot = oneShot;
    waiter->direct = direct;
    std::lock_guard lock(_mutex);
    waiter->handle = _next++;
    (path == ReplyPath::ServiceResponse ? _service : _upload).push_back(waiter);
    if (direct) ++_direct;
    return waiter->handle;
}

ReplyRegistry::Handle ReplyRegistry::Claim(std::string service, std::int32_t id, Match match) {
    auto waiter = std::make_shared<Waiter>();
    waiter->service = std::move(service);
    waiter->id = id;
    waiter->match = std::move(match);
    waiter->oneShot = true;
    waiter->direct = true;
    waiter->claim = true;
    std::lock_guard lock(_mutex);
    waiter->handle = _next++;
    _service.push_back(waiter);
    ++_direct;
    return waiter->handle;
}

void ReplyRegistry::Remove(Handle handle) {
    std::lock_guard lock(_mutex);
    for (auto* list : {&_service, &_upload})
        std::erase_if(*list, [&](const std::shared_ptr<Waiter>& w) {
            if (w->handle != handle) return false;
            if (w->direct) --_direct;
            return true;
        });
}

void ReplyRegistry::Clear() {
    std::lock_guard lock(_mutex);
    _service.clear();
    _upload.clear();
    _direct = 0;
}

// A reply that a direct waiter accepts goes to its call at once, without waiting for the receive
// loop (which still routes the message, raises OnServiceResponse and offers it to the waiters that
// are not direct).
void ReplyRegistry::OfferEarly(const std::string& text) {
    if (_direct.load() == 0) return;
    if (text.find("_response\"") == std::string::npos) return;  // "service_response" and the upload steps
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(_mutex);
        for (const auto& w : _service)
            if (w->direct && !w->accepted) waiters.push_back(w);
    }
    if (waiters.empty()) return;
    auto parsed = std::make_shared<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
    if (parsed->is_discarded()) return;
    const std::shared_ptr<const nlohmann::json> document = std::move(parsed);
    bool taken = false;  // by an older waiter: a claim registered after it does not take it as well
    for (const auto& waiter : waiters) {
        try {
            if (waiter->claim && taken) continue;
            if (!waiter->match(*document)) continue;
            if (waiter->accepted.exchange(true)) continue;
            taken = true;
            if (waiter->claim) {
                // The answer of the claimed request: no later call with this id gets it.
                Remove(waiter->handle);
                break;
            }
            waiter->completion(text, document);
        } catch (...) {
            // A direct completion only stores and signals; a match that throws takes nothing.
        }
    }
}

void ReplyRegistry::Offer(ReplyPath path, const std::string& text, const std::shared_ptr<const nlohmann::json>& reply,
                          const WebSocketEngine& log) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(_mutex);
        waiters = path == ReplyPath::ServiceResponse ? _service : _upload;
    }
    for (const auto& waiter : waiters) {
        // A direct waiter was offered this reply on the I/O thread already, when it was read (a
        // reply cannot come before its request, which is sent after the waiter is registered);
        // offering it again here would hand a stale reply to a later call with the same id.
        if (waiter->direct || waiter->accepted) continue;
        if (!waiter->match(*reply)) continue;
        if (waiter->accepted.exchange(true)) continue;
        try {
            waiter->completion(text, reply);
        } catch (const std::exception& e) {
            log.LogError("Reply handler of " + waiter->service + " (ID: " + std::to_string(waiter->id) +
                         ") failed: " + e.what());
        } catch (...) {
            log.LogError("Reply handler of " + waiter->service + " (ID: " + std::to_string(waiter->id) + ") failed");
        }
        if (waiter->oneShot) Remove(waiter->handle);
    }
}

std::stop_token ReplyRegistry::WaitToken() const {
    std::lock_guard lock(_mutex);
    return _waitsEnd.get_token();
}

void ReplyRegistry::EndWaits() {
    std::stop_source ended;
    {
        std::lock_guard lock(_mutex);
        ended = std::exchange(_waitsEnd, std::stop_source{});
        // No answer comes for a request of the link that was lost or released.
        std::erase_if(_service, [&](const std::shared_ptr<Waiter>& w) {
            if (!w->claim) return false;
            --_direct;
            return true;
        });
    }
    ended.request_stop();
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
