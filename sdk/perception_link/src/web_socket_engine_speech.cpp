// Speech and voice operations: the voice-control and speech-engine calls, their asynchronous forms
// and the two speech topics.

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine_text.h"
#include "perception_workers.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/settings.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/perception_link/records/speech.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

using Interface::OperationPair;
using LogText::Flag;

// The switch argument of the engine operations, as the speech services read it.
const char* Switch(bool on) { return on ? "{\"data\": true}" : "{\"data\": false}"; }

// Builds the arguments shared by the voice-control calls: type names the setting and value carries
// its number, so switching voice control on is type "enable_control" with value 1.
std::string VoiceControl(const char* type, std::int32_t value) {
    return Json::ToJson(VoiceControlArgs{type, value});
}

}  // namespace

// The waiter and the timer of an asynchronous call keep a reference to this struct and use it
// after SpeechCallAsync has returned. An instance must therefore have static lifetime, as the
// constants below do; a local one would dangle.
struct SpeechAsyncTexts {
    const char* name;         // "EnableTTSEngineAsync": "<name>: callback is null", "<name> response: ..."
    const char* errorPrefix;  // a failure before the request left
    const char* errorText;    // ... and the text the callback gets with it
    const char* callbackErrorPrefix;  // a failure while the reply is handled
    const char* callbackErrorText;
};

// ---- synchronous ---------------------------------------------------------------------------------

OperationPair WebSocketEngine::SpeechCall(const char* key, const std::string& args, std::int32_t id,
                                          std::int32_t timeoutMs, const char* name) {
    // Blocks the calling thread until the reply arrives or timeoutMs is over. A null name selects
    // the quiet form used by the voice-control calls: no log lines, and a different failure text.
    const auto reply = CallSync<VoiceControlResponse>("speech", key, args, id, timeoutMs);
    // A reply without "values" is treated like no reply at all, since there is no success flag to
    // pass on.
    if (reply && reply->values) {
        const auto message = reply->values->message.value_or("");
        if (name)
            LogInfo(std::string(name) + " response: success=" + Flag(reply->values->success) +
                    ", message=" + message);
        return {reply->values->success, message};
    }
    if (!name) return {false, "Service call failed or timed out"};
    LogError(std::string(name) + ": No response received or timeout");
    return {false, "No response or timeout"};
}

// The four voice-control operations go to the same "forward_message" service and differ only in
// type and value; the speech-engine operations below each have their own service key.
OperationPair WebSocketEngine::EnableVoiceService(bool enable, std::int32_t id, std::int32_t timeoutMs) {
    return SpeechCall("forward_message", VoiceControl("enable_control", enable ? 1 : 0), id, timeoutMs,
                      nullptr);
}

OperationPair WebSocketEngine::SwitchAudioSource(std::int32_t source, std::int32_t id,
                                                 std::int32_t timeoutMs) {
    return SpeechCall("forward_message", VoiceControl("switch_audio_source", source), id, timeoutMs, nullptr);
}

OperationPair WebSocketEngine::SetDialogMode(std::int32_t mode, std::int32_t id, std::int32_t timeoutMs) {
    return SpeechCall("forward_message", VoiceControl("dialog_mode_control", mode), id, timeoutMs, nullptr);
}

OperationPair WebSocketEngine::SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id,
                                                       std::int32_t timeoutMs) {
    // The mode is logged and sent as given; no range check is made here, so the service decides
    // about values other than 0 and 1.
    LogInfo("Setting voice recognition mode: " + std::to_string(mode) + " (0=云端在线, 1=本地离线)");
    return SpeechCall("forward_message", VoiceControl("voice_recognition_mode", mode), id, timeoutMs,
                      nullptr);
}

OperationPair WebSocketEngine::EnableTTSEngine(bool enable, std::int32_t id, std::int32_t timeoutMs) {
    return SpeechCall("enable_tts_engine", Switch(enable), id, timeoutMs, "EnableTTSEngine");
}

OperationPair WebSocketEngine::GenerateAudio(std::string text, std::int32_t sid, float speed, std::int32_t id,
                                             std::int32_t timeoutMs) {
    return SpeechCall("generate_audio", Json::ToJson(GenerateAudioArgs{text, sid, speed}), id, timeoutMs,
                      "GenerateAudio");
}

// The switch here means "stop", so it is sent as true on each call; there is no counterpart that
// sends false.
OperationPair WebSocketEngine::StopPlayingTTS(std::int32_t id, std::int32_t timeoutMs) {
    return SpeechCall("stop_playing_tts", Switch(true), id, timeoutMs, "StopPlayingTTS");
}

OperationPair WebSocketEngine::EnableASREngine(bool enable, std::int32_t id, std::int32_t timeoutMs) {
    return SpeechCall("enable_asr_engine", Switch(enable), id, timeoutMs, "EnableASREngine");
}

// ---- asynchronous ------------------------------------------------------------------------------------

namespace {
constexpr SpeechAsyncTexts kTtsAsync{"EnableTTSEngineAsync", "EnableTTSEngineAsync error: ", "Error: ",
                                     "EnableTTSEngineAsync callback error: ", "Callback error: "};
constexpr SpeechAsyncTexts kGenerateAsync{"GenerateAudioAsync", "GenerateAudioAsync error: ", "Error: ",
                                          "GenerateAudioAsync callback error: ", "Callback error: "};
constexpr SpeechAsyncTexts kAsrAsync{"EnableASREngineAsync", "EnableASREngineAsync failed: ", "Exception: ",
                                     "EnableASREngineAsync: Error parsing response: ", "Error: "};
// The answer Dispose gives to the calls still waiting.
constexpr SpeechAsyncTexts kDisposed{"AsyncSpeech", "", "",
                                     "Asynchronous speech callback error: ", "Callback error: "};

}  // namespace

// One asynchronous call: answered once, by its reply, by its time-out, by a failure to send or by
// Dispose. Whoever claims it answers it; Dispose waits for an answer under way elsewhere.
struct PendingSpeech {
    Interface::SpeechResultCallback callback;
    // Atomic because SpeechCallAsync stores the handles while a reply, the timer or
    // AbandonSpeechCalls may read them on another thread.
    std::atomic<Core::TimerQueue::TimerId> timer{0};
    // Stays 0 until a waiter is registered; SpeechCallAsync reads 0 as "the request was not sent".
    std::atomic<WebSocketEngine::WaiterHandle> waiter{0};

    /// True for the one caller that may answer.
    bool Claim() {
        // The flags and the thread id change in one step under the mutex, so WaitForAnswer cannot
        // see a call that is claimed but not yet marked as being answered. Each successful Claim
        // must be followed by Finished, which Answer takes care of.
        std::lock_guard lock(mutex);
        if (answered) return false;
        answered = answering = true;
        answerer = std::this_thread::get_id();
        return true;
    }
    void Finished() {
        {
            // Cleared under the mutex, so a thread between testing the condition and going to
            // sleep cannot miss the notification.
            std::lock_guard lock(mutex);
            answering = false;
        }
        idle.notify_all();
    }
    /// Returns once no answer runs on another thread.
    void WaitForAnswer() {
        std::unique_lock lock(mutex);
        // A callback may itself dispose the engine. Its own answer is then still under way on this
        // thread, and waiting for it would never end.
        if (answerer == std::this_thread::get_id()) return;
        idle.wait(lock, [&] { return !answering; });
    }

private:
    std::mutex mutex;
    std::condition_variable idle;
    // Never reset, so a call is answered once for good, while answering is true only during the
    // callback.
    bool answered = false;
    bool answering = false;
    std::thread::id answerer;
};

namespace {

// Calls the callback of a claimed call; a callback that throws is logged and called once more with
// the failure.
void Answer(const WebSocketEngine& engine, const SpeechAsyncTexts& op, PendingSpeech& call, bool success,
            const std::string& message) {
    // Catching gives the text of an exception, or nothing if there was none. If the callback
    // throws "x", it is called a second time with false and "Callback error: x"; a second throw is
    // only logged.
    if (auto failed = Core::Catching([&] { call.callback(success, message); })) {
        engine.LogError(std::string(op.callbackErrorPrefix) + *failed);
        if (auto again = Core::Catching([&] { call.callback(false, std::string(op.callbackErrorText) + *failed); }))
            engine.LogError(std::string(op.callbackErrorPrefix) + *again);
    }
    // Reached even when both callbacks threw, as Catching has taken the exceptions. Without it
    // WaitForAnswer would block forever.
    call.Finished();
}

}  // namespace

void WebSocketEngine::SpeechCallAsync(const SpeechAsyncTexts& op, const char* key, const std::string& args,
                                      Interface::SpeechResultCallback callback, std::int32_t id,
                                      const std::string& sentLine) {
    // With no callback there is nobody to tell, so the call ends in the log and no request is
    // sent.
    if (!callback) {
        LogError(std::string(op.name) + ": callback is null");
        return;
    }
    auto call = std::make_shared<PendingSpeech>();
    call->callback = std::move(callback);
    try {
        const auto path = ServicePath("speech", key).value_or("");
        // The timer gets a weak pointer so that a pending time-out does not keep the engine alive.
        std::weak_ptr<WebSocketEngine> weak = weak_from_this();
        {
            // One step against Dispose, which takes the transport away before it answers the calls
            // in this list: a call either sees the link down here and is answered at once, or is in
            // the list, with its waiter and its timer, when Dispose looks.
            std::lock_guard lock(_speechMutex);
            if (!IsConnected()) {
                // No reply can come for a request that is not sent: the caller hears so at once.
                LogError("WebSocket not connected, unable to send service call.");
                // Claimed under the lock but answered after it: the callback may start another
                // speech call, which takes _speechMutex again and would deadlock.
                call->Claim();
            } else {
                // The list holds weak pointers only, and entries of finished calls stay behind;
                // removing them here keeps it from growing with each request.
                std::erase_if(_pendingSpeech,
                              [](const std::weak_ptr<PendingSpeech>& p) { return p.expired(); });
                _pendingSpeech.push_back(call);
                // Registered before CallService sends the request, so even an immediate reply
                // finds its waiter.
                call->waiter = RegisterReplyWaiter(
                    ReplyPath::ServiceResponse, path, id, ServiceCallMatch(id, path),
                    [this, &op, call](const std::string&, const std::shared_ptr<const nlohmann::json>& reply) {
                        // The reply, the time-out and Dispose can race; whoever loses the claim
                        // leaves without touching the callback.
                        if (!call->Claim()) return;
                        _timers->Cancel(call->timer);
                        auto read = Json::FromDocument<VoiceControlResponse>(*reply);
                        if (!read.Ok()) {
                            LogError(std::string(op.callbackErrorPrefix) + read.Err().message);
                            Answer(*this, op, *call, false,
                                   std::string(op.callbackErrorText) + read.Err().message);
                            return;
                        }
                        const auto& values = read.Value().values;
                        if (!values) {
                            LogError(std::string(op.name) + ": Failed to parse response");
                            Answer(*this, op, *call, false, "Failed to parse response");
                            return;
                        }
                        const auto message = values->message.value_or("");
                        LogInfo(std::string(op.name) + " response: success=" + Flag(values->success) +
                                ", message=" + message);
                        Answer(*this, op, *call, values->success, message);
                    },
                    true);
                const auto timeout = Core::GetSettings().perception.speechReplyTimeout;
                call->timer = _timers->Schedule(timeout, [weak, &op, call, timeout] {
                    tl_onEngineTimer = true;
                    auto self = weak.lock();
                    // Nothing is left to do if the engine is gone or the call was answered just
                    // before the timer fired.
                    if (!self || !call->Claim()) return;
                    // Takes the waiter away so that a late reply is no longer matched to this
                    // call.
                    self->RemoveReplyWaiter(call->waiter);
                    self->LogError(std::string(op.name) + ": No response received within " +
                                   std::to_string(timeout.count()) + "ms");
                    Answer(*self, op, *call, false, "No response or timeout");
                });
            }
        }
        // Still 0 only on the branch without a connection, where the call was claimed above, so
        // Answer may run directly.
        if (!call->waiter) {
            Answer(*this, op, *call, false, "WebSocket not connected");
            return;
        }
        // Sent outside _speechMutex. The reply may be handled on another thread before the next
        // line runs, so its log line can precede the "sent" line.
        CallService(path, args, id);
        LogInfo(sentLine);
    } catch (const std::exception& e) {
        LogError(std::string(op.errorPrefix) + e.what());
        RemoveReplyWaiter(call->waiter);
        // The time-out or Dispose may already have answered while the request was failing; the
        // error is logged either way, but the callback is not called again.
        if (call->Claim()) {
            _timers->Cancel(call->timer);
            Answer(*this, op, *call, false, std::string(op.errorText) + e.what());
        }
    }
}

// Settles each call still waiting. The transport must be down first: SpeechCallAsync checks the
// link and adds to the list under the same mutex, so no call can slip in unseen behind the swap.
void WebSocketEngine::AbandonSpeechCalls() {
    std::vector<std::weak_ptr<PendingSpeech>> pending;
    {
        std::lock_guard lock(_speechMutex);
        // The list is emptied under the lock and worked through without it, because the callbacks
        // run below may start speech calls of their own.
        pending.swap(_pendingSpeech);
    }
    for (const auto& weak : pending) {
        const auto call = weak.lock();
        // Neither the waiter nor the timer holds the call any more, so no answer is outstanding.
        if (!call) continue;
        RemoveReplyWaiter(call->waiter);  // one a reply on a new link must not find
        if (call->Claim()) {
            _timers->Cancel(call->timer);
            Answer(*this, kDisposed, *call, false, "WebSocket disconnected");
        } else {
            // Someone else is answering this call; waiting here means that no callback of it still
            // runs on another thread once this method returns.
            call->WaitForAnswer();
        }
    }
}

void WebSocketEngine::EnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback,
                                           std::int32_t id) {
    SpeechCallAsync(kTtsAsync, "enable_tts_engine", Switch(enable), std::move(callback), id,
                    "EnableTTSEngineAsync: Request sent, id=" + std::to_string(id));
}

void WebSocketEngine::GenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback,
                                         std::int32_t sid, float speed, std::int32_t id) {
    // The text is copied into the arguments and also written in full to the log line.
    SpeechCallAsync(kGenerateAsync, "generate_audio", Json::ToJson(GenerateAudioArgs{text, sid, speed}),
                    std::move(callback), id,
                    "GenerateAudioAsync: Request sent, id=" + std::to_string(id) + ", text=" + text);
}

void WebSocketEngine::EnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback,
                                           std::int32_t id) {
    SpeechCallAsync(kAsrAsync, "enable_asr_engine", Switch(enable), std::move(callback), id,
                    std::string("EnableASREngineAsync: 已发送ASR引擎") + (enable ? "启用" : "禁用") +
                        "请求 (ID: " + std::to_string(id) + ")");
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
