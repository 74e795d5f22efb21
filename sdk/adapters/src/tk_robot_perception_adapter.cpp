// The perception adapter's wrappers: one dispatch call each, with its log entry and its failure value.

#include "orvanta/adapters/tk_robot_perception_adapter.h"

#include <exception>

#include <fmt/format.h>

#include "orvanta/core/sdk_logger.h"
#include "perception_adapter_state.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {
namespace {

using Utilities::SDKLogger;
using API::NameListResult;
using API::OperationResult;
using API::RobotTaskOperationResponse;
using API::TransferResult;
constexpr const char* TAG = TKRobotPerceptionAdapter::TAG;

// Spells booleans for log entries; fmt on its own would print them in lower case.
const char* B(bool b) { return b ? "True" : "False"; }
// Prints the shortest digits that read back as the same float, so 0.1f appears as 0.1 and not as
// the longer digits it has when widened to double.
std::string F(float v) { return fmt::format("{}", v); }
void Info(const std::string& text) { SDKLogger::LOGI(TAG, text); }
/// Runs `body`; an error becomes the entry `errorPrefix` + its message and `fail(message)`.
template <class Body, class Fail>
auto Wrap(const std::string& errorPrefix, Body body, Fail fail) -> decltype(body()) {
    // The whole body is covered, including its log entries, and catch (...) also takes exceptions
    // that do not derive from std::exception. The return type comes from `body`, so what `fail`
    // returns must convert to it.
    try {
        return body();
    } catch (...) {
        // Has to be read inside the handler, since std::current_exception is null once the handler
        // has been left.
        const auto message = ErrorText(std::current_exception());
        SDKLogger::LOGE(TAG, errorPrefix + message);
        return fail(message);
    }
}
template <class Body>
void Do(const std::string& errorPrefix, Body body) {
    // The form for methods that return nothing: the failure function is empty, so the error entry
    // is the only trace of a failure and the caller sees a normal return.
    Wrap(errorPrefix, body, [](const std::string&) {});
}

// An error with the message "timeout" becomes {false, "Exception: timeout"}. The prefix separates
// a thrown error from a refusal that the call itself returned with its own message.
OperationResult OpFail(const std::string& m) { return {false, "Exception: " + m}; }
// The list stays empty on failure, so callers need the success flag to tell this from a robot that
// has no names to give.
NameListResult NamesFail(const std::string& m) { return {false, {}, "Exception: " + m}; }
// This result carries its state as text in the first field, hence "error" instead of false.
TransferResult TransferFail(const std::string& m) { return {"error", "Exception: " + m}; }
// Fills in only the message; the remaining fields keep the defaults of the type.
RobotTaskOperationResponse TaskFail(const std::string& m) {
    RobotTaskOperationResponse r;
    r.message = "Exception: " + m;
    return r;
}
// Ignores the message because Wrap has already logged it. A false result may thus mean a refusal
// or an exception, and only the log tells them apart.
bool False(const std::string&) { return false; }
// For calls that return an optional. T has to be named where it is passed to Wrap, as in
// Absent<std::string>, because nothing there lets the compiler deduce it.
template <class T>
std::optional<T> Absent(const std::string&) {
    return std::nullopt;
}
const char* Outcome(bool ok) { return ok ? "success" : "failed"; }

// Carries over success and message; status and task ids stay at their defaults, since the calls
// answered this way return neither. QueryTaskStatus and GetAllTasks build their replies themselves
// for that reason.
RobotTaskOperationResponse TaskReply(const OperationResult& r) {
    RobotTaskOperationResponse t;
    t.success = r.success;
    t.message = r.message;
    return t;
}

constexpr const char* kAssetRoot = "package://orvanta_resource/data/orvanta_api/";
// The name "lobby" gives maps/lobby/map.pcd below the asset root. Upload and download both go
// through here, so a map is fetched under the name it was uploaded with.
std::string MapUri(const std::string& mapName) { return std::string(kAssetRoot) + "maps/" + mapName + "/map.pcd"; }
std::string ImageUri(const std::string& imageName) { return std::string(kAssetRoot) + "images/" + imageName + ".jpeg"; }

}  // namespace

// ---- connection ------------------------------------------------------------------------------------------

void TKRobotPerceptionAdapter::AdapterDisconnectPerception() {
    Do("Error during perception disconnect: ", [&] {
        // In the methods without a result the call comes first and the entry second. The entry
        // therefore shows that the call was handed over without an exception, not that the robot
        // has carried it out.
        _protocolManager->DisconnectPerceptionAsync();
        Info("Disconnecting from perception host");
    });
}

// ---- camera, images and sensors ---------------------------------------------------------------------------

void TKRobotPerceptionAdapter::AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus,
                                                     bool relative) {
    Do("Failed to set PTZ position: ", [&] {
        // All values are passed as given; no range is checked at this level, and `relative`
        // decides nothing here beyond being forwarded and logged.
        _protocolManager->SetPtzPosition(pan, tilt, zoom, focus, relative);
        Info(fmt::format("Setting PTZ position: pan={}, tilt={}, zoom={}, focus={}, relative={}", F(pan), F(tilt),
                         F(zoom), focus, B(relative)));
    });
}

void TKRobotPerceptionAdapter::AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed,
                                                       float focusSpeed) {
    Do("Failed to move PTZ continuously: ", [&] {
        // The last argument is optional in the call below, and this wrapper has no parameter for
        // it, so it is left absent each time.
        _protocolManager->MovePtzContinues(panSpeed, tiltSpeed, zoomSpeed, focusSpeed, std::nullopt);
        Info(fmt::format("Moving PTZ continuously: pan={}, tilt={}, zoom={}, focus={}", F(panSpeed), F(tiltSpeed),
                         F(zoomSpeed), F(focusSpeed)));
    });
}

void TKRobotPerceptionAdapter::AdapterSetPtzLight(bool enable) {
    Do("Failed to set PTZ light: ", [&] {
        _protocolManager->SetPtzLight(enable);
        Info(fmt::format("Setting PTZ light: enable={}", B(enable)));
    });
}

bool TKRobotPerceptionAdapter::AdapterAutoFocus(std::int32_t focusMode, std::optional<Engine::PixelBoundingBox> pixelBbox,
                                                std::int32_t timeoutMs) {
    return Wrap("Failed to execute auto focus: ", [&] {
        // The result is kept in a local so that it can be logged before it is returned. On an
        // exception this entry is skipped and the caller gets false through the failure function.
        const bool ok = _protocolManager->AutoFocus(focusMode, pixelBbox, timeoutMs);
        Info(fmt::format("Auto focus result: focusMode={}, success={}", focusMode, B(ok)));
        return ok;
    }, False);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterSetAssistanceTeleop(bool open, std::int32_t id,
                                                                          std::int32_t timeoutMs) {
    return _protocolManager->SetAssistanceTeleop(open, id, timeoutMs);
}

void TKRobotPerceptionAdapter::AdapterAutoFocusAsync(std::int32_t focusMode,
                                                     std::optional<Engine::PixelBoundingBox> pixelBbox) {
    // Covers only the start of the request. This method returns no result, so an outcome that
    // arrives later is neither returned nor logged here.
    Do("Failed to start async auto focus: ", [&] {
        _protocolManager->AutoFocusAsync(focusMode, pixelBbox);
        Info(fmt::format("Async auto focus started: focusMode={}", focusMode));
    });
}

bool TKRobotPerceptionAdapter::AdapterSetFocusMode(std::int32_t focusMode, std::int32_t timeoutMs) {
    return Wrap("Failed to set focus mode: ", [&] {
        // `ok` false is an ordinary answer and is logged at info level; an exception goes to the
        // error log instead. Both reach the caller as false.
        const bool ok = _protocolManager->SetFocusMode(focusMode, timeoutMs);
        Info(fmt::format("Set focus mode result: focusMode={}, success={}", focusMode, B(ok)));
        return ok;
    }, False);
}

void TKRobotPerceptionAdapter::AdapterSetFocusModeAsync(std::int32_t focusMode) {
    Do("Failed to start async set focus mode: ", [&] {
        // As with the asynchronous auto focus, the entry below confirms the start and says nothing
        // about whether the mode was accepted.
        _protocolManager->SetFocusModeAsync(focusMode);
        Info(fmt::format("Async set focus mode started: focusMode={}", focusMode));
    });
}

API::OperationResult TKRobotPerceptionAdapter::AdapterCaptureImage(std::string type, std::string imageName,
                                                                   std::int32_t timeoutMs) {
    return Wrap("Failed to capture image: ", [&] {
        // Logged before the call for two reasons: the strings are moved away on the next line, and
        // the attempt is on record while the call waits for up to the timeout.
        Info(fmt::format("Capture image: type={}, imageName={}, timeout={}ms", type, imageName, timeoutMs));
        return _protocolManager->CaptureImage(std::move(type), std::move(imageName), 213, timeoutMs);
    }, OpFail);
}

API::NameListResult TKRobotPerceptionAdapter::AdapterGetImageList(std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to get PTZ image list: ", [&] {
        Info(fmt::format("Getting PTZ image list, ID: {}, timeout: {}ms", id, timeoutMs));
        // The list is returned as it came; only an exception is turned into the empty list of
        // NamesFail.
        return _protocolManager->GetImageList(id, timeoutMs);
    }, NamesFail);
}

void TKRobotPerceptionAdapter::AdapterDownloadImage(std::string imageName, std::int32_t requestId) {
    // The prefix is built before the body runs, so it holds its own copy of the name and stays
    // whole whatever the body does with the parameters.
    Do("Failed to download PTZ image " + imageName + ": ", [&] {
        const auto uri = ImageUri(imageName);
        Info("Downloading PTZ image: " + imageName + ", uri: " + uri);
        // The fetch is noted in the state before the request goes out, so that an answer arriving
        // at once already finds it. Swapping the two lines would open a gap. Images pass false
        // here, where maps and plain assets pass true.
        _state->StartFetch(requestId, false);
        _protocolManager->FetchAsset(uri, requestId);
    });
}

void TKRobotPerceptionAdapter::AdapterSubscribePtzfPosition(Interface::PtzPositionCallback callback) {
    Do("Failed to subscribe PTZ position: ", [&] {
        // The callback is handed over wrapped together with the state's `calls`, the same object
        // the upload progress relay enters before it calls the application. A new subscription
        // should be wrapped in the same way and not pass the bare callback.
        _protocolManager->SubscribePtzfPosition(Guarded(_state->calls, std::move(callback)));
        Info("Subscribing to PTZ position data");
    });
}

void TKRobotPerceptionAdapter::AdapterUnsubscribePtzfPosition() {
    Do("Failed to unsubscribe PTZ position: ", [&] {
        // Takes no callback argument, so the caller does not need to keep the one it subscribed
        // with.
        _protocolManager->UnsubscribePtzfPosition();
        Info("Unsubscribing from PTZ position data");
    });
}

void TKRobotPerceptionAdapter::AdapterSubscribeEnvironmentSensor(Interface::EnvironmentSensorCallback callback) {
    Do("Failed to subscribe environment sensor: ", [&] {
        // The callback is moved into the wrapper, so nothing in this method may use it afterwards;
        // the entry below needs only fixed text.
        _protocolManager->SubscribeEnvironmentSensor(Guarded(_state->calls, std::move(callback)));
        Info("Subscribing to environment sensor data");
    });
}

void TKRobotPerceptionAdapter::AdapterUnsubscribeEnvironmentSensor() {
    Do("Failed to unsubscribe environment sensor: ", [&] {
        _protocolManager->UnsubscribeEnvironmentSensor();
        Info("Unsubscribing from environment sensor data");
    });
}

// ---- locations and navigation -------------------------------------------------------------------------------

void TKRobotPerceptionAdapter::AdapterAddLocation(std::string locationName, std::int32_t timeout, std::int32_t id) {
    Do("Failed to add location " + locationName + ": ", [&] {
        // The name is passed as a copy, not moved, because the entry on the next line still prints
        // it.
        _protocolManager->AddLocation(locationName, timeout, id);
        Info(fmt::format("Adding location: {}, timeout: {}s, id: {}", locationName, timeout, id));
    });
}

void TKRobotPerceptionAdapter::AdapterAddLocation(std::string locationName, Engine::PoseData virtualPose,
                                                  std::int32_t timeout, std::int32_t id) {
    Do("Failed to add location with virtual pose " + locationName + ": ", [&] {
        // The pose can be moved because no later line reads it, unlike the name, which is still
        // logged.
        _protocolManager->AddLocation(locationName, std::move(virtualPose), timeout, id);
        Info(fmt::format("Adding location with virtual pose: {}, timeout: {}s, id: {}", locationName, timeout, id));
    });
}

// Two time limits with different units: `timeout` is logged in seconds and travels with the
// request, while `timeoutMs` is a separate argument in milliseconds. Passing 5 for both means 5
// seconds for one and 5 milliseconds for the other.
API::OperationResult TKRobotPerceptionAdapter::AdapterAddLocationSync(std::string locationName, std::int32_t timeout,
                                                                      std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to add location sync " + locationName + ": ", [&] {
        Info(fmt::format("Adding location sync: {}, timeout: {}s, id: {}", locationName, timeout, id));
        // A refusal comes back inside the OperationResult with its own message; only an exception
        // is replaced by OpFail.
        return _protocolManager->AddLocationSync(locationName, timeout, id, timeoutMs);
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterAddLocationSync(std::string locationName,
                                                                      Engine::PoseData virtualPose,
                                                                      std::int32_t timeout, std::int32_t id,
                                                                      std::int32_t timeoutMs) {
    return Wrap("Failed to add location sync with virtual pose " + locationName + ": ", [&] {
        // The entry names the location but not the pose, so the log alone does not show where a
        // virtual location was placed.
        Info(fmt::format("Adding location sync with virtual pose: {}, timeout: {}s, id: {}", locationName, timeout, id));
        return _protocolManager->AddLocationSync(locationName, std::move(virtualPose), timeout, id, timeoutMs);
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterDeleteLocation(std::string locationName, std::int32_t id) {
    Do("Failed to delete location " + locationName + ": ", [&] {
        // Nothing comes back to the caller here; use AdapterDeleteLocationSync where the outcome
        // matters.
        _protocolManager->DeleteLocation(locationName, id);
        Info(fmt::format("Deleting location: {}, id: {}", locationName, id));
    });
}

API::OperationResult TKRobotPerceptionAdapter::AdapterDeleteLocationSync(std::string locationName, std::int32_t id,
                                                                         std::int32_t timeoutMs) {
    return Wrap("Failed to delete location sync " + locationName + ": ", [&] {
        Info(fmt::format("Deleting location sync: {}, id: {}", locationName, id));
        return _protocolManager->DeleteLocationSync(locationName, id, timeoutMs);
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterGetAvailableLocations(std::int32_t id) {
    Do("Failed to get available locations: ", [&] {
        // Sends the question only. The names are not returned by this method; the Sync form below
        // returns them directly.
        _protocolManager->GetAvailableLocations(id);
        Info(fmt::format("Getting available locations, id: {}", id));
    });
}

std::vector<std::string> TKRobotPerceptionAdapter::AdapterGetAvailableLocationsSync(std::int32_t id,
                                                                                    std::int32_t timeoutMs) {
    return Wrap("Failed to get available locations sync: ", [&] {
        Info(fmt::format("Getting available locations sync with ID: {}", id));
        // After a failure the caller gets an empty list, which looks the same as a robot without
        // locations; the error entry is the only difference.
        return _protocolManager->GetAvailableLocationsSync(id, timeoutMs);
    }, [](const std::string&) { return std::vector<std::string>{}; });
}

void TKRobotPerceptionAdapter::AdapterNavigateToLocation(std::string locationName, std::int32_t timeout,
                                                         std::int32_t id) {
    Do("Failed to navigate to location " + locationName + ": ", [&] {
        // Returning from here does not mean that the robot has arrived. The outcome of a
        // navigation is the business of the callback set with AdapterRegisterNavigationResult.
        _protocolManager->NavigateToLocation(locationName, timeout, id);
        Info(fmt::format("Navigating to location: {}, timeout: {}s, id: {}", locationName, timeout, id));
    });
}

void TKRobotPerceptionAdapter::AdapterNavigateToLocation(std::string locationName, Engine::TravelParams travelParams,
                                                         std::int32_t timeout, std::int32_t id) {
    Do("Failed to navigate to location with params " + locationName + ": ", [&] {
        // The parameters are moved and do not appear in the entry; the name is copied because it
        // does.
        _protocolManager->NavigateToLocation(locationName, std::move(travelParams), timeout, id);
        Info(fmt::format("Navigating to location with params: {}, timeout: {}s, id: {}", locationName, timeout, id));
    });
}

void TKRobotPerceptionAdapter::AdapterNavigateToPosition(Interface::PoseStamped targetPose, std::int32_t timeout,
                                                         std::int32_t id) {
    Do("Failed to navigate to position: ", [&] {
        // The position is copied out first, since the pose is moved into the call and the entry
        // below still needs the three coordinates.
        const auto p = targetPose.pose.position;
        _protocolManager->NavigateToPosition(std::move(targetPose), timeout, id);
        Info(fmt::format("Navigating to position: ({}, {}, {}), timeout: {}s, id: {}", F(p.x), F(p.y), F(p.z), timeout, id));
    });
}

void TKRobotPerceptionAdapter::AdapterNavigateToPosition(Interface::PoseStamped targetPose,
                                                         Engine::TravelParams travelParams, std::int32_t timeout,
                                                         std::int32_t id) {
    Do("Failed to navigate to position with params: ", [&] {
        // Copied for the same reason as in the overload without parameters: reading targetPose
        // after the move would log whatever the move left behind.
        const auto p = targetPose.pose.position;
        _protocolManager->NavigateToPosition(std::move(targetPose), std::move(travelParams), timeout, id);
        Info(fmt::format("Navigating to position with params: ({}, {}, {}), timeout: {}s, id: {}", F(p.x), F(p.y),
                         F(p.z), timeout, id));
    });
}

void TKRobotPerceptionAdapter::AdapterNavigateToXYZ(float x, float y, float z, std::int32_t timeout,
                                                    std::string frameId, std::int32_t id) {
    // Has its own try block because the error entry contains the coordinates. Going through Do
    // would mean formatting that prefix on every call, while here it is formatted only after a
    // failure.
    try {
        // frameId is copied into the call because the entry after it prints the frame.
        _protocolManager->NavigateToXYZ(x, y, z, timeout, frameId, id);
        Info(fmt::format("Navigating to XYZ: ({}, {}, {}), frame: {}, timeout: {}s, id: {}", F(x), F(y), F(z), frameId,
                         timeout, id));
    } catch (...) {
        SDKLogger::LOGE(TAG, fmt::format("Failed to navigate to XYZ ({}, {}, {}): {}", F(x), F(y), F(z),
                                         ErrorText(std::current_exception())));
    }
}

void TKRobotPerceptionAdapter::AdapterCancelNavigation(std::optional<std::string> taskId, std::int32_t id) {
    Do("Failed to cancel navigation: ", [&] {
        // Worked out before taskId is moved. An absent or empty id is logged as "current", but
        // only in the entry: the call receives the argument exactly as the caller gave it.
        const std::string shown = taskId && !taskId->empty() ? *taskId : "current";
        _protocolManager->CancelNavigation(std::move(taskId), id);
        Info(fmt::format("Cancelling navigation task: {}, id: {}", shown, id));
    });
}

void TKRobotPerceptionAdapter::AdapterSetNavigationMode(std::string destinationTopic, std::int32_t id) {
    Do("Failed to set navigation mode: ", [&] {
        // The topic is forwarded without being compared with a list of known modes, so an unknown
        // one shows up only in what the call does with it.
        _protocolManager->SetNavigationMode(destinationTopic, id);
        Info(fmt::format("Setting navigation mode: {}, id: {}", destinationTopic, id));
    });
}

void TKRobotPerceptionAdapter::AdapterEnableNarrowPassageDetection(bool enableNarrowDetect, std::int32_t id) {
    Do("Failed to set narrow passage detection: ", [&] {
        _protocolManager->EnableNarrowPassageDetection(enableNarrowDetect, id);
        // The words enabled and disabled are for the entry alone; the call gets the boolean.
        Info(fmt::format("Setting narrow passage detection: {}, id: {}", enableNarrowDetect ? "enabled" : "disabled", id));
    });
}

void TKRobotPerceptionAdapter::AdapterNavigationViaPoses(Engine::TravelParams travelParams, std::int32_t execType,
                                                         std::optional<std::vector<Engine::PoseStampedData>> execWaypoints,
                                                         std::int32_t id) {
    Do("Failed to start navigation via poses: ", [&] {
        // Counted before the list is moved into the call. An absent list counts as 0.
        const auto count = execWaypoints ? execWaypoints->size() : 0;
        // An absent list becomes an empty one, so from here on the two can no longer be told
        // apart: both are sent as a route with 0 waypoints.
        _protocolManager->NavigationViaPoses(std::move(travelParams), execType,
                                             std::move(execWaypoints).value_or(std::vector<Engine::PoseStampedData>{}), id);
        Info(fmt::format("Navigation via poses started: execType={}, waypoints count={}, id: {}", execType, count, id));
    });
}

void TKRobotPerceptionAdapter::AdapterNavigationViaPosesSimple(std::optional<std::vector<Interface::WaypointTuple>> waypoints) {
    Do("Failed to start navigation via poses (simple): ", [&] {
        // Same order as above: the count has to be taken while the list still holds its elements.
        const auto count = waypoints ? waypoints->size() : 0;
        _protocolManager->NavigationViaPosesSimple(std::move(waypoints).value_or(std::vector<Interface::WaypointTuple>{}));
        Info(fmt::format("Navigation via poses (simple) started: waypoints count={}", count));
    });
}

// ---- mapping and localization -----------------------------------------------------------------------------

API::OperationResult TKRobotPerceptionAdapter::AdapterStartMapping(std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to start mapping: ", [&] {
        Info(fmt::format("Starting mapping with ID: {}, timeout: {}ms", id, timeoutMs));
        // Blocks the calling thread until the call returns, so the entry above is written first
        // and marks the beginning of the wait.
        return _protocolManager->StartMapping(id, timeoutMs);
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterStopMapping(std::string mapName, bool autoReload,
                                                                  std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to stop mapping: ", [&] {
        // Must stay above the call, which moves mapName away.
        Info(fmt::format("Stopping mapping: map_name={}, auto_reload={}, ID: {}, timeout: {}ms", mapName, B(autoReload),
                         id, timeoutMs));
        // `mapName` comes by value and is moved on, so the caller's own string is not affected.
        return _protocolManager->StopMapping(std::move(mapName), autoReload, id, timeoutMs);
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterLoadMap(std::string mapName, bool autoReload, std::int32_t id,
                                                              std::int32_t timeoutMs) {
    return Wrap("Failed to load map: ", [&] {
        Info(fmt::format("Loading map: map_name={}, auto_reload={}, ID: {}, timeout: {}ms", mapName, B(autoReload), id,
                         timeoutMs));
        // Success and refusal are both passed through untouched. An exception gives a result with
        // success false and the "Exception: " prefix.
        return _protocolManager->LoadMap(std::move(mapName), autoReload, id, timeoutMs);
    }, OpFail);
}

API::NameListResult TKRobotPerceptionAdapter::AdapterGetMapList(std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to get map list: ", [&] {
        Info(fmt::format("Getting map list, ID: {}, timeout: {}ms", id, timeoutMs));
        // An empty list with success true means that there are no maps; with success false it
        // means that the query failed.
        return _protocolManager->GetMapList(id, timeoutMs);
    }, NamesFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterRelocalization(bool autoRelocation,
                                                                     std::optional<std::string> locationName,
                                                                     std::optional<Engine::PoseData> locationPose,
                                                                     std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to relocalization: ", [&] {
        // value_or copies the name here and leaves locationName intact for the move below. Whether
        // a pose was given is not logged.
        Info(fmt::format("Relocalization: auto_relocation={}, location_name={}, ID: {}, timeout: {}ms", B(autoRelocation),
                         locationName.value_or(""), id, timeoutMs));
        // Both optionals are forwarded as they are, and this level does not check whether they fit
        // together with autoRelocation.
        return _protocolManager->Relocalization(autoRelocation, std::move(locationName), std::move(locationPose), id,
                                                timeoutMs);
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterGetCurrentPose(std::int32_t id) {
    Do("Failed to get current pose: ", [&] {
        // The pose is not returned here; AdapterGetCurrentPoseSync is the form that waits and
        // hands it back.
        _protocolManager->GetCurrentPose(id);
        Info(fmt::format("Getting current pose, id: {}", id));
    });
}

std::optional<Interface::PoseStamped> TKRobotPerceptionAdapter::AdapterGetCurrentPoseSync(std::int32_t id,
                                                                                          std::int32_t timeoutMs) {
    return Wrap("Failed to get current pose sync: ", [&] {
        Info(fmt::format("Getting current pose sync with ID: {}", id));
        // An empty result has two sources: the call itself found no pose, or it threw. The second
        // one leaves an error entry.
        return _protocolManager->GetCurrentPoseSync(id, timeoutMs);
    }, Absent<Interface::PoseStamped>);
}

void TKRobotPerceptionAdapter::AdapterGetLocalizationState(std::int32_t id) {
    Do("Failed to get localization state: ", [&] {
        // Only sends the request, as AdapterGetCurrentPose does for the pose.
        _protocolManager->GetLocalizationState(id);
        Info(fmt::format("Getting localization state, id: {}", id));
    });
}

std::optional<std::pair<bool, std::int32_t>> TKRobotPerceptionAdapter::AdapterGetLocalizationStateSync(
    std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to get localization state sync: ", [&] {
        // Unlike the other Sync calls nearby, the entry comes after the call, so after an
        // exception the log holds the error entry alone.
        auto state = _protocolManager->GetLocalizationStateSync(id, timeoutMs);
        Info(fmt::format("Getting localization state sync, id: {}, timeout: {}ms", id, timeoutMs));
        return state;
    }, Absent<std::pair<bool, std::int32_t>>);
}

Interface::PoseStamped TKRobotPerceptionAdapter::AdapterCreatePose(float x, float y, float z, float qx, float qy,
                                                                   float qz, float qw, std::string frameId) {
    return Wrap("Failed to create pose: ", [&] {
        // The quaternion is given with its scalar part last: qx, qy, qz, qw. Seven floats in a row
        // compile in any order, so a swapped pair would go unnoticed, and the entry shows only the
        // position and the frame.
        auto pose = _protocolManager->CreatePose(x, y, z, qx, qy, qz, qw, frameId);
        Info(fmt::format("Created pose: ({}, {}, {}), frame: {}", F(x), F(y), F(z), frameId));
        // After an exception the caller gets a default pose instead. The return type has no room
        // for an error, so the log is the place to find out.
        return pose;
    }, [](const std::string&) { return Interface::PoseStamped{}; });
}

// ---- navigation and task events ------------------------------------------------------------------------

#define ORVANTA_REGISTRATION(Name, Callback, What, Entry)                                             \
    bool TKRobotPerceptionAdapter::Adapter##Name(Callback callback) {                                 \
        return Wrap("Failed to register " What ": ", [&] {                                           \
            const bool ok = _protocolManager->Name(Guarded(_state->calls, std::move(callback)));     \
            Info(std::string(Entry " registration: ") + Outcome(ok));                                 \
            return ok;                                                                                \
        }, False);                                                                                    \
    }
// `Name` is used twice, for the Adapter method and for the protocol manager's method, so the two
// must match: UnregisterTaskStatusCallback defines AdapterUnregisterTaskStatusCallback. `What` and
// `Entry` must be string literals, because they are joined with their neighbours at compile time.
#define ORVANTA_UNREGISTRATION(Name, What, Entry)                                                     \
    bool TKRobotPerceptionAdapter::Adapter##Name() {                                                  \
        return Wrap("Failed to unregister " What ": ", [&] {                                         \
            const bool ok = _protocolManager->Name();                                                 \
            Info(std::string(Entry " unregistration: ") + Outcome(ok));                               \
            return ok;                                                                                \
        }, False);                                                                                    \
    }

bool TKRobotPerceptionAdapter::AdapterRegisterNavigationResult(Interface::NavigationResultCallback callback) {
    return Wrap("Failed to register navigation result callback: ", [&] {
        // The callback is moved into the wrapper, so a registration that is refused does not give
        // it back; the caller has to pass it again for another attempt.
        const bool ok = _protocolManager->RegisterNavigationResult(Guarded(_state->calls, std::move(callback)));
        Info(std::string("Navigation result callback registration: ") + Outcome(ok));
        return ok;
    }, False);
}
bool TKRobotPerceptionAdapter::AdapterUnregisterNavigationResult() {
    return Wrap("Failed to unregister navigation result callback: ", [&] {
        const bool ok = _protocolManager->UnregisterNavigationResult();
        // A refusal is written as "failed" at info level and returned as false, without an error
        // entry.
        Info(std::string("Navigation result callback unregistration: ") + Outcome(ok));
        return ok;
    }, False);
}

void TKRobotPerceptionAdapter::AdapterSubscribeNarrowRoadInfo(Interface::NarrowRoadInfoCallback callback) {
    Do("Failed to subscribe to narrow road info: ", [&] {
        // Subscribing returns nothing, in contrast to the registrations around it, so a failure
        // can be seen only in the log.
        _protocolManager->SubscribeNarrowRoadInfo(Guarded(_state->calls, std::move(callback)));
        Info("Subscribed to narrow road info");
    });
}

void TKRobotPerceptionAdapter::AdapterUnsubscribeNarrowRoadInfo() {
    Do("Failed to unsubscribe from narrow road info: ", [&] {
        // Pairs with the subscription above and, like it, reports a failure only through the error
        // entry.
        _protocolManager->UnsubscribeNarrowRoadInfo();
        Info("Unsubscribed from narrow road info");
    });
}

bool TKRobotPerceptionAdapter::AdapterRegisterNavigationFeedback(Interface::PayloadCallback callback) {
    return Wrap("Failed to register navigation feedback callback: ", [&] {
        // Follows the same steps as the navigation result registration, but for a payload
        // callback.
        const bool ok = _protocolManager->RegisterNavigationFeedback(Guarded(_state->calls, std::move(callback)));
        Info(std::string("Navigation feedback callback registration: ") + Outcome(ok));
        return ok;
    }, False);
}
bool TKRobotPerceptionAdapter::AdapterUnregisterNavigationFeedback() {
    return Wrap("Failed to unregister navigation feedback callback: ", [&] {
        // The answer is that of the protocol manager; this class keeps no flag of its own about
        // what is registered.
        const bool ok = _protocolManager->UnregisterNavigationFeedback();
        Info(std::string("Navigation feedback callback unregistration: ") + Outcome(ok));
        return ok;
    }, False);
}

// Each event needs a register and an unregister line. The first one defines
// AdapterRegisterTaskStatusCallback, which logs "Task status callback registration: success" when
// the protocol manager returns true. The macros are undefined right after the last pair, so they
// do not reach the rest of the file.
ORVANTA_REGISTRATION(RegisterTaskStatusCallback, Interface::PayloadCallback, "task status callback", "Task status callback")
ORVANTA_UNREGISTRATION(UnregisterTaskStatusCallback, "task status callback", "Task status callback")
ORVANTA_REGISTRATION(RegisterScriptOutputCallback, Interface::PayloadCallback, "script output callback", "Script output callback")
ORVANTA_UNREGISTRATION(UnregisterScriptOutputCallback, "script output callback", "Script output callback")
ORVANTA_REGISTRATION(RegisterTTSFeedbackCallback, Interface::PayloadCallback, "TTS feedback callback", "TTS feedback callback")
ORVANTA_UNREGISTRATION(UnregisterTTSFeedbackCallback, "TTS feedback callback", "TTS feedback callback")
ORVANTA_REGISTRATION(RegisterASRResultCallback, Interface::PayloadCallback, "ASR result callback", "ASR result callback")
ORVANTA_UNREGISTRATION(UnregisterASRResultCallback, "ASR result callback", "ASR result callback")
#undef ORVANTA_REGISTRATION
#undef ORVANTA_UNREGISTRATION

// ---- speech --------------------------------------------------------------------------------------------------

namespace {
/// Calls `callback` (if any) once with the failure of a call that could not be started.
void Refuse(const Interface::SpeechResultCallback& callback, const std::string& message) {
    // Runs on the caller's own thread, before the asynchronous method has returned. A callback
    // must therefore cope with being called while its caller is still inside that method, for
    // example while holding a lock.
    if (callback) callback(false, "Exception: " + message);
}
/// The relay of an asynchronous enable: its entry, then the caller's callback.
Interface::SpeechResultCallback EnableRelay(const char* name, bool enable, Interface::SpeechResultCallback callback) {
    // `name` is kept as a bare pointer, so it has to be a string literal or something else that
    // outlives the relay. The callback is owned by the relay, because it is called long after this
    // function has returned.
    return [name, enable, callback = std::move(callback)](bool success, const std::string& message) {
        // Logged even when the caller gave no callback. The relay itself is never empty, so the
        // call below always gets something to answer to.
        Info(fmt::format("{} ({}): success={}, message={}", name, B(enable), B(success), message));
        if (callback) callback(success, message);
    };
}
}  // namespace

API::OperationResult TKRobotPerceptionAdapter::AdapterEnableTTSEngine(bool enable) {
    return Wrap("Failed to enable TTS engine: ", [&] {
        // The reply is held back for one line so that its message can be part of the entry, which
        // is why this entry follows the call.
        auto r = _protocolManager->EnableTTSEngine(enable);
        Info(fmt::format("Enable TTS engine ({}): {}", B(enable), r.message));
        return r;
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterEnableTTSEngineAsync(bool enable, Interface::SpeechResultCallback callback) {
    // Written out instead of using Do, because a failed start must also be told to the callback.
    // Otherwise a caller waiting for it would never get an answer.
    try {
        // `callback` is copied into the relay and not moved, since the handler below still needs
        // it for Refuse.
        _protocolManager->EnableTTSEngineAsync(
            enable, Guarded(_state->calls, EnableRelay("EnableTTSEngineAsync", enable, callback)));
    } catch (...) {
        const auto message = ErrorText(std::current_exception());
        SDKLogger::LOGE(TAG, "Failed to call EnableTTSEngineAsync: " + message);
        // Comes after the error entry, so the log already explains the failure when the
        // application starts to react to it.
        Refuse(callback, message);
    }
}

API::OperationResult TKRobotPerceptionAdapter::AdapterGenerateAudio(std::string text, std::int32_t sid, float speed) {
    return Wrap("Failed to generate audio: ", [&] {
        // The text is copied because the entry below prints it together with the reply.
        auto r = _protocolManager->GenerateAudio(text, sid, speed);
        Info(fmt::format("Generate audio (text={}, sid={}, speed={}): {}", text, sid, F(speed), r.message));
        return r;
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterGenerateAudioAsync(std::string text, Interface::SpeechResultCallback callback,
                                                         std::int32_t sid, float speed) {
    try {
        // The link sends nothing for a call without a callback: a silent one speaks all the same.
        auto handed = callback ? callback : Interface::SpeechResultCallback([](bool, const std::string&) {});
        // Moves `handed`, the local copy, and leaves `callback` as the caller gave it. Refuse in
        // the handler can then still reach the caller, or do nothing if there was no callback.
        _protocolManager->GenerateAudioAsync(text, Guarded(_state->calls, std::move(handed)), sid, speed);
        // Marks the request as handed over; the result is reported to the callback and not logged
        // here.
        Info(fmt::format("GenerateAudioAsync called (text={}, sid={}, speed={})", text, sid, F(speed)));
    } catch (...) {
        const auto message = ErrorText(std::current_exception());
        SDKLogger::LOGE(TAG, "Failed to call GenerateAudioAsync: " + message);
        // Only for a start that threw. Once the request has been accepted, its result comes
        // through the wrapped callback instead.
        Refuse(callback, message);
    }
}

API::OperationResult TKRobotPerceptionAdapter::AdapterStopPlayingTTS() {
    return Wrap("Failed to stop playing TTS: ", [&] {
        // A message is logged whether or not the stop succeeded; success itself is not in the
        // entry, so look at the returned result for it.
        auto r = _protocolManager->StopPlayingTTS();
        Info("Stop playing TTS: " + r.message);
        return r;
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterEnableASREngine(bool enable) {
    return Wrap("Failed to enable ASR engine: ", [&] {
        // Same shape as the TTS switch: call, entry with the reply's message, return.
        auto r = _protocolManager->EnableASREngine(enable);
        Info(fmt::format("Enable ASR engine ({}): {}", B(enable), r.message));
        return r;
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterEnableASREngineAsync(bool enable, Interface::SpeechResultCallback callback) {
    try {
        // Copied again, not moved, for the sake of the Refuse below. The name given to EnableRelay
        // is a literal, as its stored pointer requires.
        _protocolManager->EnableASREngineAsync(
            enable, Guarded(_state->calls, EnableRelay("EnableASREngineAsync", enable, callback)));
    } catch (...) {
        const auto message = ErrorText(std::current_exception());
        SDKLogger::LOGE(TAG, "Failed to call EnableASREngineAsync: " + message);
        // Gives the callback the same pair of values as a failed result would: false and a message
        // with the "Exception: " prefix.
        Refuse(callback, message);
    }
}

// ---- capabilities -----------------------------------------------------------------------------------------------

Engine::SystemCapabilities TKRobotPerceptionAdapter::AdapterGetCapabilities() {
    // No entry is written on success. After an exception the caller gets default capabilities,
    // which the return type does not mark as a failure.
    return Wrap("Failed to get capabilities: ", [&] { return _protocolManager->GetCapabilities(); },
                [](const std::string&) { return Engine::SystemCapabilities{}; });
}

// Checks leave no entry when they succeed. An exception also becomes false, so "not supported" and
// "could not be asked" look alike to the caller and differ only in the log. `What` must be a
// literal, and `Name` must exist on the protocol manager.
#define ORVANTA_SUPPORT(Name, What)                                                                           \
    bool TKRobotPerceptionAdapter::Adapter##Name() {                                                          \
        return Wrap("Failed to check " What ": ", [&] { return _protocolManager->Name(); }, False);          \
    }
// Defines AdapterIsPtzSupported, which returns _protocolManager->IsPtzSupported() and logs "Failed
// to check PTZ support: " with the message if that throws.
ORVANTA_SUPPORT(IsPtzSupported, "PTZ support")
ORVANTA_SUPPORT(IsNavigationSupported, "navigation support")
ORVANTA_SUPPORT(IsMappingSupported, "mapping support")
ORVANTA_SUPPORT(IsLocalizationSupported, "localization support")
ORVANTA_SUPPORT(IsVoiceSupported, "voice support")
ORVANTA_SUPPORT(IsVisionSupported, "vision support")
ORVANTA_SUPPORT(IsCapabilitiesReady, "capabilities ready state")
#undef ORVANTA_SUPPORT

// ---- transfers and voice service ----------------------------------------------------------------------------------

API::TransferResult TKRobotPerceptionAdapter::AdapterUploadMap(std::string mapName, std::vector<std::uint8_t> mapData,
                                                               std::int32_t requestId, std::int32_t timeoutMs) {
    return Wrap("Failed to upload map " + mapName + ": ", [&] {
        const auto uri = MapUri(mapName);
        // Takes the size while mapData still holds the bytes; the next line moves them away.
        Info(fmt::format("Uploading map: {}, size: {} bytes, uri: {}", mapName, mapData.size(), uri));
        // The bytes arrive by value and are moved on, so a large map is not copied again at this
        // point.
        return _protocolManager->UploadAsset(uri, std::move(mapData), requestId, timeoutMs);
    }, TransferFail);
}

void TKRobotPerceptionAdapter::AdapterDownloadMap(std::string mapName, std::int32_t requestId) {
    Do("Failed to download map " + mapName + ": ", [&] {
        const auto uri = MapUri(mapName);
        Info("Downloading map: " + mapName + ", uri: " + uri);
        // Has to come before FetchAsset, so that the request id is already known to the state when
        // the answer comes in.
        _state->StartFetch(requestId, true);
        _protocolManager->FetchAsset(uri, requestId);
    });
}

API::TransferResult TKRobotPerceptionAdapter::AdapterUploadAsset(std::string uri, std::vector<std::uint8_t> fileData,
                                                                 std::int32_t requestId, std::int32_t timeoutMs) {
    return Wrap("Failed to upload asset " + uri + ": ", [&] {
        Info(fmt::format("Uploading asset: uri={}, size: {} bytes, request_id={}", uri, fileData.size(), requestId));
        // The uri is used exactly as given. Only the map and image methods add the asset root, so
        // here the caller supplies the full one.
        return _protocolManager->UploadAsset(uri, std::move(fileData), requestId, timeoutMs);
    }, TransferFail);
}

Core::Task<API::TransferResult> TKRobotPerceptionAdapter::AdapterUploadAssetAsync(std::string uri,
                                                                                  std::vector<std::uint8_t> fileData,
                                                                                  std::int32_t requestId,
                                                                                  std::int32_t timeoutMs) {
    // Built once as a string of its own, because the continuation below also needs it and may run
    // after this method has returned and `uri` is gone.
    const auto errorPrefix = "Failed to upload asset " + uri + " asynchronously: ";
    // Handles a start that throws: the error is logged here and turned into a completed task
    // holding the failure value. The continuation then sees an ordinary value and passes it
    // through, so the error is not logged twice.
    auto task = Wrap(errorPrefix, [&] {
        Info(fmt::format("Uploading asset asynchronously: uri={}, size: {} bytes, request_id={}", uri, fileData.size(),
                         requestId));
        return _protocolManager->UploadAssetAsync(uri, std::move(fileData), requestId, timeoutMs);
    }, [](const std::string& m) { return Core::Task<TransferResult>::FromValue(TransferFail(m)); });
    // A failure on the way is a completed task with the failure value, never a failed one.
    return task.Then(Core::Inline(), [errorPrefix](const Core::Outcome<TransferResult>& r) {
        // Also the path for an upload that was refused with a result of its own; that result is
        // left as it is.
        if (r.Ok()) return r.Value();
        // Uses only the copied prefix and the constant tag, and captures nothing of the adapter.
        // The continuation thus does not depend on the adapter still existing when the upload
        // ends.
        SDKLogger::LOGE(TAG, errorPrefix + r.Err().message);
        return TransferFail(r.Err().message);
    });
}

API::TransferResult TKRobotPerceptionAdapter::AdapterUploadAudioStream(std::string uri,
                                                                       std::vector<std::uint8_t> audioData,
                                                                       std::int32_t requestId,
                                                                       std::int32_t timeoutMs) {
    return Wrap("Failed to upload audio stream " + uri + ": ", [&] {
        Info(fmt::format("Uploading audio stream: uri={}, size={} bytes, request_id={}", uri, audioData.size(), requestId));
        // Goes through a call of its own instead of UploadAsset, though parameters and failure
        // value are the same.
        return _protocolManager->UploadAudioStream(uri, std::move(audioData), requestId, timeoutMs);
    }, TransferFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterEnableVoiceService(bool enable, std::int32_t id,
                                                                         std::int32_t timeoutMs) {
    return Wrap("Failed to enable voice service: ", [&] {
        Info(fmt::format("Enable voice service: {}, id={}", B(enable), id));
        // `id` and `timeoutMs` are forwarded unchanged; the timeout does not appear in this entry.
        return _protocolManager->EnableVoiceService(enable, id, timeoutMs);
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterSwitchAudioSource(std::int32_t source, std::int32_t id,
                                                                        std::int32_t timeoutMs) {
    return Wrap("Failed to switch audio source: ", [&] {
        Info(fmt::format("Switch audio source: {}, id={}", source, id));
        // The source number is not checked here, so a value the robot does not know comes back as
        // that call's own refusal.
        return _protocolManager->SwitchAudioSource(source, id, timeoutMs);
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterSetDialogMode(std::int32_t mode, std::int32_t id,
                                                                    std::int32_t timeoutMs) {
    return Wrap("Failed to set dialog mode: ", [&] {
        Info(fmt::format("Set dialog mode: {}, id={}", mode, id));
        // As with the audio source, the number is handed on without a check.
        return _protocolManager->SetDialogMode(mode, id, timeoutMs);
    }, OpFail);
}

API::OperationResult TKRobotPerceptionAdapter::AdapterSetVoiceRecognitionMode(std::int32_t mode, std::int32_t id,
                                                                              std::int32_t timeoutMs) {
    return Wrap("Failed to set voice recognition mode: ", [&] {
        // The entry spells out the two modes for the reader of the log: 0 is online in the cloud,
        // 1 is offline on the device. Other numbers are still forwarded.
        Info(fmt::format("Set voice recognition mode: {} (0=云端在线, 1=本地离线), id={}", mode, id));
        return _protocolManager->SetVoiceRecognitionMode(mode, id, timeoutMs);
    }, OpFail);
}

void TKRobotPerceptionAdapter::AdapterFetchAsset(std::string uri, std::int32_t requestId) {
    Do("Failed to fetch asset " + uri + ": ", [&] {
        Info(fmt::format("Fetching asset: uri={}, request_id={}", uri, requestId));
        // Same order as for maps and images: first noted, then requested. The request id links the
        // two, so two fetches running at the same time should not share one.
        _state->StartFetch(requestId, true);
        _protocolManager->FetchAsset(uri, requestId);
    });
}

namespace {
/// Stores an application callback of the adapter (an absent one clears it) through `store`.
template <class Store>
bool StoreCallback(Store store, const std::string& errorPrefix, const char* done) {
    // Returns true as soon as `store` has run without an exception; there is no answer from the
    // robot involved. The entry is written after the store, so it never announces a callback that
    // was not set.
    return Wrap(errorPrefix, [&] {
        store();
        Info(done);
        return true;
    }, False);
}
/// Refuses an absent callback with `warning`.
template <class Callback>
bool Present(const Callback& callback, const char* warning) {
    // Needed in front of the registrations because storing an absent callback means clearing. With
    // this check, registering null by mistake leaves the earlier callback in place and returns
    // false.
    if (!callback) SDKLogger::LOGW(TAG, warning);
    return static_cast<bool>(callback);
}
}  // namespace

bool TKRobotPerceptionAdapter::AdapterRegisterUploadProgressCallback(ProgressCallback callback) {
    if (!Present(callback, "Upload progress callback cannot be null")) return false;
    return Wrap("Failed to register upload progress callback: ", [&] {
        // Added beside the others; it falls silent once a newer adapter serves the engine and leaves
        // the engine with this start's dispatcher.
        std::weak_ptr<State> weak = _state;
        // The weak pointer keeps this relay from holding the adapter's state alive for as long as
        // the protocol manager holds the relay. Once the state is gone, lock() gives null and
        // progress is dropped without a call.
        _protocolManager->AddOnUploadProgress([weak, callback](const Engine::AssetTransferProgress& p) {
            // Three conditions in this order: the state still exists, it is the current one, and
            // `calls` lets this call in. `pass` lives until the callback has returned, so the
            // entry lasts for the whole call.
            if (auto s = weak.lock(); s && s->IsCurrent())
                if (auto pass = s->calls->Enter()) callback(p);
        });
        Info("Upload progress callback registered");
        return true;
    }, False);
}

bool TKRobotPerceptionAdapter::AdapterUnregisterUploadProgressCallback() {
    return Wrap("Failed to unregister upload progress callback: ", [&] {
        // Takes no argument that names a callback, so it cannot pick out one of several that were
        // added.
        _protocolManager->OnUploadProgress(nullptr);
        Info("Upload progress callback unregistered");
        return true;
    }, False);
}


bool TKRobotPerceptionAdapter::AdapterRegisterDownloadProgressCallback(ProgressCallback callback) {
    if (!Present(callback, "Download progress callback cannot be null")) return false;
    // The lambda refers to the local `callback`, which is fine because StoreCallback runs it
    // before returning; it must not be kept for later.
    return StoreCallback([&] { _state->SetProgress(std::move(callback)); },
                         "Failed to register download progress callback: ", "Download progress callback registered");
}

bool TKRobotPerceptionAdapter::AdapterUnregisterDownloadProgressCallback() {
    // Passes null on purpose and so goes around Present, which would refuse it.
    return StoreCallback([&] { _state->SetProgress(nullptr); }, "Failed to unregister download progress callback: ",
                         "Download progress callback unregistered");
}

bool TKRobotPerceptionAdapter::AdapterRegisterFetchAssetResponseCallback(FetchResponseCallback callback) {
    if (!Present(callback, "FetchAssetResponse callback cannot be null")) return false;
    // One callback is set for the fetch responses, and setting another replaces it. This differs
    // from upload progress, where each registration adds one more.
    return StoreCallback([&] { _state->SetFetch(std::move(callback)); }, "Failed to register FetchAssetResponse callback: ",
                         "FetchAssetResponse callback registered (unified for small and large files)");
}

bool TKRobotPerceptionAdapter::AdapterUnregisterFetchAssetResponseCallback() {
    // Clears the same slot that the registration fills; the return value is false only if the
    // clearing throws.
    return StoreCallback([&] { _state->SetFetch(nullptr); }, "Failed to unregister FetchAssetResponse callback: ",
                         "FetchAssetResponse callback unregistered");
}

// ---- script tasks, point move, device ---------------------------------------------------------------------------------

API::RobotTaskOperationResponse TKRobotPerceptionAdapter::AdapterCreateTask(std::string taskId, std::string scriptContent,
                                                                            std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to create task " + taskId + ": ", [&] {
        Info(fmt::format("Creating task: {}, id: {}", taskId, id));
        // The script is moved and is not logged, so the entry identifies the task by its id alone.
        // TaskReply then turns the plain result into the task form.
        return TaskReply(_protocolManager->CreateTask(taskId, std::move(scriptContent), id, timeoutMs));
    }, TaskFail);
}

API::RobotTaskOperationResponse TKRobotPerceptionAdapter::AdapterExecuteTask(std::string taskId,
                                                                             std::optional<std::string> scriptContent,
                                                                             std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to execute task " + taskId + ": ", [&] {
        Info(fmt::format("Executing task: {}, id: {}", taskId, id));
        // An absent script is forwarded as absent and not replaced by an empty text, so the call
        // can still tell the two apart.
        return TaskReply(_protocolManager->ExecuteTask(taskId, std::move(scriptContent), id, timeoutMs));
    }, TaskFail);
}

API::RobotTaskOperationResponse TKRobotPerceptionAdapter::AdapterQueryTaskStatus(std::string taskId, std::int32_t id,
                                                                                 std::int32_t timeoutMs) {
    return Wrap("Failed to query task status " + taskId + ": ", [&] {
        Info(fmt::format("Querying task status: {}, id: {}", taskId, id));
        // `auto` makes the three parts belong to this method, so they can be moved out below.
        // Their order is that of the returned tuple: success, status, message.
        auto [success, status, message] = _protocolManager->QueryTaskStatus(taskId, id, timeoutMs);
        RobotTaskOperationResponse r;
        r.success = success;
        // The reason this method does not use TaskReply, which has no status to carry over.
        r.status = std::move(status);
        r.message = std::move(message);
        return r;
    }, TaskFail);
}

// `Verb` goes into the error text and `Doing` into the entry. Both must be literals, the second
// one because it is part of the fmt format string; braces in it would be read as placeholders.
// Tasks that need a script or return more than a result are written out above and below.
#define ORVANTA_TASK(Name, Verb, Doing)                                                                         \
    API::RobotTaskOperationResponse TKRobotPerceptionAdapter::Adapter##Name(std::string taskId, std::int32_t id,    \
                                                                            std::int32_t timeoutMs) {              \
        return Wrap("Failed to " Verb " task " + taskId + ": ", [&] {                                             \
            Info(fmt::format(Doing " task: {}, id: {}", taskId, id));                                              \
            return TaskReply(_protocolManager->Name(taskId, id, timeoutMs));                                      \
        }, TaskFail);                                                                                             \
    }
// For task "t1" with id 7 this logs "Pausing task: t1, id: 7", and on an exception "Failed to
// pause task t1: " followed by the message.
ORVANTA_TASK(PauseTask, "pause", "Pausing")
ORVANTA_TASK(ResumeTask, "resume", "Resuming")
ORVANTA_TASK(StopTask, "stop", "Stopping")
ORVANTA_TASK(DeleteTask, "delete", "Deleting")
#undef ORVANTA_TASK

API::RobotTaskOperationResponse TKRobotPerceptionAdapter::AdapterGetAllTasks(std::int32_t id, std::int32_t timeoutMs) {
    return Wrap("Failed to get all tasks: ", [&] {
        Info(fmt::format("Getting all tasks, id: {}", id));
        // The middle part is the list of task ids here, where AdapterQueryTaskStatus has the
        // status text.
        auto [success, ids, message] = _protocolManager->GetAllTasks(id, timeoutMs);
        RobotTaskOperationResponse r;
        r.success = success;
        // An empty list with success true means that there are no tasks; after an exception,
        // TaskFail leaves the ids at their default and sets the message.
        r.taskIds = std::move(ids);
        r.message = std::move(message);
        return r;
    }, TaskFail);
}

std::optional<Interface::Point3D> TKRobotPerceptionAdapter::AdapterPointMove(float x, float y, float z, std::int32_t id,
                                                                             std::int32_t timeoutMs) {
    // Writes no entry on success, so a call that returned no point leaves no trace in this log,
    // while one that threw leaves an error entry. Both give an empty optional.
    return Wrap("Failed to call PointMove: ", [&] { return _protocolManager->PointMove(x, y, z, id, timeoutMs); },
                Absent<Interface::Point3D>);
}

std::optional<std::string> TKRobotPerceptionAdapter::AdapterGetDeviceSN() {
    // Asks again on every call; nothing is cached at this level. An empty optional stands for a
    // failed query as well as for an answer without a number.
    return Wrap("Failed to get device SN: ", [&] { return _protocolManager->GetDeviceSN(); }, Absent<std::string>);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
