#pragma once
// PerceptionDispatch: the perception half of the SDK's protocol dispatch. Each operation calls one
// operation of the perception engine (IPerceptionProtocolEngine), or, for those the contract lacks,
// of the concrete WebSocketEngine behind it (a type test). Without an engine, or with an engine of
// another kind for the concrete operations, each answers a fixed value, without logging.
//
//   auto dispatch = std::make_shared<PerceptionDispatch>(Engine::WebSocketEngine::Instance());
//   auto r = dispatch->StartMapping();                    // id 209, waits at most 10000 ms
//   dispatch->ConnectPerceptionAsync(host, port, listener);
//
// Request ids. The defaults are the robot's conventional ids; they are not unique (213, 301 to 304
// and 401 serve several operations) and the link matches a reply by id. So every blocking call
// passes a per-id gate: one blocking call per id is in flight at a time (per engine), the next one
// waits at most its own time-out for the id, and a call that timed out keeps its id closed until its
// late reply arrives (lateReplyHold at most, or until the link is down), so the next call with that
// id never takes that reply. A call that cannot pass the gate in time answers its failure value with
// the text "Request id <id> is still in use by another call". Ids on the wire are the caller's.
//
// Errors raised by the engine pass through; nothing here catches or logs. A perception connect that
// fails to start (the engine's already failed task, e.g. host detection failing) raises an
// SdkException with the task's error.
//
// Threads: every operation runs on the calling thread; the blocking ones block it up to their
// time-out (plus the wait at the gate, which counts against it). Operations may be called from any
// thread, several at once.
//
// Callbacks and listeners handed down run on the engine's threads. The engine outlives the
// dispatcher: once the dispatcher's destructor has returned, none of those it handed down is called
// again (a call running on another thread is waited for; destroy it from inside one of them only
// on that callback's own thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "orvanta/adapters/result_shapes.h"
#include "orvanta/core/task.h"
#include "orvanta/perception_link/i_perception_protocol_engine.h"
#include "orvanta/perception_link/perception_records.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class CallGate;
class RequestIdGate;

class PerceptionDispatch {
public:
    using OperationResult = API::OperationResult;
    using NameListResult = API::NameListResult;
    using TransferResult = API::TransferResult;
    using TaskStatusResult = std::tuple<bool, std::string, std::string>;  // (success, status, message)
    using TaskListResult = std::tuple<bool, std::optional<std::vector<std::string>>, std::string>;
    using LocalizationState = std::pair<bool, std::int32_t>;              // (success, loc_state)
    using ProgressCallback = std::function<void(const Engine::AssetTransferProgress&)>;
    using FetchResponseCallback = std::function<void(const Engine::FetchAssetResponse&)>;
    using FetchMetaCallback = std::function<void(const Engine::FetchAssetMetaResponse&)>;
    using FetchChunkCallback = std::function<void(const Engine::FetchAssetChunkResponse&)>;

    /// `perceptionEngine` may be null (every operation then answers its fixed value).
    explicit PerceptionDispatch(std::shared_ptr<Interface::IPerceptionProtocolEngine> perceptionEngine);
    virtual ~PerceptionDispatch();
    PerceptionDispatch(const PerceptionDispatch&) = delete;
    PerceptionDispatch& operator=(const PerceptionDispatch&) = delete;

    /// The perception engine (may be null).
    std::shared_ptr<Interface::IPerceptionProtocolEngine> getPerceptionEngine() const { return _perceptionEngine; }

    // ---- connection ---------------------------------------------------------------------------
    /// Starts the engine's connect and returns at once; the outcome reaches the listener. Raises
    /// SdkException when the engine's task has already failed. Nothing without an engine.
    void ConnectPerceptionAsync(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> perceptionStateListener);
    void ConnectPerceptionAsync(std::string hostIP, std::string hostPort,
                                std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> perceptionStateListener);

    // ---- camera and topics --------------------------------------------------------------------
    void SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false);
    void MovePtzContinues(float pan, float tilt, float zoom, float focus, std::optional<std::string> robotName);
    void SetPtzLight(bool enable);
    /// Fixed request id 5 on the wire. Failure: false.
    bool AutoFocus(std::int32_t focusMode = 1, std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt,
                   std::int32_t timeoutMs = 8000);
    void AutoFocusAsync(std::int32_t focusMode = 1, std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt);
    bool SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs = 8000);
    void SetFocusModeAsync(std::int32_t focusMode);
    OperationResult CaptureImage(std::string type, std::string imageName, std::int32_t id = 213,
                                 std::int32_t timeoutMs = 10000);
    void SubscribePtzfPosition(Interface::PtzPositionCallback callback = nullptr);
    void UnsubscribePtzfPosition();
    void SubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback = nullptr);
    void UnsubscribeEnvironmentSensor();
    void SubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback = nullptr);
    void UnsubscribeNarrowRoadInfo();
    /// The engine's release task; without an engine an already failed task (NotConnected).
    Core::Task<void> DisconnectPerceptionAsync();

    // ---- locations and navigation -------------------------------------------------------------
    void AddLocation(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200);
    void AddLocation(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout = 30,
                     std::int32_t id = 200);
    OperationResult AddLocationSync(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200,
                                    std::int32_t timeoutMs = 5000);
    OperationResult AddLocationSync(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout = 30,
                                    std::int32_t id = 200, std::int32_t timeoutMs = 5000);
    void DeleteLocation(std::string locationName, std::int32_t id = 201);
    OperationResult DeleteLocationSync(std::string locationName, std::int32_t id = 201, std::int32_t timeoutMs = 5000);
    void GetAvailableLocations(std::int32_t id = 202);
    std::vector<std::string> GetAvailableLocationsSync(std::int32_t id = 202, std::int32_t timeoutMs = 5000);
    void NavigateToLocation(std::string locationName, std::int32_t timeout = 60, std::int32_t id = 203);
    void NavigateToLocation(std::string locationName, Engine::TravelParams travelParams, std::int32_t timeout = 60,
                            std::int32_t id = 203);
    void NavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout = 60, std::int32_t id = 204);
    void NavigateToPosition(Interface::PoseStamped targetPose, Engine::TravelParams travelParams,
                            std::int32_t timeout = 60, std::int32_t id = 204);
    void NavigateToXYZ(float x, float y, float z, std::int32_t timeout = 60, std::string frameId = "map",
                       std::int32_t id = 205);
    std::optional<Interface::Point3D> PointMove(float x, float y, float z, std::int32_t id = 401,
                                                std::int32_t timeoutMs = 5000);
    OperationResult SetAssistanceTeleop(bool open, std::int32_t id = 218, std::int32_t timeoutMs = 5000);
    void CancelNavigation(std::optional<std::string> taskId = std::string(), std::int32_t id = 206);
    void SetNavigationMode(std::string destinationTopic, std::int32_t id = 216);
    void EnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id = 217);
    void NavigationViaPoses(Engine::TravelParams travelParams, std::int32_t execType,
                            std::vector<Engine::PoseStampedData> execWaypoints, std::int32_t id = 215);
    void NavigationViaPosesSimple(std::vector<Interface::WaypointTuple> waypoints);

    // ---- mapping, lists, localization and tasks -----------------------------------------------
    OperationResult StartMapping(std::int32_t id = 209, std::int32_t timeoutMs = 10000);
    OperationResult StopMapping(std::string mapName, bool autoReload = true, std::int32_t id = 210,
                                std::int32_t timeoutMs = 10000);
    OperationResult LoadMap(std::string mapName, bool autoReload = false, std::int32_t id = 211,
                            std::int32_t timeoutMs = 10000);
    NameListResult GetMapList(std::int32_t id = 213, std::int32_t timeoutMs = 10000);
    NameListResult GetImageList(std::int32_t id = 214, std::int32_t timeoutMs = 10000);
    OperationResult Relocalization(bool autoRelocation, std::optional<std::string> locationName = std::nullopt,
                                   std::optional<Engine::PoseData> locationPose = std::nullopt, std::int32_t id = 212,
                                   std::int32_t timeoutMs = 10000);
    OperationResult CreateTask(std::string taskId, std::string scriptContent, std::int32_t id = 401,
                               std::int32_t timeoutMs = 5000);
    OperationResult ExecuteTask(std::string taskId, std::optional<std::string> scriptContent = std::nullopt,
                                std::int32_t id = 402, std::int32_t timeoutMs = 5000);
    TaskStatusResult QueryTaskStatus(std::string taskId, std::int32_t id = 403, std::int32_t timeoutMs = 5000);
    OperationResult PauseTask(std::string taskId, std::int32_t id = 404, std::int32_t timeoutMs = 5000);
    OperationResult ResumeTask(std::string taskId, std::int32_t id = 405, std::int32_t timeoutMs = 5000);
    OperationResult StopTask(std::string taskId, std::int32_t id = 406, std::int32_t timeoutMs = 5000);
    OperationResult DeleteTask(std::string taskId, std::int32_t id = 407, std::int32_t timeoutMs = 5000);
    TaskListResult GetAllTasks(std::int32_t id = 408, std::int32_t timeoutMs = 5000);
    void GetCurrentPose(std::int32_t id = 207);
    std::optional<Interface::PoseStamped> GetCurrentPoseSync(std::int32_t id = 207, std::int32_t timeoutMs = 5000);
    void GetLocalizationState(std::int32_t id = 208);
    std::optional<LocalizationState> GetLocalizationStateSync(std::int32_t id = 208, std::int32_t timeoutMs = 5000);
    /// Without an engine the all-zero pose (empty header, zero position and zero quaternion).
    Interface::PoseStamped CreatePose(float x, float y, float z, float qx = 0.0f, float qy = 0.0f, float qz = 0.0f,
                                      float qw = 1.0f, std::string frameId = "map");

    // ---- callbacks, speech and capabilities ---------------------------------------------------
    bool RegisterNavigationResult(Interface::NavigationResultCallback callback);
    bool UnregisterNavigationResult();
    bool RegisterNavigationFeedback(Interface::PayloadCallback callback);
    bool UnregisterNavigationFeedback();
    bool RegisterTaskStatusCallback(Interface::PayloadCallback callback);
    bool UnregisterTaskStatusCallback();
    bool RegisterScriptOutputCallback(Interface::PayloadCallback callback);
    bool UnregisterScriptOutputCallback();
    /// The speech operations use the fixed ids 401 to 404 and wait at most 30000 ms.
    OperationResult EnableTTSEngine(bool enable);
    void EnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback);
    OperationResult GenerateAudio(std::string text, std::int32_t sid, float speed);
    void GenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback, std::int32_t sid, float speed);
    OperationResult StopPlayingTTS();
    OperationResult EnableASREngine(bool enable);
    void EnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback);
    bool RegisterTTSFeedbackCallback(Interface::PayloadCallback callback);
    bool UnregisterTTSFeedbackCallback();
    bool RegisterASRResultCallback(Interface::PayloadCallback callback);
    bool UnregisterASRResultCallback();
    Engine::SystemCapabilities GetCapabilities();
    bool IsPtzSupported();
    bool IsNavigationSupported();
    bool IsMappingSupported();
    bool IsLocalizationSupported();
    bool IsVoiceSupported();
    bool IsVisionSupported();
    bool IsCapabilitiesReady();

    // ---- transfers, voice service and device --------------------------------------------------
    TransferResult UploadAsset(std::string uri, std::vector<std::uint8_t> fileData, std::int32_t requestId,
                               std::int32_t timeoutMs = 30000);
    /// Without an engine an already completed task holding ("error", "Perception engine not initialized").
    Core::Task<TransferResult> UploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                std::int32_t requestId, std::int32_t timeoutMs = 30000);
    TransferResult UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData, std::int32_t requestId,
                                     std::int32_t timeoutMs = 30000);
    OperationResult EnableVoiceService(bool enable, std::int32_t id = 301, std::int32_t timeoutMs = 5000);
    OperationResult SwitchAudioSource(std::int32_t source, std::int32_t id = 302, std::int32_t timeoutMs = 5000);
    OperationResult SetDialogMode(std::int32_t mode, std::int32_t id = 303, std::int32_t timeoutMs = 5000);
    OperationResult SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id = 304, std::int32_t timeoutMs = 5000);
    void FetchAsset(std::string uri, std::int32_t requestId);

    /// The engine's transfer callback fields (process-wide: the last writer wins for every dispatcher
    /// over the engine). Reading answers the handlers held now (empty without a WebSocketEngine);
    /// writing replaces them all (nothing without one); the Add forms append one.
    ProgressCallback OnUploadProgress() const;
    void OnUploadProgress(ProgressCallback callback);
    void AddOnUploadProgress(ProgressCallback callback);
    ProgressCallback OnDownloadProgress() const;
    void OnDownloadProgress(ProgressCallback callback);
    void AddOnDownloadProgress(ProgressCallback callback);
    FetchResponseCallback OnFetchAssetResponse() const;
    void OnFetchAssetResponse(FetchResponseCallback callback);
    FetchMetaCallback OnFetchAssetMetaResponse() const;
    void OnFetchAssetMetaResponse(FetchMetaCallback callback);
    FetchChunkCallback OnFetchAssetChunkResponse() const;
    void OnFetchAssetChunkResponse(FetchChunkCallback callback);

    void FetchAssetChunk(std::string sessionId, std::int32_t chunkIndex, std::int32_t requestId);
    /// Absent without a WebSocketEngine.
    std::optional<std::string> GetDeviceSN();

private:
    /// Runs a blocking engine call through the id gate: `call(remainingMs)`, or `busy` when the id
    /// does not come free within `timeoutMs`.
    template <class R, class Call>
    R Gated(std::int32_t id, std::int32_t timeoutMs, R busy, Call call);
    /// `listener` behind `_calls` (null stays null).
    std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> Gate(
        std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) const;

    const std::shared_ptr<Interface::IPerceptionProtocolEngine> _perceptionEngine;
    const std::shared_ptr<RequestIdGate> _gate;  // shared by every dispatcher over the same engine
    const std::shared_ptr<CallGate> _calls;      // every callback and listener handed down passes it
    // The progress handlers this dispatcher added beside the engine's others: taken out again when
    // it ends, so the starts that follow one another do not pile them up.
    std::mutex _addedMutex;
    std::vector<std::uint64_t> _addedUpload, _addedDownload;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
