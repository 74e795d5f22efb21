// The multimedia client over a recording adapter: every operation with and without an adapter and
// with an error below (caught ones written to the application console), the asynchronous speech
// reports, the callbacks and their unregistration.

#include <gtest/gtest.h>

#include <functional>

#include "client_test_support.h"
#include "orvanta/api/robot_muti_media_client.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotMutiMediaClient;
using C = RobotMutiMediaClient;

// One operation and its result in three situations: with the fake adapter, with an error raised
// below it, and with no adapter bound.
struct Row {
    const char* name;
    std::function<std::string(C&)> call;
    // Written with the arguments as they reach the adapter, including those the client fills in.
    // AutoFocus() without arguments is expected as AdapterAutoFocus(1, false, 8000).
    std::string adapterCall;
    std::string answer, noAdapter;
    // If this and consoleError are both empty, the error step is skipped for the row.
    // DownloadImage leaves only this one empty: it returns nothing, but its console entry is still
    // checked.
    std::string thrown;        // empty: the error is not caught here (the adapter's own duty)
    std::string consoleError;  // the console entry of a caught error
};

std::vector<Row> Rows() {
    // These are results in text form: the success flag, a bar and the message. They serve the
    // operations that answer with such a pair; plain bool operations just say false.
    const std::string NI = "false|Robot adapter not initialized";
    const std::string EX = "false|Exception: boom";
    // Gives a void operation the empty text as its result, so it fits the table. For such a row
    // the comparison shows only that the call returned; the recorded adapter call carries the
    // actual check.
    auto none = [](std::function<void(C&)> f) { return [f](C& c) { f(c); return std::string(); }; };
    // Values that a call here does not pass, such as the 301 and 5000 of EnableVoiceService, are
    // the client's defaults. Changing a default therefore means changing its row.
    return {
        {"SetPtzPosition", none([](C& c) { c.SetPtzPosition(1, 2, 3, 4); }), "AdapterSetPtzPosition(1, 2, 3, 4, false)", "", "", "", ""},
        {"MovePtzContinues", none([](C& c) { c.MovePtzContinues(1, 2, 3); }), "AdapterMovePtzContinues(1, 2, 3, 0)", "", "", "", ""},
        {"SetPtzLight", none([](C& c) { c.SetPtzLight(true); }), "AdapterSetPtzLight(true)", "", "", "", ""},
        {"AutoFocusAsync", none([](C& c) { c.AutoFocusAsync(); }), "AdapterAutoFocusAsync(1, false)", "", "", "", ""},
        {"SetFocusModeAsync", none([](C& c) { c.SetFocusModeAsync(2); }), "AdapterSetFocusModeAsync(2)", "", "", "", ""},
        {"UnsubscribePtzfPosition", none([](C& c) { c.UnsubscribePtzfPosition(); }), "AdapterUnsubscribePtzfPosition()", "", "", "", ""},
        {"AutoFocus", [](C& c) { return Str(c.AutoFocus()); }, "AdapterAutoFocus(1, false, 8000)", "true", "false", "", ""},
        {"SetFocusMode", [](C& c) { return Str(c.SetFocusMode(3)); }, "AdapterSetFocusMode(3, 8000)", "true", "false", "", ""},
        {"IsPtzSupported", [](C& c) { return Str(c.IsPtzSupported()); }, "AdapterIsPtzSupported()", "true", "false", "", ""},
        {"IsNavigationSupported", [](C& c) { return Str(c.IsNavigationSupported()); }, "AdapterIsNavigationSupported()", "true", "false", "", ""},
        {"IsMappingSupported", [](C& c) { return Str(c.IsMappingSupported()); }, "AdapterIsMappingSupported()", "true", "false", "", ""},
        {"IsLocalizationSupported", [](C& c) { return Str(c.IsLocalizationSupported()); }, "AdapterIsLocalizationSupported()", "true", "false", "", ""},
        {"IsVoiceSupported", [](C& c) { return Str(c.IsVoiceSupported()); }, "AdapterIsVoiceSupported()", "true", "false", "", ""},
        {"IsVisionSupported", [](C& c) { return Str(c.IsVisionSupported()); }, "AdapterIsVisionSupported()", "true", "false", "", ""},
        {"IsCapabilitiesReady", [](C& c) { return Str(c.IsCapabilitiesReady()); }, "AdapterIsCapabilitiesReady()", "true", "false", "", ""},
        {"GetCapabilities", [](C& c) { const auto caps = c.GetCapabilities(); return Str(caps.ptz.supported) + Str(caps.vision.supported); },
         "AdapterGetCapabilities()", "truefalse", "falsefalse", "", ""},
        {"CaptureImage", [](C& c) { return Str(c.CaptureImage("visible", "door")); }, "AdapterCaptureImage(visible, door, 10000)",
         "true|ok", NI, "", ""},
        {"GetImageList", [](C& c) { return Str(c.GetImageList()); }, "AdapterGetImageList(214, 10000)", "true|a,b|listed",
         "false||Adapter not available", "false||Exception: boom", ""},
        {"DownloadImage", none([](C& c) { c.DownloadImage("door", 400, 1); }), "AdapterDownloadImage(door, 400)", "", "", "",
         "Exception during DownloadImage request: boom"},
        {"UploadAudioStream", [](C& c) { return Str(c.UploadAudioStream("u", {1, 2}, 1000)); },
         "AdapterUploadAudioStream(u, 2, 1000, 30000)", "success|stored", "error|Robot adapter not initialized",
         "error|Exception: boom", "Exception during UploadAudioStream: boom"},
        {"EnableVoiceService", [](C& c) { return Str(c.EnableVoiceService(true)); }, "AdapterEnableVoiceService(true, 301, 5000)",
         "true|ok", NI, EX, "Exception during EnableVoiceService: boom"},
        {"SwitchAudioSource", [](C& c) { return Str(c.SwitchAudioSource(1)); }, "AdapterSwitchAudioSource(1, 302, 5000)", "true|ok",
         NI, EX, "Exception during SwitchAudioSource: boom"},
        {"SetDialogMode", [](C& c) { return Str(c.SetDialogMode(2)); }, "AdapterSetDialogMode(2, 303, 5000)", "true|ok", NI, EX,
         "Exception during SetDialogMode: boom"},
        {"SetVoiceRecognitionMode", [](C& c) { return Str(c.SetVoiceRecognitionMode(0)); },
         "AdapterSetVoiceRecognitionMode(0, 304, 5000)", "true|ok", NI, EX, "Exception during SetVoiceRecognitionMode: boom"},
        {"SpeechInitTTS", [](C& c) { return Str(c.SpeechInitTTS(true)); }, "AdapterEnableTTSEngine(true)", "true|ok", NI, EX,
         "Exception during SpeechInitTTS: boom"},
        {"SpeechPlayTTS", [](C& c) { return Str(c.SpeechPlayTTS("hi")); }, "AdapterGenerateAudio(hi, 0, 1)", "true|ok", NI, EX,
         "Exception during SpeechPlayTTS: boom"},
        {"SpeechStopTTS", [](C& c) { return Str(c.SpeechStopTTS()); }, "AdapterStopPlayingTTS()", "true|ok", NI, EX,
         "Exception during SpeechStopTTS: boom"},
        {"SpeechStartASR", [](C& c) { return Str(c.SpeechStartASR(true)); }, "AdapterEnableASREngine(true)", "true|ok", NI, EX,
         "Exception during SpeechStartASR: boom"},
        {"SpeechStopASR", [](C& c) { return Str(c.SpeechStopASR()); }, "AdapterEnableASREngine(false)", "true|ok", NI, EX,
         "Exception during SpeechStartASR: boom"},
        {"SpeechRegisterTTSPlayCallback", [](C& c) { return Str(c.SpeechRegisterTTSPlayCallback([](const std::string&) {})); },
         "AdapterRegisterTTSFeedbackCallback(true)", "true", "false", "false", "Failed to register TTS play callback: boom"},
        {"SpeechUnRegisterTTSPlayCallback", [](C& c) { return Str(c.SpeechUnRegisterTTSPlayCallback()); },
         "AdapterUnregisterTTSFeedbackCallback()", "true", "false", "false", "Failed to unregister TTS play callback: boom"},
        {"SpeechRegisterASRResult", [](C& c) { return Str(c.SpeechRegisterASRResult([](const std::string&) {})); },
         "AdapterRegisterASRResultCallback(true)", "true", "false", "false", "Failed to register ASR result callback: boom"},
        {"SpeechUnRegisterASRResult", [](C& c) { return Str(c.SpeechUnRegisterASRResult()); },
         "AdapterUnregisterASRResultCallback()", "true", "false", "false", "Failed to unregister ASR result callback: boom"},
        {"RegisterFetchAssetResponseCallback",
         [](C& c) { return Str(c.RegisterFetchAssetResponseCallback([](const PEngine::FetchAssetResponse&) {})); },
         "AdapterRegisterFetchAssetResponseCallback(true)", "true", "false", "false",
         "Failed to register FetchAssetResponse callback: boom"},
        {"UnregisterFetchAssetResponseCallback", [](C& c) { return Str(c.UnregisterFetchAssetResponseCallback()); },
         "AdapterUnregisterFetchAssetResponseCallback()", "true", "false", "false",
         "Failed to unregister FetchAssetResponse callback: boom"},
    };
}

TEST(MultimediaClientTest, EveryOperationWithAdapterWithoutOneAndWithAnErrorBelow) {
    Platform::ConsoleCapture console;
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    // The client is fetched once and kept. The later Bind calls ignore their return value and
    // change the adapter beneath this same object.
    auto client = RobotMutiMediaClient::Bind(adapter);
    for (const auto& row : Rows()) {
        SCOPED_TRACE(row.name);
        // Empties the record, so that the list compared below holds the calls of this row alone.
        adapter->Clear();
        // The previous row ended with no adapter bound, so it has to be put back before this one
        // can start.
        RobotMutiMediaClient::Bind(adapter);
        EXPECT_EQ(row.call(*client), row.answer);
        // Comparing the whole list also catches a second call or a call to the wrong operation.
        EXPECT_EQ(adapter->Calls(), std::vector<std::string>{row.adapterCall});
        if (!row.thrown.empty() || !row.consoleError.empty()) {
            // Drops what the successful call may have written, leaving the console to the error
            // step.
            console.Clear();
            adapter->ThrowFromEveryCall("boom");
            // The client has to turn the raised error into an ordinary answer. An exception that
            // escaped would end the test here.
            EXPECT_EQ(row.call(*client), row.thrown);
            adapter->ThrowFromEveryCall("");
            // Caught errors: one untagged error entry on the application console.
            if (!row.consoleError.empty()) {
                // The full list of error entries is compared, so a second entry for the same error
                // fails as well.
                EXPECT_EQ(console.Texts(Platform::ConsoleLevel::Error), std::vector<std::string>{row.consoleError});
            }
        }
        // The same client object now has nothing beneath it and must give its fallback answer.
        RobotMutiMediaClient::Bind(nullptr);
        EXPECT_EQ(row.call(*client), row.noAdapter);
    }
    // Bound again so that the two refusals below are due to the null callback and not to a missing
    // adapter.
    RobotMutiMediaClient::Bind(adapter);
    EXPECT_FALSE(client->RegisterFetchAssetResponseCallback(nullptr));
    EXPECT_FALSE(client->SpeechRegisterASRResult(nullptr));
}

TEST(MultimediaClientTest, AsynchronousSpeechReportsOnceFromTheClientOnlyWithoutAdapterOrOnError) {
    Platform::ConsoleCapture console;
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotMutiMediaClient::Bind(adapter);
    using Call = std::function<void(C&, C::SpeechResultCallback)>;
    // Pairs the call expected at the adapter with the client operation that leads to it. The
    // callback is passed in, so each operation can be run both with and without one.
    const std::vector<std::pair<std::string, Call>> calls = {
        {"AdapterEnableTTSEngineAsync(true, true)", [](C& c, auto cb) { c.SpeechInitTTSAsync(true, cb); }},
        {"AdapterGenerateAudioAsync(hi, true, 0, 1)", [](C& c, auto cb) { c.SpeechPlayTTSAsync("hi", cb); }},
        {"AdapterEnableASREngineAsync(false, true)", [](C& c, auto cb) { c.SpeechStartASRAsync(false, cb); }},
    };
    for (const auto& [adapterCall, call] : calls) {
        SCOPED_TRACE(adapterCall);
        std::vector<std::string> reports;
        // A plain vector is enough, because the reports expected here are made before the client's
        // call returns and are read afterwards.
        auto cb = [&](bool ok, const std::string& m) { reports.push_back(Str(ok) + "|" + m); };
        adapter->Clear();
        RobotMutiMediaClient::Bind(adapter);
        call(*client, cb);
        // The fake adapter stays silent, so a report at this point could only have been made up by
        // the client.
        EXPECT_TRUE(reports.empty()) << "with an adapter the answer comes from below";
        EXPECT_EQ(adapter->Calls(), std::vector<std::string>{adapterCall});
        adapter->ThrowFromEveryCall("boom");
        // The error is raised inside the call, and the client has to deliver it through the
        // callback instead of throwing it.
        call(*client, cb);
        adapter->ThrowFromEveryCall("");
        RobotMutiMediaClient::Bind(nullptr);
        call(*client, cb);
        // With neither adapter nor callback there is nobody to tell. The call must still return,
        // and it adds nothing to the two reports compared next.
        call(*client, nullptr);
        // The order follows the steps above: first the raised error, then the missing adapter. The
        // successful call has left no entry.
        EXPECT_EQ(reports, (std::vector<std::string>{"false|Exception: boom", "false|Robot adapter not initialized"}));
    }
    RobotMutiMediaClient::Bind(adapter);
}

TEST(MultimediaClientTest, UnsubscribedCameraPositionAndUnregisteredCallbacksAreSilent) {
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotMutiMediaClient::Bind(adapter);
    int positions = 0, plays = 0;
    client->SubscribePtzfPosition([&](const PEngine::PtzfPositionStamped&) { ++positions; });
    client->SpeechRegisterTTSPlayCallback([&](const std::string&) { ++plays; });
    // Taken before anything is removed, the way a link may still hold the callbacks it was given.
    // The later calls through this copy show that the client itself drops them.
    const auto held = adapter->HeldCallbacks();
    held.ptz(PEngine::PtzfPositionStamped{});
    held.tts("{}");
    client->ReleaseMutiMediaClient();  // leaves everything registered
    held.ptz(PEngine::PtzfPositionStamped{});
    // From here on, the copies held below must lead nowhere, although they can still be called.
    client->UnsubscribePtzfPosition();
    client->SpeechUnRegisterTTSPlayCallback();
    held.ptz(PEngine::PtzfPositionStamped{});
    held.tts("{}");
    // Positions count the first call and the one after the release, but not the one after the
    // unsubscription, which makes two. The speech callback was called once before its removal and
    // once after, which makes one.
    EXPECT_EQ(positions, 2);
    EXPECT_EQ(plays, 1);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
