// RobotNavigationClient: locations, goals, localization, poses and callbacks (mapping and
// transfers in robot_navigation_client_maps.cpp).

#include "orvanta/api/robot_navigation_client.h"

#include <chrono>

#include <fmt/format.h>

#include "client_text.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Utilities::SDKLogger;
using Text::Bool;
using Text::Guard;

namespace {

// Returned by the operations that answer with an OperationResult. Methods that return an optional
// or a list show a missing adapter as an empty value instead, and the goals just do nothing.
constexpr const char* kNoAdapter = "Adapter not available";
// Used both for the warning and for the returned message, so the log and the caller see the same
// words.
constexpr const char* kNameCheck = "Location name cannot be null or empty";

// The caller gets the bare error behind a fixed prefix, while the log line names the operation. If
// deleting 'dock' throws "busy", the log reads "Failed to delete location 'dock': busy" and the
// result holds "Exception: busy".
OperationResult Failed(const std::string& message) { return {false, "Exception: " + message}; }

/// Checks a location name: false (with the warning) when it is empty.
bool NameGiven(const std::string& name) {
    // Emptiness is the whole test: a name of one blank passes and goes to the adapter as it is.
    if (!name.empty()) return true;
    SDKLogger::LOGW(RobotNavigationClient::TAG, kNameCheck);
    return false;
}

/// A registration of one callback pair: the refusal of an absent callback, the line of the
/// adapter's flag, the error line.
template <class Callback, class Gate, class Register>
bool RegisterThrough(const PerceptionAdapterPtr& adapter, Callback callback, Gate& gate, const char* nullWarning,
                     const char* prefix, const char* errorPrefix, Register&& registerWith) {
    // Checked before the gate is touched, so an empty callback cannot replace one that is already
    // registered.
    if (!callback) {
        SDKLogger::LOGW(RobotNavigationClient::TAG, nullWarning);
        return false;
    }
    // Open, the adapter call and the log line all run inside Guard, so an error from one of them
    // ends as false with an error line and does not reach the application.
    return Guard(
        [&] {
            bool ok = false;
            // Open is evaluated as an argument, so the gate is set up before the adapter learns of
            // the callback; an event that arrives during registration already finds it. Without an
            // adapter Open is not called and the gate keeps its former state.
            if (adapter) ok = registerWith(*adapter, gate.Open(std::move(callback)));
            // Both outcomes are logged at info level. A missing adapter reads "failed" just like a
            // refusal by the adapter; only an exception produces an error line.
            SDKLogger::LOGI(RobotNavigationClient::TAG, std::string(prefix) + (ok ? "success" : "failed"));
            return ok;
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(RobotNavigationClient::TAG, errorPrefix + message);
            return false;
        });
}

/// An unregistration: the client's gate closes first, so the callback is not called after this
/// returns, whatever the layers below still deliver.
template <class Gate, class Unregister>
bool UnregisterThrough(const PerceptionAdapterPtr& adapter, Gate& gate, const char* prefix, const char* errorPrefix,
                       Unregister&& unregisterWith) {
    // Works in the opposite order to RegisterThrough: there the gate opens before the adapter is
    // called, here it closes before the adapter is called. In both, the gate decides what the
    // application sees.
    return Guard(
        [&] {
            gate.Close();
            // False tells that the adapter did not confirm, not that the callback is still active:
            // by now the gate is closed, with or without an adapter.
            const bool ok = adapter ? unregisterWith(*adapter) : false;
            SDKLogger::LOGI(RobotNavigationClient::TAG, std::string(prefix) + (ok ? "success" : "failed"));
            return ok;
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(RobotNavigationClient::TAG, errorPrefix + message);
            return false;
        });
}

/// A goal without a result: the error line, nothing else.
template <class Body>
void SendGoal(const std::string& errorPrefix, Body&& body) {
    // The inner lambda drops whatever the body returns, so Guard's type is void and matches the
    // error handler. The prefix was built by the caller before this point, so it stays valid even
    // when the body has moved its arguments away.
    Guard([&] { body(); }, [&](const std::string& message) {
        SDKLogger::LOGE(RobotNavigationClient::TAG, errorPrefix + message);
    });
}

}  // namespace

// Hands the adapter to the base class and logs once. No callback is registered with the adapter
// here; that waits for the Register methods.
RobotNavigationClient::RobotNavigationClient(PerceptionAdapterPtr robotAdapter)
    : PerceptionClientSingleton(std::move(robotAdapter)) {
    SDKLogger::LOGI(TAG, "RobotNavigationClient initialized");
}

// ---- locations ----------------------------------------------------------------------------------------

OperationResult RobotNavigationClient::AddLocation(std::string locationName, std::int32_t timeout, std::int32_t id,
                                                   std::int32_t timeoutMs) {
    // Rejected before the adapter is looked up, so an empty name costs a warning and nothing is
    // sent.
    if (!NameGiven(locationName)) return {false, kNameCheck};
    // The lambda's declared return type is needed: its braced returns have no type of their own,
    // and Guard takes its own type from the body.
    return Guard(
        [&]() -> OperationResult {
            // Logged before the adapter is looked up, so this line shows that the call was made,
            // not that the adapter received it. The two limits are separate values: timeout is
            // printed as seconds, timeoutMs goes to the adapter unlogged.
            SDKLogger::LOGI(TAG, fmt::format("Adding current location as '{}' with timeout {}s", locationName, timeout));
            auto adapter = Adapter();
            if (!adapter) return {false, kNoAdapter};
            // The name is not moved because the error handler below still prints it.
            return adapter->AdapterAddLocationSync(locationName, timeout, id, timeoutMs);
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(TAG, "Failed to add location '" + locationName + "': " + message);
            return Failed(message);
        });
}

OperationResult RobotNavigationClient::AddLocation(std::string locationName, float x, float y, float z,
                                                   float orientationX, float orientationY, float orientationZ,
                                                   float orientationW, std::int32_t timeout, std::int32_t id,
                                                   std::int32_t timeoutMs) {
    // The same steps as the overload above, but the pose comes from the caller and not from where
    // the robot stands.
    if (!NameGiven(locationName)) return {false, kNameCheck};
    return Guard(
        [&]() -> OperationResult {
            SDKLogger::LOGI(TAG, fmt::format("Adding location '{}' at position ({}, {}, {}) with timeout {}s",
                                             locationName, x, y, z, timeout));
            auto adapter = Adapter();
            if (!adapter) return {false, kNoAdapter};
            PoseData pose;
            pose.position = Protocal::Engine::PositionData{x, y, z};
            // The order is x, y, z, w with the scalar part last, so no rotation is 0, 0, 0, 1.
            // Swapping the arguments would still compile, since all four are floats. The
            // quaternion is passed on as given, without being normalized here.
            pose.orientation = Protocal::Engine::OrientationData{orientationX, orientationY, orientationZ, orientationW};
            return adapter->AdapterAddLocationSync(locationName, std::move(pose), timeout, id, timeoutMs);
        },
        [&](const std::string& message) {
            // The words "with virtual pose" separate this failure in the log from that of the
            // overload without a pose.
            SDKLogger::LOGE(TAG, "Failed to add location '" + locationName + "' with virtual pose: " + message);
            return Failed(message);
        });
}

OperationResult RobotNavigationClient::DeleteLocation(std::string locationName, std::int32_t id,
                                                      std::int32_t timeoutMs) {
    // Deleting follows the pattern of adding: name check, log line, adapter check, then the
    // blocking call, whose result is returned unchanged.
    if (!NameGiven(locationName)) return {false, kNameCheck};
    return Guard(
        [&]() -> OperationResult {
            SDKLogger::LOGI(TAG, "Deleting location '" + locationName + "'");
            auto adapter = Adapter();
            if (!adapter) return {false, kNoAdapter};
            return adapter->AdapterDeleteLocationSync(locationName, id, timeoutMs);
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(TAG, "Failed to delete location '" + locationName + "': " + message);
            return Failed(message);
        });
}

std::vector<std::string> RobotNavigationClient::GetAvailableLocations(std::int32_t id, std::int32_t timeoutMs) {
    return Guard(
        [&]() -> std::vector<std::string> {
            SDKLogger::LOGI(TAG, fmt::format("Getting available locations with ID: {}", id));
            auto adapter = Adapter();
            // An empty list can mean no stored locations, no adapter or an error. Only the error
            // leaves an error line, so a caller who must tell the cases apart needs the log.
            if (!adapter) return {};
            return adapter->AdapterGetAvailableLocationsSync(id, timeoutMs);
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(TAG, "Failed to get available locations: " + message);
            return std::vector<std::string>{};
        });
}

// ---- navigation goals -----------------------------------------------------------------------------------

void RobotNavigationClient::NavigateToLocation(std::string locationName, std::int32_t timeout, std::int32_t id) {
    // The goal methods return nothing, so for an empty name the warning is the only sign that no
    // goal was sent.
    if (!NameGiven(locationName)) return;
    SendGoal("Failed to navigate to location '" + locationName + "': ", [&] {
        SDKLogger::LOGI(TAG, fmt::format("Navigating to location '{}' with timeout {}s", locationName, timeout));
        // Without an adapter the goal is dropped after the "Navigating" line has been logged, and
        // no further line says so.
        if (auto adapter = Adapter()) adapter->AdapterNavigateToLocation(locationName, timeout, id);
    });
}

void RobotNavigationClient::NavigateToLocation(std::string locationName, TravelParams travelParams,
                                               std::int32_t timeout, std::int32_t id) {
    if (!NameGiven(locationName)) return;
    // The prefix differs from the plain overload by "with params", which shows in the log which of
    // the two failed.
    SendGoal("Failed to navigate to location '" + locationName + "' with params: ", [&] {
        SDKLogger::LOGI(TAG, fmt::format("Navigating to location '{}' with params, timeout {}s", locationName, timeout));
        // The travel parameters are moved because nothing reads them afterwards.
        if (auto adapter = Adapter()) adapter->AdapterNavigateToLocation(locationName, std::move(travelParams), timeout, id);
    });
}

void RobotNavigationClient::NavigateToPosition(float x, float y, float z, std::int32_t timeout, std::string frameId,
                                               std::int32_t id) {
    // The coordinates are formatted into the prefix before Guard is entered, so this text is built
    // even when the goal succeeds.
    SendGoal(fmt::format("Failed to navigate to position ({}, {}, {}): ", x, y, z), [&] {
        SDKLogger::LOGI(TAG, fmt::format("Navigating to position ({}, {}, {}) in frame '{}' with timeout {}s", x, y, z,
                                         frameId, timeout));
        // This overload sends bare coordinates without an orientation and so needs no TargetPose;
        // the overload with travel parameters sends a full pose and does.
        if (auto adapter = Adapter()) adapter->AdapterNavigateToXYZ(x, y, z, timeout, frameId, id);
    });
}

void RobotNavigationClient::NavigateToPosition(Point3D targetPosition, std::int32_t timeout, std::string frameId,
                                               std::int32_t id) {
    // Only unpacks the point. Logging, the adapter check and error handling happen once, in the
    // overload it calls.
    NavigateToPosition(targetPosition.x, targetPosition.y, targetPosition.z, timeout, std::move(frameId), id);
}

// Builds the pose for the goals that send one, and returns an empty optional when there is nothing
// fit to send. It catches nothing itself; its callers run it inside SendGoal, which logs an
// exception.
std::optional<RobotNavigationClient::PoseStamped> RobotNavigationClient::TargetPose(
    const PerceptionAdapterPtr& adapter, float x, float y, float z, float qx, float qy, float qz, float qw,
    const std::string& frameId) {
    std::optional<PoseStamped> pose;
    // A missing adapter leaves the pose empty and so ends in the same error line as a pose the
    // adapter could not make.
    if (adapter) pose = adapter->AdapterCreatePose(x, y, z, qx, qy, qz, qw, frameId);
    // The adapter answers a failure with the all-zero pose; no rotation has a zero quaternion, so
    // such a pose is never sent as a goal.
    if (pose && pose->pose.orientation == Protocal::Interface::Quaternion3D{}) pose.reset();
    // An example: a pose with orientation 0, 0, 0, 1 differs from the zero quaternion in w and is
    // kept, while 0, 0, 0, 0 was reset above and is reported here. That also holds when the caller
    // itself passed four zeros.
    if (!pose) SDKLogger::LOGE(TAG, "Failed to create target pose");
    return pose;
}

void RobotNavigationClient::NavigateToPosition(float x, float y, float z, TravelParams travelParams,
                                               std::int32_t timeout, std::string frameId, std::int32_t id) {
    SendGoal(fmt::format("Failed to navigate to position ({}, {}, {}) with params: ", x, y, z), [&] {
        SDKLogger::LOGI(TAG, fmt::format("Navigating to position ({}, {}, {}) with params, in frame '{}' with timeout {}s",
                                         x, y, z, frameId, timeout));
        auto adapter = Adapter();
        // The orientation 0, 0, 0, 1 is the identity rotation, as the caller gave only a position.
        // No second adapter check is needed inside: TargetPose returns a pose only if this same
        // pointer was set.
        if (auto pose = TargetPose(adapter, x, y, z, 0, 0, 0, 1, frameId))
            adapter->AdapterNavigateToPosition(std::move(*pose), std::move(travelParams), timeout, id);
    });
}

void RobotNavigationClient::NavigateToPose(float x, float y, float z, float qx, float qy, float qz, float qw,
                                           std::int32_t timeout, std::string frameId, std::int32_t id) {
    SendGoal("Failed to navigate to pose: ", [&] {
        SDKLogger::LOGI(TAG, fmt::format("Navigating to pose ({}, {}, {}) with orientation ({}, {}, {}, {}) in frame '{}'",
                                         x, y, z, qx, qy, qz, qw, frameId));
        // Copied once and used both for building the pose and for sending it, so the two steps go
        // to the same adapter.
        auto adapter = Adapter();
        // A refused pose ends the goal here. TargetPose has already logged it, so the caller of
        // this method sees no error.
        if (auto pose = TargetPose(adapter, x, y, z, qx, qy, qz, qw, frameId))
            adapter->AdapterNavigateToPosition(std::move(*pose), timeout, id);
    });
}

void RobotNavigationClient::NavigateToPose(float x, float y, float z, float qx, float qy, float qz, float qw,
                                           TravelParams travelParams, std::int32_t timeout, std::string frameId,
                                           std::int32_t id) {
    SendGoal("Failed to navigate to pose with params: ", [&] {
        SDKLogger::LOGI(TAG, fmt::format(
                                 "Navigating to pose ({}, {}, {}) with orientation ({}, {}, {}, {}) with params, in frame '{}'",
                                 x, y, z, qx, qy, qz, qw, frameId));
        auto adapter = Adapter();
        // As in the overload without parameters, the pose must pass TargetPose first; the travel
        // parameters are moved only when there is a goal to send.
        if (auto pose = TargetPose(adapter, x, y, z, qx, qy, qz, qw, frameId))
            adapter->AdapterNavigateToPosition(std::move(*pose), std::move(travelParams), timeout, id);
    });
}

void RobotNavigationClient::NavigationViaPoses(TravelParams travelParams, std::int32_t execType,
                                               std::optional<std::vector<PoseStampedData>> execWaypoints,
                                               std::int32_t id) {
    SendGoal("Failed to start navigation via poses: ", [&] {
        // An absent list is counted as 0, so the log does not separate it from an empty one. The
        // adapter can: it receives the optional as it was given. The count is read here because
        // the list is moved away below.
        SDKLogger::LOGI(TAG, fmt::format("Starting navigation via poses: execType={}, waypoints count={}", execType,
                                         execWaypoints ? execWaypoints->size() : 0));
        if (auto adapter = Adapter())
            adapter->AdapterNavigationViaPoses(std::move(travelParams), execType, std::move(execWaypoints), id);
    });
}

void RobotNavigationClient::NavigationViaPosesSimple(std::optional<std::vector<WaypointTuple>> waypoints) {
    // Here, unlike in NavigationViaPoses, an absent and an empty list are both refused. The order
    // of the two tests matters, since an absent list has no contents to ask for.
    if (!waypoints || waypoints->empty()) {
        SDKLogger::LOGW(TAG, "Waypoints cannot be null or empty");
        return;
    }
    SendGoal("Failed to start navigation via poses (simple): ", [&] {
        // The size must be read before the next line moves the waypoints out.
        SDKLogger::LOGI(TAG, fmt::format("Starting navigation via poses (simple): waypoints count={}", waypoints->size()));
        if (auto adapter = Adapter()) adapter->AdapterNavigationViaPosesSimple(std::move(waypoints));
    });
}

void RobotNavigationClient::CancelNavigation(std::optional<std::string> taskId, std::int32_t id) {
    SendGoal("Failed to cancel navigation: ", [&] {
        // No id and an empty id are both logged as the current task. This affects the log text
        // only; the adapter still receives the value as given, absent or empty.
        const bool current = !taskId || taskId->empty();
        SDKLogger::LOGI(TAG, "Cancelling navigation task: " + (current ? std::string("current task") : *taskId));
        // The move comes last because the log line above reads the id.
        if (auto adapter = Adapter()) adapter->AdapterCancelNavigation(std::move(taskId), id);
    });
}

void RobotNavigationClient::SetNavigationMode(std::string destinationTopic, std::int32_t id) {
    // Only an empty topic is stopped here; other text goes to the adapter unchecked.
    if (destinationTopic.empty()) {
        SDKLogger::LOGW(TAG, "Destination topic cannot be null or empty");
        return;
    }
    SendGoal("Failed to set command velocity destination: ", [&] {
        SDKLogger::LOGI(TAG, "Setting navigation mode to: " + destinationTopic);
        if (auto adapter = Adapter()) adapter->AdapterSetNavigationMode(destinationTopic, id);
    });
}

void RobotNavigationClient::EnableNarrowPassageDetection(bool enable, std::int32_t id) {
    SendGoal("Failed to set narrow detect: ", [&] {
        // The explicit std::string is needed, as two character pointers cannot be added.
        SDKLogger::LOGI(TAG, std::string("Setting narrow passage detection to: ") + (enable ? "enabled" : "disabled"));
        if (auto adapter = Adapter()) adapter->AdapterEnableNarrowPassageDetection(enable, id);
    });
}

OperationResult RobotNavigationClient::SetAssistanceTeleop(bool open, std::int32_t id, std::int32_t timeoutMs) {
    // Looked up outside Guard, unlike in most methods here, so Guard covers the adapter's
    // operation alone.
    auto adapter = Adapter();
    if (!adapter) return {false, "Robot adapter not initialized"};
    // The adapter lets this operation's errors through; they stop here.
    return Guard([&] { return adapter->AdapterSetAssistanceTeleop(open, id, timeoutMs); },
                 [](const std::string& message) { return Failed(message); });
}

// ---- localization and poses ---------------------------------------------------------------------------

OperationResult RobotNavigationClient::Relocalization(bool autoRelocation, std::optional<std::string> locationName,
                                                      std::optional<PoseData> locationPose, std::int32_t id,
                                                      std::int32_t timeoutMs) {
    // Three outcomes share one result type: the adapter's own answer, a false result for a missing
    // adapter, and a false result with the exception's text.
    return Guard(
        [&]() -> OperationResult {
            // An absent location name prints as nothing, the same as an empty one, and whether a
            // pose was given is not logged. The name has to be read here, before it is moved into
            // the call.
            SDKLogger::LOGI(TAG, fmt::format("Relocalization: auto_relocation={}, location_name={}, ID: {}, timeout: {}ms",
                                             Bool(autoRelocation), Text::Or(locationName), id, timeoutMs));
            auto adapter = Adapter();
            if (!adapter) return {false, kNoAdapter};
            // The flag, the name and the pose are passed on in whatever combination the caller
            // chose; no combination is rejected here.
            return adapter->AdapterRelocalization(autoRelocation, std::move(locationName), std::move(locationPose), id,
                                                  timeoutMs);
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(TAG, "Failed to relocalization: " + message);
            return Failed(message);
        });
}

std::optional<RobotNavigationClient::PoseStamped> RobotNavigationClient::GetCurrentPose(std::int32_t id,
                                                                                        std::int32_t timeoutMs) {
    // Guard takes its type from this body, which returns nullopt in one place and the adapter's
    // answer in another. Without the declared return type the two would not agree and the lambda
    // would not compile.
    return Guard(
        [&]() -> std::optional<PoseStamped> {
            SDKLogger::LOGI(TAG, "Getting current robot pose");
            auto adapter = Adapter();
            // A missing adapter gives an empty optional without a warning; an exception gives the
            // same value but also an error line.
            if (!adapter) return std::nullopt;
            return adapter->AdapterGetCurrentPoseSync(id, timeoutMs);
        },
        [&](const std::string& message) -> std::optional<PoseStamped> {
            SDKLogger::LOGE(TAG, "Failed to get current pose: " + message);
            return std::nullopt;
        });
}

// Asks without handing back an answer: the method returns nothing, even when the adapter is
// missing. A caller who needs the state in hand uses GetLocalizationStateSync.
void RobotNavigationClient::GetLocalizationState(std::int32_t id) {
    SendGoal("Failed to get localization state: ", [&] {
        SDKLogger::LOGI(TAG, "Getting localization state");
        if (auto adapter = Adapter()) adapter->AdapterGetLocalizationState(id);
    });
}

std::optional<std::pair<bool, std::int32_t>> RobotNavigationClient::GetLocalizationStateSync(std::int32_t id,
                                                                                             std::int32_t timeoutMs) {
    using State = std::optional<std::pair<bool, std::int32_t>>;
    return Guard(
        [&]() -> State {
            SDKLogger::LOGI(TAG, "Getting localization state sync");
            auto adapter = Adapter();
            // An empty optional means that no state was obtained. It must not be read as a pair
            // whose flag is false, which is an answer from the adapter, so test the optional
            // before its contents.
            if (!adapter) return std::nullopt;
            return adapter->AdapterGetLocalizationStateSync(id, timeoutMs);
        },
        [&](const std::string& message) -> State {
            SDKLogger::LOGE(TAG, "Failed to get localization state sync: " + message);
            return std::nullopt;
        });
}

std::optional<RobotNavigationClient::Point3D> RobotNavigationClient::TransformImageToWorld(float x, float y, float z,
                                                                                           std::int32_t id,
                                                                                           std::int32_t timeoutMs) {
    return Guard(
        [&]() -> std::optional<Point3D> {
            // Puts the service's name beside the method's, since the adapter method called below
            // is named after the service.
            SDKLogger::LOGI(TAG, fmt::format(
                                     "Calling TransformImageToWorld (service: point_move) with image point ({}, {}, {})",
                                     x, y, z));
            auto adapter = Adapter();
            // Empty rather than a point at 0, 0, 0, which a caller could take for a real position.
            if (!adapter) return std::nullopt;
            return adapter->AdapterPointMove(x, y, z, id, timeoutMs);
        },
        [&](const std::string& message) -> std::optional<Point3D> {
            SDKLogger::LOGE(TAG, "Failed to call TransformImageToWorld: " + message);
            return std::nullopt;
        });
}

// Returns the adapter's answer unfiltered, so a caller may receive the all-zero pose that
// TargetPose would refuse. Check the orientation before using the result as a goal.
std::optional<RobotNavigationClient::PoseStamped> RobotNavigationClient::CreatePose(float x, float y, float z, float qx,
                                                                                    float qy, float qz, float qw,
                                                                                    std::string frameId) {
    return Guard(
        [&]() -> std::optional<PoseStamped> {
            auto adapter = Adapter();
            if (!adapter) return std::nullopt;
            return adapter->AdapterCreatePose(x, y, z, qx, qy, qz, qw, frameId);
        },
        [&](const std::string& message) -> std::optional<PoseStamped> {
            SDKLogger::LOGE(TAG, "Failed to create pose: " + message);
            return std::nullopt;
        });
}

std::optional<RobotNavigationClient::PoseStamped> RobotNavigationClient::CreatePoseFromTransform(
    std::optional<Pose3D> transform, std::string frameId) {
    // Tested before the references below are taken, because an absent transform has no position or
    // orientation to refer to.
    if (!transform) {
        SDKLogger::LOGW(TAG, "Transform cannot be null");
        return std::nullopt;
    }
    const auto& p = transform->position;
    const auto& q = transform->orientation;
    // The quaternion is unpacked in the order x, y, z, w that CreatePose expects. The missing
    // adapter and errors are dealt with there.
    return CreatePose(p.x, p.y, p.z, q.x, q.y, q.z, q.w, std::move(frameId));
}

// Fills the parameters locally and needs no adapter, so it works before a robot is connected. The
// result is a plain value that the caller can alter before passing it to a goal.
RobotNavigationClient::TravelParams RobotNavigationClient::CreateDefaultTravelParams(std::int32_t speedMode) {
    using namespace Protocal::Engine;
    // Fields not assigned below keep what TravelParams sets by itself.
    TravelParams params;
    // Stored as given, without a range check.
    params.speed_mode.value = speedMode;
    params.distance_tolerance = 0.3f;
    params.yaw_angle_tolerance = 0.1f;
    // The cast to whole seconds cuts off the fraction: 1000.9 seconds since the epoch become 1000.
    // The nanosecond field is therefore set to 0 and does not carry the rest.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    params.gait.timestamp.sec = static_cast<std::int32_t>(now.count());
    params.gait.timestamp.nanosec = 0;
    params.gait.gait_name = "OrdinaryGait";
    params.gait.gait = Gait::GAIT_AUTO;
    params.obstacle_params.disable_body_obstacle_avoidance = false;
    // The parentheses matter: this makes four elements of 0.1, while braces with the same values
    // would make two elements, 4 and 0.1.
    params.obstacle_params.obstacle_avoidance_padding = std::vector<float>(4, 0.1f);
    params.ignore_final_yaw = false;
    params.path_following_mode = TravelParams::PATH_MODE_DEFAULT;
    params.direction_constraint = TravelParams::DIRECTION_CONSTRAINT_FORWARD;
    params.height = TravelParams::HEIGHT_NORMAL;
    return params;
}

// ---- callbacks ----------------------------------------------------------------------------------------

bool RobotNavigationClient::RegisterNavigationResultCallback(NavigationResultCallback callback) {
    // The Register methods differ only in gate, texts and adapter method. The gate named here must
    // be the one its Unregister partner closes; with another, unregistering would silence the
    // wrong callback and leave this one live.
    return RegisterThrough(Adapter(), std::move(callback), _navigationResult, "Navigation result callback cannot be null",
                           "Navigation result callback registration: ", "Failed to register navigation result callback: ",
                           [](auto& a, auto cb) { return a.AdapterRegisterNavigationResult(std::move(cb)); });
}

bool RobotNavigationClient::UnregisterNavigationResultCallback() {
    // The adapter's method takes no argument saying which callback to remove, so this client's own
    // gate is what ends delivery to the application.
    return UnregisterThrough(Adapter(), _navigationResult, "Navigation result callback unregistration: ",
                             "Failed to unregister navigation result callback: ",
                             [](auto& a) { return a.AdapterUnregisterNavigationResult(); });
}

bool RobotNavigationClient::RegisterNavigationFeedbackCallback(PayloadCallback callback) {
    // Feedback has a gate apart from the result's, so either can be registered or dropped without
    // touching the other.
    return RegisterThrough(Adapter(), std::move(callback), _navigationFeedback,
                           "Navigation feedback callback cannot be null", "Navigation feedback callback registration: ",
                           "Failed to register navigation feedback callback: ",
                           [](auto& a, auto cb) { return a.AdapterRegisterNavigationFeedback(std::move(cb)); });
}

bool RobotNavigationClient::UnregisterNavigationFeedbackCallback() {
    return UnregisterThrough(Adapter(), _navigationFeedback, "Navigation feedback callback unregistration: ",
                             "Failed to unregister navigation feedback callback: ",
                             [](auto& a) { return a.AdapterUnregisterNavigationFeedback(); });
}

bool RobotNavigationClient::RegisterTaskStatusCallback(PayloadCallback callback) {
    // The lambda takes the callback by value and moves it on, as the wrapper from the gate is not
    // needed here after the call.
    return RegisterThrough(Adapter(), std::move(callback), _taskStatus, "Task status callback cannot be null",
                           "Task status callback registration: ", "Failed to register task status callback: ",
                           [](auto& a, auto cb) { return a.AdapterRegisterTaskStatusCallback(std::move(cb)); });
}

bool RobotNavigationClient::UnregisterTaskStatusCallback() {
    return UnregisterThrough(Adapter(), _taskStatus, "Task status callback unregistration: ",
                             "Failed to unregister task status callback: ",
                             [](auto& a) { return a.AdapterUnregisterTaskStatusCallback(); });
}

bool RobotNavigationClient::RegisterUploadProgressCallback(ProgressCallback callback) {
    // Upload and download progress share a callback type, so the compiler would not notice if
    // their gates were swapped; the gate and the adapter method must be matched by hand.
    return RegisterThrough(Adapter(), std::move(callback), _uploadProgress, "Upload progress callback cannot be null",
                           "Upload progress callback registration: ", "Failed to register upload progress callback: ",
                           [](auto& a, auto cb) { return a.AdapterRegisterUploadProgressCallback(std::move(cb)); });
}

bool RobotNavigationClient::UnregisterUploadProgressCallback() {
    return UnregisterThrough(Adapter(), _uploadProgress, "Upload progress callback unregistration: ",
                             "Failed to unregister upload progress callback: ",
                             [](auto& a) { return a.AdapterUnregisterUploadProgressCallback(); });
}

bool RobotNavigationClient::RegisterDownloadProgressCallback(ProgressCallback callback) {
    // The counterpart of the upload registration, with a gate of its own, so one callback can
    // follow uploads while another follows downloads.
    return RegisterThrough(Adapter(), std::move(callback), _downloadProgress,
                           "Download progress callback cannot be null", "Download progress callback registration: ",
                           "Failed to register download progress callback: ",
                           [](auto& a, auto cb) { return a.AdapterRegisterDownloadProgressCallback(std::move(cb)); });
}

bool RobotNavigationClient::UnregisterDownloadProgressCallback() {
    return UnregisterThrough(Adapter(), _downloadProgress, "Download progress callback unregistration: ",
                             "Failed to unregister download progress callback: ",
                             [](auto& a) { return a.AdapterUnregisterDownloadProgressCallback(); });
}

bool RobotNavigationClient::RegisterFetchAssetResponseCallback(FetchResponseCallback callback) {
    // RobotMutiMediaClient registers through the same adapter method but with its own gate, so
    // closing the gate of one client does not close the other's.
    return RegisterThrough(Adapter(), std::move(callback), _fetchAsset, "FetchAssetResponse callback cannot be null",
                           "FetchAssetResponse callback registration: ",
                           "Failed to register FetchAssetResponse callback: ",
                           [](auto& a, auto cb) { return a.AdapterRegisterFetchAssetResponseCallback(std::move(cb)); });
}

bool RobotNavigationClient::UnregisterFetchAssetResponseCallback() {
    return UnregisterThrough(Adapter(), _fetchAsset, "FetchAssetResponse callback unregistration: ",
                             "Failed to unregister FetchAssetResponse callback: ",
                             [](auto& a) { return a.AdapterUnregisterFetchAssetResponseCallback(); });
}

void RobotNavigationClient::RegisterNarrowRoadInfoCallback(NarrowRoadInfoCallback callback) {
    // Does by hand what RegisterThrough does elsewhere, since this subscription has no success
    // flag to return. The empty callback is again refused before the gate is touched.
    if (!callback) {
        SDKLogger::LOGW(TAG, "Narrow road info callback cannot be null");
        return;
    }
    SendGoal("Failed to register narrow road info callback: ", [&] {
        SDKLogger::LOGI(TAG, "Registering narrow road info callback");
        // Without an adapter the gate is not opened, and the line above has already announced the
        // registration.
        if (auto adapter = Adapter()) adapter->AdapterSubscribeNarrowRoadInfo(_narrowRoad.Open(std::move(callback)));
    });
}

void RobotNavigationClient::UnregisterNarrowRoadInfoCallback() {
    SendGoal("Failed to unregister narrow road info callback: ", [&] {
        SDKLogger::LOGI(TAG, "Unregistering narrow road info callback");
        // Closed before the adapter is asked to unsubscribe, so an event arriving in between does
        // not reach the application, and an error in the adapter call comes too late to keep the
        // callback alive.
        _narrowRoad.Close();
        if (auto adapter = Adapter()) adapter->AdapterUnsubscribeNarrowRoadInfo();
    });
}

void RobotNavigationClient::ReleaseNavigationClient() {
    SendGoal("Error during navigation client release: ", [&] {
        // The returned flags are ignored on purpose of cleanup: UnregisterThrough turns an adapter
        // error into false, so a failure in one step does not keep the following ones from
        // running.
        UnregisterNavigationResultCallback();
        UnregisterNavigationFeedbackCallback();
        UnregisterTaskStatusCallback();
        UnregisterUploadProgressCallback();
        UnregisterDownloadProgressCallback();
        SDKLogger::LOGI(TAG, "RobotNavigationClient resources released");
    });
}

// Cuts off the application's callbacks without calling the adapter and without logging, whereas
// ReleaseNavigationClient also withdraws registrations from the adapter. A gate added to this
// client needs a line here too.
void RobotNavigationClient::DropApplicationCallbacks() {
    _navigationResult.Close();
    _navigationFeedback.Close();
    _taskStatus.Close();
    _uploadProgress.Close();
    _downloadProgress.Close();
    _fetchAsset.Close();
    _narrowRoad.Close();
}

}  // namespace Quorvel::OrvantaBot::SDK::API
