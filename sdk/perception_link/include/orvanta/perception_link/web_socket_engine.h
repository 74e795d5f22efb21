#pragma once
// WebSocketEngine: the perception engine, one process-wide object (Instance) that implements
// IPerceptionProtocolEngine over one WebSocketClient. Creating it selects the API path table "v2".
//
//   auto engine = Engine::WebSocketEngine::Instance();
//   engine->ConnectAsync("10.0.0.105", "", listener);          // port from the path table ("5252")
//   engine->OnTaskStatus = [](const std::string& msg) { ... };  // raw JSON of each "msg"
//   auto reply = engine->CallServiceSync<Engine::StartMappingResponse>("/sdk/nav/start_mapping", "{}", 209, 10000);
//   engine->DisconnectSYSBAsync();
//
// Threads. The engine owns one timer thread (a core TimerQueue) that runs the heartbeat (a ping
// every pingInterval, 30 s; the link counts as lost after pingTimeoutIntervals (3) periods without
// a pong) and ends the asynchronous speech calls whose reply does not come within
// speechReplyTimeout, and kUploadThreads (2) workers for UploadAssetAsync; the transport owns the
// I/O, receive, supervisor and log threads (web_socket_client.h). Every operation may be called
// from any thread. The engine may be released on any thread, also by a callback on one of its own
// threads (its handler holds it for the call): it then ends on that thread, and a worker of the
// SDK's background pool (awaited at process exit) joins the threads it started; once that pool has
// stopped (late in process exit), the exiting thread joins them right after the pool's end.
//   - The router (OnMessageReceived) and every topic, event and reply callback run on the
//     transport's receive loop, one message at a time in arrival order.
//   - The listener's onPerceptionConnected runs on the transport's supervisor thread;
//     onPerceptionDisconnected on the receive loop, on the timer thread (heartbeat time-out) or
//     on the caller of DisconnectSYSBAsync.
//   - Upload progress (OnUploadProgress) runs on the uploading thread, between the steps of the
//     upload. A progress callback that drops the last reference ends the engine on the timer
//     thread, once the callback has returned; the engine's end waits for every upload under way
//     (they fail at their next step). The local failures of FetchAsset and FetchAssetChunk on the thread that called them;
//     the time-out answer of an asynchronous speech call on the timer thread.
//   - A blocking call (CallServiceSync, the uploads and everything built on them) made on the
//     receive loop cannot receive its reply, because replies are read only after the callback
//     returns: it sends nothing (no request, no frame, no begin of an upload) and returns its
//     no-reply result at once, with an error line in the log. Make blocking calls from another
//     thread.
// Locks. One engine lock guards the transport reference, the listener, the capability cache and the
// texts; one lock guards the reply waiters; one the download sessions of chunked fetches; each
// callback field has its own (CallbackSlot). None is held while a callback or the listener runs. Assigning or clearing a callback field waits until a
// call of the replaced handler running on another thread has returned; DisconnectSYSBAsync and
// Dispose return only once no listener or cleared callback can still be running elsewhere.
//
// Failure values: operations that wait return an empty result (std::nullopt) when the link is down,
// the time-out passes or the reply cannot be read; sending operations log and send nothing while the
// link is down. Console entries go through SDKLogger under the tag "WebSocketEngine:".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanta/core/callback_slot.h"
#include "orvanta/core/timer_queue.h"
#include "orvanta/perception_link/api_config_manager.h"
#include "orvanta/perception_link/asset_transfer.h"
#include "orvanta/perception_link/i_perception_protocol_engine.h"
#include "orvanta/perception_link/records/camera.h"
#include "orvanta/perception_link/records/common.h"
#include "orvanta/perception_link/records/navigation.h"
#include "orvanta/perception_link/records/system.h"
#include "orvanta/perception_link/records/transfers.h"
#include "orvanta/perception_link/web_socket_client.h"

namespace Quorvel::OrvantaBot::SDK::Core {
class ThreadPool;
}

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

/// The log and failure texts of one asynchronous speech operation (web_socket_engine_speech.cpp).
struct SpeechAsyncTexts;
/// The topic and the log texts of one callback registration (web_socket_engine_topics.cpp).
struct TopicRegistration;
/// One asynchronous speech call waiting for its answer (web_socket_engine_speech.cpp).
struct PendingSpeech;
/// The reply waiters (reply_registry.h).
class ReplyRegistry;
/// The uploads under way (perception_workers.h).
class RunningUploads;
/// A received envelope as the router reads it (records/envelope.h).
struct ServiceMessage;
/// The reply values of a task call (records/tasks.h).
struct TaskOperationResult;

/// Where a received reply is offered to the waiting calls.
enum class ReplyPath {
    ServiceResponse,  // "service_response" and the three chunked-upload replies, as whole texts
    UploadReply,      // "upload_asset_response"
};

class WebSocketEngine : public Interface::IPerceptionProtocolEngine,
                        public std::enable_shared_from_this<WebSocketEngine> {
public:
    static constexpr const char* TAG = "WebSocketEngine:";
    /// The perception computer on the robot network's default segment; used when host detection
    /// finds nothing.
    static constexpr const char* DefaultServerIP = "192.168.1.105";
    /// A new engine's ServerUrl, always replaced before a connect. Its host is a name, so nothing
    /// that derives a robot address from it (the camera probe) reaches out before a connect.
    static constexpr const char* PlaceholderServerUrl = "ws://localhost:5252";

    /// The process-wide engine, created on first use.
    static std::shared_ptr<WebSocketEngine> Instance();
    /// Disposes and forgets the instance; the next Instance() creates a new one.
    static void DestroyInstance();

    ~WebSocketEngine() override;
    WebSocketEngine(const WebSocketEngine&) = delete;
    WebSocketEngine& operator=(const WebSocketEngine&) = delete;

    // ---- IPerceptionProtocolEngine --------------------------------------------------------------
    Core::Common::ProtocolType ProtocolType() const override;
    Core::Common::ConnectionState ConnectionState() const override;
    Core::Task<void> ConnectAsync(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) override;
    Core::Task<void> ConnectAsync(std::string host, std::string port,
                                  std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener) override;
    Core::Task<void> DisconnectSYSBAsync() override;
    void SetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false) override;
    void MovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0.0f,
                          std::optional<std::string> robotName = std::nullopt) override;
    void SetPtzLight(bool enable) override;
    bool AutoFocus(std::int32_t focusMode = 1, std::optional<PixelBoundingBox> pixelBbox = std::nullopt,
                   std::int32_t timeoutMs = 8000) override;
    void AutoFocusAsync(std::int32_t focusMode = 1, std::optional<PixelBoundingBox> pixelBbox = std::nullopt) override;
    bool SetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs = 8000) override;
    void SetFocusModeAsync(std::int32_t focusMode) override;
    Interface::OperationPair CaptureImage(std::string type, std::string imageName, std::int32_t id = 213,
                                          std::int32_t timeoutMs = 10000) override;
    void SubscribePtzfPosition(Interface::PtzPositionCallback callback) override;
    void UnsubscribePtzfPosition() override;
    void SubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback) override;
    void UnsubscribeEnvironmentSensor() override;
    void SubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback) override;
    void UnsubscribeNarrowRoadInfo() override;
    void AddLocation(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200) override;
    void AddLocation(std::string locationName, PoseData virtualPose, std::int32_t timeout = 30,
                     std::int32_t id = 200) override;
    void DeleteLocation(std::string locationName, std::int32_t id = 201) override;
    void GetAvailableLocations(std::int32_t id = 202) override;
    void NavigateToLocation(std::string locationName, std::int32_t timeout = 60, std::int32_t id = 203) override;
    void NavigateToLocation(std::string locationName, TravelParams travelParams, std::int32_t timeout = 60,
                            std::int32_t id = 203) override;
    void NavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout = 60, std::int32_t id = 204) override;
    void NavigateToPosition(Interface::PoseStamped targetPose, TravelParams travelParams, std::int32_t timeout = 60,
                            std::int32_t id = 204) override;
    void NavigateToXYZ(float x, float y, float z, std::int32_t timeout = 60, std::string frameId = "map",
                       std::int32_t id = 205) override;
    std::optional<Interface::Point3D> PointMove(float x, float y, float z, std::int32_t id = 401,
                                                std::int32_t timeoutMs = 5000) override;
    void CancelNavigation(std::optional<std::string> taskId = std::nullopt, std::int32_t id = 206) override;
    void SetNavigationMode(std::string destinationTopic, std::int32_t id = 216) override;
    void EnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id = 217) override;
    void NavigationViaPoses(TravelParams travelParams, std::int32_t execType,
                            std::vector<PoseStampedData> execWaypoints, std::int32_t id = 215) override;
    void NavigationViaPosesSimple(std::vector<Interface::WaypointTuple> waypoints) override;
    Interface::OperationPair StartMapping(std::int32_t id = 209, std::int32_t timeoutMs = 10000) override;
    /// The engine's own default time-out of a stop is 30000 ms (the contract's is 10000).
    Interface::OperationPair StopMapping(std::string mapName, bool autoReload = true, std::int32_t id = 210,
                                         std::int32_t timeoutMs = 30000) override;
    Interface::OperationPair LoadMap(std::string mapName, bool autoReload = false, std::int32_t id = 211,
                                     std::int32_t timeoutMs = 10000) override;
    Interface::OperationPair Relocalization(bool autoRelocation, std::optional<std::string> locationName = std::nullopt,
                                            std::optional<PoseData> locationPose = std::nullopt, std::int32_t id = 212,
                                            std::int32_t timeoutMs = 10000) override;
    void GetCurrentPose(std::int32_t id = 207) override;
    void GetLocalizationState(std::int32_t id = 208) override;
    std::optional<std::pair<bool, std::int32_t>> GetLocalizationStateSync(std::int32_t id = 208,
                                                                          std::int32_t timeoutMs = 5000) override;
    Interface::PoseStamped CreatePose(float x, float y, float z, float qx = 0.0f, float qy = 0.0f, float qz = 0.0f,
                                      float qw = 1.0f, std::string frameId = "map") override;
    bool RegisterNavigationResult(Interface::NavigationResultCallback callback) override;
    bool UnregisterNavigationResult() override;
    bool RegisterNavigationFeedback(Interface::PayloadCallback callback) override;
    bool UnregisterNavigationFeedback() override;
    bool RegisterTaskStatusCallback(Interface::PayloadCallback callback) override;
    bool UnregisterTaskStatusCallback() override;
    bool RegisterScriptOutputCallback(Interface::PayloadCallback callback) override;
    bool UnregisterScriptOutputCallback() override;
    Interface::OperationPair EnableTTSEngine(bool enable, std::int32_t id = 401, std::int32_t timeoutMs = 30000) override;
    /// The asynchronous speech calls answer `callback` exactly once: on the receive loop with the
    /// reply; on the timer thread with (false, "No response or timeout") when no reply comes
    /// within speechReplyTimeout (60 s; a later reply is not taken); on this thread with
    /// (false, "WebSocket not connected") while the link is down; by Dispose with (false, "WebSocket
    /// disconnected"), never after it. No callback: nothing is sent.
    void EnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback, std::int32_t id = 401) override;
    Interface::OperationPair GenerateAudio(std::string text, std::int32_t sid = 0, float speed = 1.0f,
                                           std::int32_t id = 402, std::int32_t timeoutMs = 30000) override;
    void GenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback, std::int32_t sid = 0,
                            float speed = 1.0f, std::int32_t id = 402) override;
    Interface::OperationPair StopPlayingTTS(std::int32_t id = 403, std::int32_t timeoutMs = 30000) override;
    Interface::OperationPair EnableASREngine(bool enable, std::int32_t id = 404, std::int32_t timeoutMs = 30000) override;
    void EnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback, std::int32_t id = 404) override;
    bool RegisterTTSFeedbackCallback(Interface::PayloadCallback callback) override;
    bool UnregisterTTSFeedbackCallback() override;
    bool RegisterASRResultCallback(Interface::PayloadCallback callback) override;
    bool UnregisterASRResultCallback() override;
    SystemCapabilities GetCapabilities() override;
    /// A TCP connect to the ServerUrl host with its last octet replaced by 202, port cameraProbePort
    /// (80), bounded by cameraProbeTimeout (3 s); blocks the caller that long at most.
    bool IsPtzSupported() override;
    bool IsNavigationSupported() override;
    bool IsMappingSupported() override;
    bool IsLocalizationSupported() override;
    bool IsVoiceSupported() override;
    bool IsVisionSupported() override;
    bool IsCapabilitiesReady() override;
    /// Up to MaxSingleFrameUploadBytes in one frame (reply awaited at most timeoutMs [ms]); larger
    /// files by begin / chunks / complete, each step awaited at most timeoutMs. The request ids of a
    /// chunked upload are requestId (begin), requestId + 1 ... (the chunks sent) and the next one
    /// (complete); two uploads at once need ranges apart. Result ("success", ...) or ("error", why);
    /// a one-frame upload gives the server's status text. A plan of the server that does not fit the
    /// file (chunk count, chunk size) and a reply that reports a CRC or MD5 mismatch fail the upload.
    Interface::TransferPair UploadAsset(std::string uri, std::vector<std::uint8_t> fileData, std::int32_t requestId,
                                        std::int32_t timeoutMs = 30000) override;
    Core::Task<Interface::TransferPair> UploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                         std::int32_t requestId, std::int32_t timeoutMs = 30000) override;
    Interface::TransferPair UploadAudioStream(std::string uri, std::vector<std::uint8_t> audioData,
                                              std::int32_t requestId, std::int32_t timeoutMs = 30000) override;
    /// Sends "fetch_asset"; the answer arrives as OnFetchAssetResponse (whole asset, or a local
    /// failure with status 1 on this thread) or OnFetchAssetMetaResponse (chunked; a meta reply whose
    /// plan does not hold together is answered as a failed OnFetchAssetResponse instead).
    void FetchAsset(std::string uri, std::int32_t requestId) override;
    Interface::OperationPair SetAssistanceTeleop(bool open, std::int32_t id = 218, std::int32_t timeoutMs = 5000) override;
    Interface::OperationPair EnableVoiceService(bool enable, std::int32_t id = 301, std::int32_t timeoutMs = 5000) override;
    Interface::OperationPair SwitchAudioSource(std::int32_t source, std::int32_t id = 302,
                                               std::int32_t timeoutMs = 5000) override;
    Interface::OperationPair SetDialogMode(std::int32_t mode, std::int32_t id = 303, std::int32_t timeoutMs = 5000) override;
    Interface::OperationPair SetVoiceRecognitionMode(std::int32_t mode, std::int32_t id = 304,
                                                     std::int32_t timeoutMs = 5000) override;

    // ---- lifecycle ----------------------------------------------------------------------------
    /// Loads the path table of `version` ("v2" at creation).
    void SetApiVersion(const std::string& version);
    /// The default port of the path table in force ("5252" with "v2").
    std::string GetConfiguredPort() const;
    /// Once per engine life (until Dispose): creates the transport and starts connecting to
    /// `serverUrl` (ServerUrl when empty). Empty texts keep the current values.
    void Initialize(std::string serverUrl, std::string serverIp, std::string serverPort, std::string robotName);
    /// Releases the current transport: heartbeat stopped, withdrawals sent (unless
    /// `skipUnadvertise` or not connected), transport closed (close message first; waits at most
    /// closeTimeout for the robot), listener forgotten, capability cache emptied, reply waiters removed,
    /// asynchronous speech calls still waiting answered with (false, "WebSocket disconnected"),
    /// OnServiceResponse, OnPtzResponse, OnNavigationResult and OnNavigationFeedback cleared.
    void Dispose(bool skipUnadvertise = false);
    /// A transport exists and is connected.
    bool IsConnected() const;
    /// The serial number from the last refused opening; "" without a transport.
    std::string GetDeviceSN() const;
    std::string ServerUrl() const;
    void ServerUrl(std::string url);
    std::string RobotName() const;
    void RobotName(std::string name);
    /// A random UUID, 36 characters, lower case (nothing in the SDK uses it).
    static std::string GenerateRequestId();
    void Update();

    // ---- service calls and reply matching ------------------------------------------------------
    /// Sends one "call_service" and returns; the reply reaches OnServiceResponse. `args` must be one
    /// JSON value; anything else is refused (logged, nothing sent), so a caller's text can never
    /// change the envelope.
    void CallService(const std::string& service, const std::string& args, std::int32_t id);
    /// Sends one "call_service" and waits at most `timeoutMs` (-1: no limit, but a loss or release
    /// of the link ends the wait; 0: no wait) for the reply with the same id; the reply read as T,
    /// or nothing (not connected, time-out, link lost or released, unreadable reply, call made on
    /// the receive loop). The reply is taken on the transport's I/O thread as soon as it is read, so
    /// the call may return before OnServiceResponse has been raised for it.
    template <class T>
    std::optional<T> CallServiceSync(const std::string& service, const std::string& args, std::int32_t id,
                                     std::int32_t timeoutMs) {
        auto reply = CallServiceSyncReply(service, args, id, timeoutMs);
        if (!reply) return std::nullopt;
        auto record = Json::FromDocument<T>(*reply);
        if (!record.Ok()) {
            LogError("Error parsing sync service response: " + record.Err().message);
            return std::nullopt;
        }
        return std::move(record).Value();
    }
    /// The matching reply of a sync call as a parsed document, or null.
    std::shared_ptr<const nlohmann::json> CallServiceSyncReply(const std::string& service, const std::string& args,
                                                               std::int32_t id, std::int32_t timeoutMs);

    using WaiterHandle = std::uint64_t;
    /// Decides whether a received reply (parsed) answers a waiting call.
    using ReplyMatch = std::function<bool(const nlohmann::json& reply)>;
    /// Runs on the receive loop with the accepted reply (text and parsed form).
    using ReplyCompletion = std::function<void(const std::string& text, const std::shared_ptr<const nlohmann::json>& reply)>;
    /// Registers a waiter; it accepts the first reply on `path` that passes `match`. A one-shot
    /// waiter is removed after its completion ran (asynchronous calls); otherwise its owner removes it.
    WaiterHandle RegisterReplyWaiter(ReplyPath path, std::string service, std::int32_t id, ReplyMatch match,
                                     ReplyCompletion completion, bool oneShot);
    /// A waiter of a blocking call: it may also accept on the transport's I/O thread, as soon as the
    /// reply is read (before OnServiceResponse is raised for it), so `completion` must only store
    /// the reply and signal; it never runs on the receive loop for a reply it took there.
    WaiterHandle RegisterDirectReplyWaiter(ReplyPath path, std::string service, std::int32_t id, ReplyMatch match,
                                           ReplyCompletion completion);
    void RemoveReplyWaiter(WaiterHandle handle);
    /// Offers a received reply to the waiters of `path`, oldest first (receive loop).
    void OfferReply(ReplyPath path, const std::string& text, const std::shared_ptr<const nlohmann::json>& reply);
    /// The service-call rule: "op" is "service_response", "id" the decimal text of `id` and, when
    /// both `service` and the reply name a service, the two are the same.
    static ReplyMatch ServiceCallMatch(std::int32_t id, std::string service = {});
    /// Stopped when the link is lost or released: a blocking wait for a reply that takes it before
    /// its request is sent ends then with its failure value (also a wait without a time-out).
    std::stop_token ReplyWaitToken() const;

    // ---- envelopes ------------------------------------------------------------------------------
    void SubscribeTopic(const std::string& topic, const std::string& type);
    void UnsubscribeTopic(const std::string& topic);
    void AdvertiseTopic(const std::string& topic, const std::string& type);
    void UnadvertiseTopic(const std::string& topic);
    void AdvertiseService(const std::string& service, const std::string& requestType, const std::string& replyType);
    void UnadvertiseService(const std::string& service);
    /// Answers a call of the server; `id` is echoed as received (an empty id is not answered).
    void ReplyServiceCall(const std::string& service, const std::string& id, bool success, const std::string& message);
    void SendPing();
    static std::string GetTimestamp();
    /// Position just after the brace that closes the object starting at or after `start`, or -1.
    static long FindMatchingBrace(std::string_view text, std::size_t start);
    /// IEEE 802.3 CRC-32; 0 for no bytes.
    static std::uint32_t CalculateCRC32(const std::vector<std::uint8_t>& data);
    /// MD5 as 32 lower-case hexadecimal digits.
    static std::string CalculateMD5(const std::vector<std::uint8_t>& data);

    // ---- router (receive loop) -------------------------------------------------------------------
    void OnMessageReceived(const std::string& text);
    void OnBinaryMessageReceived(const std::vector<std::uint8_t>& frame);

    // ---- link events and heartbeat ----------------------------------------------------------------
    void OnWebSocketConnected();
    void OnWebSocketDisconnected();
    void AdvertisePtzTopic();
    void StartHeartbeat();
    void StopHeartbeat();
    void OnHeartbeatTimer();

    void LogInfo(const std::string& message) const;
    void LogError(const std::string& message) const;

    // ---- beyond the contract: reached on the concrete engine --------------------------------------
    std::pair<bool, std::string> GetRobotInfo(std::string robotNamespace = "VN_009", std::int32_t id = 500,
                                              std::int32_t timeoutMs = 5000);
    static std::string ParseVersionFromProject(const std::string& projectName);
    Interface::OperationPair AddLocationSync(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200,
                                             std::int32_t timeoutMs = 5000);
    Interface::OperationPair AddLocationSync(std::string locationName, PoseData virtualPose, std::int32_t timeout = 30,
                                             std::int32_t id = 200, std::int32_t timeoutMs = 5000);
    Interface::OperationPair DeleteLocationSync(std::string locationName, std::int32_t id = 201,
                                                std::int32_t timeoutMs = 5000);
    std::vector<std::string> GetAvailableLocationsSync(std::int32_t id = 202, std::int32_t timeoutMs = 5000);
    /// (success, names, message). Names that are not one plain path segment ("..", "/", "\\",
    /// control characters) are left out with an error line: they become part of URIs and file names.
    std::tuple<bool, std::vector<std::string>, std::string> GetMapList(std::int32_t id = 213,
                                                                       std::int32_t timeoutMs = 10000);
    std::tuple<bool, std::vector<std::string>, std::string> GetImageList(std::int32_t id = 214,
                                                                         std::int32_t timeoutMs = 10000);
    std::optional<Interface::PoseStamped> GetCurrentPoseSync(std::int32_t id = 207, std::int32_t timeoutMs = 5000);
    Interface::OperationPair CreateTask(std::string taskId, std::string scriptContent, std::int32_t id = 401,
                                        std::int32_t timeoutMs = 5000);
    Interface::OperationPair ExecuteTask(std::string taskId, std::optional<std::string> scriptContent = std::nullopt,
                                         std::int32_t id = 402, std::int32_t timeoutMs = 5000);
    std::tuple<bool, std::string, std::string> QueryTaskStatus(std::string taskId, std::int32_t id = 403,
                                                               std::int32_t timeoutMs = 5000);
    Interface::OperationPair PauseTask(std::string taskId, std::int32_t id = 404, std::int32_t timeoutMs = 5000);
    Interface::OperationPair ResumeTask(std::string taskId, std::int32_t id = 405, std::int32_t timeoutMs = 5000);
    Interface::OperationPair StopTask(std::string taskId, std::int32_t id = 406, std::int32_t timeoutMs = 5000);
    Interface::OperationPair DeleteTask(std::string taskId, std::int32_t id = 407, std::int32_t timeoutMs = 5000);
    /// (success, task ids or none, message).
    std::tuple<bool, std::optional<std::vector<std::string>>, std::string> GetAllTasks(std::int32_t id = 408,
                                                                                       std::int32_t timeoutMs = 5000);
    /// Sends "fetch_asset_chunk"; the chunk arrives as OnFetchAssetChunkResponse. A chunk that fails
    /// its CRC-32, or does not fit the session its meta reply announced (count, index, length), comes
    /// as a failure (status 1, error text, no data). Not sendable: a local failure on this thread.
    void FetchAssetChunk(std::string sessionId, std::int32_t chunkIndex, std::int32_t requestId);
    void SetPtzPreset(std::int32_t presetId);
    void PublishPtzfCmdVel(float pan, float tilt, float zoom, float focus,
                           std::optional<std::string> robotName = std::nullopt);
    void StopPtz(std::optional<std::string> robotName = std::nullopt);
    void GetPtzStatus();
    void SetRobotName(std::optional<std::string> robotName);
    /// A "call_service" to `serviceName` itself (no path table) with the JSON of `parameters`.
    template <class T>
    void CallCustomService(const std::string& serviceName, const T& parameters, std::int32_t id = 100) {
        CallService(serviceName, Json::ToJson(parameters), id);
        LogInfo("Sending custom service call: " + serviceName);
    }
    void GetSystemCapabilities(std::int32_t id = 300);
    void CheckModuleSupport(std::string moduleName, std::int32_t id = 301);
    void RefreshCapabilities();

    // ---- callback fields ----------------------------------------------------------------------------
    // Receive loop unless noted. "any" payloads are the raw JSON text of the message's "msg".
    Core::CallbackSlot<const std::string&> OnServiceResponse;  // the whole received reply
    Core::CallbackSlot<const std::string&, const std::string&> OnPtzResponse;  // raised by nothing
    Core::CallbackSlot<const std::string&, const std::string&> OnNavigationResult;  // ("complete"|"failed", "")
    Core::CallbackSlot<const std::string&> OnNavigationFeedback;
    Core::CallbackSlot<const std::string&> OnTaskStatus;
    Core::CallbackSlot<const std::string&> OnScriptOutput;
    Core::CallbackSlot<const PtzfPositionStamped&> OnPtzPositionReceived;
    Core::CallbackSlot<const EnvironmentSensorData&> OnEnvironmentSensorDataReceived;
    Core::CallbackSlot<const Interface::NarrowRoadInfo&> OnNarrowRoadInfoReceived;
    Core::CallbackSlot<const std::string&> OnTTSFeedback;
    Core::CallbackSlot<const std::string&> OnASRResult;
    Core::CallbackSlot<const UploadAssetResponse&> OnUploadAssetResponse;
    Core::CallbackSlot<const UploadAudioStreamResponse&> OnUploadAudioStreamResponse;
    Core::CallbackSlot<const FetchAssetResponse&> OnFetchAssetResponse;  // also the caller's thread
    Core::CallbackSlot<const FetchAssetMetaResponse&> OnFetchAssetMetaResponse;
    Core::CallbackSlot<const FetchAssetChunkResponse&> OnFetchAssetChunkResponse;  // also the caller's thread
    Core::CallbackSlot<const AssetTransferProgress&> OnUploadProgress;  // the uploading thread
    /// A whole asset's completion, and one record per chunk: chunks, bytes and percentage count the
    /// distinct chunks of the session that have arrived; is_completed once all have.
    /// What a fetch or download-progress callback throws, of any type, is logged; the frame's
    /// next callback is still raised.
    Core::CallbackSlot<const AssetTransferProgress&> OnDownloadProgress;

protected:
    /// A separate engine (tests derive from it); production code uses Instance().
    WebSocketEngine();
    /// The transport of the current initialisation, or null.
    std::shared_ptr<WebSocketClient> Client() const;

private:
    enum class ListenerEvent { Connected, Disconnected };
    class DownloadTracker;

    void SetListener(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> listener);
    void NotifyListener(ListenerEvent event);
    /// The withdrawals of a release: the camera command topic, the navigation events and feedback.
    void WithdrawBeforeRelease();
    /// Runs `step`; a failure logs `failurePrefix` + its reason and gives false.
    bool Guarded(const char* failurePrefix, const std::function<void()>& step);
    /// A callback registration: an empty callback is refused with `nullError`; otherwise it is
    /// stored, `send` sends the requests and returns the success line, which is logged.
    template <class Slot, class Callback, class Send>
    bool RegisterCallback(Slot& slot, Callback callback, const char* nullError, Send send, const char* failurePrefix) {
        if (!callback) {
            LogError(nullError);
            return false;
        }
        slot = std::move(callback);
        return Guarded(failurePrefix, [&] { LogInfo(send()); });
    }
    /// A withdrawal: `send` sends the requests, then the slot is cleared and `done` logged.
    template <class Slot, class Send>
    bool WithdrawCallback(Slot& slot, Send send, const char* done, const char* failurePrefix) {
        return Guarded(failurePrefix, [&] {
            send();
            slot = nullptr;
            LogInfo(done);
        });
    }
    /// A registration of a raw-payload callback that subscribes one topic, and its withdrawal.
    bool RegisterTopicCallback(Core::CallbackSlot<const std::string&>& slot, Interface::PayloadCallback callback,
                               const TopicRegistration& topic);
    bool UnregisterTopicCallback(Core::CallbackSlot<const std::string&>& slot, const TopicRegistration& topic);
    /// A subscription of a typed topic: stores the callback when one is given, subscribes and logs
    /// `line` + topic + ", type=" + type; the withdrawal unsubscribes, clears and logs `line` + topic.
    template <class Slot, class Callback>
    void SubscribeInto(Slot& slot, Callback callback, const char* category, const char* key, const char* type,
                       const char* line) {
        if (callback) slot = std::move(callback);
        const auto topic = TopicPath(category, key).value_or("");
        SubscribeTopic(topic, type);
        LogInfo(line + topic + ", type=" + type);
    }
    template <class Slot>
    void UnsubscribeFrom(Slot& slot, const char* category, const char* key, const char* line) {
        const auto topic = TopicPath(category, key).value_or("");
        UnsubscribeTopic(topic);
        slot = nullptr;
        LogInfo(line + topic);
    }
    /// A waiting focus call on (camera, key); true when the reply sets result, success or ret.
    /// `name` ("Auto focus") begins its log lines.
    bool FocusCall(const char* key, const std::string& args, std::int32_t timeoutMs, const char* name);
    /// An asynchronous focus call on (camera, key) with id 5: its answer, taken by nothing else.
    void FocusCallAsync(const char* key, const std::string& args);
    /// The next reply to `service` with `id` is reserved for a request sent right after (at most
    /// asyncReplyClaim, until the link is lost or released).
    void ClaimNextReply(const std::string& service, std::int32_t id);
    void SendEnvelope(const char* guardError, const std::string& logLine, std::string envelope, bool logAfter = false);
    std::optional<std::string> ServicePath(const char* category, const char* key) const;
    std::optional<std::string> TopicPath(const char* category, const char* key) const;
    /// CallService / CallServiceSync on the path of (category, key); an unknown path is sent empty.
    void SendCall(const char* category, const char* key, const std::string& args, std::int32_t id);
    template <class T>
    std::optional<T> CallSync(const char* category, const char* key, const std::string& args, std::int32_t id,
                              std::int32_t timeoutMs) {
        return CallServiceSync<T>(ServicePath(category, key).value_or(""), args, id, timeoutMs);
    }
    /// A task call: logs `line`, sends, waits; the reply's values or nothing.
    std::optional<TaskOperationResult> TaskCall(const char* key, const std::string& args, const std::string& line,
                                                std::int32_t id, std::int32_t timeoutMs);
    /// A synchronous speech call; `name` names a speech-engine operation in its log lines (none for
    /// the voice-control operations, which differ in their failure text).
    Interface::OperationPair SpeechCall(const char* key, const std::string& args, std::int32_t id,
                                        std::int32_t timeoutMs, const char* name);
    /// Dispose: answers every asynchronous speech call still waiting with (false, "WebSocket
    /// disconnected") and waits for an answer under way on another thread, so none comes later.
    void AbandonSpeechCalls();
    void SpeechCallAsync(const SpeechAsyncTexts& op, const char* key, const std::string& args,
                         Interface::SpeechResultCallback callback, std::int32_t id, const std::string& sentLine);

    // Transfers.
    Interface::TransferPair UploadAssetChunked(const std::string& uri, const std::vector<std::uint8_t>& fileData,
                                               std::int32_t baseRequestId, std::int32_t timeoutMs);
    void TriggerUploadProgress(std::int32_t requestId, std::int32_t completedChunks, std::int32_t totalChunks,
                               std::int64_t transferredBytes, std::int64_t totalBytes, const std::string& status,
                               const std::string& errorMessage = "");
    void HandleFetchAssetResponse(const std::vector<std::uint8_t>& frame, std::uint8_t opcode, std::int32_t requestId,
                                  std::uint8_t status, std::int64_t errorLenOffset);
    void HandleFetchAssetChunkResponse(const std::vector<std::uint8_t>& frame, std::uint8_t opcode,
                                       std::int32_t requestId);
    void RaiseFetchFailure(std::int32_t requestId, const std::string& text);
    void RaiseChunkFailure(std::int32_t requestId, std::int32_t chunkIndex, std::int32_t totalChunks,
                           const std::string& text, std::uint32_t crc = 0);

    // Router steps (receive loop); each takes the record and the whole text.
    void HandlePublish(const ServiceMessage& message, const std::string& text);
    void HandleServiceResponse(const ServiceMessage& message, const std::string& text, const nlohmann::json& reply);
    void HandleCallService(const ServiceMessage& message, const std::string& text);
    void HandlePing(const ServiceMessage& message, const std::string& text);
    void HandlePong(const ServiceMessage& message, const std::string& text);
    void HandleUploadAssetResponse(const std::string& text, const std::shared_ptr<const nlohmann::json>& reply);
    void HandleUploadAudioStreamResponse(const std::string& text, const std::shared_ptr<const nlohmann::json>& reply);
    void HandleFetchAssetMetaResponse(const std::string& text, const std::shared_ptr<const nlohmann::json>& reply);
    void RaiseServiceReply(const std::string& text, const std::shared_ptr<const nlohmann::json>& reply);

    Config::ApiConfigManager& _apiConfigManager;

    mutable std::mutex _mutex;  // guards the fields below
    std::shared_ptr<WebSocketClient> _webSocketClient;
    bool _isInitialized = false;
    SystemCapabilities _systemCapabilities;
    bool _capabilitiesReceived = false;
    std::string _serverUrl = PlaceholderServerUrl;
    std::string _robotName = "robot";

    Core::CallbackSlot<ListenerEvent> _listener;  // the connection listener of the last ConnectAsync

    std::atomic<std::int32_t> _heartbeatInterval;   // [ms]
    std::atomic<std::int32_t> _pingTimeoutIntervals;
    std::atomic<std::int64_t> _lastPongReceived;    // steady-clock time [ns] of the last pong or heartbeat start
    std::mutex _heartbeatMutex;  // guards the heartbeat's run below
    bool _heartbeatActive = false;
    std::uint64_t _heartbeatGeneration = 0;  // a tick of an older run does nothing
    std::chrono::milliseconds _heartbeatPeriod{30000};
    std::chrono::steady_clock::time_point _heartbeatDue;
    Core::TimerQueue::TimerId _heartbeatTimer = 0;
    void ScheduleHeartbeat(std::uint64_t generation);
    void HeartbeatTick(std::uint64_t generation);

    /// Stops the current ReplyWaitToken (link lost or released) and starts a new one.
    void EndReplyWaits();
    /// The transport's I/O thread: a whole text offered to the direct waiters.
    void OfferReplyEarly(const std::string& text);

    std::unique_ptr<ReplyRegistry> _replies;  // the reply waiters (locks itself)

    std::unique_ptr<Core::ThreadPool> _uploadWorkers;  // UploadAssetAsync; stopped first by the destructor
    std::unique_ptr<RunningUploads> _runningUploads;  // every upload under way; the destructor waits for them
    /// Gives up a reference on the engine's timer thread: should it be the last, the engine ends
    /// there (and waits for the caller's upload), not beneath the caller.
    void ReleaseOnTimer(std::shared_ptr<WebSocketEngine> held);
    std::unique_ptr<DownloadTracker> _downloads;  // chunked fetches in progress (locks itself)
    std::unique_ptr<Core::TimerQueue> _timers;  // the heartbeat and the speech calls' time-outs
    std::mutex _speechMutex;  // guards the list below
    std::vector<std::weak_ptr<PendingSpeech>> _pendingSpeech;  // asynchronous speech calls not answered yet
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
