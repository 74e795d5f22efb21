#pragma once
// The perception screen's voice panel: the robot's voice service, audio source, dialogue and
// recognition modes, its text-to-speech and speech recognition, all through the screen's
// RobotMutiMediaClient, with each result written to "VoiceStatusText".
//
// The robot's speech calls carry request ids fixed below the clients, and the link matches a reply
// by id alone: the recognition stop shares its id with the recognition start, so while a start waits
// for its answer the stop (and a second start) is refused instead of taking the start's reply.
//
// Threads: the buttons and the blocking calls (up to 5000 ms each, or the link's time-out for the
// speech stops) run on the UI thread. Speech completions, playback reports and recognition results
// arrive on the perception link's thread: they format their text there and queue only the label
// write through the screen's link, which they hold weakly.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "orvanta/api/robot_muti_media_client.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;

class VoicePanel {
public:
    static constexpr const char* kStatusText = "VoiceStatusText";
    static constexpr const char* kTtsText = "你好，我是Orvanta机器人，欢迎使用语音服务。我会给你提供专属服务";
    static constexpr std::int32_t kVoiceServiceId = 301, kAudioSourceId = 302, kDialogModeId = 303,
                                  kRecognitionModeId = 304, kVoiceTimeoutMs = 5000;

    explicit VoicePanel(PerceptionSDKSample& screen);

    /// Binds the buttons and registers the playback and recognition callbacks (the first time the
    /// panel is shown).
    void InitializeVoiceUI();

    void EnableVoiceService(bool enable);
    void SwitchAudioSource(std::int32_t source);
    void SetDialogMode(std::int32_t mode);
    /// 0: cloud recognition online, 1: local recognition offline.
    void SetVoiceRecognitionMode(std::int32_t mode);
    void InitializeTTS(bool enable);
    void PlayTTS();
    void StopTTS();
    void StartASR();
    void StopASR();

    /// The status line of a report payload (any thread).
    static std::string TtsProgressText(const std::string& payload) { return "TTS Progress: " + payload; }
    static std::string AsrResultText(const std::string& payload) { return "ASR Result: " + payload; }

private:
    API::RobotMutiMediaClient* Client() const;
    /// Writes `text` to the status label now and to the console (UI thread).
    void Status(const std::string& text);
    /// The completion of an asynchronous speech call: its line, queued onto the status label.
    API::RobotMutiMediaClient::SpeechResultCallback Completion(std::string name,
                                                               std::shared_ptr<std::atomic<bool>> pending = nullptr);
    void RegisterCallbacks();

    PerceptionSDKSample& _screen;
    // A recognition start waiting for its answer (cleared on the link's thread when it comes).
    const std::shared_ptr<std::atomic<bool>> _asrStartPending = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace Quorvel::OrvantaBot::Sample
