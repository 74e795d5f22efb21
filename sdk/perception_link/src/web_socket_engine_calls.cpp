// Service calls and reply matching: the fire-and-forget call, the waiting call and the reply waiters.

#include <algorithm>
#include <utility>

#include "orvanta/core/cancellation.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

// What a match reads of a reply: nothing else, so a reply whose other members cannot be read still
// reaches its call (which then gets no record at once instead of waiting for its time-out).
struct ReplyKey {
    Text op;
    Text id;
    ORVANTA_JSON_RECORD(ReplyKey, op, id)
};

}  // namespace

struct WebSocketEngine::Waiter {
    WaiterHandle handle = 0;
    std::string service;
    std::int32_t id = 0;
    ReplyMatch match;
    ReplyCompletion completion;
    bool oneShot = false;
    bool direct = false;  // may accept on the transport's I/O thread (its completion only stores and signals)
    std::atomic<bool> accepted{false};
};

WebSocketEngine::ReplyMatch WebSocketEngine::ServiceCallMatch(std::int32_t id) {
    return [idText = std::to_string(id)](const nlohmann::json& reply) {
        auto key = Json::FromDocument<ReplyKey>(reply);
        return key.Ok() && key.Value().op == "service_response" && key.Value().id == idText;
    };
}

WebSocketEngine::WaiterHandle WebSocketEngine::RegisterReplyWaiter(ReplyPath path, std::string service, std::int32_t id,
                                                                   ReplyMatch match, ReplyCompletion completion,
                                                                   bool oneShot) {
    return RegisterWaiter(path, std::move(service), id, std::move(match), std::move(completion), oneShot, false);
}

WebSocketEngine::WaiterHandle WebSocketEngine::RegisterDirectReplyWaiter(ReplyPath path, std::string service,
                                                                         std::int32_t id, ReplyMatch match,
                                                                         ReplyCompletion completion) {
    return RegisterWaiter(path, std::move(service), id, std::move(match), std::move(completion), false, true);
}

WebSocketEngine::WaiterHandle WebSocketEngine::RegisterWaiter(ReplyPath path, std::string service, std::int32_t id,
                                                              ReplyMatch match, ReplyCompletion completion,
                                                              bool oneShot, bool direct) {
    auto waiter = std::make_shared<Waiter>();
    waiter->direct = direct;
    waiter->service = std::move(service);
    waiter->id = id;
    waiter->match = std::move(match);
    waiter->completion = std::move(completion);
    waiter->oneShot = oneShot;
    std::lock_guard lock(_waitersMutex);
    waiter->handle = _nextWaiter++;
    (path == ReplyPath::ServiceResponse ? _serviceWaiters : _uploadWaiters).push_back(waiter);
    if (direct) ++_directWaiters;
    return waiter->handle;
}

void WebSocketEngine::RemoveReplyWaiter(WaiterHandle handle) {
    std::lock_guard lock(_waitersMutex);
    for (auto* list : {&_serviceWaiters, &_uploadWaiters})
        std::erase_if(*list, [&](const std::shared_ptr<Waiter>& w) {
            if (w->handle != handle) return false;
            if (w->direct) --_directWaiters;
            return true;
        });
}

// On the I/O thread: a reply that a direct waiter accepts goes to its call at once, without waiting
// for the receive loop (which still routes the message, raises OnServiceResponse and offers it to
// the waiters that are not direct).
void WebSocketEngine::OfferReplyEarly(const std::string& text) {
    if (_directWaiters.load() == 0) return;
    if (text.find("_response\"") == std::string::npos) return;  // "service_response" and the upload steps
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(_waitersMutex);
        for (const auto& w : _serviceWaiters)
            if (w->direct && !w->accepted) waiters.push_back(w);
    }
    if (waiters.empty()) return;
    auto reply = std::make_shared<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
    if (reply->is_discarded()) return;
    const std::shared_ptr<const nlohmann::json> document = std::move(reply);
    for (const auto& waiter : waiters) {
        try {
            if (!waiter->match(*document)) continue;
            if (waiter->accepted.exchange(true)) continue;
            waiter->completion(text, document);
        } catch (...) {
            // Left to the receive loop's offer, which reports it.
        }
    }
}

void WebSocketEngine::OfferReply(ReplyPath path, const std::string& text,
                                 const std::shared_ptr<const nlohmann::json>& reply) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(_waitersMutex);
        waiters = path == ReplyPath::ServiceResponse ? _serviceWaiters : _uploadWaiters;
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
            LogError("Reply handler of " + waiter->service + " (ID: " + std::to_string(waiter->id) + ") failed: " + e.what());
        } catch (...) {
            LogError("Reply handler of " + waiter->service + " (ID: " + std::to_string(waiter->id) + ") failed");
        }
        if (waiter->oneShot) RemoveReplyWaiter(waiter->handle);
    }
}

std::stop_token WebSocketEngine::ReplyWaitToken() const {
    std::lock_guard lock(_waitersMutex);
    return _waitsEnd.get_token();
}

void WebSocketEngine::EndReplyWaits() {
    std::stop_source ended;
    {
        std::lock_guard lock(_waitersMutex);
        ended = std::exchange(_waitsEnd, std::stop_source{});
    }
    ended.request_stop();
}

void WebSocketEngine::CallService(const std::string& service, const std::string& args, std::int32_t id) {
    auto client = Client();
    if (!client || !client->IsConnected()) {
        LogError("WebSocket not connected, unable to send service call.");
        return;
    }
    if (!Json::IsJsonValue(args)) {
        LogError("Service call " + service + " refused: its arguments are not one JSON value");
        return;
    }
    auto envelope = Json::JsonObjectWriter()
                        .String("op", "call_service")
                        .String("service", service)
                        .Raw("args", args)
                        .String("timestamp", GetTimestamp())
                        .String("id", std::to_string(id))
                        .Finish();
    LogInfo("Sending service call: " + service);
    client->SendMessage(std::move(envelope));
}

std::shared_ptr<const nlohmann::json> WebSocketEngine::CallServiceSyncReply(const std::string& service,
                                                                           const std::string& args, std::int32_t id,
                                                                           std::int32_t timeoutMs) {
    // Taken before the link is checked: a loss after the check ends the wait below.
    const auto linkEnd = ReplyWaitToken();
    if (!IsConnected()) {
        LogError("WebSocket not connected, unable to send sync service call.");
        return nullptr;
    }
    if (timeoutMs < -1) {
        LogError("Sync service call " + service + " refused: time-out " + std::to_string(timeoutMs) +
                 " ms (use -1 to wait without limit)");
        return nullptr;
    }
    if (!Json::IsJsonValue(args)) {
        LogError("Service call " + service + " refused: its arguments are not one JSON value");
        return nullptr;
    }

    struct Reply {
        Core::ManualResetEvent done;
        std::shared_ptr<const nlohmann::json> document;  // written before `done` is set
    };
    auto state = std::make_shared<Reply>();
    const auto handle = RegisterDirectReplyWaiter(
        ReplyPath::ServiceResponse, service, id, ServiceCallMatch(id),
        [state](const std::string&, const std::shared_ptr<const nlohmann::json>& reply) {
            state->document = reply;
            state->done.Set();
        });
    struct Remove {
        WebSocketEngine* engine;
        WaiterHandle handle;
        ~Remove() { engine->RemoveReplyWaiter(handle); }
    } remove{this, handle};

    CallService(service, args, id);

    if (WebSocketClient::OnReceiveLoopThread()) {
        // Replies are read on this very thread, after the callback that made this call returns.
        LogError("Sync service call " + service + " (ID: " + std::to_string(id) +
                 ") was made on the perception receive thread, which cannot receive its reply; it returns no "
                 "result at once. Make blocking calls from another thread.");
        return nullptr;
    }
    const bool answered = timeoutMs == -1 ? state->done.Wait(linkEnd)
                                          : state->done.WaitFor(std::chrono::milliseconds(timeoutMs), linkEnd);
    if (answered || state->done.IsSet()) {
        LogInfo("Received sync response for service: " + service + ", ID: " + std::to_string(id));
        return state->document;
    }
    if (linkEnd.stop_requested()) {
        LogError("Sync service call " + service + " (ID: " + std::to_string(id) +
                 ") ended without a reply: the link was lost or released");
        return nullptr;
    }
    LogInfo("Sync service call timeout after " + std::to_string(timeoutMs) + "ms for " + service +
            ", ID: " + std::to_string(id));
    return nullptr;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
