#pragma once
// The navigation records: travel parameters, locations, navigating to a location, a position or
// along poses, the navigation modes, point move and assistance teleoperation, and their replies.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

// ---- arguments ---------------------------------------------------------------------------------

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

struct SetAssistanceTeleopArgs {
    bool open = false;
    ORVANTA_JSON_RECORD(SetAssistanceTeleopArgs, open)
};

struct PointMoveRequest {
    std::optional<PointData> image_point;
    Text timestamp;
    ORVANTA_JSON_RECORD(PointMoveRequest, image_point, timestamp)
};

// ---- replies -----------------------------------------------------------------------------------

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

struct PointMoveResult {
    std::optional<PointData> point3d;
    std::int32_t error_code = 0;
    ORVANTA_JSON_RECORD(PointMoveResult, point3d, error_code)
};

using DeleteLocationResult = SuccessMessageResult;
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

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
