#pragma once
// IPerceptionProtocolEngine: the contract through which the SDK reaches the robot's perception
// computer (78 operations in fixed slot order), and IPerceptionConnectStateListener, through which
// the engine reports the link.
//
// Conventions:
//   - `id` / `requestId`: the request identifier the caller chooses; it travels as decimal text and
//     the reply with the same identifier answers the call. Calls in flight at the same time must
//     carry different identifiers.
//   - `timeoutMs`: the longest wait [ms] of an operation that waits for its reply. Such an operation
//     returns its failure value (an empty optional, false, (false, text)) when the link is down, the
//     time-out passes or the reply cannot be read; it never raises.
//   - `timeout` (navigation and location operations): seconds sent to the robot, not a wait.
//   - Operations without a result send and return at once; their replies reach the engine's raw
//     reply callback.
//   - "any" payloads (feedback, task status, speech events) arrive as the raw JSON text of the
//     message's "msg" object.
// Threads: operations may be called from any thread, several at once. Topic, event and reply
// callbacks run on the link's receive-loop thread; a blocking operation called there cannot wait for
// its reply (see WebSocketEngine). No engine lock is held while a callback runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "orvanta/core/enums.h"
#include "orvanta/core/geometry.h"
#include "orvanta/core/task.h"
#include "orvanta/perception_link/records/camera.h"
#include "orvanta/perception_link/records/common.h"
#include "orvanta/perception_link/records/navigation.h"
#include "orvanta/perception_link/records/system.h"

namespace Quorvel::OrvantaBot::SDK::Core::Motion {

/// The perception link's connection listener. Called on the engine's threads, never with an engine
/// lock held.
class IPerceptionConnectStateListener {
public:
    virtual ~IPerceptionConnectStateListener() = default;
    /// The link is up (the camera command topic is advertised and the heartbeat runs).
    virtual void onPerceptionConnected() = 0;
    /// Never raised by the perception link.
    virtual void onPerceptionFailed() = 0;
    /// The link was lost, or DisconnectSYSBAsync runs.
    virtual void onPerceptionDisconnected() = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Core::Motion

namespace Quorvel::OrvantaBot::SDK::Protocal::Interface {

using OperationPair = std::pair<bool, std::string>;          // (success, message)
using TransferPair = std::pair<std::string, std::string>;    // (status, message)
/// A waypoint as seven floats: x, y, z, qx, qy, qz, qw.
using WaypointTuple = std::tuple<float, float, float, float, float, float, float>;

using PtzPositionCallback = std::function<void(const Engine::PtzfPositionStamped&)>;
using EnvironmentSensorCallback = std::function<void(const Engine::EnvironmentSensorData&)>;
using NarrowRoadInfoCallback = std::function<void(const NarrowRoadInfo&)>;
/// (result type "complete" or "failed", data: always empty).
using NavigationResultCallback = std::function<void(const std::string&, const std::string&)>;
/// The raw JSON text of a topic's "msg" object.
using PayloadCallback = std::function<void(const std::string&)>;
/// (success, message) of an asynchronous speech call.
using SpeechResultCallback = std::function<void(bool, const std::string&)>;

class IPerceptionProtocolEngine {
public:
    virtual ~IPerceptionProtocolEngine() = default;

    // 0-1: not implemented by the perception engine; both raise Core::SdkException (NotImplemented).
    virtual Core::Common::ProtocolType ProtocolType() const = 0;
    virtual Core::Common::ConnectionState ConnectionState() const = 0;
    // 2-4: the link. The connects return a completed task at once (the link comes up in the
    // background and is reported to the listener); a task with an Error when no host can be found.
    virtual Core::Task<void> ConnectAsync(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) = 0;
    virtual Core::Task<void> ConnectAsync(std::string host, std::string port,
                                          std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) = 0;
    virtual Core::Task<void> DisconnectSYSBAsync() = 0;
    // 5-14: camera.
    virtual void SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false) = 0;
    virtual void MovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0.0f,
                                  std::optional<std::string> robotName = std::nullopt) = 0;
    virtual void SetPtzLight(bool enable) = 0;
    virtual bool AutoFocus(std::int32_t focusMode = 1, std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt,
                           std::int32_t timeoutMs = 8000) = 0;
    virtual void AutoFocusAsync(std::int32_t focusMode = 1,
                                std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt) = 0;
    virtual bool SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs = 8000) = 0;
    virtual void SetFocusModeAsync(std::int32_t focusMode) = 0;
    virtual OperationPair CaptureImage(std::string type, std::string imageName, std::int32_t id = 213,
                                       std::int32_t timeoutMs = 10000) = 0;
    virtual void SubscribePtzfPosition(PtzPositionCallback callback) = 0;
    virtual void UnsubscribePtzfPosition() = 0;
    // 15-18: sensors.
    virtual void SubscribeEnvironmentSensor(EnvironmentSensorCallback callback) = 0;
    virtual void UnsubscribeEnvironmentSensor() = 0;
    virtual void SubscribeNarrowRoadInfo(NarrowRoadInfoCallback callback) = 0;
    virtual void UnsubscribeNarrowRoadInfo() = 0;
    // 19-41: navigation, mapping and localization.
    virtual void AddLocation(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200) = 0;
    virtual void AddLocation(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout = 30,
                             std::int32_t id = 200) = 0;
    virtual void DeleteLocation(std::string locationName, std::int32_t id = 201) = 0;
    virtual void GetAvailableLocations(std::int32_t id = 202) = 0;
    virtual void NavigateToLocation(std::string locationName, std::int32_t timeout = 60, std::int32_t id = 203) = 0;
    virtual void NavigateToLocation(std::string locationName, Engine::TravelParams travelParams,
                                    std::int32_t timeout = 60, std::int32_t id = 203) = 0;
    virtual void NavigateToPosition(PoseStamped targetPose, std::int32_t timeout = 60, std::int32_t id = 204) = 0;
    virtual void NavigateToPosition(PoseStamped targetPose, Engine::TravelParams travelParams,
                                    std::int32_t timeout = 60, std::int32_t id = 204) = 0;
    virtual void NavigateToXYZ(float x, float y, float z, std::int32_t timeout = 60, std::string frameId = "map",
                               std::int32_t id = 205) = 0;
    virtual std::optional<Point3D> PointMove(float x, float y, float z, std::int32_t id = 401,
                                             std::int32_t timeoutMs = 5000) = 0;
    virtual void CancelNavigation(std::optional<std::string> taskId = std::nullopt, std::int32_t id = 206) = 0;
    virtual void SetNavigationMode(std::string destinationTopic, std::int32_t id = 216) = 0;
    virtual void EnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id = 217) = 0;
    virtual void NavigationViaPoses(Engine::TravelParams travelParams, std::int32_t execType,
                                    std::vector<Engine::PoseStampedData> execWaypoints, std::int32_t id = 215) = 0;
    virtual void NavigationViaPosesSimple(std::vector<WaypointTuple> waypoints) = 0;
    virtual OperationPair StartMapping(std::int32_t id = 209, std::int32_t timeoutMs = 10000) = 0;
    virtual OperationPair StopMapping(std::string mapName, bool autoReload = true, std::int32_t id = 210,
                                      std::int32_t timeoutMs = 10000) = 0;
    virtual OperationPair LoadMap(std::string mapName, bool autoReload = false, std::int32_t id = 211,
                                  std::int32_t timeoutMs = 10000) = 0;
    virtual OperationPair Relocalization(bool autoRelocation, std::optional<std::string> locationName = std::nullopt,
                                         std::optional<Engine::PoseData> locationPose = std::nullopt,
                                         std::int32_t id = 212, std::int32_t timeoutMs = 10000) = 0;
    virtual void GetCurrentPose(std::int32_t id = 207) = 0;
    virtual void GetLocalizationState(std::int32_t id = 208) = 0;
    virtual std::optional<std::pair<bool, std::int32_t>> GetLocalizationStateSync(std::int32_t id = 208,
                                                                                  std::int32_t timeoutMs = 5000) = 0;
    virtual PoseStamped CreatePose(float x, float y, float z, float qx = 0.0f, float qy = 0.0f, float qz = 0.0f,
                                   float qw = 1.0f, std::string frameId = "map") = 0;
    // 42-49: navigation and task events.
    virtual bool RegisterNavigationResult(NavigationResultCallback callback) = 0;
    virtual bool UnregisterNavigationResult() = 0;
    virtual bool RegisterNavigationFeedback(PayloadCallback callback) = 0;
    virtual bool UnregisterNavigationFeedback() = 0;
    virtual bool RegisterTaskStatusCallback(PayloadCallback callback) = 0;
    virtual bool UnregisterTaskStatusCallback() = 0;
    virtual bool RegisterScriptOutputCallback(PayloadCallback callback) = 0;
    virtual bool UnregisterScriptOutputCallback() = 0;
    // 50-60: speech.
    virtual OperationPair EnableTTSEngine(bool enable, std::int32_t id = 401, std::int32_t timeoutMs = 30000) = 0;
    virtual void EnableTTSEngineAsync(bool enable, SpeechResultCallback callback, std::int32_t id = 401) = 0;
    virtual OperationPair GenerateAudio(std::string text, std::int32_t sid = 0, float speed = 1.0f,
                                        std::int32_t id = 402, std::int32_t timeoutMs = 30000) = 0;
    virtual void GenerateAudioAsync(std::string text, SpeechResultCallback callback, std::int32_t sid = 0,
                                    float speed = 1.0f, std::int32_t id = 402) = 0;
    virtual OperationPair StopPlayingTTS(std::int32_t id = 403, std::int32_t timeoutMs = 30000) = 0;
    virtual OperationPair EnableASREngine(bool enable, std::int32_t id = 404, std::int32_t timeoutMs = 30000) = 0;
    virtual void EnableASREngineAsync(bool enable, SpeechResultCallback callback, std::int32_t id = 404) = 0;
    virtual bool RegisterTTSFeedbackCallback(PayloadCallback callback) = 0;
    virtual bool UnregisterTTSFeedbackCallback() = 0;
    virtual bool RegisterASRResultCallback(PayloadCallback callback) = 0;
    virtual bool UnregisterASRResultCallback() = 0;
    // 61-68: capabilities.
    virtual Engine::SystemCapabilities GetCapabilities() = 0;
    virtual bool IsPtzSupported() = 0;
    virtual bool IsNavigationSupported() = 0;
    virtual bool IsMappingSupported() = 0;
    virtual bool IsLocalizationSupported() = 0;
    virtual bool IsVoiceSupported() = 0;
    virtual bool IsVisionSupported() = 0;
    virtual bool IsCapabilitiesReady() = 0;
    // 69-72: transfers.
    virtual TransferPair UploadAsset(std::string uri, std::vector<std::uint8_t> fileData, std::int32_t requestId,
                                     std::int32_t timeoutMs = 30000) = 0;
    virtual Core::Task<TransferPair> UploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                      std::int32_t requestId, std::int32_t timeoutMs = 30000) = 0;
    virtual TransferPair UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData,
                                           std::int32_t requestId, std::int32_t timeoutMs = 30000) = 0;
    virtual void FetchAsset(std::string uri, std::int32_t requestId) = 0;
    // 73-77: assistance and voice service.
    virtual OperationPair SetAssistanceTeleop(bool open, std::int32_t id = 218, std::int32_t timeoutMs = 5000) = 0;
    virtual OperationPair EnableVoiceService(bool enable, std::int32_t id = 301, std::int32_t timeoutMs = 5000) = 0;
    virtual OperationPair SwitchAudioSource(std::int32_t source, std::int32_t id = 302,
                                            std::int32_t timeoutMs = 5000) = 0;
    virtual OperationPair SetDialogMode(std::int32_t mode, std::int32_t id = 303, std::int32_t timeoutMs = 5000) = 0;
    virtual OperationPair SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id = 304,
                                                  std::int32_t timeoutMs = 5000) = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Interface
