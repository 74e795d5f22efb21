#pragma once
// The perception screen's voice panel: the robot's voice service, audio source, dialogue and
// recognition modes, its text-to-speech and speech recognition, all through the screen's
// RobotMutiMediaClient, with each result written to "VoiceStatusText".
//
// The robot's speech calls carry request ids fixed below the clients, and the link matches a reply
// by id alone: the recognition stop shares its id with the recognition start, so while a start waits
// for its answer the stop (and a second start) is refused instead of taking the start's reply.
//
// Recording: a press of "voice_start_audio_record" starts the microphone (IAudioCapture) and its
// release sends what was captured. The mode in force at the press decides both the press and the
// release; a mode change during a recording applies to the next one. In batch mode the release
// uploads the recording as one piece (its last 60 s at most, in order) and stores it as
// "record_latest.pcm" in the persistent data folder through the screen's serial writer. In
// real-time mode the panel's pacer sends what was captured every 0.06 s as one chunk, appends it
// to the file being written (nothing of the recording is held in memory), and the release sends
// the rest as the last chunk and puts the file in place. Every audio upload takes the next request
// id from 1000 upward, for the screen's life. "voice_play_audio" plays the file kept last through
// the panel's loudspeaker (IAudioPlayback).
//
// The microphone, the loudspeaker and the phone's speech engine come from the devices the
// application installed (InstallVoiceDevices) unless the panel was handed its own before.
//
// Threads: the buttons and the blocking calls (up to 5000 ms each, or the link's time-out for the
// speech stops) run on the UI thread. The real-time chunks leave from the pacer, a thread of the
// panel's own, so the frame loop does not quantise their spacing: it wakes at the press's time plus
// n intervals on the steady clock (a late wake-up skips to the next deadline and its chunk takes
// the audio of the missed ones), takes the capture (IAudioCapture::Take, then called on the pacer's
// thread), queues the append and sends the chunk with the next id, with the client and the
// microphone it was started with. Only the pacer touches the capture, the client and the counts
// while it runs; the release, the screen's teardown (before the SDK is released) and the
// destruction stop and join it before the rest is sent on the UI thread, so nothing is sent after
// they return. Speech completions, playback reports and recognition results arrive on the
// perception link's thread: they format their text there and queue only the label write through
// the screen's link, which they hold weakly.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvanta/api/robot_muti_media_client.h"
#include "orvanta/core/cancellation.h"
#include "orvanta/sample/audio_capture.h"
#include "orvanta/sample/audio_playback.h"
#include "orvanta/sample/local_speech.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;

class VoicePanel {
public:
    static constexpr const char* kStatusText = "VoiceStatusText";
    static constexpr const char* kTtsText = "你好，我是Orvanta机器人，欢迎使用语音服务。我会给你提供专属服务";
    static constexpr std::int32_t kVoiceServiceId = 301, kAudioSourceId = 302, kDialogModeId = 303,
                                  kRecognitionModeId = 304, kVoiceTimeoutMs = 5000;
    static constexpr std::int32_t kFirstAudioId = 1000, kBatchUploadTimeoutMs = 10000;
    static constexpr int kSampleRate = 16000, kChannels = 1, kMaxRecordSeconds = 60;
    static constexpr const char* kRecordStateText = "voice_record_state";
    static constexpr const char* kModeText = "voice_audio_mode_text";
    static constexpr const char* kModeToggle = "voice_audio_mode_toggle";
    static constexpr const char* kRecordButton = "voice_start_audio_record";
    static constexpr const char* kBatchUri = "package://orvanta_resource/data/orvanta_api/audio/record_";
    static constexpr const char* kStreamUri = "package://orvanta_resource/data/orvanta_api/audio/stream_";
    static constexpr std::int32_t kStreamUploadTimeoutMs = 5000;
    static constexpr double kAudioUploadInterval = 0.06;  // [s]
    static constexpr const char* kSavedFile = "record_latest.pcm";

    /// The local time of the audio names; the system clock by default. Also called on the pacer's
    /// thread: set it while no recording runs.
    using LocalClock = std::function<std::chrono::system_clock::time_point()>;

    explicit VoicePanel(PerceptionSDKSample& screen);
    /// Stops and joins the pacer of a recording still running.
    ~VoicePanel();
    VoicePanel(const VoicePanel&) = delete;
    VoicePanel& operator=(const VoicePanel&) = delete;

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

    // --- recording ------------------------------------------------------------------------------------
    void StartAudioRecording();
    void StopAudioRecording();
    /// Sets the mode unless a recording runs; updates the label and the toggle.
    void SetAudioMode(bool realtime);
    bool Recording() const { return _isRecording; }
    bool RealtimeMode() const { return _isRealtimeStreamMode; }
    /// Whether the real-time pacer runs (false once a release or teardown has joined it).
    bool Streaming() const { return _pacer.Running(); }
    /// Stops a running recording as its release would (the screen's teardown).
    void StopRecordingBeforeLeaving();
    /// The audio resource name: `prefix` + local time "yyyyMMdd_HHmmss_fff" + ".pcm".
    std::string AudioUri(const char* prefix) const;

    // --- the phone's test phrases ------------------------------------------------------------------------
    static constexpr const char* kSampleText = "voice_sample_text";
    static constexpr const char* kSampleResource = "voice_sample_test_data";
    void PlayNextVoiceSample();
    void PlayPreviousVoiceSample();
    void ResetVoiceSample();
    const std::vector<std::string>& VoiceSamples() const { return _voiceSamples; }
    int CurrentVoiceSampleIndex() const { return _currentVoiceSampleIndex; }
    /// Makes the phone's speech engine when the panel is built; null or a throw: none.
    std::function<std::shared_ptr<ILocalSpeech>()> localSpeechFactory;

    /// The microphone; the installed one when the panel is built, or none (the press then finds no
    /// device).
    std::shared_ptr<IAudioCapture> audioCapture;

    // --- playback of the last recording -------------------------------------------------------------------
    /// Plays "record_latest.pcm" of the persistent data folder (16-bit samples as v / 32768).
    void PlayLastRecordedAudio();
    /// The panel's loudspeaker; the installed one is added at the first playback when there is none.
    std::shared_ptr<IAudioPlayback> audioPlayback;
    LocalClock localClock = [] { return std::chrono::system_clock::now(); };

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
    void BindRecording();
    void ModeChanged(bool realtime, const char* line);
    void UpdateModeLabel();
    /// Starts the pacer that sends a chunk every kAudioUploadInterval from now on.
    void StreamAudioChunks();
    /// Sends the samples `capture` took since the last chunk as one chunk through `client` and
    /// appends them to the file (the pacer's thread, or the UI thread once the pacer is joined).
    void SendChunk(API::RobotMutiMediaClient* client, IAudioCapture* capture);
    void StopBatch(std::vector<std::int16_t> samples);
    void StopRealtime();
    void LoadVoiceSamples();
    void SpeakVoiceSample();

    PerceptionSDKSample& _screen;
    bool _isRecording = false;
    bool _isRealtimeStreamMode = false;
    bool _recordingRealtime = false;  // the mode of the running recording, fixed at its press
    std::string _microphoneDevice;
    std::atomic<std::int32_t> _audioStreamRequestId{kFirstAudioId};
    std::shared_ptr<ILocalSpeech> _tts;
    std::vector<std::string> _voiceSamples;
    int _currentVoiceSampleIndex = -1;
    // Sent (and appended to the file) in this real-time recording.
    std::atomic<std::size_t> _realtimeBytes{0};
    // A recognition start waiting for its answer (cleared on the link's thread when it comes).
    const std::shared_ptr<std::atomic<bool>> _asrStartPending = std::make_shared<std::atomic<bool>>(false);
    // Last: it is stopped and joined before any field it uses goes.
    SDK::Core::BackgroundThread _pacer;
};

}  // namespace Quorvel::OrvantaBot::Sample
