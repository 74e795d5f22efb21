#pragma once
// IRobotPerceptionAdapter: the contract through which the SDK's perception-side clients and the
// facade reach the robot's perception computer (102 operations, in slot order 0 to 101).
//
// Conventions of every implementation:
//   - No operation lets an error out: a failure below becomes a log entry and the failure value of
//     the result type: false; (false, "Exception: " + message); (false, no names, "Exception: " +
//     message); ("error", "Exception: " + message); an empty list; an absent value; the all-zero
//     record; a task response with success false. The one exception is AdapterSetAssistanceTeleop,
//     which passes errors to its caller.
//   - Failures the link reports as values (an empty answer on time-out, (false, text) from the
//     robot) are passed on unchanged.
//   - `id` / `requestId`: the request id on the wire; `timeoutMs`: the longest wait [ms] of a
//     blocking operation; `timeout`: seconds sent to the robot.
//   - Operations run on the calling thread, several at once; the blocking ones block it up to their
//     time-out. Callbacks run on the perception link's receive loop unless an operation says
//     otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvanta/adapters/perception_connection_listener.h"
#include "orvanta/adapters/result_shapes.h"
#include "orvanta/adapters/robot_task_operation_response.h"
#include "orvanta/core/enums.h"
#include "orvanta/core/task.h"
#include "orvanta/perception_link/i_perception_protocol_engine.h"
#include "orvanta/perception_link/perception_records.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class IRobotPerceptionAdapter {
public:
    using OperationResult = API::OperationResult;
    using NameListResult = API::NameListResult;
    using TransferResult = API::TransferResult;
    using TaskResponse = API::RobotTaskOperationResponse;
    using ProgressCallback = std::function<void(const Engine::AssetTransferProgress&)>;
    using FetchResponseCallback = std::function<void(const Engine::FetchAssetResponse&)>;
    using Listener = std::shared_ptr<API::IPerceptionConnectionStateListener>;

    virtual ~IRobotPerceptionAdapter() = default;

    // 0-3: connection.
    virtual Core::Common::RobotType RobotType() const = 0;
    /// Starts the link (host chosen by the link) and returns at once; events reach `listener`
    /// (may be null). A start that fails calls its onPerceptionFailed on this thread.
    virtual void AdapterConnectPerception(Listener connectionStateListener) = 0;
    virtual void AdapterConnectPerception(std::string hostIP, std::string hostPort, Listener connectionStateListener) = 0;
    virtual void AdapterDisconnectPerception() = 0;

    // 4-18: camera, images and sensors.
    virtual void AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false) = 0;
    virtual void AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0) = 0;
    virtual void AdapterSetPtzLight(bool enable) = 0;
    virtual bool AdapterAutoFocus(std::int32_t focusMode = 1,
                                  std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt,
                                  std::int32_t timeoutMs = 8000) = 0;
    /// Errors reach the caller; no log entry.
    virtual OperationResult AdapterSetAssistanceTeleop(bool open, std::int32_t id = 218, std::int32_t timeoutMs = 5000) = 0;
    virtual void AdapterAutoFocusAsync(std::int32_t focusMode = 1,
                                       std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt) = 0;
    virtual bool AdapterSetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs = 8000) = 0;
    virtual void AdapterSetFocusModeAsync(std::int32_t focusMode) = 0;
    /// Always request id 213.
    virtual OperationResult AdapterCaptureImage(std::string type, std::string imageName, std::int32_t timeoutMs = 10000) = 0;
    virtual NameListResult AdapterGetImageList(std::int32_t id = 214, std::int32_t timeoutMs = 10000) = 0;
    /// Fetches ".../images/<imageName>.jpeg"; the file reaches the fetch-response callback.
    virtual void AdapterDownloadImage(std::string imageName, std::int32_t requestId) = 0;
    virtual void AdapterSubscribePtzfPosition(Interface::PtzPositionCallback callback = nullptr) = 0;
    virtual void AdapterUnsubscribePtzfPosition() = 0;
    virtual void AdapterSubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback = nullptr) = 0;
    virtual void AdapterUnsubscribeEnvironmentSensor() = 0;

    // 19-36: locations and navigation.
    virtual void AdapterAddLocation(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200) = 0;
    virtual void AdapterAddLocation(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout = 30,
                                    std::int32_t id = 200) = 0;
    virtual OperationResult AdapterAddLocationSync(std::string locationName, std::int32_t timeout = 30,
                                                   std::int32_t id = 200, std::int32_t timeoutMs = 5000) = 0;
    virtual OperationResult AdapterAddLocationSync(std::string locationName, Engine::PoseData virtualPose,
                                                   std::int32_t timeout = 30, std::int32_t id = 200,
                                                   std::int32_t timeoutMs = 5000) = 0;
    virtual void AdapterDeleteLocation(std::string locationName, std::int32_t id = 201) = 0;
    virtual OperationResult AdapterDeleteLocationSync(std::string locationName, std::int32_t id = 201,
                                                      std::int32_t timeoutMs = 5000) = 0;
    virtual void AdapterGetAvailableLocations(std::int32_t id = 202) = 0;
    virtual std::vector<std::string> AdapterGetAvailableLocationsSync(std::int32_t id = 202,
                                                                      std::int32_t timeoutMs = 5000) = 0;
    virtual void AdapterNavigateToLocation(std::string locationName, std::int32_t timeout = 60, std::int32_t id = 203) = 0;
    virtual void AdapterNavigateToLocation(std::string locationName, Engine::TravelParams travelParams,
                                           std::int32_t timeout = 60, std::int32_t id = 203) = 0;
    virtual void AdapterNavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout = 60,
                                           std::int32_t id = 204) = 0;
    virtual void AdapterNavigateToPosition(Interface::PoseStamped targetPose, Engine::TravelParams travelParams,
                                           std::int32_t timeout = 60, std::int32_t id = 204) = 0;
    virtual void AdapterNavigateToXYZ(float x, float y, float z, std::int32_t timeout = 60, std::string frameId = "map",
                                      std::int32_t id = 205) = 0;
    virtual void AdapterCancelNavigation(std::optional<std::string> taskId = std::string(), std::int32_t id = 206) = 0;
    virtual void AdapterSetNavigationMode(std::string destinationTopic, std::int32_t id = 216) = 0;
    virtual void AdapterEnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id = 217) = 0;
    virtual void AdapterNavigationViaPoses(Engine::TravelParams travelParams, std::int32_t execType,
                                           std::optional<std::vector<Engine::PoseStampedData>> execWaypoints,
                                           std::int32_t id = 215) = 0;
    virtual void AdapterNavigationViaPosesSimple(std::optional<std::vector<Interface::WaypointTuple>> waypoints) = 0;

    // 37-46: mapping and localization.
    virtual OperationResult AdapterStartMapping(std::int32_t id = 209, std::int32_t timeoutMs = 10000) = 0;
    virtual OperationResult AdapterStopMapping(std::string mapName, bool autoReload = true, std::int32_t id = 210,
                                               std::int32_t timeoutMs = 10000) = 0;
    virtual OperationResult AdapterLoadMap(std::string mapName, bool autoReload = false, std::int32_t id = 211,
                                           std::int32_t timeoutMs = 10000) = 0;
    virtual NameListResult AdapterGetMapList(std::int32_t id = 213, std::int32_t timeoutMs = 10000) = 0;
    virtual OperationResult AdapterRelocalization(bool autoRelocation,
                                                  std::optional<std::string> locationName = std::nullopt,
                                                  std::optional<Engine::PoseData> locationPose = std::nullopt,
                                                  std::int32_t id = 212, std::int32_t timeoutMs = 10000) = 0;
    virtual void AdapterGetCurrentPose(std::int32_t id = 207) = 0;
    virtual std::optional<Interface::PoseStamped> AdapterGetCurrentPoseSync(std::int32_t id = 207,
                                                                            std::int32_t timeoutMs = 5000) = 0;
    virtual void AdapterGetLocalizationState(std::int32_t id = 208) = 0;
    virtual std::optional<std::pair<bool, std::int32_t>> AdapterGetLocalizationStateSync(std::int32_t id = 208,
                                                                                         std::int32_t timeoutMs = 5000) = 0;
    /// Failure: the all-zero pose.
    virtual Interface::PoseStamped AdapterCreatePose(float x, float y, float z, float qx = 0, float qy = 0,
                                                     float qz = 0, float qw = 1, std::string frameId = "map") = 0;

    // 47-56: navigation and task events.
    virtual bool AdapterRegisterNavigationResult(Interface::NavigationResultCallback callback) = 0;
    virtual bool AdapterUnregisterNavigationResult() = 0;
    virtual void AdapterSubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback = nullptr) = 0;
    virtual void AdapterUnsubscribeNarrowRoadInfo() = 0;
    virtual bool AdapterRegisterNavigationFeedback(Interface::PayloadCallback callback) = 0;
    virtual bool AdapterUnregisterNavigationFeedback() = 0;
    virtual bool AdapterRegisterTaskStatusCallback(Interface::PayloadCallback callback) = 0;
    virtual bool AdapterUnregisterTaskStatusCallback() = 0;
    virtual bool AdapterRegisterScriptOutputCallback(Interface::PayloadCallback callback) = 0;
    virtual bool AdapterUnregisterScriptOutputCallback() = 0;

    // 57-67: speech (request ids 401 to 404, 30000 ms).
    virtual OperationResult AdapterEnableTTSEngine(bool enable) = 0;
    /// `callback` (may be null) is called once with the answer, or with (false, "Exception: ...")
    /// on this thread when the request cannot be started.
    virtual void AdapterEnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback) = 0;
    virtual OperationResult AdapterGenerateAudio(std::string text, std::int32_t sid, float speed) = 0;
    /// Speaks also without a callback.
    virtual void AdapterGenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback, std::int32_t sid,
                                           float speed) = 0;
    virtual OperationResult AdapterStopPlayingTTS() = 0;
    virtual OperationResult AdapterEnableASREngine(bool enable) = 0;
    virtual void AdapterEnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback) = 0;
    virtual bool AdapterRegisterTTSFeedbackCallback(Interface::PayloadCallback callback) = 0;
    virtual bool AdapterUnregisterTTSFeedbackCallback() = 0;
    virtual bool AdapterRegisterASRResultCallback(Interface::PayloadCallback callback) = 0;
    virtual bool AdapterUnregisterASRResultCallback() = 0;

    // 68-75: capabilities.
    virtual Engine::SystemCapabilities AdapterGetCapabilities() = 0;
    virtual bool AdapterIsPtzSupported() = 0;
    virtual bool AdapterIsNavigationSupported() = 0;
    virtual bool AdapterIsMappingSupported() = 0;
    virtual bool AdapterIsLocalizationSupported() = 0;
    virtual bool AdapterIsVoiceSupported() = 0;
    virtual bool AdapterIsVisionSupported() = 0;
    virtual bool AdapterIsCapabilitiesReady() = 0;

    // 76-91: transfers and voice service.
    /// Uploads to ".../maps/<mapName>/map.pcd".
    virtual TransferResult AdapterUploadMap(std::string mapName, std::vector<std::uint8_t> mapData,
                                            std::int32_t requestId, std::int32_t timeoutMs = 30000) = 0;
    /// Fetches ".../maps/<mapName>/map.pcd"; the file reaches the fetch-response callback.
    virtual void AdapterDownloadMap(std::string mapName, std::int32_t requestId) = 0;
    virtual TransferResult AdapterUploadAsset(std::string uri, std::vector<std::uint8_t> fileData,
                                              std::int32_t requestId, std::int32_t timeoutMs = 30000) = 0;
    /// Never a failed task: a failure is a completed task holding ("error", text).
    virtual Core::Task<TransferResult> AdapterUploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                               std::int32_t requestId,
                                                               std::int32_t timeoutMs = 30000) = 0;
    virtual TransferResult AdapterUploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData,
                                                    std::int32_t requestId, std::int32_t timeoutMs = 30000) = 0;
    virtual OperationResult AdapterEnableVoiceService(bool enable, std::int32_t id = 301, std::int32_t timeoutMs = 5000) = 0;
    virtual OperationResult AdapterSwitchAudioSource(std::int32_t source, std::int32_t id = 302,
                                                     std::int32_t timeoutMs = 5000) = 0;
    virtual OperationResult AdapterSetDialogMode(std::int32_t mode, std::int32_t id = 303, std::int32_t timeoutMs = 5000) = 0;
    virtual OperationResult AdapterSetVoiceRecognitionMode(std::int32_t mode, std::int32_t id = 304,
                                                           std::int32_t timeoutMs = 5000) = 0;
    /// A small file comes whole, a large one in chunks (request ids requestId + 1 and up), assembled
    /// and checked by its MD5; either way one FetchAssetResponse reaches the fetch-response callback.
    virtual void AdapterFetchAsset(std::string uri, std::int32_t requestId) = 0;
    virtual bool AdapterRegisterUploadProgressCallback(ProgressCallback callback) = 0;
    virtual bool AdapterUnregisterUploadProgressCallback() = 0;
    virtual bool AdapterRegisterDownloadProgressCallback(ProgressCallback callback) = 0;
    virtual bool AdapterUnregisterDownloadProgressCallback() = 0;
    virtual bool AdapterRegisterFetchAssetResponseCallback(FetchResponseCallback callback) = 0;
    virtual bool AdapterUnregisterFetchAssetResponseCallback() = 0;

    // 92-101: script tasks, point move, device.
    virtual TaskResponse AdapterCreateTask(std::string taskId, std::string scriptContent, std::int32_t id = 301,
                                           std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterExecuteTask(std::string taskId, std::optional<std::string> scriptContent = std::nullopt,
                                            std::int32_t id = 302, std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterQueryTaskStatus(std::string taskId, std::int32_t id = 303, std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterPauseTask(std::string taskId, std::int32_t id = 304, std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterResumeTask(std::string taskId, std::int32_t id = 305, std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterStopTask(std::string taskId, std::int32_t id = 306, std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterDeleteTask(std::string taskId, std::int32_t id = 307, std::int32_t timeoutMs = 5000) = 0;
    virtual TaskResponse AdapterGetAllTasks(std::int32_t id = 308, std::int32_t timeoutMs = 5000) = 0;
    virtual std::optional<Interface::Point3D> AdapterPointMove(float x, float y, float z, std::int32_t id = 401,
                                                               std::int32_t timeoutMs = 5000) = 0;
    virtual std::optional<std::string> AdapterGetDeviceSN() = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
