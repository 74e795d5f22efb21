// The perception dispatcher: one engine call per operation with the default ids and time-outs, the
// fixed speech ids, and the fixed answers without an engine or without a WebSocketEngine.

#include <gtest/gtest.h>

#include <functional>

#include "fake_perception_engine.h"
#include "orvanta/adapters/perception_dispatch.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using SDK::Protocal::Adapter::PerceptionDispatch;
using API = SDK::API::OperationResult;

// Runs the dispatcher over a fake engine that records its calls as text, and checks what is
// forwarded, what comes back and what is answered when no suitable engine is there. Two tables
// carry most of the work: one pairs an operation with the engine call it must cause, the other
// pairs an operation with its fixed answer. The fake's log is shared by the rows of a table, so
// the first table clears it before a row, while the second expects it to be still empty at the
// end. The remaining tests cover results and errors that travel back from the engine.
struct ForwardRow {
    const char* name;
    // The calls mostly leave out the optional arguments, so the ids and time-outs in the expected
    // text are the dispatcher's own defaults.
    std::function<void(PerceptionDispatch&)> call;
    const char* expected;  // the one call the engine gets
};

// For example, CaptureImage("jpg", "a") must reach the engine as "CaptureImage(jpg, a, 213,
// 10000)", which pins the default id 213 and the default time-out 10000. Changing a default in the
// dispatcher therefore means changing its row here.
TEST(PerceptionDispatchTest, EachOperationForwardsToOneEngineCallWithItsDefaults) {
    auto engine = std::make_shared<FakePerceptionEngine>();
    PerceptionDispatch d(engine);
    // In the expected text an asset's data appears as its size: the two bytes {1, 2} give the 2 in
    // "UploadAsset(u, 2, 7, 30000)". Two operations may share a default id, as PointMove and
    // EnableTTSEngine do with 401; the rows run in turn, so these do not overlap. The asynchronous
    // upload is waited for, so that its call is complete before the log is read.
    const std::vector<ForwardRow> rows = {
        {"connect", [](auto& p) { p.ConnectPerceptionAsync(nullptr); }, "ConnectAsync(false)"},
        {"connect host", [](auto& p) { p.ConnectPerceptionAsync("10.0.0.5", "", nullptr); }, "ConnectAsync(10.0.0.5, , false)"},
        {"disconnect", [](auto& p) { p.DisconnectPerceptionAsync(); }, "DisconnectSYSBAsync()"},
        {"ptz position", [](auto& p) { p.SetPtzPosition(1, 2, 3, 4); }, "SetPtzPosition(1, 2, 3, 4, false)"},
        {"ptz move", [](auto& p) { p.MovePtzContinues(1, 2, 3, 4, std::nullopt); }, "MovePtzContinues(1, 2, 3, 4, <none>)"},
        {"ptz light", [](auto& p) { p.SetPtzLight(true); }, "SetPtzLight(true)"},
        {"auto focus", [](auto& p) { p.AutoFocus(); }, "AutoFocus(1, false, 8000)"},
        {"auto focus async", [](auto& p) { p.AutoFocusAsync(); }, "AutoFocusAsync(1, false)"},
        {"focus mode", [](auto& p) { p.SetFocusMode(2); }, "SetFocusMode(2, 8000)"},
        {"focus mode async", [](auto& p) { p.SetFocusModeAsync(2); }, "SetFocusModeAsync(2)"},
        {"capture", [](auto& p) { p.CaptureImage("jpg", "a"); }, "CaptureImage(jpg, a, 213, 10000)"},
        {"ptz topic", [](auto& p) { p.SubscribePtzfPosition(); }, "SubscribePtzfPosition(false)"},
        {"ptz topic off", [](auto& p) { p.UnsubscribePtzfPosition(); }, "UnsubscribePtzfPosition()"},
        {"sensor", [](auto& p) { p.SubscribeEnvironmentSensor(); }, "SubscribeEnvironmentSensor(false)"},
        {"sensor off", [](auto& p) { p.UnsubscribeEnvironmentSensor(); }, "UnsubscribeEnvironmentSensor()"},
        {"narrow", [](auto& p) { p.SubscribeNarrowRoadInfo(); }, "SubscribeNarrowRoadInfo(false)"},
        {"narrow off", [](auto& p) { p.UnsubscribeNarrowRoadInfo(); }, "UnsubscribeNarrowRoadInfo()"},
        {"add location", [](auto& p) { p.AddLocation("door"); }, "AddLocation(door, 30, 200)"},
        {"add location pose", [](auto& p) { p.AddLocation("door", PEngine::PoseData{}); }, "AddLocation(door, pose, 30, 200)"},
        {"delete location", [](auto& p) { p.DeleteLocation("door"); }, "DeleteLocation(door, 201)"},
        {"locations", [](auto& p) { p.GetAvailableLocations(); }, "GetAvailableLocations(202)"},
        {"navigate", [](auto& p) { p.NavigateToLocation("door"); }, "NavigateToLocation(door, 60, 203)"},
        {"navigate params", [](auto& p) { p.NavigateToLocation("door", PEngine::TravelParams{}); },
         "NavigateToLocation(door, params, 60, 203)"},
        {"position", [](auto& p) { p.NavigateToPosition(PInterface::PoseStamped{}); }, "NavigateToPosition(pose, 60, 204)"},
        {"position params", [](auto& p) { p.NavigateToPosition(PInterface::PoseStamped{}, PEngine::TravelParams{}); },
         "NavigateToPosition(pose, params, 60, 204)"},
        {"xyz", [](auto& p) { p.NavigateToXYZ(1, 2, 3); }, "NavigateToXYZ(1, 2, 3, 60, map, 205)"},
        {"point move", [](auto& p) { p.PointMove(1, 2, 3); }, "PointMove(1, 2, 3, 401, 5000)"},
        {"teleop", [](auto& p) { p.SetAssistanceTeleop(true); }, "SetAssistanceTeleop(true, 218, 5000)"},
        {"cancel", [](auto& p) { p.CancelNavigation(); }, "CancelNavigation(, 206)"},
        {"nav mode", [](auto& p) { p.SetNavigationMode("/cmd"); }, "SetNavigationMode(/cmd, 216)"},
        {"narrow detect", [](auto& p) { p.EnableNarrowPassageDetection(true); }, "EnableNarrowPassageDetection(true, 217)"},
        {"via poses", [](auto& p) { p.NavigationViaPoses({}, 1, {{}, {}}); }, "NavigationViaPoses(1, 2, 215)"},
        {"via poses simple", [](auto& p) { p.NavigationViaPosesSimple({{}}); }, "NavigationViaPosesSimple(1)"},
        {"start mapping", [](auto& p) { p.StartMapping(); }, "StartMapping(209, 10000)"},
        {"stop mapping", [](auto& p) { p.StopMapping("m"); }, "StopMapping(m, true, 210, 10000)"},
        {"load map", [](auto& p) { p.LoadMap("m"); }, "LoadMap(m, false, 211, 10000)"},
        {"relocalize", [](auto& p) { p.Relocalization(true); }, "Relocalization(true, <none>, false, 212, 10000)"},
        {"pose", [](auto& p) { p.GetCurrentPose(); }, "GetCurrentPose(207)"},
        {"loc state", [](auto& p) { p.GetLocalizationState(); }, "GetLocalizationState(208)"},
        {"loc state sync", [](auto& p) { p.GetLocalizationStateSync(); }, "GetLocalizationStateSync(208, 5000)"},
        {"create pose", [](auto& p) { p.CreatePose(1, 2, 3); }, "CreatePose(1, 2, 3, 0, 0, 0, 1, map)"},
        {"nav result", [](auto& p) { p.RegisterNavigationResult(nullptr); }, "RegisterNavigationResult()"},
        {"nav result off", [](auto& p) { p.UnregisterNavigationResult(); }, "UnregisterNavigationResult()"},
        {"feedback", [](auto& p) { p.RegisterNavigationFeedback(nullptr); }, "RegisterNavigationFeedback()"},
        {"feedback off", [](auto& p) { p.UnregisterNavigationFeedback(); }, "UnregisterNavigationFeedback()"},
        {"task status", [](auto& p) { p.RegisterTaskStatusCallback(nullptr); }, "RegisterTaskStatusCallback()"},
        {"task status off", [](auto& p) { p.UnregisterTaskStatusCallback(); }, "UnregisterTaskStatusCallback()"},
        {"script", [](auto& p) { p.RegisterScriptOutputCallback(nullptr); }, "RegisterScriptOutputCallback()"},
        {"script off", [](auto& p) { p.UnregisterScriptOutputCallback(); }, "UnregisterScriptOutputCallback()"},
        {"tts", [](auto& p) { p.EnableTTSEngine(true); }, "EnableTTSEngine(true, 401, 30000)"},
        {"tts async", [](auto& p) { p.EnableTTSEngineAsync(true, nullptr); }, "EnableTTSEngineAsync(true, false, 401)"},
        {"audio", [](auto& p) { p.GenerateAudio("hi", 2, 1.5f); }, "GenerateAudio(hi, 2, 1.5, 402, 30000)"},
        {"audio async", [](auto& p) { p.GenerateAudioAsync("hi", nullptr, 2, 1.5f); },
         "GenerateAudioAsync(hi, false, 2, 1.5, 402)"},
        {"stop tts", [](auto& p) { p.StopPlayingTTS(); }, "StopPlayingTTS(403, 30000)"},
        {"asr", [](auto& p) { p.EnableASREngine(false); }, "EnableASREngine(false, 404, 30000)"},
        {"asr async", [](auto& p) { p.EnableASREngineAsync(false, nullptr); }, "EnableASREngineAsync(false, false, 404)"},
        {"tts feedback", [](auto& p) { p.RegisterTTSFeedbackCallback(nullptr); }, "RegisterTTSFeedbackCallback()"},
        {"tts feedback off", [](auto& p) { p.UnregisterTTSFeedbackCallback(); }, "UnregisterTTSFeedbackCallback()"},
        {"asr result", [](auto& p) { p.RegisterASRResultCallback(nullptr); }, "RegisterASRResultCallback()"},
        {"asr result off", [](auto& p) { p.UnregisterASRResultCallback(); }, "UnregisterASRResultCallback()"},
        {"capabilities", [](auto& p) { p.GetCapabilities(); }, "GetCapabilities()"},
        {"ptz support", [](auto& p) { p.IsPtzSupported(); }, "IsPtzSupported()"},
        {"nav support", [](auto& p) { p.IsNavigationSupported(); }, "IsNavigationSupported()"},
        {"map support", [](auto& p) { p.IsMappingSupported(); }, "IsMappingSupported()"},
        {"loc support", [](auto& p) { p.IsLocalizationSupported(); }, "IsLocalizationSupported()"},
        {"voice support", [](auto& p) { p.IsVoiceSupported(); }, "IsVoiceSupported()"},
        {"vision support", [](auto& p) { p.IsVisionSupported(); }, "IsVisionSupported()"},
        {"ready", [](auto& p) { p.IsCapabilitiesReady(); }, "IsCapabilitiesReady()"},
        {"upload", [](auto& p) { p.UploadAsset("u", {1, 2}, 7); }, "UploadAsset(u, 2, 7, 30000)"},
        {"upload async", [](auto& p) { p.UploadAssetAsync("u", {1}, 7).Wait(); }, "UploadAssetAsync(u, 1, 7, 30000)"},
        {"audio stream", [](auto& p) { p.UploadAudioStream("u", {1}, 7); }, "UploadAudioStream(u, 1, 7, 30000)"},
        {"voice", [](auto& p) { p.EnableVoiceService(true); }, "EnableVoiceService(true, 301, 5000)"},
        {"audio source", [](auto& p) { p.SwitchAudioSource(1); }, "SwitchAudioSource(1, 302, 5000)"},
        {"dialog", [](auto& p) { p.SetDialogMode(1); }, "SetDialogMode(1, 303, 5000)"},
        {"recognition", [](auto& p) { p.SetVoiceRecognitionMode(1); }, "SetVoiceRecognitionMode(1, 304, 5000)"},
        {"fetch", [](auto& p) { p.FetchAsset("u", 9); }, "FetchAsset(u, 9)"},
    };
    for (const auto& row : rows) {
        // Without this the log would still hold the calls of earlier rows and the comparison below
        // would fail from the second row on.
        engine->Clear();
        row.call(d);
        // The whole log is compared, not just its last entry, so an operation that makes an
        // additional engine call fails as well.
        EXPECT_EQ(engine->Calls(), std::vector<std::string>{row.expected}) << row.name;
    }
}

// The dispatcher must hand back what the engine answered, unchanged, for plain results, tasks and
// structures alike.
TEST(PerceptionDispatchTest, ResultsOfTheEnginePassThrough) {
    auto engine = std::make_shared<FakePerceptionEngine>();
    PerceptionDispatch d(engine);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(d.CaptureImage("jpg", "a"), (API{true, "captured"}));
    // Get takes the result out of the returned task, so this covers the asynchronous path as well
    // as the direct one above.
    EXPECT_EQ(d.UploadAssetAsync("u", {1}, 3).Get(), (SDK::API::TransferResult{"success", "async"}));
    const auto pose = d.CreatePose(1, 2, 3);
    // The caller gave a position alone; the dispatcher fills in the orientation 0, 0, 0, 1, which
    // is the quaternion for no rotation.
    EXPECT_EQ(pose.pose.orientation, (PInterface::Quaternion3D{0, 0, 0, 1}));
    // The frame is a default too: "map" is the last argument the engine gets for CreatePose.
    EXPECT_EQ(pose.header.frame_id, "map");
    EXPECT_TRUE(d.GetCapabilities().voice.supported);
}

TEST(PerceptionDispatchTest, ErrorsOfTheEnginePassThrough) {
    auto engine = std::make_shared<FakePerceptionEngine>();
    // From here on the fake throws from its calls, until the setting is changed further down.
    engine->ThrowFromEveryCall("engine broke");
    PerceptionDispatch d(engine);
    // StartMapping works with a request id, so the exception has to pass through while that id is
    // in use.
    EXPECT_THROW(d.StartMapping(), std::runtime_error);
    // This operation has no request id, so the error is also checked where there is nothing to
    // release.
    EXPECT_THROW(d.SetPtzLight(true), std::runtime_error);
    // The id is free again after the throw.
    engine->ThrowFromEveryCall("");
    // It uses 209, the default id of the StartMapping that threw. Were the id still held, this
    // call would wait out its 100 ms and answer with a failed result.
    EXPECT_TRUE(d.StartMapping(209, 100).success);
}

// The engine's connect returns a task that has already ended in an error. The dispatcher has to
// raise that error from the connect call itself, so a caller who ignores the task still learns of
// it.
TEST(PerceptionDispatchTest, AConnectWhoseTaskHasAlreadyFailedRaises) {
    auto engine = std::make_shared<FakePerceptionEngine>();
    engine->FailConnects(SDK::Core::Error::Io("no network interfaces"));
    PerceptionDispatch d(engine);
    try {
        // A try block is used in place of EXPECT_THROW because the kind and text of the error are
        // checked as well. An exception of another type is not caught here and fails the test.
        d.ConnectPerceptionAsync("", "", nullptr);
        // Reached if the connect returned normally; without it the test would pass with no error
        // raised.
        FAIL() << "no error";
    } catch (const SDK::Core::SdkException& e) {
        // Kind and message must both survive, so the error may not be wrapped or replaced on its
        // way out.
        EXPECT_EQ(e.error().kind, SDK::Core::ErrorKind::Io);
        EXPECT_STREQ(e.what(), "no network interfaces");
    }
}

// One operation and a check of the answer it gives when it cannot reach an engine that supports
// it.
struct FallbackRow {
    const char* name;
    // The comparison is made inside the function and reported as a bool, because the operations
    // return different types that one table could not hold as expected values.
    std::function<bool(PerceptionDispatch&)> answersFixedValue;
    bool concreteOnly;  // the same answer over an engine that is not a WebSocketEngine
};

// Callers depend on the exact texts, which differ between operations: "Perception engine not
// initialized", "Engine not initialized" and "WebSocket engine not available" are separate
// answers, and a row fails if one is swapped for another.
TEST(PerceptionDispatchTest, FixedAnswersWithoutAnEngineOrWithAnotherKindOfEngine) {
    using OR = SDK::API::OperationResult;
    using NL = SDK::API::NameListResult;
    // A row marked true needs a WebSocketEngine, so a missing engine and the fake one must lead to
    // the same answer. A row marked false is checked without an engine alone, since the fake would
    // carry out such an operation and log it.
    const std::vector<FallbackRow> rows = {
        {"capture", [](auto& p) { return p.CaptureImage("a", "b") == OR{false, "Perception engine not initialized"}; }, false},
        {"auto focus", [](auto& p) { return !p.AutoFocus(); }, false},
        {"add sync", [](auto& p) { return p.AddLocationSync("a") == OR{false, "WebSocket engine not available"}; }, true},
        {"add sync pose",
         [](auto& p) { return p.AddLocationSync("a", PEngine::PoseData{}) == OR{false, "WebSocket engine not available"}; },
         true},
        {"delete sync", [](auto& p) { return p.DeleteLocationSync("a") == OR{false, "WebSocket engine not available"}; }, true},
        {"locations sync", [](auto& p) { return p.GetAvailableLocationsSync().empty(); }, true},
        {"point move", [](auto& p) { return !p.PointMove(1, 2, 3).has_value(); }, false},
        {"teleop", [](auto& p) { return p.SetAssistanceTeleop(true) == OR{false, "Engine not initialized"}; }, false},
        {"start mapping", [](auto& p) { return p.StartMapping() == OR{false, "Perception engine not initialized"}; }, false},
        {"map list",
         [](auto& p) {
             // One text covers both cases, no engine and an engine of another kind, so the caller
             // cannot tell them apart from the message.
             return p.GetMapList() == NL{false, {}, "Perception engine not initialized or not WebSocketEngine"};
         },
         true},
        {"image list",
         [](auto& p) {
             return p.GetImageList() == NL{false, {}, "Perception engine not initialized or not WebSocketEngine"};
         },
         true},
        {"create task", [](auto& p) { return p.CreateTask("t", "s") == OR{false, "WebSocket engine not available"}; }, true},
        {"query task",
         [](auto& p) {
             // The status is the word "unknown" and not left blank, so code that shows the status
             // without testing the success flag still gets a readable value.
             return p.QueryTaskStatus("t") ==
                    PerceptionDispatch::TaskStatusResult{false, "unknown", "WebSocket engine not available"};
         },
         true},
        {"pause task", [](auto& p) { return p.PauseTask("t") == OR{false, "WebSocket engine not available"}; }, true},
        {"all tasks",
         [](auto& p) {
             // The list field is nullopt here, so it has to be tested before it is read.
             return p.GetAllTasks() ==
                    PerceptionDispatch::TaskListResult{false, std::nullopt, "WebSocket engine not available"};
         },
         true},
        {"pose sync", [](auto& p) { return !p.GetCurrentPoseSync().has_value(); }, true},
        {"create pose", [](auto& p) { return p.CreatePose(1, 2, 3) == PInterface::PoseStamped{}; }, false},
        {"tts", [](auto& p) { return p.EnableTTSEngine(true) == OR{false, "Engine not initialized"}; }, false},
        {"capabilities", [](auto& p) { return p.GetCapabilities() == PEngine::SystemCapabilities{}; }, false},
        {"upload",
         [](auto& p) {
             // Transfers report their outcome as a word, "error" here and "success" in the test of
             // passed-through results, where other operations use a bool.
             return p.UploadAsset("u", {}, 1) == SDK::API::TransferResult{"error", "Perception engine not initialized"};
         },
         false},
        {"upload async",
         [](auto& p) {
             auto t = p.UploadAssetAsync("u", {}, 1);
             // Ready is tested first, so a task that is still pending makes the row fail instead
             // of blocking the test in Get. The fixed answer must come as a task that is already
             // complete.
             return t.Ready() && t.Get() == SDK::API::TransferResult{"error", "Perception engine not initialized"};
         },
         false},
        {"voice", [](auto& p) { return p.EnableVoiceService(true) == OR{false, "Perception engine not initialized"}; }, false},
        {"progress slot", [](auto& p) { return !p.OnDownloadProgress(); }, true},
        {"device sn", [](auto& p) { return !p.GetDeviceSN().has_value(); }, true},
        {"disconnect", [](auto& p) { return !p.DisconnectPerceptionAsync().Wait().Ok(); }, false},
    };
    PerceptionDispatch none(nullptr);
    auto fake = std::make_shared<FakePerceptionEngine>();
    // The fake implements the engine interface but is not a WebSocketEngine, which is the second
    // situation the table covers.
    PerceptionDispatch other(fake);
    for (const auto& row : rows) {
        EXPECT_TRUE(row.answersFixedValue(none)) << row.name << " without an engine";
        // Rows marked false are skipped here; running them would add entries to the log that is
        // expected to be empty below.
        if (row.concreteOnly) EXPECT_TRUE(row.answersFixedValue(other)) << row.name << " over another engine";
    }
    // Shows that the fixed answers were given without touching the engine. If AddLocationSync, for
    // instance, fell back to the plain AddLocation, the answer might look right but the call would
    // be recorded here.
    EXPECT_TRUE(fake->Calls().empty());
    // For these three operations the check is that they return quietly without an engine; no
    // answer is compared.
    EXPECT_NO_THROW(none.SetPtzLight(true));
    // A connect with no engine does not raise, unlike a connect whose task has already failed.
    EXPECT_NO_THROW(none.ConnectPerceptionAsync(nullptr));
    EXPECT_NO_THROW(none.FetchAssetChunk("s", 0, 1));
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
