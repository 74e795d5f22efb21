#include "orvanta/sample/voice_panel.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/sample/voice_devices.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
using API::RobotMutiMediaClient;

namespace {
constexpr const char* kNoClient = "RobotMutiMediaClient is not initialized";
const char* TrueFalse(bool on) { return on ? "True" : "False"; }
const char* ModeWords(bool realtime) { return realtime ? "实时流式传输" : "录制后发送"; }
double Kb(std::size_t bytes) { return static_cast<double>(bytes) / 1024.0; }
std::string ResultLine(const std::string& call, bool success, const std::string& message) {
    return call + ": success=" + TrueFalse(success) + ", message=" + message;
}
}  // namespace

VoicePanel::VoicePanel(PerceptionSDKSample& screen) : _screen(screen) {}

VoicePanel::~VoicePanel() { _pacer.Stop(); }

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
        {"voice_play_audio", [this] { PlayLastRecordedAudio(); }},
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
        {"voice_sample_play_pre_btn", [this] { PlayPreviousVoiceSample(); }},
        {"voice_sample_play_next_btn", [this] { PlayNextVoiceSample(); }},
        {"reset_voice_sample_btn", [this] { ResetVoiceSample(); }},
    };
    for (const auto& [name, handler] : buttons) _screen.BindClick(name, handler);
    BindRecording();
    LoadVoiceSamples();
    const VoiceDevices installed = InstalledVoiceDevices();
    try {
        if (!audioCapture && installed.microphone) audioCapture = installed.microphone();
    } catch (const std::exception& e) {
        Console::LogError(std::string("Failed to open the microphone: ") + e.what());
    }
    try {
        if (!localSpeechFactory) localSpeechFactory = installed.speech;
        _tts = localSpeechFactory ? localSpeechFactory() : nullptr;
        Console::Log(_tts ? "TTS Initialized Successfully" : "TTS Initialization Failed");
    } catch (const std::exception& e) {
        Console::LogError(std::string("Failed to initialize TTS: ") + e.what());
    }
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

// ---- the phone's test phrases ------------------------------------------------------------------------

void VoicePanel::LoadVoiceSamples() {
    try {
        const auto text = Platform::LoadTextResource(kSampleResource);
        if (!text) {
            Console::LogError("Voice sample file not found in Resources. Ensure 'voice_sample_test_data.txt' is in an Assets/Resources folder.");
            return;
        }
        _voiceSamples.clear();
        std::string line;
        for (const char ch : *text + "\n") {
            if (ch != '\n' && ch != '\r') {
                line += ch;
            } else if (!line.empty()) {
                _voiceSamples.push_back(std::move(line));
                line.clear();
            }
        }
        Console::Log(fmt::format("Loaded {} voice samples from Resources", _voiceSamples.size()));
    } catch (const std::exception& e) {
        Console::LogError(std::string("Error parsing voice samples: ") + e.what());
    }
}

void VoicePanel::PlayNextVoiceSample() {
    if (_voiceSamples.empty()) return;
    _currentVoiceSampleIndex = (_currentVoiceSampleIndex + 1) % static_cast<int>(_voiceSamples.size());
    SpeakVoiceSample();
}

void VoicePanel::PlayPreviousVoiceSample() {
    if (_voiceSamples.empty()) return;
    _currentVoiceSampleIndex = (_currentVoiceSampleIndex <= 0 ? static_cast<int>(_voiceSamples.size()) : _currentVoiceSampleIndex) - 1;
    SpeakVoiceSample();
}

void VoicePanel::SpeakVoiceSample() {
    if (_currentVoiceSampleIndex < 0 || _currentVoiceSampleIndex >= static_cast<int>(_voiceSamples.size())) return;
    const std::string& phrase = _voiceSamples[static_cast<std::size_t>(_currentVoiceSampleIndex)];
    if (Scene::SceneObject* object = _screen.GetStage().Find(kSampleText))
        if (Scene::Label* label = object->GetLabel()) label->text = phrase;
    Console::Log("Playing TTS Sample: " + phrase);
    if (_tts) _tts->Speak(phrase);
}

void VoicePanel::ResetVoiceSample() {
    _currentVoiceSampleIndex = -1;
    if (_voiceSamples.empty()) return;
    if (Scene::SceneObject* object = _screen.GetStage().Find(kSampleText))
        if (Scene::Label* label = object->GetLabel()) label->text = "样本词条播放测试准备就绪";
}

// ---- PCM -----------------------------------------------------------------------------------------------

std::int16_t PcmSample(float x) {
    if (std::isnan(x)) return 0;
    if (x < -1.0f) return -32767;
    return static_cast<std::int16_t>(std::min(x, 1.0f) * 32767.0f);
}

std::vector<std::uint8_t> PcmBytes(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    for (const std::int16_t sample : samples) {
        const auto v = static_cast<std::uint16_t>(sample);
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// ---- recording ---------------------------------------------------------------------------------------

void VoicePanel::BindRecording() {
    if (Scene::SceneObject* object = _screen.GetStage().Find(kRecordButton))
        if (Scene::Button* button = object->GetButton()) {
            button->AddPress([this] { StartAudioRecording(); });
            button->AddRelease([this] { StopAudioRecording(); });
        }
    _screen.BindClick("voice_mode_batch", [this] { SetAudioMode(false); });
    _screen.BindClick("voice_mode_realtime", [this] { SetAudioMode(true); });
    if (Scene::SceneObject* object = _screen.GetStage().Find(kModeToggle))
        if (Scene::Toggle* toggle = object->GetToggle()) {
            toggle->isOn = _isRealtimeStreamMode;
            toggle->onChanged.push_back([this](bool on) { ModeChanged(on, "Audio mode changed to: "); });
        }
    UpdateModeLabel();
}

void VoicePanel::UpdateModeLabel() {
    if (Scene::SceneObject* object = _screen.GetStage().Find(kModeText))
        if (Scene::Label* label = object->GetLabel()) label->text = std::string("模式: ") + ModeWords(_isRealtimeStreamMode);
}

void VoicePanel::ModeChanged(bool realtime, const char* line) {
    _isRealtimeStreamMode = realtime;
    UpdateModeLabel();
    Console::Log(line + std::string(ModeWords(realtime)));
}

void VoicePanel::SetAudioMode(bool realtime) {
    if (_isRecording) {
        Console::LogWarning("Cannot change audio mode while recording");
        return;
    }
    _isRealtimeStreamMode = realtime;
    UpdateModeLabel();
    if (Scene::SceneObject* object = _screen.GetStage().Find(kModeToggle))
        if (Scene::Toggle* toggle = object->GetToggle(); toggle && toggle->isOn != realtime) {
            toggle->isOn = realtime;
            for (const auto& changed : std::vector(toggle->onChanged)) changed(realtime);
        }
    Console::Log(std::string("Audio mode set to: ") + ModeWords(realtime));
}

std::string VoicePanel::AudioUri(const char* prefix) const {
    const auto now = localClock();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return fmt::format("{}{:%Y%m%d_%H%M%S}_{:03}.pcm", prefix, local, ms < 0 ? ms + 1000 : ms);
}

void VoicePanel::StartAudioRecording() {
    if (_isRecording) {
        Console::LogWarning("Already recording audio");
        return;
    }
    if (!_screen.MediaClient()) {
        Console::LogError("MultiMedia client is null, cannot start audio recording");
        return;
    }
    if (audioCapture && !audioCapture->HasPermission()) {
        Console::Log("Requesting microphone permission...");
        audioCapture->RequestPermission();
        return;
    }
    const auto devices = audioCapture ? audioCapture->Devices() : std::vector<std::string>{};
    if (devices.empty()) {
        Console::LogError("No microphone devices found");
        return;
    }
    _microphoneDevice = devices.front();
    Console::Log("Using microphone device: " + _microphoneDevice);
    if (!audioCapture->Start(_microphoneDevice, kSampleRate)) {
        Console::LogError("Failed to start microphone recording");
        return;
    }
    _isRecording = true;
    _recordingRealtime = _isRealtimeStreamMode;
    _screen.UpdateUITextComponent(kRecordStateText, _recordingRealtime ? "实时传输中，请说话" : "正在收音，请说话");
    Console::Log(fmt::format("Started audio recording: Sample Rate={}Hz, Channels={}", kSampleRate, kChannels));
    if (_recordingRealtime) {
        _realtimeBytes = 0;
        StreamAudioChunks();
        Console::Log(fmt::format("Realtime streaming mode: Audio will be uploaded in chunks every {} seconds",
                                 kAudioUploadInterval));
    } else {
        Console::Log("Batch mode: Hold the button to record, release to upload all audio at once");
    }
}

void VoicePanel::StreamAudioChunks() {
    // The n-th chunk is due n intervals after the press on the steady clock, whenever the previous
    // wake-up came: deadlines never drift, and one missed by a late wake-up is skipped, its audio
    // going with the next chunk (never dropped, never sent in a burst).
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kAudioUploadInterval));
    const Clock::time_point start = Clock::now();
    // The press checked both; the teardown joins the pacer before the SDK lets the client go.
    _pacer.Start("voice-pacer", [this, client = _screen.MediaClient(), capture = audioCapture, interval,
                                 start](std::stop_token stop) {
        for (std::int64_t n = 1;; ++n) {
            const Clock::time_point now = Clock::now();
            while (start + n * interval <= now) ++n;
            if (!SDK::Core::SleepFor(stop, start + n * interval - now)) return;
            SendChunk(client.get(), capture.get());
        }
    });
}

void VoicePanel::SendChunk(RobotMutiMediaClient* c, IAudioCapture* capture) {
    if (!c || !capture) return;
    const std::vector<std::uint8_t> bytes = PcmBytes(capture->Take());
    if (bytes.empty()) return;
    _screen.Files().Append(Platform::PersistentDataPath() / kSavedFile, bytes, _realtimeBytes.load() == 0,
                           [](bool stored, const std::string& error) {
                               if (!stored) Console::LogError("Failed to save realtime audio file locally: " + error);
                           });
    _realtimeBytes += bytes.size();
    const std::string uri = AudioUri(kStreamUri);
    try {
        const auto r = c->UploadAudioStream(uri, bytes, _audioStreamRequestId++, kStreamUploadTimeoutMs);
        Console::Log("Audio stream uploaded !!!");
        if (r.status == "success")
            Console::Log(fmt::format("Audio stream uploaded: {} bytes, URI={}", bytes.size(), uri));
        else
            Console::LogWarning("Audio stream upload failed: " + r.message);
    } catch (const std::exception& e) {
        Console::LogError(std::string("Exception during audio stream upload: ") + e.what());
    }
}

void VoicePanel::StopAudioRecording() {
    if (!_isRecording) {
        Console::LogWarning("Not currently recording audio");
        return;
    }
    _isRecording = false;
    if (_pacer.Running()) {
        _pacer.Stop();  // joined: nothing is sent from it after this
        Console::Log("Stopped realtime audio upload routine");
    }
    if (_recordingRealtime) return StopRealtime();
    std::vector<std::int16_t> samples = audioCapture ? audioCapture->Take() : std::vector<std::int16_t>{};
    if (audioCapture) audioCapture->Stop();
    Console::Log("Stopped microphone: " + _microphoneDevice);
    StopBatch(std::move(samples));
}

void VoicePanel::StopRealtime() {
    SendChunk(_screen.MediaClient().get(), audioCapture.get());  // the audio after the last full chunk
    if (audioCapture) audioCapture->Stop();
    Console::Log("Stopped microphone: " + _microphoneDevice);
    if (_realtimeBytes > 0) {
        const auto path = Platform::PersistentDataPath() / kSavedFile;
        _screen.Files().Commit(path, [path, size = _realtimeBytes.load()](bool stored, const std::string& error) {
            if (stored)
                Console::Log(fmt::format("Realtime audio file saved locally: {} ({:.2f} KB)", path.string(), Kb(size)));
            else
                Console::LogError("Failed to save realtime audio file locally: " + error);
        });
        Console::Log(fmt::format("Realtime streaming completed: Duration={:.2f}s, Size={:.2f} KB",
                                 static_cast<double>(_realtimeBytes / 2) / kSampleRate, Kb(_realtimeBytes.load())));
    }
    _realtimeBytes = 0;
    _screen.UpdateUITextComponent(kRecordStateText, "实时传输完成");
    Console::Log("Realtime streaming stopped");
}

void VoicePanel::StopBatch(std::vector<std::int16_t> samples) {
    // The recording keeps its last minute, in order.
    constexpr std::size_t kMaxSamples = static_cast<std::size_t>(kMaxRecordSeconds) * kSampleRate * kChannels;
    if (samples.size() > kMaxSamples) samples.erase(samples.begin(), samples.end() - kMaxSamples);
    auto* c = _screen.MediaClient().get();
    if (samples.empty()) {
        Console::LogWarning("No audio data recorded");
    } else if (c) {
        const std::vector<std::uint8_t> bytes = PcmBytes(samples);
        const std::string uri = AudioUri(kBatchUri);
        const auto path = Platform::PersistentDataPath() / kSavedFile;
        _screen.Files().Write(path, bytes, [path, size = bytes.size()](bool stored, const std::string& error) {
            if (stored)
                Console::Log(fmt::format("Audio file saved locally: {} ({:.2f} KB)", path.string(), Kb(size)));
            else
                Console::LogError("Failed to save audio file locally: " + error);
        });
        Console::Log(fmt::format("Uploading audio data: {} bytes ({:.2f} KB)", bytes.size(), Kb(bytes.size())));
        try {
            const auto r = c->UploadAudioStream(uri, bytes, _audioStreamRequestId++, kBatchUploadTimeoutMs);
            if (r.status == "success") {
                Console::Log("✓ Audio uploaded successfully!");
                Console::Log(fmt::format("  - Duration: {:.2f} seconds",
                                         static_cast<double>(samples.size()) / kSampleRate / kChannels));
                Console::Log(fmt::format("  - Size: {:.2f} KB", Kb(bytes.size())));
                Console::Log("  - URI: " + uri);
                _screen.UpdateUITextComponent(kRecordStateText, "发送成功，请稍等");
            } else {
                Console::LogWarning("✗ Audio upload failed: " + r.message);
            }
        } catch (const std::exception& e) {
            Console::LogError(std::string("Exception during audio upload: ") + e.what());
        }
    }
    Console::Log("Audio recording stopped");
}

// ---- playback ------------------------------------------------------------------------------------------

void VoicePanel::PlayLastRecordedAudio() {
    const auto path = Platform::PersistentDataPath() / kSavedFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        Console::LogWarning("No recorded audio file found: " + path.string());
        return;
    }
    try {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
        if (size < 0 || !in.seekg(0) || !in.read(reinterpret_cast<char*>(bytes.data()), size))
            throw std::runtime_error("cannot read " + path.string());
        std::vector<float> clip(bytes.size() / 2);  // a trailing odd byte is no sample
        for (std::size_t i = 0; i < clip.size(); ++i) {
            const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
            clip[i] = static_cast<float>(v) / 32768.0f;
        }
        if (!audioPlayback)
            if (const auto speaker = InstalledVoiceDevices().speaker) audioPlayback = speaker();
        if (!audioPlayback) throw std::runtime_error("no audio output");
        audioPlayback->Play(std::move(clip), kSampleRate);
        Console::Log("Playing last recorded audio: " + path.string());
    } catch (const std::exception& e) {
        Console::LogError(std::string("Failed to play audio: ") + e.what());
    }
}

void VoicePanel::StopRecordingBeforeLeaving() {
    if (_isRecording) StopAudioRecording();
}

}  // namespace Quorvel::OrvantaBot::Sample
