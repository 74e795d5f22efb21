// Navigation, mapping and localization operations.

#include <chrono>

#include "engine_text.h"
#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/perception_link/records/mapping.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

using Interface::OperationPair;
using LogText::Flag;
using LogText::Num;
using NameList = std::tuple<bool, std::vector<std::string>, std::string>;

constexpr std::int32_t kViaPosesSimpleId = 215;
constexpr const char* kNoReplyShort = "No response or invalid response";
constexpr const char* kNoReplyLocation = "No response received or invalid response format";

std::string Xyz(float x, float y, float z) { return "(" + Num(x) + ", " + Num(y) + ", " + Num(z) + ")"; }

const char* LocStateName(std::int32_t state) {
    switch (state) {
        case GetLocalizationStateResult::NORMAL:
            return "正常";
        case GetLocalizationStateResult::LACKDATA:
            return "缺少数据";
        case GetLocalizationStateResult::LOST:
            return "定位丢失";
        default:
            return "未知状态";
    }
}

// The (success, message) of a reply's values, or nothing when there is no reply or no values.
template <class Reply>
std::optional<OperationPair> SuccessMessage(const std::optional<Reply>& reply) {
    if (!reply || !reply->values) return std::nullopt;
    return OperationPair{reply->values->success, reply->values->message.value_or("")};
}

}  // namespace

// ---- requests that return at once -------------------------------------------------------------------

void WebSocketEngine::AddLocation(std::string locationName, std::int32_t timeout, std::int32_t id) {
    SendCall("navigation", "add_location", Json::ToJson(AddLocationArgs{locationName, timeout}), id);
    LogInfo("Adding navigation location: " + locationName + ", timeout: " + std::to_string(timeout) + "s");
}

void WebSocketEngine::AddLocation(std::string locationName, PoseData virtualPose, std::int32_t timeout,
                                  std::int32_t id) {
    SendCall(
        "navigation", "add_location",
        Json::ToJson(AddLocationWithVirtualPoseArgs{locationName, timeout, true, std::move(virtualPose)}),
        id);
    LogInfo("Adding navigation location with virtual pose: " + locationName +
            ", timeout: " + std::to_string(timeout) + "s");
}

void WebSocketEngine::DeleteLocation(std::string locationName, std::int32_t id) {
    SendCall("navigation", "delete_location", Json::ToJson(DeleteLocationArgs{locationName}), id);
    LogInfo("Deleting navigation location: " + locationName);
}

void WebSocketEngine::GetAvailableLocations(std::int32_t id) {
    SendCall("navigation", "get_available_locations", "{}", id);
    LogInfo("Requesting available navigation locations");
}

void WebSocketEngine::NavigateToLocation(std::string locationName, std::int32_t timeout, std::int32_t id) {
    SendCall("navigation", "navigate_to_location",
             Json::ToJson(NavigateToLocationArgs{locationName, timeout}), id);
    LogInfo("Navigating to location: " + locationName + ", timeout: " + std::to_string(timeout) + "s");
}

void WebSocketEngine::NavigateToLocation(std::string locationName, TravelParams travelParams,
                                         std::int32_t timeout, std::int32_t id) {
    SendCall("navigation", "navigate_to_location",
             Json::ToJson(NavigateToLocationWithParamsArgs{locationName, timeout, std::move(travelParams)}),
             id);
    LogInfo("Navigating to location with params: " + locationName + ", timeout: " + std::to_string(timeout) +
            "s");
}

void WebSocketEngine::NavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout,
                                         std::int32_t id) {
    const auto& p = targetPose.pose.position;
    const auto where = Xyz(p.x, p.y, p.z);
    SendCall("navigation", "navigate_to_position",
             Json::ToJson(NavigateToPositionArgs{std::move(targetPose), timeout}), id);
    LogInfo("Navigating to position: " + where);
}

void WebSocketEngine::NavigateToPosition(Interface::PoseStamped targetPose, TravelParams travelParams,
                                         std::int32_t timeout, std::int32_t id) {
    const auto& p = targetPose.pose.position;
    const auto where = Xyz(p.x, p.y, p.z);
    SendCall("navigation", "navigate_to_position",
             Json::ToJson(
                 NavigateToPositionWithParamsArgs{std::move(targetPose), timeout, std::move(travelParams)}),
             id);
    LogInfo("Navigating to position with params: " + where);
}

void WebSocketEngine::NavigateToXYZ(float x, float y, float z, std::int32_t timeout, std::string frameId,
                                    std::int32_t id) {
    NavigateToPosition(CreatePose(x, y, z, 0, 0, 0, 1, frameId), timeout, id);
    LogInfo("Navigating to XYZ: " + Xyz(x, y, z) + ", frame: " + frameId);
}

Interface::PoseStamped WebSocketEngine::CreatePose(float x, float y, float z, float qx, float qy, float qz,
                                                   float qw, std::string frameId) {
    return Interface::PoseStamped(Interface::Header(GetTimestamp(), std::move(frameId)),
                                  Interface::Pose3D({x, y, z}, {qx, qy, qz, qw}));
}

void WebSocketEngine::CancelNavigation(std::optional<std::string> taskId, std::int32_t id) {
    const std::string task = taskId.value_or("");
    SendCall("navigation", "cancel_navigation", Json::ToJson(CancelNavigationArgs{task}), id);
    LogInfo("Cancelling navigation task: " + (task.empty() ? std::string("current") : task));
}

void WebSocketEngine::SetNavigationMode(std::string destinationTopic, std::int32_t id) {
    SendCall("navigation", "set_cmd_vel_destination", Json::ToJson(SetNavigationModeArgs{destinationTopic}),
             id);
    LogInfo("Setting navigation mode: " + destinationTopic);
}

void WebSocketEngine::EnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id) {
    SendCall("navigation", "narrow_detect",
             Json::ToJson(EnableNarrowPassageDetectionArgs{enableNarrowDetect}), id);
    LogInfo(std::string("Setting narrow passage detection: ") +
            (enableNarrowDetect ? "enabled" : "disabled"));
}

void WebSocketEngine::NavigationViaPoses(TravelParams travelParams, std::int32_t execType,
                                         std::vector<PoseStampedData> execWaypoints, std::int32_t id) {
    const auto count = execWaypoints.size();
    SendCall(
        "navigation", "navigation_via_poses",
        Json::ToJson(NavigationViaPosesArgs{std::move(travelParams), execType, std::move(execWaypoints)}),
        id);
    LogInfo("Navigation via poses started: execType=" + std::to_string(execType) +
            ", waypoints count=" + std::to_string(count));
}

void WebSocketEngine::NavigationViaPosesSimple(std::vector<Interface::WaypointTuple> waypoints) {
    const auto sec = static_cast<std::int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    NavigationViaPosesSimpleArgs args{ExecType::AUTONOMOUS, {}};
    args.exec_waypoints.reserve(waypoints.size());
    for (const auto& [x, y, z, qx, qy, qz, qw] : waypoints)
        args.exec_waypoints.push_back(PoseStampedData{HeaderData{RosTimestamp{sec, 0}, "map"},
                                                      PoseDataFull{{x, y, z}, {qx, qy, qz, qw}}});
    SendCall("navigation", "navigation_via_poses", Json::ToJson(args), kViaPosesSimpleId);
    LogInfo("Navigation via poses (simple) started: execType=" + std::to_string(ExecType::AUTONOMOUS) +
            ", waypoints count=" + std::to_string(waypoints.size()));
}

void WebSocketEngine::GetCurrentPose(std::int32_t id) {
    SendCall("navigation", "get_current_pose", "{}", id);
    LogInfo("Requesting current robot pose");
}

void WebSocketEngine::GetLocalizationState(std::int32_t id) {
    SendCall("navigation", "get_localization_state", "{}", id);
    LogInfo("Requesting localization state");
}

// ---- locations, waiting -----------------------------------------------------------------------------

namespace {
OperationPair AddLocationPair(const std::optional<AddLocationResponse>& reply) {
    if (!reply || !reply->values) return {false, kNoReplyLocation};
    const auto& v = *reply->values;
    return {v.success,
            v.message.value_or(v.success ? "Location added successfully" : "Failed to add location")};
}
}  // namespace

OperationPair WebSocketEngine::AddLocationSync(std::string locationName, std::int32_t timeout,
                                               std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Adding navigation location sync: " + locationName + ", timeout: " + std::to_string(timeout) +
            "s");
    return AddLocationPair(CallSync<AddLocationResponse>(
        "navigation", "add_location", Json::ToJson(AddLocationArgs{locationName, timeout}), id, timeoutMs));
}

OperationPair WebSocketEngine::AddLocationSync(std::string locationName, PoseData virtualPose,
                                               std::int32_t timeout, std::int32_t id,
                                               std::int32_t timeoutMs) {
    LogInfo("Adding navigation location sync with virtual pose: " + locationName +
            ", timeout: " + std::to_string(timeout) + "s");
    return AddLocationPair(CallSync<AddLocationResponse>(
        "navigation", "add_location",
        Json::ToJson(AddLocationWithVirtualPoseArgs{locationName, timeout, true, std::move(virtualPose)}), id,
        timeoutMs));
}

OperationPair WebSocketEngine::DeleteLocationSync(std::string locationName, std::int32_t id,
                                                  std::int32_t timeoutMs) {
    LogInfo("Deleting navigation location sync: " + locationName);
    const auto reply = CallSync<DeleteLocationResponse>(
        "navigation", "delete_location", Json::ToJson(DeleteLocationArgs{locationName}), id, timeoutMs);
    if (!reply || !reply->values) {
        LogError("Delete location sync failed: no response or invalid response");
        return {false, kNoReplyLocation};
    }
    const auto& v = *reply->values;
    const auto message =
        v.message.value_or(v.success ? "Location deleted successfully" : "Failed to delete location");
    LogInfo(std::string("Delete location sync result: success=") + Flag(v.success) + ", message=" + message);
    return {v.success, message};
}

std::vector<std::string> WebSocketEngine::GetAvailableLocationsSync(std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Requesting available navigation locations sync");
    const auto reply =
        CallSync<GetAvailableLocationsResponse>("navigation", "get_available_locations", "{}", id, timeoutMs);
    if (!reply || !reply->values) {
        LogInfo("Get available locations sync failed: ");
        return {};
    }
    const auto& v = *reply->values;
    if (!v.success) {
        LogInfo("Get available locations sync failed: " + v.message.value_or(""));
        return {};
    }
    if (!v.location_names) return {};
    LogInfo("Found " + std::to_string(v.location_names->size()) + " locations sync");
    return *v.location_names;
}

// ---- mapping, maps, images and relocalization ---------------------------------------------------------

namespace {
// The result shape of start / stop / load and relocalization.
OperationPair MappingResult(const WebSocketEngine& engine, const std::optional<OperationPair>& values,
                            const char* resultPrefix, const char* failureLine) {
    if (!values) {
        engine.LogError(failureLine);
        return {false, kNoReplyShort};
    }
    engine.LogInfo(std::string(resultPrefix) + "success=" + Flag(values->first) +
                   ", message=" + values->second);
    return *values;
}

// The names of a list reply, without those that cannot be used as one segment of a path: the
// names become part of asset URIs and of local file names.
std::vector<std::string> UsableNames(const WebSocketEngine& engine, const List<std::string>& names,
                                     const char* what) {
    std::vector<std::string> usable;
    if (!names) return usable;
    for (const auto& name : *names) {
        if (IsConfinedRelativePath(name) && name.find('/') == std::string::npos) {
            usable.push_back(name);
        } else {
            engine.LogError(std::string("Ignoring ") + what + " name that is not a plain file name: \"" +
                            name + "\"");
        }
    }
    return usable;
}

template <class Reply, class Names>
NameList NamesResult(const WebSocketEngine& engine, const std::optional<Reply>& reply, Names names,
                     const char* what, const char* resultPrefix, const char* failureLine) {
    if (!reply || !reply->values) {
        engine.LogError(failureLine);
        return {false, {}, kNoReplyShort};
    }
    const auto& v = *reply->values;
    auto list = UsableNames(engine, v.*names, what);
    const auto message = v.message.value_or("");
    engine.LogInfo(std::string(resultPrefix) + "success=" + Flag(v.success) +
                   ", count=" + std::to_string(list.size()) + ", message=" + message);
    return {v.success, std::move(list), message};
}
}  // namespace

OperationPair WebSocketEngine::StartMapping(std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Starting mapping");
    return MappingResult(
        *this,
        SuccessMessage(CallSync<StartMappingResponse>("navigation", "start_mapping", "{}", id, timeoutMs)),
        "Start mapping result: ", "Start mapping failed: no response or invalid response");
}

OperationPair WebSocketEngine::StopMapping(std::string mapName, bool autoReload, std::int32_t id,
                                           std::int32_t timeoutMs) {
    LogInfo("Stopping mapping: map_name=" + mapName + ", auto_reload=" + Flag(autoReload));
    return MappingResult(
        *this,
        SuccessMessage(CallSync<StopMappingResponse>(
            "navigation", "stop_mapping", Json::ToJson(StopMappingArgs{mapName, autoReload}), id, timeoutMs)),
        "Stop mapping result: ", "Stop mapping failed: no response or invalid response");
}

OperationPair WebSocketEngine::LoadMap(std::string mapName, bool autoReload, std::int32_t id,
                                       std::int32_t timeoutMs) {
    LogInfo("Loading map: map_name=" + mapName + ", auto_reload=" + Flag(autoReload));
    return MappingResult(
        *this,
        SuccessMessage(CallSync<LoadMapResponse>(
            "navigation", "load_map", Json::ToJson(LoadMapArgs{mapName, autoReload}), id, timeoutMs)),
        "Load map result: ", "Load map failed: no response or invalid response");
}

OperationPair WebSocketEngine::Relocalization(bool autoRelocation, std::optional<std::string> locationName,
                                              std::optional<PoseData> locationPose, std::int32_t id,
                                              std::int32_t timeoutMs) {
    const auto name = locationName.value_or("");
    LogInfo("Relocalization: auto_relocation=" + std::string(Flag(autoRelocation)) +
            ", location_name=" + name);
    return MappingResult(
        *this,
        SuccessMessage(CallSync<RelocalizationResponse>(
            "navigation", "set_localization",
            Json::ToJson(RelocalizationArgs{autoRelocation, name, std::move(locationPose)}), id, timeoutMs)),
        "Relocalization result: ", "Relocalization failed: no response or invalid response");
}

NameList WebSocketEngine::GetMapList(std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Getting map list");
    return NamesResult(*this,
                       CallSync<GetMapListResponse>("navigation", "get_available_maps", "{}", id, timeoutMs),
                       &GetMapListResult::map_names, "map",
                       "Get map list result: ", "Get map list failed: no response or invalid response");
}

NameList WebSocketEngine::GetImageList(std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Getting PTZ image list");
    return NamesResult(*this,
                       CallSync<GetImageListResponse>("camera", "get_available_images", "{}", id, timeoutMs),
                       &GetImageListResult::image_names, "image",
                       "Get image list result: ", "Get image list failed: no response or invalid response");
}

// ---- pose, localization, point moves and teleoperation ------------------------------------------------

std::optional<Interface::PoseStamped> WebSocketEngine::GetCurrentPoseSync(std::int32_t id,
                                                                          std::int32_t timeoutMs) {
    LogInfo("Requesting current robot pose sync");
    const auto reply =
        CallSync<GetCurrentPoseResponse>("navigation", "get_current_pose", "{}", id, timeoutMs);
    if (!reply || !reply->values || !reply->values->success || !reply->values->location_pose)
        return std::nullopt;
    const auto& pose = *reply->values->location_pose;
    if (!pose.position || !pose.orientation) return std::nullopt;
    const auto& p = *pose.position;
    const auto& q = *pose.orientation;
    LogInfo("Current pose: " + Xyz(p.x, p.y, p.z));
    return Interface::PoseStamped(Interface::Header(GetTimestamp(), pose.frame_id.value_or("map")),
                                  Interface::Pose3D({p.x, p.y, p.z}, {q.x, q.y, q.z, q.w}));
}

std::optional<std::pair<bool, std::int32_t>> WebSocketEngine::GetLocalizationStateSync(
    std::int32_t id, std::int32_t timeoutMs) {
    LogInfo("Requesting localization state sync");
    const auto reply =
        CallSync<GetLocalizationStateResponse>("navigation", "get_localization_state", "{}", id, timeoutMs);
    if (!reply || !reply->values) {
        LogInfo("Get localization state sync failed: no response received");
        return std::nullopt;
    }
    const auto& v = *reply->values;
    LogInfo(std::string("Localization state sync: success=") + Flag(v.success) +
            ", loc_state=" + std::to_string(v.loc_state) + " (" + LocStateName(v.loc_state) + ")");
    return std::pair{v.success, v.loc_state};
}

std::optional<Interface::Point3D> WebSocketEngine::PointMove(float x, float y, float z, std::int32_t id,
                                                             std::int32_t timeoutMs) {
    // Nanoseconds since the epoch at the system clock's 100 ns resolution.
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count() /
                       100;
    LogInfo("Calling PointMove: " + Xyz(x, y, z));
    const auto reply = CallSync<PointMoveResponse>(
        "bot_sense", "point_move",
        Json::ToJson(PointMoveRequest{PointData{x, y, z}, std::to_string(ticks) + "00"}), id, timeoutMs);
    if (!reply || !reply->values || !reply->values->point3d) return std::nullopt;
    const auto& p = *reply->values->point3d;
    LogInfo("PointMove result: " + Xyz(p.x, p.y, p.z));
    return Interface::Point3D(p.x, p.y, p.z);
}

OperationPair WebSocketEngine::SetAssistanceTeleop(bool open, std::int32_t id, std::int32_t timeoutMs) {
    LogInfo(std::string("Setting assistance teleop: open=") + Flag(open));
    const auto reply = CallSync<SetAssistanceTeleopResponse>(
        "navigation", "set_assistance_teleop", Json::ToJson(SetAssistanceTeleopArgs{open}), id, timeoutMs);
    if (!reply || !reply->values) {
        LogError("Set assistance teleop failed: no response or invalid response");
        return {false, kNoReplyShort};
    }
    const bool result = reply->values->result;
    const std::string message = result ? "Success" : "Failed";
    LogInfo(std::string("Set assistance teleop result: success=") + Flag(result) + ", message=" + message);
    return {result, message};
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
