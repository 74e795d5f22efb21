// The voice panel against the simulated perception computer: its table of robot speech controls
// (the request the computer received and the status text shown for the scripted reply), the
// playback and recognition reports, and the recognition stop held back while a start waits.

#include <gtest/gtest.h>

#include <string>

#include "orvanta/sample/voice_panel.h"
#include "perception_test_fixture.h"

namespace {

using namespace PerceptionTests;
using Sample::VoicePanel;
using Testing::ServiceScript;

constexpr const char* kForward = "/api/speech/forward_message";

class VoicePanelTest : public PerceptionFolderTest {
protected:
    void OpenVoice() {
        OpenPerception();
        Click("voiceFeature");
        ASSERT_TRUE(Shown("voicePanel"));
    }
    std::string Status() const { return Label(VoicePanel::kStatusText); }
    static ServiceScript Reply(bool success, const std::string& message) {
        return ServiceScript().Values({{"success", success}, {"message", message}});
    }
};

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
        if (row.first) EXPECT_EQ(Status(), row.first);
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

}  // namespace
