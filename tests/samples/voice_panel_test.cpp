// The voice panel against the simulated perception computer: its table of robot speech controls
// (the request the computer received and the status text shown for the scripted reply), the
// playback and recognition reports, the recognition stop held back while a start waits, and
// recordings through a fake microphone: what the computer received and the file kept.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "voice_panel_test_fixture.h"

namespace {

using namespace VoicePanelTests;

TEST_F(VoicePanelTest, SetUpRegistersBothReportsOnceAndShowsThem) {
    OpenVoice();
    for (const char* line : {"Initializing Voice UI...", "TTS play callback registration: success",
                             "ASR result callback registration: success", "Voice UI initialization completed"})
        EXPECT_EQ(CountOf(line), 1u) << line;
    ASSERT_TRUE(perception.WaitFor([&] {
        int n = 0;
        for (const auto& e : perception.Envelopes("subscribe"))
            n += e.value("topic", "") == "/sdk/speech/generate_audio_feedback" || e.value("topic", "") == "/sdk/speech/asr_result";
        return n == 2;
    }));

    perception.Publish("/sdk/speech/generate_audio_feedback", {{"progress", 40}});
    EXPECT_TRUE(Pump([&] { return Status() == "TTS Progress: {\"progress\":40}"; })) << Status();
    EXPECT_TRUE(console.Contains("TTS Play Feedback received: {\"progress\":40}"));
    perception.Publish("/sdk/speech/asr_result", {{"text", "你好"}});
    EXPECT_TRUE(Pump([&] { return Status() == "ASR Result: {\"text\":\"你好\"}"; })) << Status();
    EXPECT_TRUE(console.Contains("ASR Result received: {\"text\":\"你好\"}"));

    Click("ptzbackBtn");
    Click("voiceFeature");  // shown again: nothing is built or registered a second time
    EXPECT_EQ(CountOf("Initializing Voice UI..."), 1u);
    EXPECT_EQ(CountOf("TTS play callback registration: success"), 1u);
}

TEST_F(VoicePanelTest, EachControlSendsItsRequestAndShowsTheScriptedReply) {
    struct Row {
        const char* button;
        const char* service;
        ServiceScript reply;
        const char* id;
        nlohmann::json args;
        std::string status;  // the final status text
        const char* first = nullptr;  // the text shown at once, before an asynchronous answer
    };
    const auto control = [](const char* type, int value) { return nlohmann::json{{"type", type}, {"value", value}}; };
    const std::string tts = VoicePanel::kTtsText;
    const Row rows[] = {
        {"voice_open", kForward, Reply(true, "on"), "301", control("enable_control", 1),
         "EnableVoiceService(True): success=True, message=on"},
        {"voice_close", kForward, Reply(false, "busy"), "301", control("enable_control", 0),
         "EnableVoiceService(False): success=False, message=busy"},
        {"voice_dog_source", kForward, Reply(true, ""), "302", control("switch_audio_source", 0),
         "SwitchAudioSource(0): success=True, message="},
        {"voice_phone_source", kForward, Reply(true, "phone"), "302", control("switch_audio_source", 1),
         "SwitchAudioSource(1): success=True, message=phone"},
        {"voice_single_conversation", kForward, Reply(true, "single"), "303", control("dialog_mode_control", 0),
         "SetDialogMode(0): success=True, message=single"},
        {"voice_multi_conversation", kForward, Reply(false, "no"), "303", control("dialog_mode_control", 1),
         "SetDialogMode(1): success=False, message=no"},
        {"voice_cloud_mode", kForward, Reply(true, "cloud"), "304", control("voice_recognition_mode", 0),
         "SetVoiceRecognitionMode(0=云端在线): success=True, message=cloud"},
        {"voice_offline_mode", kForward, Reply(true, "local"), "304", control("voice_recognition_mode", 1),
         "SetVoiceRecognitionMode(1=本地离线): success=True, message=local"},
        {"speech_init_tts_btn", "/sdk/speech/enable_tts_engine", Reply(true, "ready"), "401", {{"data", true}},
         "SpeechInitTTS(True): success=True, message=ready", "正在初始化TTS引擎... (enable=True)"},
        {"speech_close_tts_btn", "/sdk/speech/enable_tts_engine", Reply(false, "in use"), "401", {{"data", false}},
         "SpeechInitTTS(False): success=False, message=in use", "正在初始化TTS引擎... (enable=False)"},
        {"speech_play_tts_btn", "/sdk/speech/generate_audio", Reply(true, "spoken"), "402",
         {{"text", tts}, {"sid", 0}, {"speed", 1}},
         "SpeechPlayTTS(text=" + tts + ", sid=0, speed=1): success=True, message=spoken",
         "正在生成TTS语音... (text=你好，我是Orvanta机器人，欢迎使用语音服务。我会给你提供专属服务)"},
        {"speech_stop_tts_btn", "/sdk/speech/stop_playing_tts", Reply(true, "stopped"), "403", {{"data", true}},
         "SpeechStopTTS(): success=True, message=stopped"},
        {"speech_start_asr_btn", "/sdk/speech/enable_asr_engine", Reply(true, "listening"), "404", {{"data", true}},
         "SpeechStartASR(): success=True, message=listening", "正在启动ASR..."},
        {"speech_stop_asr_btn", "/sdk/speech/enable_asr_engine", Reply(false, "not running"), "404", {{"data", false}},
         "SpeechStopASR(): success=False, message=not running"},
    };
    OpenVoice();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        // An asynchronous answer comes a little later, so the text shown at once can be seen first.
        perception.OnService(row.service, row.first ? ServiceScript(row.reply).Delay(std::chrono::milliseconds(500)) : row.reply);
        perception.ClearReceived();
        console.Clear();
        Click(row.button);
        if (row.first) {
            EXPECT_EQ(Status(), row.first);
        }
        ASSERT_TRUE(Pump([&] { return Status() == row.status; })) << Status();
        EXPECT_TRUE(console.Contains(row.status));
        const auto calls = CallsOf(row.service);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, row.id);
        EXPECT_EQ(calls[0].args, row.args) << calls[0].args.dump();
    }
}

// Fault: the recognition stop travels under the start's request id, so a stop sent while the start
// still waited took the start's answer; it is refused until the start has been answered.
TEST_F(VoicePanelTest, TheRecognitionStopWaitsForTheStartsAnswer) {
    OpenVoice();
    perception.OnService("/sdk/speech/enable_asr_engine", Reply(true, "started").Delay(std::chrono::milliseconds(2000)));
    perception.ClearReceived();
    Click("speech_start_asr_btn");
    Click("speech_stop_asr_btn");
    EXPECT_EQ(Status(), "SpeechStopASR(): refused, the ASR start is still waiting for its answer");
    Click("speech_start_asr_btn");
    EXPECT_EQ(Status(), "SpeechStartASR(): refused, the previous start is still waiting for its answer");
    ASSERT_TRUE(Pump([&] { return Status() == "SpeechStartASR(): success=True, message=started"; })) << Status();
    EXPECT_EQ(CallsOf("/sdk/speech/enable_asr_engine").size(), 1u);

    perception.OnService("/sdk/speech/enable_asr_engine", Reply(true, "stopped"));
    Click("speech_stop_asr_btn");
    EXPECT_EQ(Status(), "SpeechStopASR(): success=True, message=stopped");
    const auto calls = CallsOf("/sdk/speech/enable_asr_engine");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args, (nlohmann::json{{"data", false}}));
}

TEST_F(VoicePanelTest, TeardownUnregistersBothReports) {
    OpenVoice();
    stage.reset();
    // The motion panel may have released the SDK first: either outcome is logged.
    for (const char* line : {"TTS play callback unregistration: ", "ASR result callback unregistration: "}) {
        std::size_t n = 0;
        for (const auto& e : console.Entries()) n += e.text.rfind(line, 0) == 0;
        EXPECT_EQ(n, 1u) << line;
    }
}

TEST(PcmSample, ClampsTruncatesAndZeroesNotANumber) {
    const std::pair<float, std::int16_t> rows[] = {{1.5f, 32767},  {-1.5f, -32767}, {0.5f, 16383}, {-0.5f, -16383},
                                                   {1.0f, 32767},  {-1.0f, -32767}, {0.0f, 0},
                                                   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [x, v] : rows) EXPECT_EQ(Sample::PcmSample(x), v) << x;
    EXPECT_EQ(Sample::PcmBytes({1, -2, 0x1234}), (std::vector<std::uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12}));
}

TEST_F(VoicePanelTest, ABatchRecordingIsUploadedAsOnePieceAndKept) {
    OpenVoice();
    EXPECT_EQ(Label(VoicePanel::kModeText), "模式: 录制后发送");
    Press();
    EXPECT_EQ(mic->started, (std::vector<std::string>{"Built-in Microphone@16000"}));
    EXPECT_EQ(Label(VoicePanel::kRecordStateText), "正在收音，请说话");
    EXPECT_TRUE(console.Contains("Using microphone device: Built-in Microphone"));
    EXPECT_TRUE(console.Contains("Started audio recording: Sample Rate=16000Hz, Channels=1"));
    mic->Feed(32000, 7);  // 2 s
    Release();
    EXPECT_FALSE(mic->running);
    ASSERT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() == 1; }));
    auto pieces = perception.AudioPieces();
    EXPECT_EQ(pieces[0].requestId, 1000);
    EXPECT_EQ(pieces[0].uri, "package://orvanta_resource/data/orvanta_api/audio/record_20250314_093005_042.pcm");
    EXPECT_EQ(pieces[0].data, Pcm(32000, 7));
    EXPECT_EQ(Label(VoicePanel::kRecordStateText), "发送成功，请稍等");
    for (const char* line : {"Uploading audio data: 64000 bytes (62.50 KB)", "✓ Audio uploaded successfully!",
                             "  - Duration: 2.00 seconds", "  - Size: 62.50 KB", "Audio recording stopped"})
        EXPECT_TRUE(console.Contains(line)) << line;
    Screen()->Files().Flush();
    EXPECT_EQ(FileBytes(SavedFile()), Pcm(32000, 7));
    EXPECT_TRUE(console.Contains("Audio file saved locally: " + SavedFile().string() + " (62.50 KB)"));

    // The next recording takes the next id and replaces the file.
    Press();
    mic->Feed(1600, 100);
    Release();
    ASSERT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() == 2; }));
    pieces = perception.AudioPieces();
    EXPECT_EQ(pieces[1].requestId, 1001);
    EXPECT_EQ(pieces[1].data, Pcm(1600, 100));
    Screen()->Files().Flush();
    EXPECT_EQ(FileBytes(SavedFile()), Pcm(1600, 100));
    EXPECT_FALSE(std::filesystem::exists(SavedFile().string() + ".part"));
}

// Fault: the looping capture sent only the last (duration modulo 60 s) of a longer recording; the
// whole last minute is sent, in order.
TEST_F(VoicePanelTest, ABatchRecordingLongerThanAMinuteKeepsItsLastMinuteInOrder) {
    OpenVoice();
    Press();
    mic->Feed(61 * 16000, 0);
    Release();
    ASSERT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() == 1; }));
    EXPECT_EQ(perception.AudioPieces()[0].data, Pcm(60 * 16000, 16000));
}

TEST_F(VoicePanelTest, RecordingRefusalsSendNothing) {
    OpenVoice();
    // Released at once: nothing captured.
    Press();
    Release();
    EXPECT_TRUE(console.Contains("No audio data recorded"));

    // Without the permission the press only asks; its release has nothing to stop.
    mic->permission = false;
    Press();
    EXPECT_EQ(mic->permissionRequests, 1);
    EXPECT_FALSE(Voice().Recording());
    Release();
    EXPECT_TRUE(console.Contains("Not currently recording audio"));
    mic->permission = true;

    mic->devices.clear();
    Press();
    EXPECT_TRUE(console.Contains("No microphone devices found"));
    mic->devices = {"mic"};
    mic->startWorks = false;
    Press();
    EXPECT_TRUE(console.Contains("Failed to start microphone recording"));
    EXPECT_FALSE(Voice().Recording());

    Click("voice_open");  // a round trip: an upload sent before it would have arrived first
    ASSERT_FALSE(CallsOf(kForward).empty());
    EXPECT_TRUE(perception.AudioPieces().empty());
    EXPECT_EQ(mic->started.size(), 2u);  // the released-at-once one and the failed start
}

// Fault: a mode change during a recording switched the release to the other mode's stop; the mode
// fixed at the press is the one its release uses.
TEST_F(VoicePanelTest, TheModeIsFixedAtThePress) {
    OpenVoice();
    Press();
    Click("voice_mode_realtime");
    EXPECT_TRUE(console.Contains("Cannot change audio mode while recording"));
    EXPECT_FALSE(Voice().RealtimeMode());
    ASSERT_TRUE(driver->SetToggle(VoicePanel::kModeToggle, true));  // the toggle changes the mode at once
    stage->Frame();
    EXPECT_TRUE(Voice().RealtimeMode());
    EXPECT_EQ(Label(VoicePanel::kModeText), "模式: 实时流式传输");
    EXPECT_TRUE(console.Contains("Audio mode changed to: 实时流式传输"));
    mic->Feed(3200, 5);
    Release();  // still the batch recording it was pressed as
    ASSERT_TRUE(perception.WaitFor([&] { return perception.AudioPieces().size() == 1; }));
    EXPECT_EQ(perception.AudioPieces()[0].data, Pcm(3200, 5));
    EXPECT_EQ(perception.AudioPieces()[0].uri.rfind(VoicePanel::kBatchUri, 0), 0u);

    Click("voice_mode_batch");
    EXPECT_FALSE(Voice().RealtimeMode());
    EXPECT_TRUE(console.Contains("Audio mode set to: 录制后发送"));
    EXPECT_EQ(Label(VoicePanel::kModeText), "模式: 录制后发送");
}

// The chunks leave from the panel's pacer at 0.06 s on the steady clock, not from the frame loop:
// the test runs no frame while the recording streams.
TEST_F(VoicePanelTest, ARealtimeRecordingStreamsChunksWithConsecutiveIdsAndSendsTheRestAtTheRelease) {
    OpenVoice();
    Click("voice_mode_realtime");
    EXPECT_EQ(Label(VoicePanel::kModeText), "模式: 实时流式传输");
    EXPECT_TRUE(console.Contains("Audio mode set to: 实时流式传输"));
    perception.ClearReceived();
    Press();
    EXPECT_TRUE(Voice().Streaming());
    EXPECT_EQ(Label(VoicePanel::kRecordStateText), "实时传输中，请说话");
    EXPECT_TRUE(console.Contains("Realtime streaming mode: Audio will be uploaded in chunks every 0.06 seconds"));
    // 1 s: 960 frames at a time, each one the next chunk (an empty capture sends nothing), and 640
    // frames after the last full one, sent at the release.
    for (std::size_t i = 0; i < 16; ++i) {
        mic->Feed(960, static_cast<int>(i) * 960);
        ASSERT_EQ(Pieces(i + 1).size(), i + 1);
    }
    mic->Feed(640, 16 * 960);
    Release();
    EXPECT_FALSE(Voice().Streaming());
    const auto pieces = Pieces(17);
    ASSERT_EQ(pieces.size(), 17u);
    std::vector<std::uint8_t> all;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].requestId, 1000 + static_cast<int>(i));
        EXPECT_EQ(pieces[i].uri, "package://orvanta_resource/data/orvanta_api/audio/stream_20250314_093005_042.pcm");
        EXPECT_EQ(pieces[i].data.size(), i < 16 ? 1920u : 1280u);
        all.insert(all.end(), pieces[i].data.begin(), pieces[i].data.end());
    }
    EXPECT_EQ(all, Pcm(16000, 0));
    EXPECT_EQ(Label(VoicePanel::kRecordStateText), "实时传输完成");
    for (const char* line : {"Realtime streaming completed: Duration=1.00s, Size=31.25 KB", "Realtime streaming stopped"})
        EXPECT_TRUE(console.Contains(line)) << line;
    Screen()->Files().Flush();
    EXPECT_EQ(FileBytes(SavedFile()), all);
    EXPECT_FALSE(std::filesystem::exists(SavedFile().string() + ".part"));

    // The pacer is joined at the release: the next recording's first piece is the next id, with
    // only its own audio.
    Press();
    mic->Feed(100, 1);
    Release();
    EXPECT_FALSE(Voice().Streaming());
    const auto next = Pieces(18);
    ASSERT_EQ(next.size(), 18u);
    EXPECT_EQ(next[17].requestId, 1016 + 1);
    EXPECT_EQ(next[17].data, Pcm(100, 1));
}

// The pacer is a thread of the panel's own: hiding the panel (the stage releases the held button)
// and the screen's teardown (before the SDK is released) join it and send the rest; nothing is
// sent from it afterwards.
TEST_F(VoicePanelTest, HidingThePanelOrTearingDownTheScreenJoinsThePacer) {
    OpenVoice();
    Click("voice_mode_realtime");
    perception.ClearReceived();
    Press();
    mic->Feed(960, 0);
    ASSERT_EQ(Pieces(1).size(), 1u);
    mic->Feed(300, 960);
    Click("ptzbackBtn");  // back to the main interface with the button still held
    EXPECT_FALSE(Shown("voicePanel"));
    stage->Frame();  // the hidden button's release
    EXPECT_FALSE(Voice().Recording());
    EXPECT_FALSE(Voice().Streaming());
    EXPECT_TRUE(console.Contains("Realtime streaming stopped"));

    Click("voiceFeature");
    Press();
    EXPECT_TRUE(Voice().Streaming());
    mic->Feed(700, 5);
    stage.reset();  // the teardown stops the recording; the writer finishes its queue before it goes
    EXPECT_FALSE(mic->running);
    const auto pieces = Pieces(3);
    ASSERT_EQ(pieces.size(), 3u);
    const std::vector<std::uint8_t> expected[] = {Pcm(960, 0), Pcm(300, 960), Pcm(700, 5)};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pieces[i].requestId, 1000 + static_cast<int>(i));
        EXPECT_EQ(pieces[i].data, expected[i]);
    }
    EXPECT_EQ(FileBytes(SavedFile()), Pcm(700, 5));
}

TEST_F(VoicePanelTest, TheTestPhrasesWrapInBothDirections) {
    const auto resources = dataDir.path() / "resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources / "voice_sample_test_data.txt", std::ios::binary) << "一\r\n\r\n two \n三";
    platform.Resources(resources);
    auto speech = std::make_shared<RecordingSpeech>();
    OpenPerception();
    Screen()->Voice().localSpeechFactory = [speech] { return speech; };
    Click("voiceFeature");
    EXPECT_TRUE(console.Contains("Loaded 3 voice samples from Resources"));
    EXPECT_EQ(Screen()->Voice().VoiceSamples(), (std::vector<std::string>{"一", " two ", "三"}));  // not trimmed

    for (int i = 0; i < 4; ++i) Click("voice_sample_play_pre_btn");
    EXPECT_EQ(speech->spoken, (std::vector<std::string>{"三", " two ", "一", "三"}));
    EXPECT_EQ(Label(VoicePanel::kSampleText), "三");
    Click("reset_voice_sample_btn");
    EXPECT_EQ(Label(VoicePanel::kSampleText), "样本词条播放测试准备就绪");
    speech->spoken.clear();
    for (int i = 0; i < 4; ++i) Click("voice_sample_play_next_btn");
    EXPECT_EQ(speech->spoken, (std::vector<std::string>{"一", " two ", "三", "一"}));
    EXPECT_TRUE(console.Contains("Playing TTS Sample:  two "));
}

TEST_F(VoicePanelTest, WithoutThePhraseFileTheButtonsDoNothing) {
    platform.Resources(dataDir.path() / "none");
    OpenVoice();
    EXPECT_TRUE(console.Contains(
        "Voice sample file not found in Resources. Ensure 'voice_sample_test_data.txt' is in an Assets/Resources folder."));
    Click("voice_sample_play_next_btn");
    Click("reset_voice_sample_btn");
    EXPECT_EQ(Screen()->Voice().CurrentVoiceSampleIndex(), -1);
    EXPECT_EQ(Label(VoicePanel::kSampleText), "");
}

TEST_F(VoicePanelTest, TeardownStopsARunningRecording) {
    OpenVoice();
    Press();
    mic->Feed(800, 3);
    stage.reset();  // the writer finishes its queue before it goes
    EXPECT_FALSE(mic->running);
    EXPECT_TRUE(console.Contains("Audio recording stopped"));
    EXPECT_EQ(FileBytes(SavedFile()), Pcm(800, 3));
}

TEST_F(VoicePanelTest, PlaybackPlaysTheKeptRecordingAsFloats) {
    OpenVoice();
    auto speaker = std::make_shared<RecordingPlayback>();
    Voice().audioPlayback = speaker;
    const std::string path = SavedFile().string();
    Click("voice_play_audio");
    EXPECT_TRUE(console.Contains("No recorded audio file found: " + path));
    EXPECT_TRUE(speaker->clips.empty());

    // -32768, 32767, 1, -1 and a trailing odd byte, which is no sample.
    std::ofstream(SavedFile(), std::ios::binary) << std::string("\x00\x80\xFF\x7F\x01\x00\xFF\xFF\x42", 9);
    Click("voice_play_audio");
    ASSERT_EQ(speaker->clips.size(), 1u);
    EXPECT_EQ(speaker->clips[0].first, (std::vector<float>{-1.0f, 32767 / 32768.0f, 1 / 32768.0f, -1 / 32768.0f}));
    EXPECT_EQ(speaker->clips[0].second, 16000);
    EXPECT_TRUE(console.Contains("Playing last recorded audio: " + path));

    speaker->fails = true;
    Click("voice_play_audio");
    EXPECT_TRUE(console.Contains("Failed to play audio: device busy"));

    // Without a loudspeaker of its own the panel adds the installed one, or reports that none exists.
    Voice().audioPlayback = nullptr;
    Click("voice_play_audio");
    EXPECT_TRUE(console.Contains("Failed to play audio: no audio output"));
    auto installed = std::make_shared<RecordingPlayback>();
    Sample::VoiceDevices withSpeaker;
    withSpeaker.speaker = [installed] { return installed; };
    ScopedVoiceDevices devices(std::move(withSpeaker));
    Click("voice_play_audio");
    EXPECT_EQ(installed->clips.size(), 1u);
    EXPECT_EQ(Voice().audioPlayback, installed);
}

TEST_F(VoicePanelTest, TheInstalledMicrophoneAndSpeechEngineAreTakenWhenThePanelIsBuilt) {
    auto speech = std::make_shared<RecordingSpeech>();
    Sample::VoiceDevices installed;
    installed.microphone = [this] { return mic; };
    installed.speech = [speech] { return speech; };
    ScopedVoiceDevices devices(std::move(installed));
    const auto resources = dataDir.path() / "resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources / "voice_sample_test_data.txt", std::ios::binary) << "一";
    platform.Resources(resources);
    OpenPerception();
    Click("voiceFeature");
    EXPECT_EQ(Voice().audioCapture, mic);
    EXPECT_TRUE(console.Contains("TTS Initialized Successfully"));
    Click("voice_sample_play_next_btn");
    EXPECT_EQ(speech->spoken, (std::vector<std::string>{"一"}));
    Press();
    EXPECT_EQ(mic->started, (std::vector<std::string>{"Built-in Microphone@16000"}));
    Release();
}

}  // namespace
