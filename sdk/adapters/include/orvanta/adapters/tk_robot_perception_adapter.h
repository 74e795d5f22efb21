#pragma once
// TKRobotPerceptionAdapter: the one implementation of IRobotPerceptionAdapter, over the perception
// half of the start's protocol dispatch. Every operation forwards to the dispatch operation of the
// same name, writes its log entry (tag "TKRobotPerceptionAdapter") and turns an error below into the
// failure value of its result type (see i_robot_perception_adapter.h). Beside the wrappers it relays
// the link's connection events to the application's listener and assembles chunked downloads: a
// large file's chunks are requested (ids requestId + 1 + i), placed by index, checked against the
// file's MD5 and handed over as one FetchAssetResponse, like a small file.
//
//   auto adapter = std::make_shared<Adapter::TKRobotPerceptionAdapter>(protocolManager);
//   adapter->AdapterRegisterFetchAssetResponseCallback([](const Engine::FetchAssetResponse& r) { ... });
//   adapter->AdapterConnectPerception(host, port, listener);
//   adapter->AdapterDownloadMap("office", 700);        // the file arrives through the callback
//
// Downloads. A chunked download ends exactly once, with the whole verified file (status 0) or with a
// failure (status 1 and the reason): a digest mismatch, a failed or refused chunk, the link lost,
// or no chunk for downloadStallTimeout (30 s); its buffer is freed then. A meta reply whose chunk
// ids overlap another active download, or that announces more than maxDownloadBytes (256 MiB), is
// refused the same way; the buffer is taken when the first chunk arrives. A meta reply whose
// request id no fetch of this adapter awaits (made through it and not yet answered) is dropped
// with a warning: it requests nothing and holds nothing. Progress records go to the one
// registered progress callback; the link's own per-chunk records of a chunked download are dropped.
// Whatever the progress or fetch callback throws is logged and the download goes on.
//
// Threads and ownership. The handlers attached to the perception engine and the listener handed to
// it hold the adapter's state weakly, so a released adapter is freed and its handlers do nothing;
// a newer adapter over the same engine takes over the link's transfer events (the older one's
// progress handlers fall silent). Callbacks run on the link's receive loop; the simulated progress
// steps after the first, and the stall check, run on the adapter's timer thread; immediate fetch
// failures on the calling thread. The application's callbacks and listener are read under a lock
// and called with no lock held. Wrappers hold no lock and may run on several threads at once.

#include <memory>

#include "orvanta/adapters/i_robot_perception_adapter.h"
#include "orvanta/adapters/perception_dispatch.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class TKRobotPerceptionAdapter : public IRobotPerceptionAdapter,
                                 public Core::Motion::IPerceptionConnectStateListener {
public:
    static constexpr const char* TAG = "TKRobotPerceptionAdapter";

    /// Attaches the download handlers to the perception engine; does not connect, logs nothing.
    explicit TKRobotPerceptionAdapter(std::shared_ptr<PerceptionDispatch> protocolManager);
    ~TKRobotPerceptionAdapter() override;
    TKRobotPerceptionAdapter(const TKRobotPerceptionAdapter&) = delete;
    TKRobotPerceptionAdapter& operator=(const TKRobotPerceptionAdapter&) = delete;

    void RobotType(Core::Common::RobotType type);

    // The link's connection events (also reached through the relay handed to the engine).
    void onPerceptionConnected() override;
    void onPerceptionFailed() override;
    void onPerceptionDisconnected() override;

    Core::Common::RobotType RobotType() const override;
    void AdapterConnectPerception(Listener connectionStateListener) override;
    void AdapterConnectPerception(std::string hostIP, std::string hostPort, Listener connectionStateListener) override;
    void AdapterDisconnectPerception() override;
    void AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false) override;
    void AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0) override;
    void AdapterSetPtzLight(bool enable) override;
    bool AdapterAutoFocus(std::int32_t focusMode = 1, std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt, std::int32_t timeoutMs = 8000) override;
    OperationResult AdapterSetAssistanceTeleop(bool open, std::int32_t id = 218, std::int32_t timeoutMs = 5000) override;
    void AdapterAutoFocusAsync(std::int32_t focusMode = 1, std::optional<Engine::PixelBoundingBox> pixelBbox = std::nullopt) override;
    bool AdapterSetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs = 8000) override;
    void AdapterSetFocusModeAsync(std::int32_t focusMode) override;
    OperationResult AdapterCaptureImage(std::string type, std::string imageName, std::int32_t timeoutMs = 10000) override;
    NameListResult AdapterGetImageList(std::int32_t id = 214, std::int32_t timeoutMs = 10000) override;
    void AdapterDownloadImage(std::string imageName, std::int32_t requestId) override;
    void AdapterSubscribePtzfPosition(Interface::PtzPositionCallback callback = nullptr) override;
    void AdapterUnsubscribePtzfPosition() override;
    void AdapterSubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback = nullptr) override;
    void AdapterUnsubscribeEnvironmentSensor() override;
    void AdapterAddLocation(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200) override;
    void AdapterAddLocation(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout = 30, std::int32_t id = 200) override;
    OperationResult AdapterAddLocationSync(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200, std::int32_t timeoutMs = 5000) override;
    OperationResult AdapterAddLocationSync(std::string locationName, Engine::PoseData virtualPose, std::int32_t timeout = 30, std::int32_t id = 200, std::int32_t timeoutMs = 5000) override;
    void AdapterDeleteLocation(std::string locationName, std::int32_t id = 201) override;
    OperationResult AdapterDeleteLocationSync(std::string locationName, std::int32_t id = 201, std::int32_t timeoutMs = 5000) override;
    void AdapterGetAvailableLocations(std::int32_t id = 202) override;
    std::vector<std::string> AdapterGetAvailableLocationsSync(std::int32_t id = 202, std::int32_t timeoutMs = 5000) override;
    void AdapterNavigateToLocation(std::string locationName, std::int32_t timeout = 60, std::int32_t id = 203) override;
    void AdapterNavigateToLocation(std::string locationName, Engine::TravelParams travelParams, std::int32_t timeout = 60, std::int32_t id = 203) override;
    void AdapterNavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout = 60, std::int32_t id = 204) override;
    void AdapterNavigateToPosition(Interface::PoseStamped targetPose, Engine::TravelParams travelParams, std::int32_t timeout = 60, std::int32_t id = 204) override;
    void AdapterNavigateToXYZ(float x, float y, float z, std::int32_t timeout = 60, std::string frameId = "map", std::int32_t id = 205) override;
    void AdapterCancelNavigation(std::optional<std::string> taskId = std::string(), std::int32_t id = 206) override;
    void AdapterSetNavigationMode(std::string destinationTopic, std::int32_t id = 216) override;
    void AdapterEnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id = 217) override;
    void AdapterNavigationViaPoses(Engine::TravelParams travelParams, std::int32_t execType, std::optional<std::vector<Engine::PoseStampedData>> execWaypoints, std::int32_t id = 215) override;
    void AdapterNavigationViaPosesSimple(std::optional<std::vector<Interface::WaypointTuple>> waypoints) override;
    OperationResult AdapterStartMapping(std::int32_t id = 209, std::int32_t timeoutMs = 10000) override;
    OperationResult AdapterStopMapping(std::string mapName, bool autoReload = true, std::int32_t id = 210, std::int32_t timeoutMs = 10000) override;
    OperationResult AdapterLoadMap(std::string mapName, bool autoReload = false, std::int32_t id = 211, std::int32_t timeoutMs = 10000) override;
    NameListResult AdapterGetMapList(std::int32_t id = 213, std::int32_t timeoutMs = 10000) override;
    OperationResult AdapterRelocalization(bool autoRelocation, std::optional<std::string> locationName = std::nullopt, std::optional<Engine::PoseData> locationPose = std::nullopt, std::int32_t id = 212, std::int32_t timeoutMs = 10000) override;
    void AdapterGetCurrentPose(std::int32_t id = 207) override;
    std::optional<Interface::PoseStamped> AdapterGetCurrentPoseSync(std::int32_t id = 207, std::int32_t timeoutMs = 5000) override;
    void AdapterGetLocalizationState(std::int32_t id = 208) override;
    std::optional<std::pair<bool, std::int32_t>> AdapterGetLocalizationStateSync(std::int32_t id = 208, std::int32_t timeoutMs = 5000) override;
    Interface::PoseStamped AdapterCreatePose(float x, float y, float z, float qx = 0, float qy = 0, float qz = 0, float qw = 1, std::string frameId = "map") override;
    bool AdapterRegisterNavigationResult(Interface::NavigationResultCallback callback) override;
    bool AdapterUnregisterNavigationResult() override;
    void AdapterSubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback = nullptr) override;
    void AdapterUnsubscribeNarrowRoadInfo() override;
    bool AdapterRegisterNavigationFeedback(Interface::PayloadCallback callback) override;
    bool AdapterUnregisterNavigationFeedback() override;
    bool AdapterRegisterTaskStatusCallback(Interface::PayloadCallback callback) override;
    bool AdapterUnregisterTaskStatusCallback() override;
    bool AdapterRegisterScriptOutputCallback(Interface::PayloadCallback callback) override;
    bool AdapterUnregisterScriptOutputCallback() override;
    OperationResult AdapterEnableTTSEngine(bool enable) override;
    void AdapterEnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback) override;
    OperationResult AdapterGenerateAudio(std::string text, std::int32_t sid, float speed) override;
    void AdapterGenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback, std::int32_t sid, float speed) override;
    OperationResult AdapterStopPlayingTTS() override;
    OperationResult AdapterEnableASREngine(bool enable) override;
    void AdapterEnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback) override;
    bool AdapterRegisterTTSFeedbackCallback(Interface::PayloadCallback callback) override;
    bool AdapterUnregisterTTSFeedbackCallback() override;
    bool AdapterRegisterASRResultCallback(Interface::PayloadCallback callback) override;
    bool AdapterUnregisterASRResultCallback() override;
    Engine::SystemCapabilities AdapterGetCapabilities() override;
    bool AdapterIsPtzSupported() override;
    bool AdapterIsNavigationSupported() override;
    bool AdapterIsMappingSupported() override;
    bool AdapterIsLocalizationSupported() override;
    bool AdapterIsVoiceSupported() override;
    bool AdapterIsVisionSupported() override;
    bool AdapterIsCapabilitiesReady() override;
    TransferResult AdapterUploadMap(std::string mapName, std::vector<std::uint8_t> mapData, std::int32_t requestId, std::int32_t timeoutMs = 30000) override;
    void AdapterDownloadMap(std::string mapName, std::int32_t requestId) override;
    TransferResult AdapterUploadAsset(std::string uri, std::vector<std::uint8_t> fileData, std::int32_t requestId, std::int32_t timeoutMs = 30000) override;
    Core::Task<TransferResult> AdapterUploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData, std::int32_t requestId, std::int32_t timeoutMs = 30000) override;
    TransferResult AdapterUploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData, std::int32_t requestId, std::int32_t timeoutMs = 30000) override;
    OperationResult AdapterEnableVoiceService(bool enable, std::int32_t id = 301, std::int32_t timeoutMs = 5000) override;
    OperationResult AdapterSwitchAudioSource(std::int32_t source, std::int32_t id = 302, std::int32_t timeoutMs = 5000) override;
    OperationResult AdapterSetDialogMode(std::int32_t mode, std::int32_t id = 303, std::int32_t timeoutMs = 5000) override;
    OperationResult AdapterSetVoiceRecognitionMode(std::int32_t mode, std::int32_t id = 304, std::int32_t timeoutMs = 5000) override;
    void AdapterFetchAsset(std::string uri, std::int32_t requestId) override;
    bool AdapterRegisterUploadProgressCallback(ProgressCallback callback) override;
    bool AdapterUnregisterUploadProgressCallback() override;
    bool AdapterRegisterDownloadProgressCallback(ProgressCallback callback) override;
    bool AdapterUnregisterDownloadProgressCallback() override;
    bool AdapterRegisterFetchAssetResponseCallback(FetchResponseCallback callback) override;
    bool AdapterUnregisterFetchAssetResponseCallback() override;
    TaskResponse AdapterCreateTask(std::string taskId, std::string scriptContent, std::int32_t id = 301, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterExecuteTask(std::string taskId, std::optional<std::string> scriptContent = std::nullopt, std::int32_t id = 302, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterQueryTaskStatus(std::string taskId, std::int32_t id = 303, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterPauseTask(std::string taskId, std::int32_t id = 304, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterResumeTask(std::string taskId, std::int32_t id = 305, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterStopTask(std::string taskId, std::int32_t id = 306, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterDeleteTask(std::string taskId, std::int32_t id = 307, std::int32_t timeoutMs = 5000) override;
    TaskResponse AdapterGetAllTasks(std::int32_t id = 308, std::int32_t timeoutMs = 5000) override;
    std::optional<Interface::Point3D> AdapterPointMove(float x, float y, float z, std::int32_t id = 401, std::int32_t timeoutMs = 5000) override;
    std::optional<std::string> AdapterGetDeviceSN() override;

    struct State;

private:
    const std::shared_ptr<PerceptionDispatch> _protocolManager;
    const std::shared_ptr<State> _state;  // shared with the handlers on the engine, which hold it weakly
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
