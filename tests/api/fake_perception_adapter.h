/*
 * Takes the place of the robot link beneath the client classes, so a test can check what a client
 * passes down and what it does with the answer. Nearly every operation first goes through the
 * inherited Rec, then returns one of the public answer members, stores a callback in _held, or
 * does neither. Apart from AdapterCreatePose, no operation lets its arguments shape its answer. A
 * test sets the answers, drives the client, compares the records, and plays the robot's part
 * through the callbacks it copies out with HeldCallbacks. The answers are read without a lock, so
 * they must be settled before calls start; _held is guarded by _mutex.
 */
#pragma once
// A perception adapter that records every call it gets ("Name(arg, arg, ...)"), answers values a
// test chooses, keeps the callbacks it is handed (so a test can deliver through them from any
// thread), or raises a chosen error from every operation.

#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvanta/adapters/i_robot_perception_adapter.h"
#include "orvanta/test/call_recorder.h"

namespace Quorvel::OrvantaBot::Test {

namespace API = SDK::API;
namespace PEngine = SDK::Protocal::Engine;
namespace PInterface = SDK::Protocal::Interface;

// A new operation should call Rec before it does anything else: if Rec raises the chosen error, no
// callback is stored and no answer is given, as with a call that failed in the adapter.
class FakePerceptionAdapter : public SDK::Protocal::Adapter::IRobotPerceptionAdapter, public CallRecorder {
public:
    // ---- what the fake answers (set before the calls) ----
    OperationResult operation{true, "ok"};
    // Answers both the image list and the map list, so a test that uses both sees the same names.
    // In the text form of client_test_support.h it reads "true|a,b|listed".
    NameListResult names{true, {"a", "b"}, "listed"};
    // Shared by the map, asset and audio stream uploads, and by the asynchronous asset upload,
    // which wraps it in a task.
    TransferResult transfer{"success", "stored"};
    // The lambda runs once for each fake as it is constructed and sets two fields by name; the
    // rest of TaskResponse keeps its defaults. All task operations, from create to get-all, answer
    // this one value.
    TaskResponse task = [] {
        TaskResponse r;
        r.success = true;
        r.message = "done";
        return r;
    }();
    // One switch for every bool answer: focus calls, registering, unregistering and the support
    // queries. Setting it to false turns them all at once, so a test that needs one to succeed and
    // another to fail must change it between the calls.
    bool flag = true;
    // Answers AdapterGetAvailableLocationsSync; the variant without Sync returns nothing and
    // leaves just its record.
    std::vector<std::string> locations{"dock", "door"};
    // Returned by AdapterCreatePose once poseAnswerFromArguments is false. Stamped prints it as
    // "stamped[1 2 3|0 0 0 1|map]", which a test can tell from a pose built out of other
    // arguments.
    PInterface::PoseStamped createdPose{{"", "map"}, {{1, 2, 3}, {0, 0, 0, 1}}};
    bool poseAnswerFromArguments = true;  // CreatePose answers its arguments unless false
    // Prints as "stamped[4 5 6|0 0 1 0|map]": the "1.5" in the header does not show, because
    // Stamped leaves it out. Reset the optional to have the synchronous query answer no pose.
    std::optional<PInterface::PoseStamped> currentPose = PInterface::PoseStamped{{"1.5", "map"}, {{4, 5, 6}, {0, 0, 1, 0}}};
    // Str prints this as "1 2", not "true 2", since a bool goes to a stream as a number unless
    // boolalpha is set.
    std::optional<std::pair<bool, std::int32_t>> localization = std::make_pair(true, 2);
    // AdapterPointMove answers this whatever coordinates it is given, so "7 8 9" in a result shows
    // that it came from the adapter and is not an echo of the request.
    std::optional<PInterface::Point3D> point = PInterface::Point3D{7, 8, 9};
    std::optional<std::string> serial = std::string("SN-1");
    // Returned as a whole by AdapterGetCapabilities. The AdapterIs...Supported queries do not look
    // at it; they answer flag, so a test that wants the two to agree must set both.
    PEngine::SystemCapabilities capabilities = [] {
        PEngine::SystemCapabilities c;
        c.ptz.supported = true;
        return c;
    }();
    bool invalidUploadTask = false;  // AdapterUploadAssetAsync answers an empty task


    // ---- the callbacks handed down, as the link would hold them ----
    struct Held {
        // Each slot but uploadProgress holds one callback, and a later registration replaces the
        // earlier one. Unregistering or unsubscribing leaves these slots filled, so a test can
        // still deliver a late message and see what the client does with it.
        PInterface::NavigationResultCallback navigationResult;
        PInterface::PayloadCallback feedback, taskStatus, scriptOutput, tts, asr;
        // A list, because each registration appends. Two registrations leave two entries, in
        // order, until AdapterUnregisterUploadProgressCallback empties it. A null callback is
        // appended too, so check an entry before calling it.
        std::vector<ProgressCallback> uploadProgress;
        ProgressCallback downloadProgress;
        FetchResponseCallback fetch;
        PInterface::NarrowRoadInfoCallback narrowRoad;
        PInterface::PtzPositionCallback ptz;
        PInterface::EnvironmentSensorCallback sensor;
    };
    // Returns a copy made under the lock. The test then calls the callbacks with _mutex free, so a
    // callback may itself register or unregister through this adapter. A copy does not see later
    // registrations; take a new one after each change.
    Held HeldCallbacks() const {
        std::lock_guard lock(_mutex);
        return _held;
    }

    // The one override that leaves no record; it answers a value-initialised RobotType.
    SDK::Core::Common::RobotType RobotType() const override { return {}; }
    // The listener is recorded as present or absent and is not kept, so connecting to the fake
    // never leads to a "connected" event. The overload below shares the record name and is told
    // apart by its two extra arguments.
    void AdapterConnectPerception(Listener l) override { Rec("AdapterConnectPerception", l != nullptr); }
    void AdapterConnectPerception(std::string h, std::string p, Listener l) override {
        Rec("AdapterConnectPerception", h, p, l != nullptr);
    }
    void AdapterDisconnectPerception() override { Rec("AdapterDisconnectPerception"); }
    void AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative) override {
        Rec("AdapterSetPtzPosition", pan, tilt, zoom, focus, relative);
    }
    void AdapterMovePtzContinues(float a, float b, float c, float d) override { Rec("AdapterMovePtzContinues", a, b, c, d); }
    void AdapterSetPtzLight(bool e) override { Rec("AdapterSetPtzLight", e); }
    // The box is recorded as given or not given; its coordinates do not appear, so a test on this
    // record cannot notice a wrong box.
    bool AdapterAutoFocus(std::int32_t m, std::optional<PEngine::PixelBoundingBox> b, std::int32_t ms) override {
        Rec("AdapterAutoFocus", m, b.has_value(), ms);
        return flag;
    }
    OperationResult AdapterSetAssistanceTeleop(bool open, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterSetAssistanceTeleop", open, id, ms);
        return operation;
    }
    void AdapterAutoFocusAsync(std::int32_t m, std::optional<PEngine::PixelBoundingBox> b) override {
        Rec("AdapterAutoFocusAsync", m, b.has_value());
    }
    bool AdapterSetFocusMode(std::int32_t m, std::int32_t ms) override {
        Rec("AdapterSetFocusMode", m, ms);
        return flag;
    }
    void AdapterSetFocusModeAsync(std::int32_t m) override { Rec("AdapterSetFocusModeAsync", m); }
    OperationResult AdapterCaptureImage(std::string t, std::string n, std::int32_t ms) override {
        Rec("AdapterCaptureImage", t, n, ms);
        return operation;
    }
    NameListResult AdapterGetImageList(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterGetImageList", id, ms);
        return names;
    }
    void AdapterDownloadImage(std::string n, std::int32_t id) override { Rec("AdapterDownloadImage", n, id); }
    // The null test has to come before the move: afterwards cb no longer has a dependable value,
    // and the record could say that none was passed.
    void AdapterSubscribePtzfPosition(PInterface::PtzPositionCallback cb) override {
        Rec("AdapterSubscribePtzfPosition", cb != nullptr);
        Hold(&Held::ptz, std::move(cb));
    }
    void AdapterUnsubscribePtzfPosition() override { Rec("AdapterUnsubscribePtzfPosition"); }
    void AdapterSubscribeEnvironmentSensor(PInterface::EnvironmentSensorCallback cb) override {
        Rec("AdapterSubscribeEnvironmentSensor", cb != nullptr);
        Hold(&Held::sensor, std::move(cb));
    }
    void AdapterUnsubscribeEnvironmentSensor() override { Rec("AdapterUnsubscribeEnvironmentSensor"); }
    void AdapterAddLocation(std::string n, std::int32_t t, std::int32_t id) override { Rec("AdapterAddLocation", n, t, id); }
    // Recorded under the same name as the overload without a pose. The pose text as second
    // argument is what shows which one the client chose; the Sync pair below works the same way.
    void AdapterAddLocation(std::string n, PEngine::PoseData p, std::int32_t t, std::int32_t id) override {
        Rec("AdapterAddLocation", n, Pose(p), t, id);
    }
    OperationResult AdapterAddLocationSync(std::string n, std::int32_t t, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterAddLocationSync", n, t, id, ms);
        return operation;
    }
    OperationResult AdapterAddLocationSync(std::string n, PEngine::PoseData p, std::int32_t t, std::int32_t id,
                                           std::int32_t ms) override {
        Rec("AdapterAddLocationSync", n, Pose(p), t, id, ms);
        return operation;
    }
    void AdapterDeleteLocation(std::string n, std::int32_t id) override { Rec("AdapterDeleteLocation", n, id); }
    OperationResult AdapterDeleteLocationSync(std::string n, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterDeleteLocationSync", n, id, ms);
        return operation;
    }
    // The variants without Sync have no result to return, so the record is all a test can check.
    void AdapterGetAvailableLocations(std::int32_t id) override { Rec("AdapterGetAvailableLocations", id); }
    std::vector<std::string> AdapterGetAvailableLocationsSync(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterGetAvailableLocationsSync", id, ms);
        return locations;
    }
    void AdapterNavigateToLocation(std::string n, std::int32_t t, std::int32_t id) override {
        Rec("AdapterNavigateToLocation", n, t, id);
    }
    void AdapterNavigateToLocation(std::string n, PEngine::TravelParams p, std::int32_t t, std::int32_t id) override {
        Rec("AdapterNavigateToLocation", n, Params(p), t, id);
    }
    void AdapterNavigateToPosition(PInterface::PoseStamped p, std::int32_t t, std::int32_t id) override {
        Rec("AdapterNavigateToPosition", Stamped(p), t, id);
    }
    void AdapterNavigateToPosition(PInterface::PoseStamped p, PEngine::TravelParams tp, std::int32_t t,
                                   std::int32_t id) override {
        Rec("AdapterNavigateToPosition", Stamped(p), Params(tp), t, id);
    }
    void AdapterNavigateToXYZ(float x, float y, float z, std::int32_t t, std::string f, std::int32_t id) override {
        Rec("AdapterNavigateToXYZ", x, y, z, t, f, id);
    }
    void AdapterCancelNavigation(std::optional<std::string> task, std::int32_t id) override {
        Rec("AdapterCancelNavigation", task, id);
    }
    void AdapterSetNavigationMode(std::string topic, std::int32_t id) override { Rec("AdapterSetNavigationMode", topic, id); }
    void AdapterEnableNarrowPassageDetection(bool e, std::int32_t id) override {
        Rec("AdapterEnableNarrowPassageDetection", e, id);
    }
    void AdapterNavigationViaPoses(PEngine::TravelParams p, std::int32_t exec,
                                   std::optional<std::vector<PEngine::PoseStampedData>> w, std::int32_t id) override {
        Rec("AdapterNavigationViaPoses", Params(p), exec, w ? std::to_string(w->size()) : std::string("<none>"), id);
    }
    void AdapterNavigationViaPosesSimple(std::optional<std::vector<PInterface::WaypointTuple>> w) override {
        Rec("AdapterNavigationViaPosesSimple", w ? std::to_string(w->size()) : std::string("<none>"));
    }
    OperationResult AdapterStartMapping(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterStartMapping", id, ms);
        return operation;
    }
    OperationResult AdapterStopMapping(std::string n, bool r, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterStopMapping", n, r, id, ms);
        return operation;
    }
    OperationResult AdapterLoadMap(std::string n, bool r, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterLoadMap", n, r, id, ms);
        return operation;
    }
    NameListResult AdapterGetMapList(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterGetMapList", id, ms);
        return names;
    }
    OperationResult AdapterRelocalization(bool a, std::optional<std::string> n, std::optional<PEngine::PoseData> p,
                                          std::int32_t id, std::int32_t ms) override {
        Rec("AdapterRelocalization", a, n, p ? Pose(*p) : std::string("<none>"), id, ms);
        return operation;
    }
    void AdapterGetCurrentPose(std::int32_t id) override { Rec("AdapterGetCurrentPose", id); }
    std::optional<PInterface::PoseStamped> AdapterGetCurrentPoseSync(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterGetCurrentPoseSync", id, ms);
        return currentPose;
    }
    void AdapterGetLocalizationState(std::int32_t id) override { Rec("AdapterGetLocalizationState", id); }
    std::optional<std::pair<bool, std::int32_t>> AdapterGetLocalizationStateSync(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterGetLocalizationStateSync", id, ms);
        return localization;
    }
    // By default builds the pose from its arguments, with an empty first header field: (1, 2, 0,
    // 0, 0, 0, 1, "map") comes back as "stamped[1 2 0|0 0 0 1|map]". A test can thus follow the
    // numbers into the navigation call that uses the pose. With poseAnswerFromArguments false it
    // answers createdPose, which shows whether the client uses the adapter's pose or makes its
    // own.
    PInterface::PoseStamped AdapterCreatePose(float x, float y, float z, float qx, float qy, float qz, float qw,
                                              std::string f) override {
        Rec("AdapterCreatePose", x, y, z, qx, qy, qz, qw, f);
        if (!poseAnswerFromArguments) return createdPose;
        return {{"", f}, {{x, y, z}, {qx, qy, qz, qw}}};
    }
    bool AdapterRegisterNavigationResult(PInterface::NavigationResultCallback cb) override {
        Rec("AdapterRegisterNavigationResult", cb != nullptr);
        Hold(&Held::navigationResult, std::move(cb));
        return flag;
    }
    // Records and answers flag, and leaves Held::navigationResult as it was. That a client no
    // longer delivers after this must therefore come from the client, not from the fake.
    bool AdapterUnregisterNavigationResult() override { return RecFlag("AdapterUnregisterNavigationResult"); }
    void AdapterSubscribeNarrowRoadInfo(PInterface::NarrowRoadInfoCallback cb) override {
        Rec("AdapterSubscribeNarrowRoadInfo", cb != nullptr);
        Hold(&Held::narrowRoad, std::move(cb));
    }
    void AdapterUnsubscribeNarrowRoadInfo() override { Rec("AdapterUnsubscribeNarrowRoadInfo"); }
    bool AdapterRegisterNavigationFeedback(PInterface::PayloadCallback cb) override {
        return Register("AdapterRegisterNavigationFeedback", &Held::feedback, std::move(cb));
    }
    bool AdapterUnregisterNavigationFeedback() override { return RecFlag("AdapterUnregisterNavigationFeedback"); }
    bool AdapterRegisterTaskStatusCallback(PInterface::PayloadCallback cb) override {
        return Register("AdapterRegisterTaskStatusCallback", &Held::taskStatus, std::move(cb));
    }
    bool AdapterUnregisterTaskStatusCallback() override { return RecFlag("AdapterUnregisterTaskStatusCallback"); }
    bool AdapterRegisterScriptOutputCallback(PInterface::PayloadCallback cb) override {
        return Register("AdapterRegisterScriptOutputCallback", &Held::scriptOutput, std::move(cb));
    }
    bool AdapterUnregisterScriptOutputCallback() override { return RecFlag("AdapterUnregisterScriptOutputCallback"); }
    OperationResult AdapterEnableTTSEngine(bool e) override {
        Rec("AdapterEnableTTSEngine", e);
        return operation;
    }
    // The speech callback is noted as present or absent, then dropped: it is neither called nor
    // held. A test of the asynchronous speech calls can check what was passed down, but cannot
    // deliver a result. AdapterGenerateAudioAsync and AdapterEnableASREngineAsync do the same.
    void AdapterEnableTTSEngineAsync(bool e, PInterface::SpeechResultCallback cb) override {
        Rec("AdapterEnableTTSEngineAsync", e, cb != nullptr);
    }
    OperationResult AdapterGenerateAudio(std::string t, std::int32_t sid, float speed) override {
        Rec("AdapterGenerateAudio", t, sid, speed);
        return operation;
    }
    void AdapterGenerateAudioAsync(std::string t, PInterface::SpeechResultCallback cb, std::int32_t sid,
                                   float speed) override {
        Rec("AdapterGenerateAudioAsync", t, cb != nullptr, sid, speed);
    }
    OperationResult AdapterStopPlayingTTS() override {
        Rec("AdapterStopPlayingTTS");
        return operation;
    }
    OperationResult AdapterEnableASREngine(bool e) override {
        Rec("AdapterEnableASREngine", e);
        return operation;
    }
    void AdapterEnableASREngineAsync(bool e, PInterface::SpeechResultCallback cb) override {
        Rec("AdapterEnableASREngineAsync", e, cb != nullptr);
    }
    bool AdapterRegisterTTSFeedbackCallback(PInterface::PayloadCallback cb) override {
        return Register("AdapterRegisterTTSFeedbackCallback", &Held::tts, std::move(cb));
    }
    bool AdapterUnregisterTTSFeedbackCallback() override { return RecFlag("AdapterUnregisterTTSFeedbackCallback"); }
    bool AdapterRegisterASRResultCallback(PInterface::PayloadCallback cb) override {
        return Register("AdapterRegisterASRResultCallback", &Held::asr, std::move(cb));
    }
    bool AdapterUnregisterASRResultCallback() override { return RecFlag("AdapterUnregisterASRResultCallback"); }
    PEngine::SystemCapabilities AdapterGetCapabilities() override {
        Rec("AdapterGetCapabilities");
        return capabilities;
    }
    bool AdapterIsPtzSupported() override { return RecFlag("AdapterIsPtzSupported"); }
    bool AdapterIsNavigationSupported() override { return RecFlag("AdapterIsNavigationSupported"); }
    bool AdapterIsMappingSupported() override { return RecFlag("AdapterIsMappingSupported"); }
    bool AdapterIsLocalizationSupported() override { return RecFlag("AdapterIsLocalizationSupported"); }
    bool AdapterIsVoiceSupported() override { return RecFlag("AdapterIsVoiceSupported"); }
    bool AdapterIsVisionSupported() override { return RecFlag("AdapterIsVisionSupported"); }
    bool AdapterIsCapabilitiesReady() override { return RecFlag("AdapterIsCapabilitiesReady"); }
    // Data is recorded by its length, so {9, 9} shows as 2 and other bytes of the same length give
    // the same record. This holds for the asset and audio uploads as well.
    TransferResult AdapterUploadMap(std::string n, std::vector<std::uint8_t> d, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterUploadMap", n, d.size(), id, ms);
        return transfer;
    }
    void AdapterDownloadMap(std::string n, std::int32_t id) override { Rec("AdapterDownloadMap", n, id); }
    TransferResult AdapterUploadAsset(std::string u, std::vector<std::uint8_t> d, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterUploadAsset", u, d.size(), id, ms);
        return transfer;
    }
    // The call is recorded even when the empty task is returned, so a test can check that the
    // client did reach the adapter before it met a task with no result.
    SDK::Core::Task<TransferResult> AdapterUploadAssetAsync(std::string u, std::vector<std::uint8_t> d, std::int32_t id,
                                                            std::int32_t ms) override {
        Rec("AdapterUploadAssetAsync", u, d.size(), id, ms);
        if (invalidUploadTask) return {};
        return SDK::Core::Task<TransferResult>::FromValue(transfer);
    }
    TransferResult AdapterUploadAudioStream(std::string u, std::vector<std::uint8_t> d, std::int32_t id,
                                            std::int32_t ms) override {
        Rec("AdapterUploadAudioStream", u, d.size(), id, ms);
        return transfer;
    }
    OperationResult AdapterEnableVoiceService(bool e, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterEnableVoiceService", e, id, ms);
        return operation;
    }
    OperationResult AdapterSwitchAudioSource(std::int32_t s, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterSwitchAudioSource", s, id, ms);
        return operation;
    }
    OperationResult AdapterSetDialogMode(std::int32_t m, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterSetDialogMode", m, id, ms);
        return operation;
    }
    OperationResult AdapterSetVoiceRecognitionMode(std::int32_t m, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterSetVoiceRecognitionMode", m, id, ms);
        return operation;
    }
    // Nothing is fetched and no response follows by itself. To answer the request, a test calls
    // the fetch callback from HeldCallbacks.
    void AdapterFetchAsset(std::string u, std::int32_t id) override { Rec("AdapterFetchAsset", u, id); }
    // Written out instead of using Register, which would overwrite: this slot is a list and needs
    // push_back under the lock.
    bool AdapterRegisterUploadProgressCallback(ProgressCallback cb) override {
        Rec("AdapterRegisterUploadProgressCallback", cb != nullptr);
        std::lock_guard lock(_mutex);
        _held.uploadProgress.push_back(std::move(cb));
        return flag;
    }
    bool AdapterUnregisterUploadProgressCallback() override {
        {
            // The inner block frees _mutex before RecFlag runs; no method here calls Rec with the
            // lock held, and new ones should keep to that. As the list is emptied first, the
            // callbacks are gone even if flag is false or recording raises an error.
            std::lock_guard lock(_mutex);
            _held.uploadProgress.clear();
        }
        return RecFlag("AdapterUnregisterUploadProgressCallback");
    }
    bool AdapterRegisterDownloadProgressCallback(ProgressCallback cb) override {
        return Register("AdapterRegisterDownloadProgressCallback", &Held::downloadProgress, std::move(cb));
    }
    bool AdapterUnregisterDownloadProgressCallback() override { return RecFlag("AdapterUnregisterDownloadProgressCallback"); }
    bool AdapterRegisterFetchAssetResponseCallback(FetchResponseCallback cb) override {
        return Register("AdapterRegisterFetchAssetResponseCallback", &Held::fetch, std::move(cb));
    }
    bool AdapterUnregisterFetchAssetResponseCallback() override {
        return RecFlag("AdapterUnregisterFetchAssetResponseCallback");
    }
    TaskResponse AdapterCreateTask(std::string t, std::string s, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterCreateTask", t, s, id, ms);
        return task;
    }
    TaskResponse AdapterExecuteTask(std::string t, std::optional<std::string> s, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterExecuteTask", t, s, id, ms);
        return task;
    }
    // This and the four operations below take the same arguments and share RecTask, so just the
    // recorded name tells them apart.
    TaskResponse AdapterQueryTaskStatus(std::string t, std::int32_t id, std::int32_t ms) override {
        return RecTask("AdapterQueryTaskStatus", t, id, ms);
    }
    TaskResponse AdapterPauseTask(std::string t, std::int32_t id, std::int32_t ms) override {
        return RecTask("AdapterPauseTask", t, id, ms);
    }
    TaskResponse AdapterResumeTask(std::string t, std::int32_t id, std::int32_t ms) override {
        return RecTask("AdapterResumeTask", t, id, ms);
    }
    TaskResponse AdapterStopTask(std::string t, std::int32_t id, std::int32_t ms) override {
        return RecTask("AdapterStopTask", t, id, ms);
    }
    TaskResponse AdapterDeleteTask(std::string t, std::int32_t id, std::int32_t ms) override {
        return RecTask("AdapterDeleteTask", t, id, ms);
    }
    TaskResponse AdapterGetAllTasks(std::int32_t id, std::int32_t ms) override {
        Rec("AdapterGetAllTasks", id, ms);
        return task;
    }
    std::optional<PInterface::Point3D> AdapterPointMove(float x, float y, float z, std::int32_t id, std::int32_t ms) override {
        Rec("AdapterPointMove", x, y, z, id, ms);
        return point;
    }
    std::optional<std::string> AdapterGetDeviceSN() override {
        Rec("AdapterGetDeviceSN");
        return serial;
    }

    // ---- how records print ----
    static std::string Pose(const PEngine::PoseData& p) {
        std::ostringstream o;
        o << "pose[";
        if (p.position) o << p.position->x << " " << p.position->y << " " << p.position->z;
        o << "|";
        if (p.orientation) o << p.orientation->x << " " << p.orientation->y << " " << p.orientation->z << " " << p.orientation->w;
        o << "|" << (p.frame_id ? *p.frame_id : "<none>") << "]";
        return o.str();
    }
    // Public and static because Str in client_test_support.h prints poses with it too. A change of
    // format therefore alters both the call records and the results that tests compare.
    static std::string Stamped(const PInterface::PoseStamped& p) {
        std::ostringstream o;
        const auto& q = p.pose.orientation;
        o << "stamped[" << p.pose.position.x << " " << p.pose.position.y << " " << p.pose.position.z << "|" << q.x << " "
          << q.y << " " << q.z << " " << q.w << "|" << p.header.frame_id << "]";
        return o.str();
    }
    // Prints the speed mode and nothing else, so a record does not show a difference in any other
    // travel setting.
    static std::string Params(const PEngine::TravelParams& p) { return "params[speed " + std::to_string(p.speed_mode.value) + "]"; }

private:
    // For operations without arguments that answer flag; name becomes the whole record, so it must
    // match the operation's own name.
    bool RecFlag(const char* name) {
        Rec(name);
        return flag;
    }
    TaskResponse RecTask(const char* name, const std::string& t, std::int32_t id, std::int32_t ms) {
        Rec(name, t, id, ms);
        return task;
    }
    // The member pointer picks the slot, and F is deduced from both the slot and the callback, so
    // a callback of a different type does not compile. The five PayloadCallback slots share one
    // type, though: there the compiler cannot catch a wrong slot.
    template <class F>
    void Hold(F Held::*field, F cb) {
        std::lock_guard lock(_mutex);
        _held.*field = std::move(cb);
    }
    // Records, stores, then answers flag. The callback is held even when flag is false, so a test
    // can refuse a registration and still deliver through it to see whether the client ignores it.
    template <class F>
    bool Register(const char* name, F Held::*field, F cb) {
        Rec(name, cb != nullptr);
        Hold(field, std::move(cb));
        return flag;
    }

    // Read and written under the inherited _mutex, since a test may copy it on one thread while
    // the client registers on another.
    Held _held;
};

}  // namespace Quorvel::OrvantaBot::Test
