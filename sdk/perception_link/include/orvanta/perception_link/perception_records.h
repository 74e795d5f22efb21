#pragma once
// The records of the perception link: request arguments, replies, topic payloads, transfer records
// and the envelope records the router reads. Field names are the JSON member names; declaration
// order is the member order on the wire (json_record.h writes and reads them).
//
// Two kinds of record:
//   - value records are plain aggregates, always present, every field at its default until set;
//   - reference records (the replies and their result records, PoseData and its parts, PointData)
//     can be absent where another record holds them, so they appear as std::optional there, and
//     their texts and arrays are std::optional as well: a reply that lacks "message" is told apart
//     from one whose message is empty.
// Named values (the constants some records carry) are static members; they are never written.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "orvanta/core/geometry.h"
#include "orvanta/perception_link/json_record.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Text = std::optional<std::string>;  // a text of a reference record: absent or present
template <class T>
using List = std::optional<std::vector<T>>;  // an array of a reference record

// ---- shared geometry and time ---------------------------------------------------------------

struct ServiceTimestamp {
    std::int64_t sec = 0;
    std::int64_t nanosec = 0;
    ORVANTA_JSON_RECORD(ServiceTimestamp, sec, nanosec)
};

struct RosHeader {
    ServiceTimestamp stamp;
    std::string frame_id;
    ORVANTA_JSON_RECORD(RosHeader, stamp, frame_id)
};

struct RosTimestamp {
    std::int32_t sec = 0;
    std::uint32_t nanosec = 0;
    ORVANTA_JSON_RECORD(RosTimestamp, sec, nanosec)
};

struct PositionData {
    float x = 0, y = 0, z = 0;
    ORVANTA_JSON_RECORD(PositionData, x, y, z)
};

struct OrientationData {
    float x = 0, y = 0, z = 0, w = 0;
    ORVANTA_JSON_RECORD(OrientationData, x, y, z, w)
};

/// A pose on the perception link; position and orientation may be absent.
struct PoseData {
    std::optional<PositionData> position;
    std::optional<OrientationData> orientation;
    Text frame_id;
    ORVANTA_JSON_RECORD(PoseData, position, orientation, frame_id)
};

struct PositionDataFull {
    double x = 0, y = 0, z = 0;
    ORVANTA_JSON_RECORD(PositionDataFull, x, y, z)
};

struct OrientationDataFull {
    double x = 0, y = 0, z = 0, w = 0;
    ORVANTA_JSON_RECORD(OrientationDataFull, x, y, z, w)
};

struct PoseDataFull {
    PositionDataFull position;
    OrientationDataFull orientation;
    ORVANTA_JSON_RECORD(PoseDataFull, position, orientation)
};

struct HeaderData {
    RosTimestamp stamp;
    std::string frame_id;
    ORVANTA_JSON_RECORD(HeaderData, stamp, frame_id)
};

/// A waypoint of navigation via poses.
struct PoseStampedData {
    HeaderData header;
    PoseDataFull pose;
    ORVANTA_JSON_RECORD(PoseStampedData, header, pose)
};

struct PointData {
    float x = 0, y = 0, z = 0;
    ORVANTA_JSON_RECORD(PointData, x, y, z)
};

// ---- replies: the common shape -----------------------------------------------------------------

/// A "service_response" as the operations read it: the envelope's top level and its "values".
template <class Result>
struct ServiceReply {
    Text op;
    Text service;
    Text id;
    std::optional<Result> values;
    ORVANTA_JSON_RECORD(ServiceReply, op, service, id, values)
};

/// The (success, message) result that most services give.
struct SuccessMessageResult {
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(SuccessMessageResult, success, message)
};

/// The single-flag result of the switch-like services.
struct ResultFlag {
    bool result = false;
    ORVANTA_JSON_RECORD(ResultFlag, result)
};

// ---- camera ------------------------------------------------------------------------------------

struct PtzPosition {
    float pan = 0;
    float tilt = 0;
    float zoom = 0;
    std::uint16_t focus = 0;
    float distance = 0;
    bool fore_ground_focus = false;
    ORVANTA_JSON_RECORD(PtzPosition, pan, tilt, zoom, focus, distance, fore_ground_focus)
};

struct PtzControlArgs {
    ServiceTimestamp timestamp;
    bool relative = false;
    PtzPosition ptzf_position;
    ORVANTA_JSON_RECORD(PtzControlArgs, timestamp, relative, ptzf_position)
};

struct PtzPresetArgs {
    ServiceTimestamp timestamp;
    std::int32_t preset_id = 0;
    ORVANTA_JSON_RECORD(PtzPresetArgs, timestamp, preset_id)
};

struct PtzMoveArgs {
    ServiceTimestamp timestamp;
    float pan_speed = 0;
    float tilt_speed = 0;
    float zoom_speed = 0;
    ORVANTA_JSON_RECORD(PtzMoveArgs, timestamp, pan_speed, tilt_speed, zoom_speed)
};

/// Payload of the camera position topic.
struct PtzfPositionStamped {
    RosHeader header;
    PtzPosition ptzf_position;
    ORVANTA_JSON_RECORD(PtzfPositionStamped, header, ptzf_position)
};

struct PtzPositionMessage {
    Text op;
    Text topic;
    std::optional<PtzfPositionStamped> msg;
    ORVANTA_JSON_RECORD(PtzPositionMessage, op, topic, msg)
};

/// A rectangle in image pixels.
struct PixelBoundingBox {
    std::int32_t x_min = 0;
    std::int32_t y_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_max = 0;
    ORVANTA_JSON_RECORD(PixelBoundingBox, x_min, y_min, x_max, y_max)
};

struct AutoFocusArgs {
    std::int32_t focus_mode = 0;
    PixelBoundingBox pixel_bbox;
    ORVANTA_JSON_RECORD(AutoFocusArgs, focus_mode, pixel_bbox)
};

/// Reply of auto focus and of the focus mode: the three flags are top-level members.
struct FocusReply {
    Text op;
    Text service;
    bool result = false;
    bool success = false;
    bool ret = false;
    Text id;
    ORVANTA_JSON_RECORD(FocusReply, op, service, result, success, ret, id)
};
using AutoFocusResponse = FocusReply;
using SetFocusModeResponse = FocusReply;

struct SetFocusModeArgs {
    std::int32_t focus_mode = 0;
    ORVANTA_JSON_RECORD(SetFocusModeArgs, focus_mode)
};

struct CaptureImageArgs {
    std::string type;
    std::string image_name;
    ORVANTA_JSON_RECORD(CaptureImageArgs, type, image_name)
};

struct CaptureImageResult {
    bool success = false;
    std::string message;
    ORVANTA_JSON_RECORD(CaptureImageResult, success, message)
};

/// Reply of image capture; `values` is present (all defaults) when the reply has none.
struct CaptureImageResponse {
    CaptureImageResult values;
    ORVANTA_JSON_RECORD(CaptureImageResponse, values)
};

struct GetImageListResult {
    bool success = false;
    List<std::string> image_names;
    Text message;
    ORVANTA_JSON_RECORD(GetImageListResult, success, image_names, message)
};
using GetImageListResponse = ServiceReply<GetImageListResult>;

// ---- navigation, mapping and localization: arguments --------------------------------------------

struct SpeedMode {
    static constexpr std::int32_t LOW_SPEED_MODE = 0;
    static constexpr std::int32_t MEDIUM_SPEED_MODE = 1;
    static constexpr std::int32_t HIGH_SPEED_MODE = 2;
    std::int32_t value = 0;
    ORVANTA_JSON_RECORD(SpeedMode, value)
};

struct NavMode {
    static constexpr std::int32_t STRAIGHT_LINE_MODE = 0;
    static constexpr std::int32_t AUTO_PLANNING_MODE = 1;
    std::int32_t value = 0;
    ORVANTA_JSON_RECORD(NavMode, value)
};

struct Manner {
    static constexpr std::int32_t FORWARD = 0;
    static constexpr std::int32_t BACKWARD = 1;
    std::int32_t value = 0;
    ORVANTA_JSON_RECORD(Manner, value)
};

struct Gait {
    static constexpr std::int32_t UNKNOWN = 0;
    static constexpr std::int32_t GAIT_AUTO = 1;
    static constexpr std::int32_t GAIT_TROT = 2;
    static constexpr std::int32_t GAIT_CRAWL = 3;
    static constexpr std::int32_t GAIT_AMBLE = 4;
    static constexpr std::int32_t GAIT_SLOPE = 5;
    static constexpr std::int32_t GAIT_SENSE_STAIR = 6;
    static constexpr std::int32_t GAIT_NORMAL_STAIR = 7;
    static constexpr std::int32_t GAIT_STEEP_STAIR = 8;
    static constexpr std::int32_t GAIT_GRADUAL_STAIR = 9;
    static constexpr std::int32_t GAIT_RL = 10;
    RosTimestamp timestamp;
    std::string gait_name;
    std::int32_t gait = 0;
    ORVANTA_JSON_RECORD(Gait, timestamp, gait_name, gait)
};

struct ObstacleParams {
    bool disable_body_obstacle_avoidance = false;
    std::vector<float> obstacle_avoidance_padding;
    ORVANTA_JSON_RECORD(ObstacleParams, disable_body_obstacle_avoidance, obstacle_avoidance_padding)
};

struct TravelParams {
    static constexpr std::int32_t PATH_MODE_UNKNOWN = 0;
    static constexpr std::int32_t PATH_MODE_DEFAULT = 1;
    static constexpr std::int32_t PATH_MODE_OFF = 2;
    static constexpr std::int32_t PATH_MODE_AUTO = 3;
    static constexpr std::int32_t PATH_MODE_STRICT = 4;
    static constexpr std::int32_t DIRECTION_CONSTRAINT_UNKNOWN = 0;
    static constexpr std::int32_t DIRECTION_CONSTRAINT_NONE = 1;
    static constexpr std::int32_t DIRECTION_CONSTRAINT_NO_TURN = 2;
    static constexpr std::int32_t DIRECTION_CONSTRAINT_FORWARD = 3;
    static constexpr std::int32_t DIRECTION_CONSTRAINT_REVERSE = 4;
    static constexpr std::int32_t HEIGHT_UNKNOWN = 0;
    static constexpr std::int32_t HEIGHT_NORMAL = 1;
    static constexpr std::int32_t HEIGHT_LOW = 2;
    static constexpr std::int32_t HEIGHT_HIGH = 3;

    SpeedMode speed_mode;
    float distance_tolerance = 0;
    float yaw_angle_tolerance = 0;
    Gait gait;
    ObstacleParams obstacle_params;
    bool ignore_final_yaw = false;
    std::int32_t path_following_mode = 0;
    std::int32_t direction_constraint = 0;
    std::int32_t height = 0;
    std::string extra_info_fmt;
    std::string extra_info;
    ORVANTA_JSON_RECORD(TravelParams, speed_mode, distance_tolerance, yaw_angle_tolerance, gait, obstacle_params,
                        ignore_final_yaw, path_following_mode, direction_constraint, height, extra_info_fmt,
                        extra_info)
};

/// Values of `exec_type`.
struct ExecType {
    static constexpr std::int32_t AUTONOMOUS = 1;
    static constexpr std::int32_t STRICTTRACK = 2;
    static constexpr std::int32_t FITTING_STRAIGHT = 3;
    static constexpr std::int32_t FITTING_CIRCULAR = 4;
    static constexpr std::int32_t FITTING_SINE = 5;
};

/// Arguments of adding a location and of navigating to one.
struct LocationTimeoutArgs {
    std::string location_name;
    std::int32_t timeout = 0;  // [s], applied by the robot
    ORVANTA_JSON_RECORD(LocationTimeoutArgs, location_name, timeout)
};
using AddLocationArgs = LocationTimeoutArgs;
using NavigateToLocationArgs = LocationTimeoutArgs;

struct AddLocationWithVirtualPoseArgs {
    std::string location_name;
    std::int32_t timeout = 0;
    bool use_virtual_pose = false;
    std::optional<PoseData> virtual_pose;
    ORVANTA_JSON_RECORD(AddLocationWithVirtualPoseArgs, location_name, timeout, use_virtual_pose, virtual_pose)
};

struct DeleteLocationArgs {
    std::string location_name;
    ORVANTA_JSON_RECORD(DeleteLocationArgs, location_name)
};

struct NavigateToLocationWithParamsArgs {
    std::string location_name;
    std::int32_t timeout = 0;
    TravelParams travel_params;
    ORVANTA_JSON_RECORD(NavigateToLocationWithParamsArgs, location_name, timeout, travel_params)
};

struct NavigateToPositionArgs {
    Interface::PoseStamped target_pose;
    std::int32_t timeout = 0;
    ORVANTA_JSON_RECORD(NavigateToPositionArgs, target_pose, timeout)
};

struct NavigateToPositionWithParamsArgs {
    Interface::PoseStamped target_pose;
    std::int32_t timeout = 0;
    TravelParams travel_params;
    ORVANTA_JSON_RECORD(NavigateToPositionWithParamsArgs, target_pose, timeout, travel_params)
};

struct CancelNavigationArgs {
    std::string task_id;
    ORVANTA_JSON_RECORD(CancelNavigationArgs, task_id)
};

struct SetNavigationModeArgs {
    std::string destination_topic;
    ORVANTA_JSON_RECORD(SetNavigationModeArgs, destination_topic)
};

struct EnableNarrowPassageDetectionArgs {
    bool enable_narrow_detect = false;
    ORVANTA_JSON_RECORD(EnableNarrowPassageDetectionArgs, enable_narrow_detect)
};

struct NavigationViaPosesArgs {
    TravelParams travel_params;
    std::int32_t exec_type = 0;
    std::vector<PoseStampedData> exec_waypoints;
    ORVANTA_JSON_RECORD(NavigationViaPosesArgs, travel_params, exec_type, exec_waypoints)
};

struct NavigationViaPosesSimpleArgs {
    std::int32_t exec_type = 0;
    std::vector<PoseStampedData> exec_waypoints;
    ORVANTA_JSON_RECORD(NavigationViaPosesSimpleArgs, exec_type, exec_waypoints)
};

/// Arguments of stopping the mapping and of loading a map.
struct MapArgs {
    std::string map_name;
    bool auto_reload = false;
    ORVANTA_JSON_RECORD(MapArgs, map_name, auto_reload)
};
using StopMappingArgs = MapArgs;
using LoadMapArgs = MapArgs;

struct RelocalizationArgs {
    bool auto_relocation = false;
    std::string location_name;
    std::optional<PoseData> location_pose;
    ORVANTA_JSON_RECORD(RelocalizationArgs, auto_relocation, location_name, location_pose)
};

struct SetAssistanceTeleopArgs {
    bool open = false;
    ORVANTA_JSON_RECORD(SetAssistanceTeleopArgs, open)
};

struct PointMoveRequest {
    std::optional<PointData> image_point;
    Text timestamp;
    ORVANTA_JSON_RECORD(PointMoveRequest, image_point, timestamp)
};

// ---- navigation, mapping and localization: replies --------------------------------------------

struct AddLocationResult {
    std::optional<PoseData> location_pose;
    Text map_name;
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(AddLocationResult, location_pose, map_name, success, message)
};

struct GetAvailableLocationsResult {
    bool success = false;
    List<std::string> location_names;
    List<PoseData> location_poses;
    Text message;
    ORVANTA_JSON_RECORD(GetAvailableLocationsResult, success, location_names, location_poses, message)
};

struct GetCurrentPoseResult {
    std::optional<PoseData> location_pose;
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(GetCurrentPoseResult, location_pose, success, message)
};

struct GetLocalizationStateResult {
    static constexpr std::int32_t NORMAL = 0;
    static constexpr std::int32_t LACKDATA = 1;
    static constexpr std::int32_t LOST = 2;
    bool success = false;
    std::int32_t loc_state = 0;
    ORVANTA_JSON_RECORD(GetLocalizationStateResult, success, loc_state)
};

struct GetMapListResult {
    bool success = false;
    List<std::string> map_names;
    Text message;
    ORVANTA_JSON_RECORD(GetMapListResult, success, map_names, message)
};

struct PointMoveResult {
    std::optional<PointData> point3d;
    std::int32_t error_code = 0;
    ORVANTA_JSON_RECORD(PointMoveResult, point3d, error_code)
};

using DeleteLocationResult = SuccessMessageResult;
using StartMappingResult = SuccessMessageResult;
using StopMappingResult = SuccessMessageResult;
using LoadMapResult = SuccessMessageResult;
using RelocalizationResult = SuccessMessageResult;
using NavigateToLocationResult = SuccessMessageResult;
using NavigateToPositionResult = SuccessMessageResult;
using CancelNavigationResult = SuccessMessageResult;
using NavigationViaPosesResult = SuccessMessageResult;
using SetAssistanceTeleopResult = ResultFlag;
using SetNavigationModeResult = ResultFlag;
using EnableNarrowPassageDetectionResult = ResultFlag;

using AddLocationResponse = ServiceReply<AddLocationResult>;
using DeleteLocationResponse = ServiceReply<DeleteLocationResult>;
using GetAvailableLocationsResponse = ServiceReply<GetAvailableLocationsResult>;
using GetCurrentPoseResponse = ServiceReply<GetCurrentPoseResult>;
using GetLocalizationStateResponse = ServiceReply<GetLocalizationStateResult>;
using StartMappingResponse = ServiceReply<StartMappingResult>;
using StopMappingResponse = ServiceReply<StopMappingResult>;
using LoadMapResponse = ServiceReply<LoadMapResult>;
using GetMapListResponse = ServiceReply<GetMapListResult>;
using RelocalizationResponse = ServiceReply<RelocalizationResult>;
using SetAssistanceTeleopResponse = ServiceReply<SetAssistanceTeleopResult>;
using PointMoveResponse = ServiceReply<PointMoveResult>;
using NavigateToLocationResponse = ServiceReply<NavigateToLocationResult>;
using NavigateToPositionResponse = ServiceReply<NavigateToPositionResult>;
using CancelNavigationResponse = ServiceReply<CancelNavigationResult>;
using SetNavigationModeResponse = ServiceReply<SetNavigationModeResult>;
using EnableNarrowPassageDetectionResponse = ServiceReply<EnableNarrowPassageDetectionResult>;
using NavigationViaPosesResponse = ServiceReply<NavigationViaPosesResult>;

struct ServiceOperationResult {
    bool success = false;
    bool result = false;
    Text message;
    ORVANTA_JSON_RECORD(ServiceOperationResult, success, result, message)
};

struct NavigationResultEventArgs {
    std::string result_type;
    Json::RawJson data;
    ORVANTA_JSON_RECORD(NavigationResultEventArgs, result_type, data)
};

struct NavigationFeedbackEventArgs {
    Json::RawJson data;
    ORVANTA_JSON_RECORD(NavigationFeedbackEventArgs, data)
};

// ---- tasks -------------------------------------------------------------------------------------

struct CreateTaskArgs {
    std::string task_id;
    std::string script_content;
    ORVANTA_JSON_RECORD(CreateTaskArgs, task_id, script_content)
};

/// Without a script the task created earlier runs; "script_content" is then written as null.
struct ExecuteTaskArgs {
    std::string task_id;
    Text script_content;
    ORVANTA_JSON_RECORD(ExecuteTaskArgs, task_id, script_content)
};

struct TaskControlArgs {
    std::string task_id;
    ORVANTA_JSON_RECORD(TaskControlArgs, task_id)
};

struct GetAllTasksArgs {
    ORVANTA_JSON_EMPTY_RECORD(GetAllTasksArgs)
};

struct TaskOperationResult {
    bool success = false;
    Text message;
    Text status;
    List<std::string> task_ids;
    ORVANTA_JSON_RECORD(TaskOperationResult, success, message, status, task_ids)
};
using TaskOperationResponse = ServiceReply<TaskOperationResult>;

// ---- system and sensors --------------------------------------------------------------------------

struct ModuleSupport {
    bool supported = false;
    std::string status;
    std::string version;
    std::string description;
    bool operator==(const ModuleSupport&) const = default;
    ORVANTA_JSON_RECORD(ModuleSupport, supported, status, version, description)
};

/// What the perception computer can do; all modules unsupported until a reply fills it.
struct SystemCapabilities {
    ModuleSupport ptz;
    ModuleSupport navigation;
    ModuleSupport mapping;
    ModuleSupport localization;
    ModuleSupport voice;
    ModuleSupport vision;
    bool operator==(const SystemCapabilities&) const = default;
    ORVANTA_JSON_RECORD(SystemCapabilities, ptz, navigation, mapping, localization, voice, vision)
};

/// Read from the top level of a capabilities reply.
struct SystemCapabilitiesResponse {
    bool success = false;
    std::string message;
    SystemCapabilities capabilities;
    ORVANTA_JSON_RECORD(SystemCapabilitiesResponse, success, message, capabilities)
};

struct ModuleSupportCheckArgs {
    std::string module_name;
    ORVANTA_JSON_RECORD(ModuleSupportCheckArgs, module_name)
};

/// Read from the top level of a module-support reply.
struct ModuleSupportResponse {
    bool success = false;
    std::string module_name;
    ModuleSupport support_info;
    ORVANTA_JSON_RECORD(ModuleSupportResponse, success, module_name, support_info)
};

struct GetRobotInfoResult {
    bool result = false;
    Text rms_server_version;
    Text current_project;
    Text server_ip;
    ORVANTA_JSON_RECORD(GetRobotInfoResult, result, rms_server_version, current_project, server_ip)
};
using GetRobotInfoResponse = ServiceReply<GetRobotInfoResult>;

/// Kind of an environment sensor reading (no value 0).
enum class EnvironmentSensorType : std::uint32_t {
    Temperature = 1,
    Humidity = 2,
    WindSpeed = 3,
    Rainfall = 4,
    WindDirection = 5,
    AirPressure = 6,
    Oxygen = 7,
    SF6 = 8,
    SoundDetection = 9,
    SmokeDetection = 10,
    Nitrogen = 11,
    HydrogenSulfide = 12,
    CarbonMonoxide = 13,
    Methane = 14,
    Propane = 15,
    VOC = 16,
};

/// The member name ("Temperature"), or the number for a value without a member.
std::string ToString(EnvironmentSensorType type);

/// Payload of the environment sensor topic.
struct EnvironmentSensorData {
    EnvironmentSensorType type{};
    std::string value;
    std::string unit;
    ServiceTimestamp timestamp;
    ORVANTA_JSON_RECORD(EnvironmentSensorData, type, value, unit, timestamp)
};

// ---- speech ------------------------------------------------------------------------------------

struct GenerateAudioArgs {
    std::string text;
    std::int32_t sid = 0;
    float speed = 0;
    ORVANTA_JSON_RECORD(GenerateAudioArgs, text, sid, speed)
};

struct VoiceControlArgs {
    std::string type;
    std::int32_t value = 0;
    ORVANTA_JSON_RECORD(VoiceControlArgs, type, value)
};

struct VoiceControlResult {
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(VoiceControlResult, success, message)
};

struct VoiceControlResponse {
    Text op;
    Text service;
    Text id;
    Text timestamp;
    std::optional<VoiceControlResult> values;
    ORVANTA_JSON_RECORD(VoiceControlResponse, op, service, id, timestamp, values)
};

// ---- transfers ---------------------------------------------------------------------------------

enum class TransferType : std::int32_t { Upload = 0, Download = 1 };

/// Progress of an upload or a download, raised to the progress callbacks (never sent).
struct AssetTransferProgress {
    std::int32_t request_id = 0;
    TransferType transfer_type = TransferType::Upload;
    std::int32_t current_chunk = 0;
    std::int32_t total_chunks = 0;
    std::int32_t completed_chunks = 0;
    std::int64_t transferred_bytes = 0;
    std::int64_t total_bytes = 0;
    float progress_percentage = 0;  // 0 to 100
    bool is_completed = false;
    std::string status;  // "uploading", "downloading", "completed" or "failed"
    std::string error_message;

    /// "上传: 50.0% (1.50 KB / 3.00 KB) [1/2 分块]" ("下载" for a download). Never fails.
    std::string GetFormattedProgress() const;
    /// "{0:F2} {1}" with the count divided by 1024 while it is at least 1024: "1.50 KB", "512.00 B".
    static std::string FormatBytes(std::int64_t bytes);
};

/// The reply records of an upload; absent members read as zero, false or empty.
struct UploadAssetResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    ORVANTA_JSON_RECORD(UploadAssetResponse, op, request_id, status, message)
};
using UploadAudioStreamResponse = UploadAssetResponse;

struct BeginUploadAssetResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    std::string session_id;
    std::int32_t chunk_size = 0;
    std::int32_t total_chunks = 0;
    std::vector<std::int32_t> received_chunks;
    ORVANTA_JSON_RECORD(BeginUploadAssetResponse, op, request_id, status, message, session_id, chunk_size,
                        total_chunks, received_chunks)
};

struct UploadAssetChunkResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    std::int32_t chunk_index = 0;
    bool crc_valid = false;
    ORVANTA_JSON_RECORD(UploadAssetChunkResponse, op, request_id, status, message, chunk_index, crc_valid)
};

struct CompleteUploadAssetResponse {
    std::string op;
    std::int32_t request_id = 0;
    std::string status;
    std::string message;
    bool md5_valid = false;
    std::int64_t total_size = 0;
    ORVANTA_JSON_RECORD(CompleteUploadAssetResponse, op, request_id, status, message, md5_valid, total_size)
};

struct FetchAssetRequest {
    std::string op = "fetch_asset";
    std::string uri;
    std::int32_t request_id = 0;
    ORVANTA_JSON_RECORD(FetchAssetRequest, op, uri, request_id)
};

struct FetchAssetChunkRequest {
    std::string op = "fetch_asset_chunk";
    std::string session_id;
    std::int32_t chunk_index = 0;
    std::int32_t request_id = 0;
    ORVANTA_JSON_RECORD(FetchAssetChunkRequest, op, session_id, chunk_index, request_id)
};

struct FetchAssetMetaResponse {
    std::string op;
    std::int32_t request_id = 0;
    bool requires_chunked = false;
    std::int64_t file_size = 0;
    std::int32_t recommended_chunk_size = 0;
    std::int32_t total_chunks = 0;
    std::string md5;
    std::string session_id;
    ORVANTA_JSON_RECORD(FetchAssetMetaResponse, op, request_id, requires_chunked, file_size, recommended_chunk_size,
                        total_chunks, md5, session_id)
};

/// A whole fetched asset (binary frame 4) or a fetch that failed before it was sent.
struct FetchAssetResponse {
    std::uint8_t opcode = 0;
    std::int32_t request_id = 0;
    std::uint8_t status = 0;  // 0 success
    std::string error_message;
    std::optional<std::vector<std::uint8_t>> data;  // absent on failure
    bool IsSuccess() const { return status == 0; }
};

/// One fetched chunk (binary frame 6) or a chunk request that failed before it was sent.
struct FetchAssetChunkResponse {
    std::uint8_t opcode = 0;
    std::int32_t request_id = 0;
    std::int32_t chunk_index = 0;
    std::int32_t total_chunks = 0;
    std::uint8_t status = 0;  // 0 success
    std::string error_message;
    std::uint32_t chunk_crc32 = 0;
    std::optional<std::vector<std::uint8_t>> data;  // absent on failure and for an empty chunk
    bool IsSuccess() const { return status == 0; }
    bool IsLastChunk() const { return total_chunks == chunk_index + 1; }
    /// (chunk_index + 1) / total_chunks * 100; 0 when total_chunks is 0.
    float GetProgressPercentage() const {
        return total_chunks == 0 ? 0.0f : static_cast<float>(chunk_index + 1) / static_cast<float>(total_chunks) * 100.0f;
    }
};

// ---- envelope records ----------------------------------------------------------------------------

/// A received envelope as the router reads it. `args`, `result`, `msg` and `values` are never
/// filled: whoever needs the content of "msg" takes it from the raw text.
struct ServiceMessage {
    Text op;
    Text service;
    Text topic;
    Text type;
    Text timestamp;
    Text id;
    Json::RawJson args;
    Json::RawJson result;
    Json::RawJson msg;
    Text request_type;
    Text reply_type;
    bool success = false;
    Text message;
    Text from;
    Text to;
    Json::RawJson values;
    ORVANTA_JSON_RECORD(ServiceMessage, op, service, topic, type, timestamp, id, request_type, reply_type, success,
                        message, from, to)
};

/// What reply matching reads of a reply.
struct ServiceResponseBase {
    Text op;
    Text service;
    Text id;
    Text timestamp;
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(ServiceResponseBase, op, service, id, timestamp, success, message)
};

/// The body with which the perception computer refuses an opening handshake.
struct HandshakeErrorInfo {
    std::string error;
    std::string message;
    std::string sn;  // the device serial number
    bool success = false;
    ORVANTA_JSON_RECORD(HandshakeErrorInfo, error, message, sn, success)
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine

// The geometry records of the core travel in this JSON form.
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Point3D, x, y, z)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Quaternion3D, x, y, z, w)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Pose3D, position, orientation)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::Header, stamp, frame_id)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::PoseStamped, header, pose)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::RosTime, sec, nanosec)
ORVANTA_JSON_EXTERNAL_RECORD(Quorvel::OrvantaBot::SDK::Protocal::Interface::NarrowRoadInfo, timestamp, left_distance,
                             right_distance, is_narrow_road, left_distance_forward, right_distance_forward,
                             is_narrow_road_forward)
