// The JSON envelope: what the engine sends, and the router of every received text message.

#include <chrono>
#include <string_view>

#include "engine_text.h"
#include "orvanta/core/app_call.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/perception_link/records/envelope.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

using Json::JsonObjectWriter;
using LogText::Flag;
using LogText::Num;

// Only an absent field turns into "unknown"; one that is present but empty is returned as it is.
// HandleCallService also uses the result, so a call without a service name is compared, logged and
// answered under the name "unknown".
std::string OrUnknown(const Text& text) { return text ? *text : std::string("unknown"); }

// Where the "msg" object of a publish starts and ends, found by a forward scan of the raw text.
struct MsgText {
    // Missing means the key does not occur in the text; Unextractable means it does, but no
    // complete object follows it. HandlePublish logs a different line for each, and text is filled
    // only for Found.
    enum class State { Missing, Unextractable, Found } state;
    std::string text;
};

// Works on the raw text, so the payload reaches subscribers with its original spacing and number
// formatting. In {"op":"publish","msg":{"a":1}} the key is found at 16, start is 22,
// FindMatchingBrace returns 29, and the 7 characters {"a":1} are the result.
MsgText ExtractMsg(const std::string& text) {
    // The quotes and the colon belong to the key, so at + key.size() lands on the first character
    // of the value.
    static constexpr std::string_view key = "\"msg\":";
    const auto at = text.find(key);
    if (at == std::string::npos) return {MsgText::State::Missing, {}};
    const auto start = at + key.size();
    const long end = WebSocketEngine::FindMatchingBrace(text, start);
    // The sign is tested before the cast, because -1 as a std::size_t would be a huge number and
    // pass the second test.
    if (end < 0 || static_cast<std::size_t>(end) <= start) return {MsgText::State::Unextractable, {}};
    return {MsgText::State::Found, text.substr(start, static_cast<std::size_t>(end) - start)};
}

// Each value has one row in kOps and one case in the switch of OnMessageReceived; a new operation
// needs all three. Without the row its messages are logged as unhandled and dropped.
enum class Op {
    Publish, ServiceResponse, CallService, Ping, Pong, BeginUpload, CompleteUpload, ChunkUpload, UploadAsset,
    UploadAudio, FetchMeta, ServerInfo, Status, Advertise, Unadvertise, Subscribe, Unsubscribe, AdvertiseService,
    UnadvertiseService,
};

// The names as they stand in the "op" field. They are compared exactly, so "Ping" does not match
// "ping".
constexpr std::pair<std::string_view, Op> kOps[] = {
    {"publish", Op::Publish},
    {"service_response", Op::ServiceResponse},
    {"call_service", Op::CallService},
    {"ping", Op::Ping},
    {"pong", Op::Pong},
    {"begin_upload_asset_response", Op::BeginUpload},
    {"complete_upload_asset_response", Op::CompleteUpload},
    {"upload_asset_chunk_response", Op::ChunkUpload},
    {"upload_asset_response", Op::UploadAsset},
    {"upload_audio_stream_response", Op::UploadAudio},
    {"fetch_asset_meta_response", Op::FetchMeta},
    {"server_info", Op::ServerInfo},
    {"status", Op::Status},
    {"advertise", Op::Advertise},
    {"unadvertise", Op::Unadvertise},
    {"subscribe", Op::Subscribe},
    {"unsubscribe", Op::Unsubscribe},
    {"advertise_service", Op::AdvertiseService},
    {"unadvertise_service", Op::UnadvertiseService},
};

// An operation that is not in the table gives nullopt, which the router treats as a message to log
// and ignore, not as an error.
std::optional<Op> FindOp(std::string_view op) {
    for (const auto& [name, value] : kOps)
        if (name == op) return value;
    return std::nullopt;
}

}  // namespace

// ---- helpers -----------------------------------------------------------------------------------

std::string WebSocketEngine::GetTimestamp() { return WebSocketClient::GetTimestamp(); }

// Returns the index one past the brace that closes the first object opened at or after start, so
// that end - start is the length to cut. For {"a":"}"} with start 0 the brace at 6 lies inside a
// string and is skipped, the one at 8 closes the object, and the result is 9.
long WebSocketEngine::FindMatchingBrace(std::string_view text, std::size_t start) {
    int depth = 0;
    bool inString = false;
    bool escape = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        // The character after a backslash is passed over whatever it is. So \" does not end a
        // string, while in \\" the second backslash is consumed and the quote does end it.
        if (escape) {
            escape = false;
            continue;
        }
        if (c == '\\') {
            escape = true;
            continue;
        }
        if (c == '"') {
            inString = !inString;
            continue;
        }
        // Braces inside a string are data; counting them would end the object too early or not at
        // all.
        if (inString) continue;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // Tested before the decrement: at depth 1 this brace closes the outermost object, and
            // i + 1 makes the end exclusive.
            if (depth == 1) return static_cast<long>(i + 1);
            --depth;
        }
    }
    // The text ended before the object was closed, or no object was opened.
    return -1;
}

std::uint32_t WebSocketEngine::CalculateCRC32(const std::vector<std::uint8_t>& data) { return Crc32(data); }

std::string WebSocketEngine::CalculateMD5(const std::vector<std::uint8_t>& data) { return Md5Hex(data); }

// ---- envelopes sent ------------------------------------------------------------------------------

void WebSocketEngine::SendEnvelope(const char* guardError, const std::string& logLine, std::string envelope,
                                   bool logAfter) {
    // The client is fetched once and held in a local, so the check and the send concern the same
    // object even if the engine's client is exchanged in between. Without a connection the
    // envelope is dropped, not queued, and the caller learns of it only through the log.
    auto client = Client();
    if (!client || !client->IsConnected()) {
        LogError(guardError);
        return;
    }
    // Logging first leaves a trace of the attempt even when SendMessage throws. With logAfter the
    // line appears only once SendMessage has returned; SendPing asks for that.
    if (!logAfter) LogInfo(logLine);
    client->SendMessage(std::move(envelope));
    if (logAfter) LogInfo(logLine);
}

// The envelope is built before SendEnvelope checks the connection, and nothing here remembers the
// topic, so a subscription tried while the link is down has to be requested again by the caller.
// The other topic and service announcements below work the same way.
void WebSocketEngine::SubscribeTopic(const std::string& topic, const std::string& type) {
    SendEnvelope("WebSocket not connected, unable to subscribe topic.", "Subscribing topic: " + topic + ", type: " + type,
                 JsonObjectWriter().String("op", "subscribe").String("topic", topic).String("type", type).Finish());
}

void WebSocketEngine::UnsubscribeTopic(const std::string& topic) {
    SendEnvelope("WebSocket not connected, unable to unsubscribe topic.", "Unsubscribing topic: " + topic,
                 JsonObjectWriter().String("op", "unsubscribe").String("topic", topic).Finish());
}

void WebSocketEngine::AdvertiseTopic(const std::string& topic, const std::string& type) {
    SendEnvelope("WebSocket not connected, unable to advertise topic.", "Advertising topic: " + topic + ", type: " + type,
                 JsonObjectWriter().String("op", "advertise").String("topic", topic).String("type", type).Finish());
}

void WebSocketEngine::UnadvertiseTopic(const std::string& topic) {
    SendEnvelope("WebSocket not connected, unable to unadvertise topic.", "Unadvertising topic: " + topic,
                 JsonObjectWriter().String("op", "unadvertise").String("topic", topic).Finish());
}

void WebSocketEngine::AdvertiseService(const std::string& service, const std::string& requestType,
                                       const std::string& replyType) {
    SendEnvelope("WebSocket not connected, unable to advertise service.", "Advertising service: " + service,
                 JsonObjectWriter()
                     .String("op", "advertise_service")
                     .String("service", service)
                     .String("request_type", requestType)
                     .String("reply_type", replyType)
                     .Finish());
}

void WebSocketEngine::UnadvertiseService(const std::string& service) {
    SendEnvelope("WebSocket not connected, unable to unadvertise service.", "Unadvertising service: " + service,
                 JsonObjectWriter().String("op", "unadvertise_service").String("service", service).Finish());
}

// Failures end in the log, so a caller that pings repeatedly is not interrupted by an exception.
// The answer comes back separately through HandlePong.
void WebSocketEngine::SendPing() {
    try {
        SendEnvelope("WebSocket未连接，无法发送ping", "发送ping消息",
                     JsonObjectWriter().String("op", "ping").String("timestamp", GetTimestamp()).Finish(), true);
    } catch (...) {
        LogError(std::string("发送ping失败: ") + Core::CurrentExceptionText());
    }
}

void WebSocketEngine::ReplyServiceCall(const std::string& service, const std::string& id, bool success,
                                       const std::string& message) {
    try {
        // HandleCallService passes an empty id when the call carried none. The id is what ties a
        // response to its call, so without one no reply is sent.
        if (id.empty()) {
            LogInfo("服务调用ID为空，跳过回复");
            return;
        }
        auto client = Client();
        if (!client || !client->IsConnected()) {
            LogError("WebSocket未连接，无法回复服务调用");
            return;
        }
        // The values object is finished on its own and inserted with Raw, so it arrives as a
        // nested JSON object; passed through String it would be a quoted text.
        client->SendMessage(JsonObjectWriter()
                                .String("op", "service_response")
                                .String("service", service)
                                .String("id", id)
                                .Raw("values", JsonObjectWriter().Bool("success", success).String("message", message).Finish())
                                .String("timestamp", GetTimestamp())
                                .Finish());
        LogInfo("回复服务调用 " + service + " (id=" + id + "): success=" + Flag(success));
    } catch (...) {
        LogError(std::string("回复服务调用失败: ") + Core::CurrentExceptionText());
    }
}

// ---- the router -------------------------------------------------------------------------------------

void WebSocketEngine::OnMessageReceived(const std::string& text) {
    // Works in two stages: the text is parsed once into a document and the envelope record, then
    // the op selects a handler. The document is shared as const, so the handlers and the calls
    // waiting for a reply can use it without parsing the text again.
    std::shared_ptr<const nlohmann::json> reply;
    ServiceMessage message;
    try {
        auto doc = nlohmann::json::parse(text);
        // Valid JSON such as [1] or 5 parses without an error but cannot be an envelope, so it is
        // rejected here and takes the same path as a syntax error.
        if (!doc.is_object()) throw std::runtime_error("the message is not a JSON object");
        auto read = Json::FromDocument<ServiceMessage>(doc);
        if (!read.Ok()) throw std::runtime_error(read.Err().message);
        message = std::move(read).Value();
        // The document is moved only after the record has been read from it; the other way round
        // the record would be read from an emptied document.
        reply = std::make_shared<const nlohmann::json>(std::move(doc));
    } catch (...) {
        LogError(std::string("解析消息失败: ") + Core::CurrentExceptionText() + "\n原始消息: " + text);
        return;
    }
    // An absent and an empty op are treated alike, and this check must come before the dereference
    // in FindOp's argument.
    if (!message.op || message.op->empty()) {
        LogError("消息缺少操作类型(op)字段");
        return;
    }
    // Most handlers catch their own failures; this outer try takes what still escapes, for example
    // from OfferReply, so that one bad message does not throw into the code that delivers
    // messages.
    try {
        const auto op = FindOp(*message.op);
        if (!op) {
            LogInfo("未处理的消息类型: " + *message.op);
            return;
        }
        // The notices only log; each catches its own failure.
        auto notice = [&](const char* failurePrefix, const std::string& line) {
            try {
                LogInfo(line);
            } catch (...) {
                LogError(std::string(failurePrefix) + Core::CurrentExceptionText());
            }
        };
        // There is no default: each enumerator has a case and each case returns. That lets a
        // compiler warn about an Op value added without one.
        switch (*op) {
            case Op::Publish: return HandlePublish(message, text);
            case Op::ServiceResponse:
                // Runs before the reply is offered, so a caller woken by a capabilities reply
                // finds the cached capabilities already updated.
                HandleServiceResponse(message, text, *reply);
                return RaiseServiceReply(text, reply);
            case Op::CallService: return HandleCallService(message, text);
            case Op::Ping: return HandlePing(message, text);
            case Op::Pong: return HandlePong(message, text);
            case Op::BeginUpload:
                LogInfo("收到开始上传响应: " + text);
                return RaiseServiceReply(text, reply);
            case Op::CompleteUpload:
                LogInfo("收到完成上传响应: " + text);
                return RaiseServiceReply(text, reply);
            case Op::ChunkUpload:
                LogInfo("收到分块上传响应");
                return RaiseServiceReply(text, reply);
            case Op::UploadAsset: return HandleUploadAssetResponse(text, reply);
            case Op::UploadAudio: return HandleUploadAudioStreamResponse(text, reply);
            case Op::FetchMeta: return HandleFetchAssetMetaResponse(text, reply);
            case Op::ServerInfo: return notice("处理服务器信息失败: ", "接收到服务器信息消息");
            case Op::Status: return notice("处理状态消息失败: ", "接收到状态消息");
            case Op::Advertise:
                return notice("处理广告消息失败: ",
                              "接收到topic广告: " + OrUnknown(message.topic) + ", 类型: " + OrUnknown(message.type));
            case Op::Unadvertise: return notice("处理取消广告消息失败: ", "接收到topic取消广告: " + OrUnknown(message.topic));
            case Op::Subscribe: return notice("处理订阅消息失败: ", "接收到订阅消息: " + OrUnknown(message.topic));
            case Op::Unsubscribe: return notice("处理取消订阅消息失败: ", "接收到取消订阅消息: " + OrUnknown(message.topic));
            case Op::AdvertiseService:
                return notice("处理服务广告消息失败: ", "接收到服务广告: " + OrUnknown(message.service));
            case Op::UnadvertiseService:
                return notice("处理服务取消广告消息失败: ", "接收到服务取消广告: " + OrUnknown(message.service));
        }
    } catch (...) {
        LogError(std::string("解析消息失败: ") + Core::CurrentExceptionText() + "\n原始消息: " + text);
    }
}

// The service responses and the begin, complete and chunk upload responses all pass through here.
// The event is raised first, then the reply is offered under ReplyPath::ServiceResponse, the path
// on which the asynchronous speech calls register their waiters.
void WebSocketEngine::RaiseServiceReply(const std::string& text, const std::shared_ptr<const nlohmann::json>& reply) {
    // A handler that throws must not keep the reply from the calls waiting for it.
    try {
        OnServiceResponse(text);
    } catch (...) {
        LogError(std::string("解析消息失败: ") + Core::CurrentExceptionText() + "\n原始消息: " + text);
    }
    OfferReply(ReplyPath::ServiceResponse, text, reply);
}

// The topic name alone selects the branch. The tests are substring searches in a fixed order and
// the first match wins, so a new topic whose name contains an earlier one must be placed before
// it.
void WebSocketEngine::HandlePublish(const ServiceMessage& message, const std::string& text) {
    try {
        // A publish without a topic continues as an empty string, which matches no branch and ends
        // in the line for unhandled topics.
        const std::string topic = message.topic.value_or("");
        LogInfo("接收到发布消息, topic: " + topic);
        LogInfo("消息数据类型: null");  // the record's msg is never filled; the raw text is used below
        // A substring match lets a topic carry a prefix: with the path /task/status,
        // /r1/task/status matches too. The test for an empty path is needed because find("")
        // succeeds at 0, so an empty setting would claim every topic that gets this far.
        const auto contains = [&](const std::optional<std::string>& path) {
            return path && !path->empty() && topic.find(*path) != std::string::npos;
        };

        // A topic whose payload travels on as the raw text of "msg".
        const auto raw = [&](Core::CallbackSlot<const std::string&>& slot, const char* success, const char* missing,
                             const char* unextractable, const char* failurePrefix) {
            try {
                const auto msg = ExtractMsg(text);
                if (msg.state != MsgText::State::Found) {
                    // A null line means that the message is dropped silently; the two speech
                    // topics pass null for both cases.
                    const char* line = msg.state == MsgText::State::Missing ? missing : unextractable;
                    if (line) LogInfo(line);
                    return;
                }
                LogInfo(success);
                // Subscribers get the "msg" object as text, cut but not parsed, so reading its
                // fields is left to them.
                slot(msg.text);
            } catch (...) {
                LogError(std::string(failurePrefix) + Core::CurrentExceptionText());
            }
        };
        // A topic whose payload is read into a record first.
        const auto typed = [&](auto record, auto& slot, auto successLine, const char* missing,
                               const char* unextractable, const char* failurePrefix) {
            using Record = decltype(record);
            // The record argument serves only to name the type through decltype; its value is not
            // used. Unlike the raw form, a missing or incomplete payload is logged as an error
            // here.
            try {
                const auto msg = ExtractMsg(text);
                if (msg.state == MsgText::State::Missing) return LogError(missing);
                if (msg.state == MsgText::State::Unextractable) return LogError(unextractable);
                // Only the cut-out "msg" object is read. A read failure is thrown so that it
                // reaches the catch below and is logged with the same prefix as an exception, and
                // the slot is not called.
                auto read = Json::FromJson<Record>(msg.text);
                if (!read.Ok()) throw std::runtime_error(read.Err().message);
                LogInfo(successLine(read.Value()));
                slot(read.Value());
            } catch (...) {
                LogError(std::string(failurePrefix) + Core::CurrentExceptionText());
            }
        };

        // This test and the two navigation events after it look for fixed names, so they work
        // whatever TopicPath returns. The later branches depend on a path being present.
        if (topic.find("ptzf_position_stamped") != std::string::npos) {
            typed(PtzfPositionStamped{}, OnPtzPositionReceived,
                  [](const PtzfPositionStamped& p) {
                      const auto& q = p.ptzf_position;
                      return "接收到云台位置数据: pan=" + Num(q.pan) + ", tilt=" + Num(q.tilt) + ", zoom=" + Num(q.zoom) +
                             ", focus=" + std::to_string(q.focus) + ", distance=" + Num(q.distance);
                  },
                  "原始消息中未找到PTZ位置msg字段", "无法从原始消息中提取PTZ位置数据", "解析PTZ位置数据失败: ");
        } else if (topic.find("nav_complete_event") != std::string::npos) {
            LogInfo("接收到导航完成事件(topic)");
            // The payload is not looked at; the arrival of the topic is the whole message. The
            // same callback is raised by HandleCallService when the event comes as a service call.
            OnNavigationResult("complete", "");
        } else if (topic.find("nav_failed_event") != std::string::npos) {
            LogInfo("接收到导航失败事件(topic)");
            OnNavigationResult("failed", "");
        } else if (contains(TopicPath("navigation", "nav_feedback"))) {
            raw(OnNavigationFeedback, "接收到导航反馈事件(topic) - 使用原始JSON数据", "原始消息中未找到msg字段",
                "无法从原始消息中提取导航反馈数据", "解析原始导航反馈消息失败: ");
        } else if (contains(TopicPath("task", "task_status"))) {
            raw(OnTaskStatus, "接收到任务状态事件(topic) - 使用原始JSON数据", "原始消息中未找到msg字段",
                "无法从原始消息中提取任务状态数据", "解析原始任务状态消息失败: ");
        } else if (contains(TopicPath("task", "script_output"))) {
            raw(OnScriptOutput, "接收到脚本输出事件(topic) - 使用原始JSON数据", "原始消息中未找到msg字段",
                "无法从原始消息中提取脚本输出数据", "解析原始脚本输出消息失败: ");
        } else if (contains(TopicPath("navigation", "environment_sensor_data"))) {
            typed(EnvironmentSensorData{}, OnEnvironmentSensorDataReceived,
                  [](const EnvironmentSensorData& d) {
                      return "接收到环境传感器数据: type=" + ToString(d.type) + ", value=" + d.value + ", unit=" + d.unit;
                  },
                  "原始消息中未找到环境传感器msg字段", "无法从原始消息中提取环境传感器数据", "解析环境传感器数据失败: ");
        } else if (contains(TopicPath("navigation", "narrow_road_info"))) {
            typed(Interface::NarrowRoadInfo{}, OnNarrowRoadInfoReceived,
                  [](const Interface::NarrowRoadInfo& n) {
                      return std::string("接收到窄道检测信息: is_narrow=") + Flag(n.is_narrow_road) +
                             ", left=" + Num(n.left_distance) + ", right=" + Num(n.right_distance);
                  },
                  "原始消息中未找到窄道检测msg字段", "无法从原始消息中提取窄道检测数据", "解析窄道检测数据失败: ");
        } else if (contains(TopicPath("speech", "generate_audio_feedback"))) {
            // Both null arguments select the silent form of raw: a message without a usable "msg"
            // leaves no line in the log.
            raw(OnTTSFeedback, "接收到TTS播放进度反馈(topic) - 使用原始JSON数据", nullptr, nullptr, "解析TTS播放进度反馈失败: ");
        } else if (contains(TopicPath("speech", "asr_result"))) {
            raw(OnASRResult, "接收到ASR识别结果(topic) - 使用原始JSON数据", nullptr, nullptr, "解析ASR识别结果失败: ");
        } else {
            LogInfo("未处理的发布topic: " + topic);
        }
    } catch (...) {
        LogError(std::string("处理发布消息失败: ") + Core::CurrentExceptionText());
    }
}

// Handles the two system services the engine itself takes an interest in. Other responses pass
// without a log line, since RaiseServiceReply hands them on right after this returns.
void WebSocketEngine::HandleServiceResponse(const ServiceMessage& message, const std::string& text,
                                            const nlohmann::json& reply) {
    try {
        if (!message.service || message.service->empty()) return;
        const auto& service = *message.service;
        // ServicePath gives an optional, and a string never equals an empty one, so a service
        // without a path simply does not match.
        if (service == ServicePath("system", "get_capabilities")) {
            auto read = Json::FromDocument<SystemCapabilitiesResponse>(reply);
            if (!read.Ok()) return LogError("解析系统功能响应失败: " + read.Err().message);
            // An unsuccessful answer leaves the capabilities cached earlier, and their flag, as
            // they were.
            if (!read.Value().success) return;
            {
                // The data and its flag change under one lock, so a reader holding _mutex cannot
                // see the flag set with the old data. The lock is released before logging.
                std::lock_guard lock(_mutex);
                _systemCapabilities = read.Value().capabilities;
                _capabilitiesReceived = true;
            }
            LogInfo("系统功能查询成功，能力数据已缓存");
        } else if (service == ServicePath("system", "check_module_support")) {
            auto read = Json::FromDocument<ModuleSupportResponse>(reply);
            if (!read.Ok()) return LogError("解析模块支持响应失败: " + read.Err().message);
            LogInfo("模块支持状态查询响应已处理: " + read.Value().module_name);
        }
    } catch (...) {
        LogError(std::string("处理服务响应失败: ") + Core::CurrentExceptionText());
    }
}

void WebSocketEngine::HandleCallService(const ServiceMessage& message, const std::string& text) {
    // Both values are taken before the try, because the catch needs them to answer the caller.
    const std::string service = OrUnknown(message.service);
    const std::string id = message.id.value_or("");
    try {
        LogInfo("接收到服务调用: " + service);
        if (service == ServicePath("navigation", "nav_complete_event")) {
            // The callback runs before the reply, so success is reported only once it has
            // returned. If it throws, the catch below sends a failure with the exception text
            // instead.
            OnNavigationResult("complete", "");
            ReplyServiceCall(service, id, true, "导航完成事件已处理");
        } else if (service == ServicePath("navigation", "nav_failed_event")) {
            OnNavigationResult("failed", "");
            ReplyServiceCall(service, id, true, "导航失败事件已处理");
        } else {
            LogInfo("未处理的服务调用: " + service);
            // An unknown service is still answered, with success false, so the calling side does
            // not have to wait for its own time-out.
            ReplyServiceCall(service, id, false, "未处理的服务: " + service);
        }
    } catch (...) {
        LogError(std::string("处理服务调用失败: ") + Core::CurrentExceptionText());
        ReplyServiceCall(service, id, false, std::string("处理服务调用异常: ") + Core::CurrentExceptionText());
    }
}

void WebSocketEngine::HandlePing(const ServiceMessage& message, const std::string& text) {
    try {
        LogInfo("接收到ping消息，发送pong响应");
        // The pong goes back to the sender named in the ping: from "hub" gives to "hub", and a
        // ping without a sender is answered to "server".
        auto pong = JsonObjectWriter()
                        .String("op", "pong")
                        .String("from", RobotName())
                        .String("to", message.from.value_or("server"))
                        .String("timestamp", GetTimestamp())
                        .Finish();
        auto client = Client();
        // With no connection left the pong is dropped without an error line.
        if (client && client->IsConnected()) client->SendMessage(std::move(pong));
    } catch (...) {
        LogError(std::string("处理ping消息失败: ") + Core::CurrentExceptionText());
    }
}

void WebSocketEngine::HandlePong(const ServiceMessage& message, const std::string& text) {
    try {
        // Nanoseconds of the steady clock, which does not jump when the system time is changed.
        // The value has meaning only against another steady_clock reading in the same process, not
        // as a date.
        _lastPongReceived = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        LogInfo("接收到pong响应，心跳正常");
    } catch (...) {
        LogError(std::string("处理pong消息失败: ") + Core::CurrentExceptionText());
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
