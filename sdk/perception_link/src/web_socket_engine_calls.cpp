// Service calls and reply matching: the fire-and-forget call, the waiting call and the reply waiters.

#include <algorithm>

#include "orvanta/core/cancellation.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

// What a match reads of a reply: nothing else, so a reply whose other members cannot be read still
// reaches its call (which then gets no record at once instead of waiting for its time-out).
struct ReplyKey {
    Text op;
    Text id;
    Text service;
    ORVANTA_JSON_RECORD(ReplyKey, op, id, service)
};

}  // namespace

struct WebSocketEngine::Waiter {
    WaiterHandle handle = 0;
    std::string service;
    std::int32_t id = 0;
    ReplyMatch match;
    ReplyCompletion completion;
    bool oneShot = false;
    std::atomic<bool> accepted{false};
};

WebSocketEngine::ReplyMatch WebSocketEngine::ServiceCallMatch(std::int32_t id, std::string service) {
    return [idText = std::to_string(id), service = std::move(service)](const nlohmann::json& reply) {
        auto key = Json::FromDocument<ReplyKey>(reply);
        if (!key.Ok() || key.Value().op != "service_response" || key.Value().id != idText) return false;
        // A reply that names its service answers only a call of that service: another call that
        // happens to carry the same id never takes it.
        const auto& named = key.Value().service;
        return service.empty() || !named || named->empty() || *named == service;
    };
}

WebSocketEngine::WaiterHandle WebSocketEngine::RegisterReplyWaiter(ReplyPath path, std::string service, std::int32_t id,
                                                                   ReplyMatch match, ReplyCompletion completion,
                                                                   bool oneShot) {
    auto waiter = std::make_shared<Waiter>();
    waiter->service = std::move(service);
    waiter->id = id;
    waiter->match = std::move(match);
    waiter->completion = std::move(completion);
    waiter->oneShot = oneShot;
    std::lock_guard lock(_waitersMutex);
    waiter->handle = _nextWaiter++;
    (path == ReplyPath::ServiceResponse ? _serviceWaiters : _uploadWaiters).push_back(waiter);
    return waiter->handle;
}

void WebSocketEngine::RemoveReplyWaiter(WaiterHandle handle) {
    std::lock_guard lock(_waitersMutex);
    for (auto* list : {&_serviceWaiters, &_uploadWaiters})
        std::erase_if(*list, [&](const std::shared_ptr<Waiter>& w) { return w->handle == handle; });
}

void WebSocketEngine::OfferReply(ReplyPath path, const std::string& text,
                                 const std::shared_ptr<const nlohmann::json>& reply) {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(_waitersMutex);
        waiters = path == ReplyPath::ServiceResponse ? _serviceWaiters : _uploadWaiters;
    }
    for (const auto& waiter : waiters) {
        if (waiter->accepted) continue;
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
    const auto handle = RegisterReplyWaiter(
        ReplyPath::ServiceResponse, service, id, ServiceCallMatch(id, service),
        [this, state, service, id](const std::string&, const std::shared_ptr<const nlohmann::json>& reply) {
            LogInfo("Received sync response for service: " + service + ", ID: " + std::to_string(id));
            state->document = reply;
            state->done.Set();
        },
        false);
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
    const bool answered = timeoutMs == -1 ? state->done.Wait()
                                          : state->done.WaitFor(std::chrono::milliseconds(timeoutMs));
    if (answered) return state->document;
    LogInfo("Sync service call timeout after " + std::to_string(timeoutMs) + "ms for " + service +
            ", ID: " + std::to_string(id));
    return nullptr;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
