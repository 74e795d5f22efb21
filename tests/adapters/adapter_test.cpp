// The perception adapter's wrappers over a fake engine: failure values and error entries of every
// operation, the pass-through of assistance teleoperation, the log entries that show results, the
// speech relays and a connect that fails to start.

#include <gtest/gtest.h>

#include <functional>

#include "fake_perception_engine.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using SDK::Protocal::Adapter::PerceptionDispatch;
using SDK::Protocal::Adapter::TKRobotPerceptionAdapter;
using OR = SDK::API::OperationResult;
using NL = SDK::API::NameListResult;
using TR = SDK::API::TransferResult;

// The closing bracket is part of the expected text, so a match also pins where the message ends:
// ErrorEntry("Failed to set PTZ light: boom") does not match an entry with more text after "boom".
std::string ErrorEntry(const std::string& text) { return "Orvanta_Bot_SDK_Error[TKRobotPerceptionAdapter: " + text + "]"; }
// Same frame at the info level. Here the whole message has to be given, while the link tests
// compare just its beginning.
std::string InfoEntry(const std::string& text) { return "Orvanta_Bot_SDK_Info[TKRobotPerceptionAdapter: " + text + "]"; }

// The adapter and the dispatcher are the real classes and the engine beneath them is a fake. The
// tests keep their own pointer to it, to make its calls fail and to read back which calls reached
// it.
class AdapterTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the engine has to stay above the
    // dispatcher that takes it, and the dispatcher above the adapter.
    std::shared_ptr<FakePerceptionEngine> engine = std::make_shared<FakePerceptionEngine>();
    std::shared_ptr<PerceptionDispatch> dispatch = std::make_shared<PerceptionDispatch>(engine);
    std::shared_ptr<TKRobotPerceptionAdapter> adapter = std::make_shared<TKRobotPerceptionAdapter>(dispatch);
    Platform::ConsoleCapture console;
};

struct FailureRow {
    const char* name;
    // An operation that returns nothing has no failure value; its lambda returns true after the
    // call, so the row then proves that the call came back without throwing. The other lambdas
    // compare the answer.
    std::function<bool(TKRobotPerceptionAdapter&)> returnsFailureValue;
    // The text between the adapter's name and the closing bracket, in full. With nullptr the entry
    // is not checked, as for the image list.
    const char* errorEntry;  // with the error's message "boom"
};

// Runs each wrapper on an engine that throws and checks two things: what the caller gets and what
// is logged. Nothing in the loop catches, so a wrapper that lets the exception out ends the test
// at its row and the rows after it do not run. A new wrapper with the same contract needs a row
// here.
TEST_F(AdapterTest, EveryOperationTurnsAnErrorBelowIntoItsFailureValueAndAnErrorEntry) {
    // The caller gets the message with a prefix while the log has it bare: an engine error "boom"
    // is returned as "Exception: boom" but logged as "Failed to load map: boom". Rows compare the
    // whole result, so the flag and the text both count.
    const OR opFail{false, "Exception: boom"};
    // Transfers report their outcome as a word instead of a flag, with the same prefixed message.
    const TR transferFail{"error", "Exception: boom"};
    const std::vector<FailureRow> rows = {
        {"connect", [](auto& a) { a.AdapterConnectPerception(nullptr); return true; }, "Failed to connect to perception host: boom"},
        {"connect host", [](auto& a) { a.AdapterConnectPerception("1.2.3.4", "5", nullptr); return true; },
         "Failed to connect to perception host 1.2.3.4:5: boom"},
        {"disconnect", [](auto& a) { a.AdapterDisconnectPerception(); return true; }, "Error during perception disconnect: boom"},
        {"ptz position", [](auto& a) { a.AdapterSetPtzPosition(1, 2, 3, 4); return true; }, "Failed to set PTZ position: boom"},
        {"ptz move", [](auto& a) { a.AdapterMovePtzContinues(1, 2, 3); return true; }, "Failed to move PTZ continuously: boom"},
        {"ptz light", [](auto& a) { a.AdapterSetPtzLight(true); return true; }, "Failed to set PTZ light: boom"},
        {"auto focus", [](auto& a) { return !a.AdapterAutoFocus(); }, "Failed to execute auto focus: boom"},
        {"auto focus async", [](auto& a) { a.AdapterAutoFocusAsync(); return true; }, "Failed to start async auto focus: boom"},
        {"focus mode", [](auto& a) { return !a.AdapterSetFocusMode(1); }, "Failed to set focus mode: boom"},
        {"focus mode async", [](auto& a) { a.AdapterSetFocusModeAsync(1); return true; }, "Failed to start async set focus mode: boom"},
        {"capture", [&](auto& a) { return a.AdapterCaptureImage("jpg", "a") == opFail; }, "Failed to capture image: boom"},
        {"image list", [](auto& a) { return a.AdapterGetImageList() == NL{false, {}, "Perception engine not initialized or not WebSocketEngine"}; }, nullptr},
        {"download image", [](auto& a) { a.AdapterDownloadImage("cat", 3); return true; }, "Failed to download PTZ image cat: boom"},
        {"ptz topic", [](auto& a) { a.AdapterSubscribePtzfPosition(); return true; }, "Failed to subscribe PTZ position: boom"},
        {"ptz topic off", [](auto& a) { a.AdapterUnsubscribePtzfPosition(); return true; }, "Failed to unsubscribe PTZ position: boom"},
        {"sensor", [](auto& a) { a.AdapterSubscribeEnvironmentSensor(); return true; }, "Failed to subscribe environment sensor: boom"},
        {"sensor off", [](auto& a) { a.AdapterUnsubscribeEnvironmentSensor(); return true; },
         "Failed to unsubscribe environment sensor: boom"},
        {"add location", [](auto& a) { a.AdapterAddLocation("door"); return true; }, "Failed to add location door: boom"},
        {"add location pose", [](auto& a) { a.AdapterAddLocation("door", PEngine::PoseData{}); return true; },
         "Failed to add location with virtual pose door: boom"},
        {"delete location", [](auto& a) { a.AdapterDeleteLocation("door"); return true; }, "Failed to delete location door: boom"},
        {"locations", [](auto& a) { a.AdapterGetAvailableLocations(); return true; }, "Failed to get available locations: boom"},
        {"navigate", [](auto& a) { a.AdapterNavigateToLocation("door"); return true; }, "Failed to navigate to location door: boom"},
        {"navigate params", [](auto& a) { a.AdapterNavigateToLocation("door", PEngine::TravelParams{}); return true; },
         "Failed to navigate to location with params door: boom"},
        {"position", [](auto& a) { a.AdapterNavigateToPosition(PInterface::PoseStamped{}); return true; },
         "Failed to navigate to position: boom"},
        {"position params",
         [](auto& a) { a.AdapterNavigateToPosition(PInterface::PoseStamped{}, PEngine::TravelParams{}); return true; },
         "Failed to navigate to position with params: boom"},
        {"xyz", [](auto& a) { a.AdapterNavigateToXYZ(1, 2.5f, 3); return true; }, "Failed to navigate to XYZ (1, 2.5, 3): boom"},
        {"cancel", [](auto& a) { a.AdapterCancelNavigation(); return true; }, "Failed to cancel navigation: boom"},
        {"nav mode", [](auto& a) { a.AdapterSetNavigationMode("/x"); return true; }, "Failed to set navigation mode: boom"},
        {"narrow", [](auto& a) { a.AdapterEnableNarrowPassageDetection(true); return true; },
         "Failed to set narrow passage detection: boom"},
        {"via poses", [](auto& a) { a.AdapterNavigationViaPoses({}, 1, std::nullopt); return true; },
         "Failed to start navigation via poses: boom"},
        {"via poses simple", [](auto& a) { a.AdapterNavigationViaPosesSimple(std::nullopt); return true; },
         "Failed to start navigation via poses (simple): boom"},
        {"start mapping", [&](auto& a) { return a.AdapterStartMapping() == opFail; }, "Failed to start mapping: boom"},
        {"stop mapping", [&](auto& a) { return a.AdapterStopMapping("m") == opFail; }, "Failed to stop mapping: boom"},
        {"load map", [&](auto& a) { return a.AdapterLoadMap("m") == opFail; }, "Failed to load map: boom"},
        {"relocalize", [&](auto& a) { return a.AdapterRelocalization(true) == opFail; }, "Failed to relocalization: boom"},
        {"pose", [](auto& a) { a.AdapterGetCurrentPose(); return true; }, "Failed to get current pose: boom"},
        {"loc state", [](auto& a) { a.AdapterGetLocalizationState(); return true; }, "Failed to get localization state: boom"},
        {"loc state sync", [](auto& a) { return !a.AdapterGetLocalizationStateSync().has_value(); },
         "Failed to get localization state sync: boom"},
        {"create pose", [](auto& a) { return a.AdapterCreatePose(1, 2, 3) == PInterface::PoseStamped{}; }, "Failed to create pose: boom"},
        {"nav result", [](auto& a) { return !a.AdapterRegisterNavigationResult(nullptr); },
         "Failed to register navigation result callback: boom"},
        {"nav result off", [](auto& a) { return !a.AdapterUnregisterNavigationResult(); },
         "Failed to unregister navigation result callback: boom"},
        {"narrow road", [](auto& a) { a.AdapterSubscribeNarrowRoadInfo(); return true; }, "Failed to subscribe to narrow road info: boom"},
        {"narrow road off", [](auto& a) { a.AdapterUnsubscribeNarrowRoadInfo(); return true; },
         "Failed to unsubscribe from narrow road info: boom"},
        {"feedback", [](auto& a) { return !a.AdapterRegisterNavigationFeedback(nullptr); },
         "Failed to register navigation feedback callback: boom"},
        {"feedback off", [](auto& a) { return !a.AdapterUnregisterNavigationFeedback(); },
         "Failed to unregister navigation feedback callback: boom"},
        {"task status", [](auto& a) { return !a.AdapterRegisterTaskStatusCallback(nullptr); },
         "Failed to register task status callback: boom"},
        {"task status off", [](auto& a) { return !a.AdapterUnregisterTaskStatusCallback(); },
         "Failed to unregister task status callback: boom"},
        {"script", [](auto& a) { return !a.AdapterRegisterScriptOutputCallback(nullptr); },
         "Failed to register script output callback: boom"},
        {"script off", [](auto& a) { return !a.AdapterUnregisterScriptOutputCallback(); },
         "Failed to unregister script output callback: boom"},
        {"tts", [&](auto& a) { return a.AdapterEnableTTSEngine(true) == opFail; }, "Failed to enable TTS engine: boom"},
        {"audio", [&](auto& a) { return a.AdapterGenerateAudio("hi", 1, 1) == opFail; }, "Failed to generate audio: boom"},
        {"stop tts", [&](auto& a) { return a.AdapterStopPlayingTTS() == opFail; }, "Failed to stop playing TTS: boom"},
        {"asr", [&](auto& a) { return a.AdapterEnableASREngine(true) == opFail; }, "Failed to enable ASR engine: boom"},
        {"tts feedback", [](auto& a) { return !a.AdapterRegisterTTSFeedbackCallback(nullptr); },
         "Failed to register TTS feedback callback: boom"},
        {"tts feedback off", [](auto& a) { return !a.AdapterUnregisterTTSFeedbackCallback(); },
         "Failed to unregister TTS feedback callback: boom"},
        {"asr result", [](auto& a) { return !a.AdapterRegisterASRResultCallback(nullptr); },
         "Failed to register ASR result callback: boom"},
        {"asr result off", [](auto& a) { return !a.AdapterUnregisterASRResultCallback(); },
         "Failed to unregister ASR result callback: boom"},
        {"capabilities", [](auto& a) { return a.AdapterGetCapabilities() == PEngine::SystemCapabilities{}; },
         "Failed to get capabilities: boom"},
        {"ptz support", [](auto& a) { return !a.AdapterIsPtzSupported(); }, "Failed to check PTZ support: boom"},
        {"nav support", [](auto& a) { return !a.AdapterIsNavigationSupported(); }, "Failed to check navigation support: boom"},
        {"map support", [](auto& a) { return !a.AdapterIsMappingSupported(); }, "Failed to check mapping support: boom"},
        {"loc support", [](auto& a) { return !a.AdapterIsLocalizationSupported(); }, "Failed to check localization support: boom"},
        {"voice support", [](auto& a) { return !a.AdapterIsVoiceSupported(); }, "Failed to check voice support: boom"},
        {"vision support", [](auto& a) { return !a.AdapterIsVisionSupported(); }, "Failed to check vision support: boom"},
        {"ready", [](auto& a) { return !a.AdapterIsCapabilitiesReady(); }, "Failed to check capabilities ready state: boom"},
        {"upload map", [&](auto& a) { return a.AdapterUploadMap("m", {1}, 9) == transferFail; }, "Failed to upload map m: boom"},
        {"download map", [](auto& a) { a.AdapterDownloadMap("m", 9); return true; }, "Failed to download map m: boom"},
        {"upload", [&](auto& a) { return a.AdapterUploadAsset("u", {1}, 9) == transferFail; }, "Failed to upload asset u: boom"},
        {"upload async",
         [&](auto& a) {
             // A failure to start does not throw here either; it travels in the returned task.
             auto t = a.AdapterUploadAssetAsync("u", {1}, 9);
             // Ready is asked first, so that Get is not reached on a task that is still pending,
             // where it might wait. The failure has to be there as soon as the call returns.
             return t.Ready() && t.Get() == transferFail;
         },
         "Failed to upload asset u asynchronously: boom"},
        {"audio stream", [&](auto& a) { return a.AdapterUploadAudioStream("u", {1}, 9) == transferFail; },
         "Failed to upload audio stream u: boom"},
        {"voice", [&](auto& a) { return a.AdapterEnableVoiceService(true) == opFail; }, "Failed to enable voice service: boom"},
        {"audio source", [&](auto& a) { return a.AdapterSwitchAudioSource(1) == opFail; }, "Failed to switch audio source: boom"},
        {"dialog", [&](auto& a) { return a.AdapterSetDialogMode(1) == opFail; }, "Failed to set dialog mode: boom"},
        {"recognition", [&](auto& a) { return a.AdapterSetVoiceRecognitionMode(1) == opFail; },
         "Failed to set voice recognition mode: boom"},
        {"fetch", [](auto& a) { a.AdapterFetchAsset("u", 9); return true; }, "Failed to fetch asset u: boom"},
        {"point move", [](auto& a) { return !a.AdapterPointMove(1, 2, 3).has_value(); }, "Failed to call PointMove: boom"},
    };
    // The table merely stores the lambdas, so no operation has run before this point and each row
    // meets the throwing engine.
    engine->ThrowFromEveryCall("boom");
    for (const auto& row : rows) {
        // Each row is judged on its own entries; without this, text written by an earlier row
        // could make a later one pass.
        console.Clear();
        // EXPECT instead of ASSERT lets the loop go on after a wrong value, and the row's name
        // tells which operation it was.
        EXPECT_TRUE(row.returnsFailureValue(*adapter)) << row.name;
        if (row.errorEntry) {
            EXPECT_TRUE(console.Contains(ErrorEntry(row.errorEntry))) << row.name << ": no entry " << row.errorEntry;
        }
    }
}

// With a callback there is no return value to carry the failure, so the callback has to hear of
// it. The test covers the three asynchronous speech calls when the engine throws before any
// request is under way.
TEST_F(AdapterTest, AsynchronousSpeechCallsThatCannotStartAnswerTheirCallbackOnce) {
    engine->ThrowFromEveryCall("boom");
    struct Row {
        const char* name;
        // Takes the callback as a parameter so that the same row can run twice, once with a real
        // callback and once with none.
        std::function<void(TKRobotPerceptionAdapter&, SDK::Protocal::Interface::SpeechResultCallback)> call;
        const char* entry;
    };
    const std::vector<Row> rows = {
        {"tts", [](auto& a, auto cb) { a.AdapterEnableTTSEngineAsync(true, cb); }, "Failed to call EnableTTSEngineAsync: boom"},
        {"asr", [](auto& a, auto cb) { a.AdapterEnableASREngineAsync(true, cb); }, "Failed to call EnableASREngineAsync: boom"},
        {"audio", [](auto& a, auto cb) { a.AdapterGenerateAudioAsync("hi", cb, 1, 1); }, "Failed to call GenerateAudioAsync: boom"},
    };
    for (const auto& row : rows) {
        // A new list for each row, so answers do not add up across operations.
        std::vector<std::pair<bool, std::string>> answers;
        // Captures the list by reference, which requires the answer to come during the call: the
        // list is compared on the next line and is gone at the end of the iteration.
        row.call(*adapter, [&](bool ok, const std::string& m) { answers.emplace_back(ok, m); });
        // Comparing the whole list pins the count as well as the content: no answer would give an
        // empty list, and a second one would give two pairs.
        EXPECT_EQ(answers, (std::vector<std::pair<bool, std::string>>{{false, "Exception: boom"}})) << row.name;
        EXPECT_TRUE(console.Contains(ErrorEntry(row.entry))) << row.name;
        // The same failure with an empty callback: there is nobody to tell, and the wrapper must
        // neither call it nor throw.
        EXPECT_NO_THROW(row.call(*adapter, nullptr)) << row.name;
    }
}

// This wrapper is the exception to the table above: it has no failure value of its own, so a
// caller has to be ready for the engine's exception.
TEST_F(AdapterTest, AssistanceTeleoperationPassesErrorsOnAndWritesNoEntry) {
    // While the engine works, its result comes back unchanged; "teleop" is the fake's own message.
    EXPECT_EQ(adapter->AdapterSetAssistanceTeleop(true), (OR{true, "teleop"}));
    engine->ThrowFromEveryCall("boom");
    EXPECT_THROW(adapter->AdapterSetAssistanceTeleop(true), std::runtime_error);
    // The console is not cleared between the two calls, so this covers the successful one and the
    // throwing one. Entries by others are allowed, as long as they do not carry the adapter's
    // name.
    for (const auto& e : console.Entries()) EXPECT_EQ(e.text.find("TKRobotPerceptionAdapter"), std::string::npos) << e.text;
}

// Checks both ends of the wrappers: the calls that reach the engine, with the default arguments
// filled in, and the entries that describe them.
TEST_F(AdapterTest, EntriesShowWhatWasForwarded) {
    adapter->AdapterCaptureImage("jpg", "front", 4000);
    adapter->AdapterCancelNavigation(std::nullopt);
    // An empty list of waypoints is not refused; it is passed on and logged with a count of 0.
    adapter->AdapterNavigationViaPoses({}, 1, std::nullopt);
    adapter->AdapterNavigationViaPosesSimple(std::nullopt);
    // Only the map name is given, so the recorded call StopMapping(lab, true, 210, 10000) shows
    // the defaults for reload, id and time-out.
    adapter->AdapterStopMapping("lab");
    // There is no time-out argument in this call, and the engine is handed 30000 ms, the fixed
    // wait that makes the link tests skip it against silence.
    adapter->AdapterEnableTTSEngine(false);
    adapter->AdapterRegisterTaskStatusCallback([](const std::string&) {});
    adapter->AdapterSetPtzPosition(1.5f, -2, 0, 7, true);
    // The list is compared as a whole, so the order of the calls matters and an extra call to the
    // engine would fail the test too. Changing a default id or time-out in the adapter means
    // changing it here.
    EXPECT_EQ(engine->Calls(), (std::vector<std::string>{
                                   "CaptureImage(jpg, front, 213, 4000)", "CancelNavigation(<none>, 206)",
                                   "NavigationViaPoses(1, 0, 215)", "NavigationViaPosesSimple(0)",
                                   "StopMapping(lab, true, 210, 10000)", "EnableTTSEngine(false, 401, 30000)",
                                   "RegisterTaskStatusCallback()", "SetPtzPosition(1.5, -2, 0, 7, true)"}));
    // Flags are written "True" and "False" in the entries but "true" and "false" in the fake's
    // record, so the two lists cannot share their texts. The TTS entry ends with the engine's
    // answer, here "tts", so it can be written only after the call has returned.
    for (const auto* text : {"Capture image: type=jpg, imageName=front, timeout=4000ms",
                             "Cancelling navigation task: current, id: 206",
                             "Navigation via poses started: execType=1, waypoints count=0, id: 215",
                             "Navigation via poses (simple) started: waypoints count=0",
                             "Stopping mapping: map_name=lab, auto_reload=True, ID: 210, timeout: 10000ms",
                             "Enable TTS engine (False): tts", "Task status callback registration: success",
                             "Setting PTZ position: pan=1.5, tilt=-2, zoom=0, focus=7, relative=True"})
        EXPECT_TRUE(console.Contains(InfoEntry(text))) << text;
}

// Fields that a reply does not have must stay absent in the response instead of turning into empty
// text or an empty list, because a caller tells the two apart with has_value.
TEST_F(AdapterTest, TaskRepliesBecomeTaskResponses) {
    // Over an engine that is not a WebSocketEngine the dispatcher answers its fixed values.
    const auto status = adapter->AdapterQueryTaskStatus("t1");
    // The refusal is an ordinary response with success false, a status and a message; nothing is
    // thrown.
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.status, std::optional<std::string>("unknown"));
    EXPECT_EQ(status.message, std::optional<std::string>("WebSocket engine not available"));
    EXPECT_FALSE(status.taskIds.has_value());
    const auto all = adapter->AdapterGetAllTasks();
    // Listing the tasks fails in a different shape from the query above: neither the ids nor a
    // status is set, so "unknown" must not be expected here.
    EXPECT_FALSE(all.taskIds.has_value());
    EXPECT_FALSE(all.status.has_value());
    EXPECT_EQ(adapter->AdapterCreateTask("t", "s").message, std::optional<std::string>("WebSocket engine not available"));
}

// The success path of the calls that fail to start in the test further up. The wrapper puts its
// own relay between the engine and the caller's callback, which lets it log the answer whether or
// not the caller listens.
TEST_F(AdapterTest, AsynchronousEnablesRelayTheAnswerAndAudioSpeaksWithoutACallback) {
    std::vector<std::string> heard;
    // Joins message and flag into one string, so "async tts+" stands for success with the message
    // "async tts", and a failure would end in a minus sign.
    adapter->AdapterEnableTTSEngineAsync(true, [&](bool ok, const std::string& m) { heard.push_back(m + (ok ? "+" : "-")); });
    // Nobody listens to this answer, yet its entry is expected below just like the one for TTS.
    adapter->AdapterEnableASREngineAsync(false, nullptr);
    adapter->AdapterGenerateAudioAsync("hello", nullptr, 3, 1.0f);
    // One element shows that the callback ran once. Nothing waits before this check, so the fake
    // has to answer within the call.
    EXPECT_EQ(heard, std::vector<std::string>{"async tts+"});
    EXPECT_TRUE(console.Contains(InfoEntry("EnableTTSEngineAsync (True): success=True, message=async tts")));
    EXPECT_TRUE(console.Contains(InfoEntry("EnableASREngineAsync (False): success=True, message=async asr")));
    // A relay is handed down in every case, so the link sends the request.
    EXPECT_EQ(engine->Calls(), (std::vector<std::string>{"EnableTTSEngineAsync(true, true, 401)",
                                                         "EnableASREngineAsync(false, true, 404)",
                                                         "GenerateAudioAsync(hello, true, 3, 1, 402)"}));
}

// Keeps the notifications in the order they come, so a test can compare the whole sequence and
// notice one that is missing, repeated or of the wrong kind.
class RecordingAppListener : public SDK::API::IPerceptionConnectionStateListener {
public:
    void onPerceptionConnected() override { events.push_back("connected"); }
    void onPerceptionFailed() override { events.push_back("failed"); }
    void onPerceptionDisConnect() override { events.push_back("disconnected"); }
    std::vector<std::string> events;
};

// A connect that cannot even start has to be reported twice, in the log and to the listener, since
// the call itself returns nothing the test could look at.
TEST_F(AdapterTest, AConnectThatFailsToStartReachesTheErrorPathAndTheListener) {
    // Makes just the connects fail, with an error of the SDK's own type in place of the general
    // "boom"; its message has to come through to the entry unchanged.
    engine->FailConnects(SDK::Core::Error::Io("Failed to list network interfaces"));
    auto listener = std::make_shared<RecordingAppListener>();
    // With an empty host the entry still joins host and port, which gives ":5252".
    adapter->AdapterConnectPerception("", "5252", listener);
    // Exactly one event: neither "connected" before the failure nor "disconnected" after it.
    EXPECT_EQ(listener->events, std::vector<std::string>{"failed"});
    EXPECT_TRUE(console.Contains(ErrorEntry("Failed to connect to perception host :5252: Failed to list network interfaces")));
    // The "Connecting" entry belongs to a connect that has started, so it must not appear when the
    // start fails.
    EXPECT_FALSE(console.Contains(InfoEntry("Connecting to perception host: :5252")));
    adapter->AdapterConnectPerception(nullptr);  // no listener: the error entry only
    // The overload without a host leaves it out of the text, so this entry cannot be mistaken for
    // the one from the first connect, which is still in the console.
    EXPECT_TRUE(console.Contains(ErrorEntry("Failed to connect to perception host: Failed to list network interfaces")));
}

// These three refuse a null callback themselves. Others, such as AdapterRegisterNavigationResult,
// pass null on: in the failure table their null reaches the engine and comes back as "boom". The
// engine works normally here, so the false comes from the null alone.
TEST_F(AdapterTest, RegisteringAnAbsentCallbackIsRefusedWithAWarning) {
    EXPECT_FALSE(adapter->AdapterRegisterUploadProgressCallback(nullptr));
    EXPECT_FALSE(adapter->AdapterRegisterDownloadProgressCallback(nullptr));
    EXPECT_FALSE(adapter->AdapterRegisterFetchAssetResponseCallback(nullptr));
    // The refusal is logged as a warning, not as an error, so neither of the two entry helpers
    // fits and the frame is spelled out. Each text names its own callback, so a message copied
    // from one wrapper to another would be noticed.
    for (const auto* text : {"Upload progress callback cannot be null", "Download progress callback cannot be null",
                             "FetchAssetResponse callback cannot be null"})
        EXPECT_TRUE(console.Contains("Orvanta_Bot_SDK_Warning[TKRobotPerceptionAdapter: " + std::string(text) + "]")) << text;
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
