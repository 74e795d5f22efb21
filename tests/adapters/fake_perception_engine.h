/*
 * Gives tests a perception engine without a network: an operation passes its arguments to the
 * inherited Rec and then returns a fixed answer at once, without waiting for the timeout it was
 * given. The two state getters are the exception, as they answer without recording. A test hands
 * the fake to the code under test and afterwards compares the recorded texts, in call order, with
 * what it expects. The one piece of behaviour kept here is the connect error, which a test sets
 * beforehand and both connect forms consult through ConnectTask. Large or structured arguments are
 * reduced to a size, a presence flag or a fixed word, so a test can check that they were passed
 * but not what they held.
 */
#pragma once
// A perception engine that records every call it gets ("Name(arg, arg, ...)") and answers default
// values, or raises a chosen error from every operation. Not a WebSocketEngine, so the dispatcher's
// concrete-engine operations answer their fixed values over it.

#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvanta/perception_link/i_perception_protocol_engine.h"
#include "orvanta/test/call_recorder.h"

namespace Quorvel::OrvantaBot::Test {

namespace PEngine = SDK::Protocal::Engine;
namespace PInterface = SDK::Protocal::Interface;

// The recorder is a base class so that a test holding the fake can read Calls() from it directly.
// The mutex locked below is inherited too, as this class declares none of its own.
class FakePerceptionEngine : public PInterface::IPerceptionProtocolEngine, public CallRecorder {
public:
    /// A connect answers an already failed task with this error.
    void FailConnects(SDK::Core::Error error) {
        // A test may set the error while another thread connects, so the write takes the same lock
        // under which ConnectTask reads it. Nothing here clears the error again: once set, later
        // connects on this fake fail as well.
        std::lock_guard lock(_mutex);
        _connectError = std::move(error);
    }

    // The return type must be written with its namespace, because inside the class the plain name
    // means this method. The braces give the enum's zero value, and the call leaves no record, so
    // state queries do not disturb a test's expected list.
    SDK::Core::Common::ProtocolType ProtocolType() const override { return {}; }
    SDK::Core::Common::ConnectionState ConnectionState() const override { return {}; }
    // The listener is noted as present or null and then dropped. The fake never calls it, so a
    // test sees no connected event from here; an outcome can only come from the returned task.
    SDK::Core::Task<void> ConnectAsync(std::shared_ptr<SDK::Core::Motion::IPerceptionConnectStateListener> l) override {
        Rec("ConnectAsync", l != nullptr);
        return ConnectTask();
    }
    SDK::Core::Task<void> ConnectAsync(std::string host, std::string port,
                                       std::shared_ptr<SDK::Core::Motion::IPerceptionConnectStateListener> l) override {
        Rec("ConnectAsync", host, port, l != nullptr);
        return ConnectTask();
    }
    // Succeeds even when FailConnects has been called, and leaves that error in force for the next
    // connect.
    SDK::Core::Task<void> DisconnectSYSBAsync() override {
        Rec("DisconnectSYSBAsync");
        return SDK::Core::Task<void>::Completed();
    }
    void SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative) override {
        Rec("SetPtzPosition", pan, tilt, zoom, focus, relative);
    }
    // The optional name goes to Rec whole, so its text can be checked, unlike the optional boxes
    // below, of which only the presence is recorded.
    void MovePtzContinues(float a, float b, float c, float d, std::optional<std::string> name) override {
        Rec("MovePtzContinues", a, b, c, d, name);
    }
    void SetPtzLight(bool enable) override { Rec("SetPtzLight", enable); }
    // The time limit is recorded but not waited for, and the answer is success whatever the mode
    // or box.
    bool AutoFocus(std::int32_t mode, std::optional<PEngine::PixelBoundingBox> box, std::int32_t ms) override {
        Rec("AutoFocus", mode, box.has_value(), ms);
        return true;
    }
    // Has no result to give and reports nothing later, so the record is its whole effect.
    void AutoFocusAsync(std::int32_t mode, std::optional<PEngine::PixelBoundingBox> box) override {
        Rec("AutoFocusAsync", mode, box.has_value());
    }
    bool SetFocusMode(std::int32_t mode, std::int32_t ms) override {
        Rec("SetFocusMode", mode, ms);
        return true;
    }
    void SetFocusModeAsync(std::int32_t mode) override { Rec("SetFocusModeAsync", mode); }
    // The text "captured" differs from the texts of the other operations, so a test can see that
    // this very answer was handed through.
    PInterface::OperationPair CaptureImage(std::string type, std::string name, std::int32_t id, std::int32_t ms) override {
        Rec("CaptureImage", type, name, id, ms);
        return {true, "captured"};
    }
    // The callback is not kept, so no position is ever delivered through it. A test can check that
    // a subscription was made and whether its callback was null; the two subscriptions below work
    // alike.
    void SubscribePtzfPosition(PInterface::PtzPositionCallback cb) override { Rec("SubscribePtzfPosition", cb != nullptr); }
    void UnsubscribePtzfPosition() override { Rec("UnsubscribePtzfPosition"); }
    void SubscribeEnvironmentSensor(PInterface::EnvironmentSensorCallback cb) override {
        Rec("SubscribeEnvironmentSensor", cb != nullptr);
    }
    void UnsubscribeEnvironmentSensor() override { Rec("UnsubscribeEnvironmentSensor"); }
    void SubscribeNarrowRoadInfo(PInterface::NarrowRoadInfoCallback cb) override {
        Rec("SubscribeNarrowRoadInfo", cb != nullptr);
    }
    void UnsubscribeNarrowRoadInfo() override { Rec("UnsubscribeNarrowRoadInfo"); }
    void AddLocation(std::string name, std::int32_t timeout, std::int32_t id) override {
        Rec("AddLocation", name, timeout, id);
    }
    // The pose has no parameter name because its content is not recorded. The word "pose" marks
    // the overload: name, timeout and id give three arguments in the overload above and four here.
    void AddLocation(std::string name, PEngine::PoseData, std::int32_t timeout, std::int32_t id) override {
        Rec("AddLocation", name, "pose", timeout, id);
    }
    void DeleteLocation(std::string name, std::int32_t id) override { Rec("DeleteLocation", name, id); }
    void GetAvailableLocations(std::int32_t id) override { Rec("GetAvailableLocations", id); }
    void NavigateToLocation(std::string name, std::int32_t timeout, std::int32_t id) override {
        Rec("NavigateToLocation", name, timeout, id);
    }
    // The word "params" marks the form with travel parameters in the same way; their values cannot
    // be checked through the record.
    void NavigateToLocation(std::string name, PEngine::TravelParams, std::int32_t timeout, std::int32_t id) override {
        Rec("NavigateToLocation", name, "params", timeout, id);
    }
    void NavigateToPosition(PInterface::PoseStamped, std::int32_t timeout, std::int32_t id) override {
        Rec("NavigateToPosition", "pose", timeout, id);
    }
    // Both marker words appear, in parameter order, which separates this form from the one that
    // takes a pose alone.
    void NavigateToPosition(PInterface::PoseStamped, PEngine::TravelParams, std::int32_t timeout, std::int32_t id) override {
        Rec("NavigateToPosition", "pose", "params", timeout, id);
    }
    void NavigateToXYZ(float x, float y, float z, std::int32_t timeout, std::string frame, std::int32_t id) override {
        Rec("NavigateToXYZ", x, y, z, timeout, frame, id);
    }
    // Answers the requested point itself, so PointMove(1, 2, 3, ...) yields the point 1, 2, 3. The
    // optional is always filled; the case of no answer does not arise with this fake.
    std::optional<PInterface::Point3D> PointMove(float x, float y, float z, std::int32_t id, std::int32_t ms) override {
        Rec("PointMove", x, y, z, id, ms);
        return PInterface::Point3D{x, y, z};
    }
    void CancelNavigation(std::optional<std::string> task, std::int32_t id) override { Rec("CancelNavigation", task, id); }
    void SetNavigationMode(std::string topic, std::int32_t id) override { Rec("SetNavigationMode", topic, id); }
    void EnableNarrowPassageDetection(bool on, std::int32_t id) override { Rec("EnableNarrowPassageDetection", on, id); }
    // Two routes of the same length leave the same record, since only the number of poses is
    // noted. The travel parameters leave no marker word here, as no overload has to be told apart.
    void NavigationViaPoses(PEngine::TravelParams, std::int32_t type, std::vector<PEngine::PoseStampedData> w,
                            std::int32_t id) override {
        Rec("NavigationViaPoses", type, w.size(), id);
    }
    void NavigationViaPosesSimple(std::vector<PInterface::WaypointTuple> w) override {
        Rec("NavigationViaPosesSimple", w.size());
    }
    // Success with an empty text; the mapping operations below and the relocalization answer the
    // same pair.
    PInterface::OperationPair StartMapping(std::int32_t id, std::int32_t ms) override {
        Rec("StartMapping", id, ms);
        return {true, ""};
    }
    PInterface::OperationPair StopMapping(std::string map, bool reload, std::int32_t id, std::int32_t ms) override {
        Rec("StopMapping", map, reload, id, ms);
        return {true, ""};
    }
    PInterface::OperationPair LoadMap(std::string map, bool reload, std::int32_t id, std::int32_t ms) override {
        Rec("LoadMap", map, reload, id, ms);
        return {true, ""};
    }
    // The name is recorded with its text, the pose only as present or absent, so a test can tell
    // which of the two was supplied.
    PInterface::OperationPair Relocalization(bool aut, std::optional<std::string> name, std::optional<PEngine::PoseData> pose,
                                             std::int32_t id, std::int32_t ms) override {
        Rec("Relocalization", aut, name, pose.has_value(), id, ms);
        return {true, ""};
    }
    void GetCurrentPose(std::int32_t id) override { Rec("GetCurrentPose", id); }
    void GetLocalizationState(std::int32_t id) override { Rec("GetLocalizationState", id); }
    // The optional always holds a value, true with state 0, so a caller's path for a missing reply
    // is not reached through this fake.
    std::optional<std::pair<bool, std::int32_t>> GetLocalizationStateSync(std::int32_t id, std::int32_t ms) override {
        Rec("GetLocalizationStateSync", id, ms);
        return std::pair{true, 0};
    }
    // The arguments come back in the nested result: the frame beside the fixed text "stamp", then
    // the position, then the quaternion in the order x, y, z, w. A swapped argument therefore
    // shows both in the record and in the answer.
    PInterface::PoseStamped CreatePose(float x, float y, float z, float qx, float qy, float qz, float qw,
                                       std::string frame) override {
        Rec("CreatePose", x, y, z, qx, qy, qz, qw, frame);
        return {{"stamp", frame}, {{x, y, z}, {qx, qy, qz, qw}}};
    }
    // The callback is dropped without even a null check in the record, so registering a null
    // callback looks the same as registering a real one. The other registrations that go through
    // RecB behave alike.
    bool RegisterNavigationResult(PInterface::NavigationResultCallback) override { return RecB("RegisterNavigationResult"); }
    bool UnregisterNavigationResult() override { return RecB("UnregisterNavigationResult"); }
    bool RegisterNavigationFeedback(PInterface::PayloadCallback) override { return RecB("RegisterNavigationFeedback"); }
    bool UnregisterNavigationFeedback() override { return RecB("UnregisterNavigationFeedback"); }
    bool RegisterTaskStatusCallback(PInterface::PayloadCallback) override { return RecB("RegisterTaskStatusCallback"); }
    bool UnregisterTaskStatusCallback() override { return RecB("UnregisterTaskStatusCallback"); }
    bool RegisterScriptOutputCallback(PInterface::PayloadCallback) override { return RecB("RegisterScriptOutputCallback"); }
    bool UnregisterScriptOutputCallback() override { return RecB("UnregisterScriptOutputCallback"); }
    PInterface::OperationPair EnableTTSEngine(bool on, std::int32_t id, std::int32_t ms) override {
        Rec("EnableTTSEngine", on, id, ms);
        return {true, "tts"};
    }
    // The callback runs on the calling thread before this method returns, and after the call is
    // recorded. A caller that holds a lock its callback also needs would therefore block itself
    // here.
    void EnableTTSEngineAsync(bool on, PInterface::SpeechResultCallback cb, std::int32_t id) override {
        Rec("EnableTTSEngineAsync", on, cb != nullptr, id);
        if (cb) cb(true, "async tts");
    }
    PInterface::OperationPair GenerateAudio(std::string text, std::int32_t sid, float speed, std::int32_t id,
                                            std::int32_t ms) override {
        Rec("GenerateAudio", text, sid, speed, id, ms);
        return {true, "audio"};
    }
    // Unlike the two engine switches, this one does not call its callback, so a test must not wait
    // for a result from it.
    void GenerateAudioAsync(std::string text, PInterface::SpeechResultCallback cb, std::int32_t sid, float speed,
                            std::int32_t id) override {
        Rec("GenerateAudioAsync", text, cb != nullptr, sid, speed, id);
    }
    PInterface::OperationPair StopPlayingTTS(std::int32_t id, std::int32_t ms) override {
        Rec("StopPlayingTTS", id, ms);
        return {true, "stopped"};
    }
    PInterface::OperationPair EnableASREngine(bool on, std::int32_t id, std::int32_t ms) override {
        Rec("EnableASREngine", on, id, ms);
        return {true, "asr"};
    }
    // Reports at once on the calling thread, as the TTS switch does, with a text of its own so
    // that the two results cannot be confused.
    void EnableASREngineAsync(bool on, PInterface::SpeechResultCallback cb, std::int32_t id) override {
        Rec("EnableASREngineAsync", on, cb != nullptr, id);
        if (cb) cb(true, "async asr");
    }
    bool RegisterTTSFeedbackCallback(PInterface::PayloadCallback) override { return RecB("RegisterTTSFeedbackCallback"); }
    bool UnregisterTTSFeedbackCallback() override { return RecB("UnregisterTTSFeedbackCallback"); }
    bool RegisterASRResultCallback(PInterface::PayloadCallback) override { return RecB("RegisterASRResultCallback"); }
    bool UnregisterASRResultCallback() override { return RecB("UnregisterASRResultCallback"); }
    // Voice is the one capability set here; the others keep the defaults of the struct. The
    // separate support queries below do not look at this value and answer true for themselves.
    PEngine::SystemCapabilities GetCapabilities() override {
        Rec("GetCapabilities");
        PEngine::SystemCapabilities c;
        c.voice.supported = true;
        return c;
    }
    bool IsPtzSupported() override { return RecB("IsPtzSupported"); }
    bool IsNavigationSupported() override { return RecB("IsNavigationSupported"); }
    bool IsMappingSupported() override { return RecB("IsMappingSupported"); }
    bool IsLocalizationSupported() override { return RecB("IsLocalizationSupported"); }
    bool IsVoiceSupported() override { return RecB("IsVoiceSupported"); }
    bool IsVisionSupported() override { return RecB("IsVisionSupported"); }
    bool IsCapabilitiesReady() override { return RecB("IsCapabilitiesReady"); }
    // The data is recorded by its size alone: three bytes give 3, whatever they are. The status in
    // the answer is a text, not a flag as in the operation pairs.
    PInterface::TransferPair UploadAsset(std::string uri, std::vector<std::uint8_t> data, std::int32_t id,
                                         std::int32_t ms) override {
        Rec("UploadAsset", uri, data.size(), id, ms);
        return {"success", "uploaded"};
    }
    // The task is already complete when it is returned, so waiting on it does not block. Its text
    // "async" tells it from the "uploaded" of the blocking form.
    SDK::Core::Task<PInterface::TransferPair> UploadAssetAsync(std::string uri, std::vector<std::uint8_t> data,
                                                               std::int32_t id, std::int32_t ms) override {
        Rec("UploadAssetAsync", uri, data.size(), id, ms);
        return SDK::Core::Task<PInterface::TransferPair>::FromValue({"success", "async"});
    }
    PInterface::TransferPair UploadAudioStream(std::string uri, std::vector<std::uint8_t> data, std::int32_t id,
                                               std::int32_t ms) override {
        Rec("UploadAudioStream", uri, data.size(), id, ms);
        return {"success", ""};
    }
    void FetchAsset(std::string uri, std::int32_t id) override { Rec("FetchAsset", uri, id); }
    PInterface::OperationPair SetAssistanceTeleop(bool open, std::int32_t id, std::int32_t ms) override {
        Rec("SetAssistanceTeleop", open, id, ms);
        return {true, "teleop"};
    }
    PInterface::OperationPair EnableVoiceService(bool on, std::int32_t id, std::int32_t ms) override {
        Rec("EnableVoiceService", on, id, ms);
        return {true, ""};
    }
    PInterface::OperationPair SwitchAudioSource(std::int32_t source, std::int32_t id, std::int32_t ms) override {
        Rec("SwitchAudioSource", source, id, ms);
        return {true, ""};
    }
    PInterface::OperationPair SetDialogMode(std::int32_t mode, std::int32_t id, std::int32_t ms) override {
        Rec("SetDialogMode", mode, id, ms);
        return {true, ""};
    }
    PInterface::OperationPair SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id, std::int32_t ms) override {
        Rec("SetVoiceRecognitionMode", mode, id, ms);
        return {true, ""};
    }

private:
    // Shared by the operations that answer a plain yes and record no arguments. The caller passes
    // its own name as text, so renaming a method does not change the record unless that text is
    // changed too.
    bool RecB(const char* name) {
        Rec(name);
        return true;
    }
    // Called after Rec, so a refused connect is recorded like an accepted one. The stored error is
    // read and not used up, which is why repeated connects keep failing. The failure comes as a
    // settled task, not as an exception, so the caller learns of it on its own thread.
    SDK::Core::Task<void> ConnectTask() {
        std::lock_guard lock(_mutex);
        if (_connectError) return SDK::Core::Task<void>::FromError(*_connectError);
        return SDK::Core::Task<void>::Completed();
    }

    // Empty means that connects succeed. Read and written under the inherited mutex.
    std::optional<SDK::Core::Error> _connectError;
};

}  // namespace Quorvel::OrvantaBot::Test
