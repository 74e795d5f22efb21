#pragma once
// RobotNavigationClient: navigation on the robot's perception computer (named locations, goals,
// cancelling, navigation mode, narrow passages, relocalization, poses, image-to-world), mapping,
// maps and file transfers, and their callbacks.
//
//   auto nav = RobotSDKManager::Instance()->CreateRobotNavigationClient();
//   auto added = nav->AddLocation("dock");                 // (success, message), blocks <= 5000 ms
//   nav->NavigateToPose(1, 2, 0);                          // goal in frame "map", request id 204
//   nav->RegisterFetchAssetResponseCallback([](const Engine::FetchAssetResponse& r) { ... });
//   nav->DownloadMap("office");                            // the file reaches that callback
//
// Every operation checks its arguments, writes one line to the SDK log (tag "RobotNavigationClient"),
// calls the adapter and turns a missing adapter or an error into a failure value or an error line;
// nothing is thrown out of it. Failure texts: "Adapter not available" for a missing adapter
// ("Robot adapter not initialized" for SetAssistanceTeleop), "Exception: " + the error's message.
// `timeout` is seconds sent to the robot; `timeoutMs` the longest wait [ms] of a blocking call;
// `id` / `requestId` the request id on the wire (two blocking calls in flight need two ids).
//
// Threads: operations run on the caller's thread, several at once; the blocking ones (locations,
// relocalization, poses, image-to-world, assistance, mapping, map list, uploads) block it up to
// their time-out. Callbacks run on the perception link's receive thread (upload progress on the
// uploading thread, simulated download progress on the adapter's timer thread); a blocking call
// made inside one of them fails at once and sends nothing, so make it from another thread. After an
// Unregister... (or ReleaseNavigationClient) has returned, the callback it removed is not called
// again; do not unregister while holding a lock that the callback takes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvanta/adapters/result_shapes.h"
#include "orvanta/api/callback_gate.h"
#include "orvanta/api/perception_client.h"
#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::API {

class RobotNavigationClient : public PerceptionClientSingleton<RobotNavigationClient> {
public:
    static constexpr const char* TAG = "RobotNavigationClient";

    using PoseStamped = Protocal::Interface::PoseStamped;
    using Point3D = Protocal::Interface::Point3D;
    using Pose3D = Protocal::Interface::Pose3D;
    using WaypointTuple = Protocal::Interface::WaypointTuple;
    using TravelParams = Protocal::Engine::TravelParams;
    using PoseData = Protocal::Engine::PoseData;
    using PoseStampedData = Protocal::Engine::PoseStampedData;
    using NavigationResultCallback = Protocal::Interface::NavigationResultCallback;  // ("complete"|"failed", data)
    using PayloadCallback = Protocal::Interface::PayloadCallback;                    // raw JSON of "msg"
    using NarrowRoadInfoCallback = Protocal::Interface::NarrowRoadInfoCallback;
    using ProgressCallback = std::function<void(const Protocal::Engine::AssetTransferProgress&)>;
    using FetchResponseCallback = std::function<void(const Protocal::Engine::FetchAssetResponse&)>;

    // ---- locations ----
    /// Saves the robot's current pose under the name. Empty name: (false, "Location name cannot be
    /// null or empty"), nothing sent.
    OperationResult AddLocation(std::string locationName, std::int32_t timeout = 30, std::int32_t id = 200,
                                std::int32_t timeoutMs = 5000);
    /// Saves the given pose (frame left unset) under the name.
    OperationResult AddLocation(std::string locationName, float x, float y, float z, float orientationX,
                                float orientationY, float orientationZ, float orientationW, std::int32_t timeout = 30,
                                std::int32_t id = 200, std::int32_t timeoutMs = 5000);
    OperationResult DeleteLocation(std::string locationName, std::int32_t id = 201, std::int32_t timeoutMs = 5000);
    /// The saved names; an empty list without an adapter, without an answer and after an error.
    std::vector<std::string> GetAvailableLocations(std::int32_t id = 202, std::int32_t timeoutMs = 5000);

    // ---- navigation goals (sent without waiting; the outcome reaches the result callback) ----
    void NavigateToLocation(std::string locationName, std::int32_t timeout = 60, std::int32_t id = 203);
    void NavigateToLocation(std::string locationName, TravelParams travelParams, std::int32_t timeout = 60,
                            std::int32_t id = 203);
    void NavigateToPosition(float x, float y, float z, std::int32_t timeout = 60, std::string frameId = "map",
                            std::int32_t id = 205);
    void NavigateToPosition(Point3D targetPosition, std::int32_t timeout = 60, std::string frameId = "map",
                            std::int32_t id = 205);
    /// Builds a pose with orientation (0, 0, 0, 1) and sends it with the travel parameters.
    void NavigateToPosition(float x, float y, float z, TravelParams travelParams, std::int32_t timeout = 60,
                            std::string frameId = "map", std::int32_t id = 204);
    /// The pose-building goals send nothing when the pose cannot be built (no adapter, or an
    /// all-zero orientation back from the adapter): error line "Failed to create target pose".
    void NavigateToPose(float x, float y, float z, float qx = 0, float qy = 0, float qz = 0, float qw = 1,
                        std::int32_t timeout = 60, std::string frameId = "map", std::int32_t id = 204);
    void NavigateToPose(float x, float y, float z, float qx, float qy, float qz, float qw, TravelParams travelParams,
                        std::int32_t timeout = 60, std::string frameId = "map", std::int32_t id = 204);
    void NavigationViaPoses(TravelParams travelParams, std::int32_t execType,
                            std::optional<std::vector<PoseStampedData>> execWaypoints, std::int32_t id = 215);
    /// Waypoints (x, y, z, qx, qy, qz, qw); an empty list only writes a warning.
    void NavigationViaPosesSimple(std::optional<std::vector<WaypointTuple>> waypoints);
    /// An empty task id cancels the current task.
    void CancelNavigation(std::optional<std::string> taskId = std::string(), std::int32_t id = 206);
    /// Selects the topic that receives velocity commands.
    void SetNavigationMode(std::string destinationTopic, std::int32_t id = 216);
    void EnableNarrowPassageDetection(bool enable, std::int32_t id = 217);
    /// The adapter's answer; (false, "Robot adapter not initialized") without one; an error below
    /// gives (false, "Exception: " + message). Writes no log line.
    OperationResult SetAssistanceTeleop(bool open, std::int32_t id = 218, std::int32_t timeoutMs = 5000);

    // ---- localization and poses ----
    OperationResult Relocalization(bool autoRelocation, std::optional<std::string> locationName = std::nullopt,
                                   std::optional<PoseData> locationPose = std::nullopt, std::int32_t id = 212,
                                   std::int32_t timeoutMs = 60000);
    std::optional<PoseStamped> GetCurrentPose(std::int32_t id = 207, std::int32_t timeoutMs = 5000);
    /// Sends the query; the answer reaches the link's reply callback, not this call.
    void GetLocalizationState(std::int32_t id = 208);
    /// (success, state: 0 normal, 1 lacking data, 2 lost); empty without an adapter or an answer.
    std::optional<std::pair<bool, std::int32_t>> GetLocalizationStateSync(std::int32_t id = 208,
                                                                           std::int32_t timeoutMs = 5000);
    /// Image point to world coordinates (the robot's "point_move" service).
    std::optional<Point3D> TransformImageToWorld(float x, float y, float z, std::int32_t id = 401,
                                                 std::int32_t timeoutMs = 5000);
    /// The adapter's pose, always present with an adapter (its failure is the all-zero pose).
    std::optional<PoseStamped> CreatePose(float x, float y, float z, float qx = 0, float qy = 0, float qz = 0,
                                          float qw = 1, std::string frameId = "map");
    /// CreatePose with the transform's position and rotation; an absent one: warning, empty.
    std::optional<PoseStamped> CreatePoseFromTransform(std::optional<Pose3D> transform, std::string frameId = "map");
    /// A new record of default travel parameters (see the table in the source).
    static TravelParams CreateDefaultTravelParams(std::int32_t speedMode = 1);

    // ---- callbacks (false for an absent callback, without an adapter, after an error) ----
    bool RegisterNavigationResultCallback(NavigationResultCallback callback);
    bool UnregisterNavigationResultCallback();
    bool RegisterNavigationFeedbackCallback(PayloadCallback callback);
    bool UnregisterNavigationFeedbackCallback();
    bool RegisterTaskStatusCallback(PayloadCallback callback);
    bool UnregisterTaskStatusCallback();
    /// Every registered upload-progress callback is called until the unregistration.
    bool RegisterUploadProgressCallback(ProgressCallback callback);
    bool UnregisterUploadProgressCallback();
    bool RegisterDownloadProgressCallback(ProgressCallback callback);
    bool UnregisterDownloadProgressCallback();
    /// One fetched-asset callback is held below the clients: this replaces the multimedia client's.
    bool RegisterFetchAssetResponseCallback(FetchResponseCallback callback);
    bool UnregisterFetchAssetResponseCallback();
    void RegisterNarrowRoadInfoCallback(NarrowRoadInfoCallback callback);
    void UnregisterNarrowRoadInfoCallback();
    /// Unregisters the result, feedback, task-status, upload- and download-progress callbacks; the
    /// narrow-road subscription and the fetched-asset callback stay.
    void ReleaseNavigationClient();

    // ---- mapping and maps ----
    OperationResult StartMapping(std::int32_t id = 209, std::int32_t timeoutMs = 10000);
    OperationResult StopMapping(std::string mapName, bool autoReload = true, std::int32_t id = 210,
                                std::int32_t timeoutMs = 10000);
    OperationResult LoadMap(std::string mapName, bool autoReload = false, std::int32_t id = 211,
                            std::int32_t timeoutMs = 10000);
    NameListResult GetMapList(std::int32_t id = 213, std::int32_t timeoutMs = 10000);

    // ---- transfers ----
    /// Sends a map file under the map name; ("error", text) for bad input, no adapter or an error.
    TransferResult UploadMap(std::string mapName, std::vector<std::uint8_t> mapData, std::int32_t requestId = 300,
                             std::int32_t timeoutMs = 30000);
    /// Asks for the map file; it reaches the fetched-asset callback with `requestId`.
    void DownloadMap(std::string mapName, std::int32_t requestId = 301);
    TransferResult UploadAsset(std::string uri, std::vector<std::uint8_t> fileData, std::int32_t requestId = 302,
                               std::int32_t timeoutMs = 30000);
    /// Bad input, no adapter and an error while starting come back as completed ("error", text)
    /// results; a task that the adapter could not give is a failed task, never an empty one.
    Core::Task<TransferResult> UploadAssetAsync(std::string uri, std::vector<std::uint8_t> fileData,
                                                std::int32_t requestId = 302, std::int32_t timeoutMs = 30000);
    void DownloadAsset(std::string uri, std::int32_t requestId = 303);

    /// Lets go of every application callback this client holds (the release of the SDK calls it);
    /// returns once none of them runs on another thread. Registrations below are not touched.
    void DropApplicationCallbacks();

private:
    friend class ClientSingleton<RobotNavigationClient, Protocal::Adapter::IRobotPerceptionAdapter>;
    explicit RobotNavigationClient(PerceptionAdapterPtr robotAdapter);

    /// The pose of a pose-building goal, or none (written as "Failed to create target pose").
    std::optional<PoseStamped> TargetPose(const PerceptionAdapterPtr& adapter, float x, float y, float z, float qx,
                                          float qy, float qz, float qw, const std::string& frameId);

    CallbackGate<const std::string&, const std::string&> _navigationResult{"NavigationResultCallback"};
    CallbackGate<const std::string&> _navigationFeedback{"NavigationFeedbackCallback"};
    CallbackGate<const std::string&> _taskStatus{"TaskStatusCallback"};
    CallbackGate<const Protocal::Engine::AssetTransferProgress&> _uploadProgress{
        "UploadProgressCallback", CallbackGate<const Protocal::Engine::AssetTransferProgress&>::Mode::Add};
    CallbackGate<const Protocal::Engine::AssetTransferProgress&> _downloadProgress{"DownloadProgressCallback"};
    CallbackGate<const Protocal::Engine::FetchAssetResponse&> _fetchAsset{"FetchAssetResponseCallback"};
    CallbackGate<const Protocal::Interface::NarrowRoadInfo&> _narrowRoad{"NarrowRoadInfoCallback"};
};

}  // namespace Quorvel::OrvantaBot::SDK::API
