#include "orvanta/sample/voice_panel.h"

#include <fmt/format.h>

#include <exception>

#include "orvanta/platform/console.h"
#include "orvanta/sample/perception_sample.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
using API::RobotMutiMediaClient;

namespace {
constexpr const char* kNoClient = "RobotMutiMediaClient is not initialized";
const char* TrueFalse(bool on) { return on ? "True" : "False"; }
std::string ResultLine(const std::string& call, bool success, const std::string& message) {
    return call + ": success=" + TrueFalse(success) + ", message=" + message;
}
}  // namespace

VoicePanel::VoicePanel(PerceptionSDKSample& screen) : _screen(screen) {}

RobotMutiMediaClient* VoicePanel::Client() const {
    auto* client = _screen.MediaClient().get();
    if (!client) Console::LogError(kNoClient);
    return client;
}

void VoicePanel::Status(const std::string& text) {
    Console::Log(text);
    _screen.UpdateUITextComponent(kStatusText, text);
}

void VoicePanel::InitializeVoiceUI() {
    Console::Log("Initializing Voice UI...");
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"voice_open", [this] { EnableVoiceService(true); }},
        {"voice_close", [this] { EnableVoiceService(false); }},
        {"voice_dog_source", [this] { SwitchAudioSource(0); }},
        {"voice_phone_source", [this] { SwitchAudioSource(1); }},
        {"voice_single_conversation", [this] { SetDialogMode(0); }},
        {"voice_multi_conversation", [this] { SetDialogMode(1); }},
        {"voice_cloud_mode", [this] { SetVoiceRecognitionMode(0); }},
        {"voice_offline_mode", [this] { SetVoiceRecognitionMode(1); }},
        {"speech_init_tts_btn", [this] { InitializeTTS(true); }},
        {"speech_close_tts_btn", [this] { InitializeTTS(false); }},
        {"speech_play_tts_btn", [this] { PlayTTS(); }},
        {"speech_stop_tts_btn", [this] { StopTTS(); }},
        {"speech_start_asr_btn", [this] { StartASR(); }},
        {"speech_stop_asr_btn", [this] { StopASR(); }},
    };
    for (const auto& [name, handler] : buttons) _screen.BindClick(name, handler);
    RegisterCallbacks();
    Console::Log("Voice UI initialization completed");
}

void VoicePanel::RegisterCallbacks() {
    auto* c = _screen.MediaClient().get();
    std::weak_ptr<PerceptionLink> weak = _screen.Link();
    const auto report = [weak](const char* line, std::string (*text)(const std::string&)) {
        return [weak, line, text](const std::string& payload) {
            Console::Log(line + payload);
            if (auto link = weak.lock()) link->PostText(kStatusText, text(payload));
        };
    };
    const bool tts = c && c->SpeechRegisterTTSPlayCallback(report("TTS Play Feedback received: ", &TtsProgressText));
    Console::Log(std::string("TTS play callback registration: ") + (tts ? "success" : "failed"));
    const bool asr = c && c->SpeechRegisterASRResult(report("ASR Result received: ", &AsrResultText));
    Console::Log(std::string("ASR result callback registration: ") + (asr ? "success" : "failed"));
}

RobotMutiMediaClient::SpeechResultCallback VoicePanel::Completion(std::string call,
                                                                 std::shared_ptr<std::atomic<bool>> pending) {
    std::weak_ptr<PerceptionLink> weak = _screen.Link();
    return [weak, call = std::move(call), pending = std::move(pending)](bool success, const std::string& message) {
        if (pending) pending->store(false);
        std::string text = ResultLine(call, success, message);
        Console::Log(text);
        if (auto link = weak.lock()) link->PostText(kStatusText, std::move(text));
    };
}

// ---- the voice service -----------------------------------------------------------------------------

void VoicePanel::EnableVoiceService(bool enable) {
    if (auto* c = Client()) {
        const auto r = c->EnableVoiceService(enable, kVoiceServiceId, kVoiceTimeoutMs);
        Status(ResultLine(fmt::format("EnableVoiceService({})", TrueFalse(enable)), r.success, r.message));
    }
}

void VoicePanel::SwitchAudioSource(std::int32_t source) {
    if (auto* c = Client()) {
        const auto r = c->SwitchAudioSource(source, kAudioSourceId, kVoiceTimeoutMs);
        Status(ResultLine(fmt::format("SwitchAudioSource({})", source), r.success, r.message));
    }
}

void VoicePanel::SetDialogMode(std::int32_t mode) {
    if (auto* c = Client()) {
        const auto r = c->SetDialogMode(mode, kDialogModeId, kVoiceTimeoutMs);
        Status(ResultLine(fmt::format("SetDialogMode({})", mode), r.success, r.message));
    }
}

void VoicePanel::SetVoiceRecognitionMode(std::int32_t mode) {
    if (auto* c = Client()) {
        const auto r = c->SetVoiceRecognitionMode(mode, kRecognitionModeId, kVoiceTimeoutMs);
        Status(ResultLine(fmt::format("SetVoiceRecognitionMode({}={})", mode, mode == 0 ? "云端在线" : "本地离线"),
                          r.success, r.message));
    }
}

// ---- text-to-speech and recognition ----------------------------------------------------------------

void VoicePanel::InitializeTTS(bool enable) {
    if (auto* c = Client()) {
        Status(fmt::format("正在初始化TTS引擎... (enable={})", TrueFalse(enable)));
        c->SpeechInitTTSAsync(enable, Completion(fmt::format("SpeechInitTTS({})", TrueFalse(enable))));
    }
}

void VoicePanel::PlayTTS() {
    if (auto* c = Client()) {
        const std::string text = kTtsText;
        constexpr std::int32_t sid = 0;
        constexpr float speed = 1.0f;
        Status("正在生成TTS语音... (text=" + text + ")");
        c->SpeechPlayTTSAsync(text, Completion(fmt::format("SpeechPlayTTS(text={}, sid={}, speed={})", text, sid, speed)),
                              sid, speed);
    }
}

void VoicePanel::StopTTS() {
    if (auto* c = Client()) {
        const auto r = c->SpeechStopTTS();
        Status(ResultLine("SpeechStopTTS()", r.success, r.message));
    }
}

void VoicePanel::StartASR() {
    auto* c = Client();
    if (!c) return;
    if (_asrStartPending->exchange(true)) {
        Status("SpeechStartASR(): refused, the previous start is still waiting for its answer");
        return;
    }
    Status("正在启动ASR...");
    c->SpeechStartASRAsync(true, Completion("SpeechStartASR()", _asrStartPending));
}

void VoicePanel::StopASR() {
    auto* c = Client();
    if (!c) return;
    // The stop travels under the start's request id: sent now, it could take the start's answer.
    if (_asrStartPending->load()) {
        Status("SpeechStopASR(): refused, the ASR start is still waiting for its answer");
        return;
    }
    const auto r = c->SpeechStopASR();
    Status(ResultLine("SpeechStopASR()", r.success, r.message));
}

}  // namespace Quorvel::OrvantaBot::Sample
