// Service calls: the fire-and-forget call and the waiting call; the reply waiters live in the
// engine's ReplyRegistry (reply_registry.h).

#include <algorithm>
#include <utility>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "perception_workers.h"
#include "reply_registry.h"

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
    return _replies->Register(path, std::move(service), id, std::move(match), std::move(completion), oneShot, false);
}

WebSocketEngine::WaiterHandle WebSocketEngine::RegisterDirectReplyWaiter(ReplyPath path, std::string service,
                                                                         std::int32_t id, ReplyMatch match,
                                                                         ReplyCompletion completion) {
    return _replies->Register(path, std::move(service), id, std::move(match), std::move(completion), false, true);
}

void WebSocketEngine::RemoveReplyWaiter(WaiterHandle handle) { _replies->Remove(handle); }

void WebSocketEngine::ClaimNextReply(const std::string& service, std::int32_t id) {
    const auto handle = _replies->Claim(service, id, ServiceCallMatch(id, service));
    // An answer that never comes must not hold the id: the claim ends after its time limit.
    _timers->Schedule(Core::GetSettings().perception.asyncReplyClaim, [weak = weak_from_this(), handle] {
        tl_onEngineTimer = true;
        if (auto self = weak.lock()) self->RemoveReplyWaiter(handle);
    });
}

void WebSocketEngine::OfferReply(ReplyPath path, const std::string& text,
                                 const std::shared_ptr<const nlohmann::json>& reply) {
    _replies->Offer(path, text, reply, *this);
}

void WebSocketEngine::OfferReplyEarly(const std::string& text) { _replies->OfferEarly(text); }

std::stop_token WebSocketEngine::ReplyWaitToken() const { return _replies->WaitToken(); }

void WebSocketEngine::EndReplyWaits() { _replies->EndWaits(); }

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
    if (WebSocketClient::OnReceiveLoopThread()) {
        // Replies are read on this very thread, after the callback that made this call returns; so
        // the request is not sent either: the robot would act on a call whose caller hears failure.
        LogError("Sync service call " + service + " (ID: " + std::to_string(id) +
                 ") was made on the perception receive thread, which cannot receive its reply; it returns no "
                 "result at once. Make blocking calls from another thread.");
        return nullptr;
    }

    struct Reply {
        Core::ManualResetEvent done;
        std::shared_ptr<const nlohmann::json> document;  // written before `done` is set
    };
    auto state = std::make_shared<Reply>();
    const auto handle = RegisterDirectReplyWaiter(
        ReplyPath::ServiceResponse, service, id, ServiceCallMatch(id, service),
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
