/*
 * Decides what the simulated server sends back for an opening request, a text message or a binary
 * frame. Setters store scripts and handlers under one lock; AnswerText and AnswerFrame pick the
 * matching handler under that lock, release it and then run the handler. Without a handler,
 * service calls get a default ServiceScript reply, and other ops and frames go to the file store.
 * ServiceScript collects the settings of one reply, and Build turns them into outgoing messages
 * for a given call.
 */
#include "sim_scripts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace Quorvel::OrvantaBot::Testing {
namespace {

// A string id comes back without quotes and any other type as its JSON text: "a1" gives a1, the
// number 7 gives 7, null gives an empty string.
std::string IdText(const nlohmann::json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_null()) return "";
    return id.dump();
}

// The constructor installs this as the body for plain GETs, until ErrorRecord replaces it.
const char* kDefaultRecord =
    R"({"error":"upgrade_required","message":"WebSocket upgrade required","sn":"SIM-SN-0001","success":false})";

}  // namespace

// ---- ServiceScript ------------------------------------------------------------------------------

ServiceScript& ServiceScript::Values(nlohmann::json values) {
    _values = std::move(values);
    return *this;
}
ServiceScript& ServiceScript::Top(std::string key, nlohmann::json value) {
    _top[std::move(key)] = std::move(value);
    return *this;
}
ServiceScript& ServiceScript::Delay(std::chrono::milliseconds delay) {
    _delay = delay;
    return *this;
}
ServiceScript& ServiceScript::Drop() {
    _drop = true;
    return *this;
}
ServiceScript& ServiceScript::WrongId(std::string id) {
    _wrongId = std::move(id);
    return *this;
}
ServiceScript& ServiceScript::Duplicate(int copies) {
    _copies = copies;
    return *this;
}
ServiceScript& ServiceScript::NoValues() {
    _noValues = true;
    return *this;
}
ServiceScript& ServiceScript::NotJson(std::string text) {
    _raw = std::move(text);
    return *this;
}
ServiceScript& ServiceScript::Raw(std::string text) {
    _raw = std::move(text);
    return *this;
}

// The settings have a fixed precedence: a drop wins over everything, and raw text replaces the
// whole envelope, so the id, values and top-level settings then have no effect. Delay and copies
// still apply to raw text.
std::vector<SimOutgoing> ServiceScript::Build(const SimServiceCall& call) const {
    if (_drop) return {};
    std::string text;
    if (_raw) {
        text = *_raw;
    } else {
        nlohmann::ordered_json reply;
        reply["op"] = "service_response";
        reply["service"] = call.service;
        reply["id"] = _wrongId ? *_wrongId : call.id;
        if (!_noValues) reply["values"] = _values;
        // Written after the standard fields, so a key such as "id" or "values" overrides them. The
        // timestamp is set afterwards and replaces one given here.
        for (const auto& [key, value] : _top.items()) reply[key] = value;
        reply["timestamp"] = detail::SimTimestamp();
        text = reply.dump();
    }
    // At least one message is sent: 3 copies give three identical ones, 0 still gives one. Each
    // carries the same delay, so they fall due together.
    return std::vector<SimOutgoing>(static_cast<std::size_t>(std::max(_copies, 1)), SimOutgoing{text, _delay});
}

namespace detail {

std::string SimTimestamp() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    char part[8];
    // The zero padding keeps the fraction correct: 1234005 ms becomes "1234.005", where an
    // unpadded 5 would read as half a second.
    std::snprintf(part, sizeof part, "%03d", static_cast<int>(ms % 1000));
    return std::to_string(ms / 1000) + "." + part;
}

// ---- SimScripts ---------------------------------------------------------------------------------

SimScripts::SimScripts() : _recordBody(kDefaultRecord) {}

SimScripts::Opening SimScripts::OpeningAnswer() const {
    std::lock_guard lock(_mutex);
    // The flag selects status and body together, so refusal settings and the plain GET's record
    // never mix.
    return Opening{_refuse, _refuse ? _refuseStatus : _recordStatus, _refuse ? _refuseBody : _recordBody,
                   _subprotocol};
}

void SimScripts::RefuseUpgrades(unsigned status, std::string body) {
    std::lock_guard lock(_mutex);
    _refuse = true;
    _refuseStatus = status;
    _refuseBody = std::move(body);
}

void SimScripts::AcceptUpgrades() {
    std::lock_guard lock(_mutex);
    // Only the flag is cleared; the status and body from ErrorRecord were kept apart and apply
    // again.
    _refuse = false;
}

void SimScripts::SelectSubprotocol(std::optional<std::string> protocol) {
    std::lock_guard lock(_mutex);
    _subprotocol = std::move(protocol);
}

void SimScripts::ErrorRecord(unsigned status, std::string body) {
    std::lock_guard lock(_mutex);
    _recordStatus = status;
    _recordBody = std::move(body);
}

void SimScripts::OnService(std::string path, ServiceHandler handler) {
    std::lock_guard lock(_mutex);
    // Replaces an earlier handler for the path. An empty handler still occupies it: AnswerText
    // finds the entry, gives the default reply and does not try _anyService.
    _services[std::move(path)] = std::move(handler);
}

void SimScripts::OnAnyService(ServiceHandler handler) {
    std::lock_guard lock(_mutex);
    _anyService = std::move(handler);
}

void SimScripts::OnOp(std::string op, OpHandler handler) {
    std::lock_guard lock(_mutex);
    // The entry must go rather than hold an empty handler: AnswerText consults the file store only
    // when the op is not in the map.
    if (!handler) _ops.erase(op);
    else _ops[std::move(op)] = std::move(handler);
}

void SimScripts::OnBinary(BinaryHandler handler) {
    std::lock_guard lock(_mutex);
    _binary = std::move(handler);
}

void SimScripts::AnswerPings(bool answer) {
    std::lock_guard lock(_mutex);
    _answerPings = answer;
}

// "ping" and "call_service" are handled before _ops is looked at, so an OnOp handler for either of
// them does not run.
std::vector<SimOutgoing> SimScripts::AnswerText(const std::string& text, int connection) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    const std::string op = doc.value("op", "");
    if (op == "ping") {
        bool answer;
        {
            std::lock_guard lock(_mutex);
            answer = _answerPings;
        }
        if (!answer) return {};
        return {SimOutgoing{nlohmann::json{{"op", "pong"}, {"timestamp", SimTimestamp()}}.dump()}};
    }
    if (op == "call_service") {
        SimServiceCall call;
        call.service = doc.value("service", "");
        // A missing id is treated like a null one and becomes an empty string.
        call.id = IdText(doc.contains("id") ? doc["id"] : nlohmann::json());
        call.args = doc.contains("args") ? doc["args"] : nlohmann::json();
        call.envelope = doc;
        call.connection = connection;
        // The handler is copied under the lock and called after it is released. It may therefore
        // call back into this object, which would deadlock on the held mutex, and replacing it
        // meanwhile does not affect this call.
        ServiceHandler handler;
        {
            std::lock_guard lock(_mutex);
            auto it = _services.find(call.service);
            handler = it != _services.end() ? it->second : _anyService;
        }
        return handler ? handler(call) : ServiceScript().Build(call);
    }
    OpHandler handler;
    // Filled only when the op has no entry, and under the lock, because the file store shares it
    // with WithAssets.
    std::optional<std::vector<SimOutgoing>> fromAssets;
    {
        std::lock_guard lock(_mutex);
        auto it = _ops.find(op);
        if (it != _ops.end()) handler = it->second;
        else fromAssets = _assets.OnText(op, doc);
    }
    if (handler) return handler(doc, text, connection);
    return fromAssets ? std::move(*fromAssets) : std::vector<SimOutgoing>{};
}

std::vector<SimOutgoing> SimScripts::AnswerFrame(std::span<const std::uint8_t> frame, int connection) {
    BinaryHandler handler;
    std::vector<SimOutgoing> fromAssets;
    {
        std::lock_guard lock(_mutex);
        handler = _binary;
        // The file store is left untouched when a handler is set, so a scripted frame does not
        // change what it holds.
        if (!handler) fromAssets = _assets.OnFrame(frame);
    }
    // The handler is passed a vector built from the frame, while the file store reads the caller's
    // span directly.
    if (handler) return handler(std::vector<std::uint8_t>(frame.begin(), frame.end()), connection);
    return fromAssets;
}

}  // namespace detail
}  // namespace Quorvel::OrvantaBot::Testing
