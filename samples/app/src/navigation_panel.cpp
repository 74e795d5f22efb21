/*
 * Turns button presses on the perception screen into requests to the robot's navigation client,
 * and the answers into label texts and log lines. Direct answers are written at once; results,
 * feedback and narrow-road reports come later through callbacks that hold a weak link to the
 * screen. The location list and the selected index are shared state: fetching the list resets the
 * index, the previous and next buttons move it, and navigating to the selection reads it, so the
 * list must be fetched first. The demos are coroutines that chain the same methods with pauses.
 */
#include "orvanta/sample/navigation_panel.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <regex>

#include "orvanta/adapters/motion_types.h"
#include "orvanta/platform/console.h"
#include "orvanta/sample/mapping_panel.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
using API::RobotNavigationClient;
namespace Engine = SDK::Protocal::Engine;

namespace {

constexpr const char* kNoClient = "Navigation client is null";
constexpr const char* kNoClientText = "导航客户端未初始化";
constexpr const char* kNoLocations = "未找到可用的导航点位";
// kNavigationTimeout goes with requests that send the robot to one goal, kLocationTimeout with
// adding a location, and kReplyMs with the calls whose return value is used straight away.
constexpr std::int32_t kNavigationTimeout = 60;
constexpr std::int32_t kLocationTimeout = 30;
constexpr std::int32_t kReplyMs = 5000;

// Keeps the low 32 bits of the epoch count and reads them as signed, the form used for the stamps
// below. No time zone is applied, unlike Stamp, which formats local time.
std::int32_t UtcSeconds() {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
}

/// Cancels the current navigation when a demo routine ends before its last step (its host hidden
/// or destroyed); the routine disarms it once it has finished.
class CancelOnEarlyEnd {
public:
    // Sharing ownership keeps the client alive until the guard is gone, even if the screen has let
    // go of it by then. A null client is accepted and makes the destructor do nothing.
    explicit CancelOnEarlyEnd(std::shared_ptr<RobotNavigationClient> client) : _client(std::move(client)) {}
    ~CancelOnEarlyEnd() {
        if (!_armed || !_client) return;
        // Destructors are noexcept by default, so an exception that escaped from here would end
        // the program; it is logged instead. The code uses its own client pointer and a class
        // constant but no panel object, so it does not depend on the panel still existing.
        try {
            _client->CancelNavigation(std::string(), NavigationPanel::kCancelId);
            Console::Log("Navigation routine ended early: navigation cancelled");
        } catch (const std::exception& e) {
            Console::LogWarning(std::string("Navigation routine ended early, cancel failed: ") + e.what());
        }
    }
    void Finished() { _armed = false; }

private:
    std::shared_ptr<RobotNavigationClient> _client;
    bool _armed = true;
};

}  // namespace

NavigationPanel::NavigationPanel(PerceptionSDKSample& screen) : _screen(screen) {}

// Gives back a borrowed pointer, or null after logging. The methods ask for it anew on each call
// instead of storing it, so a client that appears or goes away later is noticed. The label is
// written only when both arguments are given; callers that pass nothing get the log line alone.
RobotNavigationClient* NavigationPanel::Client(const char* label, const char* text) {
    RobotNavigationClient* client = _screen.NavigationClient().get();
    if (client) return client;
    Console::LogError(kNoClient);
    if (label && text) _screen.UpdateUITextComponent(label, text);
    return nullptr;
}

// The pattern is wrapped into a format string at run time, for example "%H%M%S" becomes
// "{:%H%M%S}" and 14:05:09 gives "140509". The resolution is one second, so two names built from
// the same pattern within a second are equal. localtime_r fills the local struct rather than a
// shared static buffer.
std::string NavigationPanel::Stamp(const char* pattern) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(localClock());
    std::tm local{};
    localtime_r(&t, &local);
    return fmt::format(fmt::runtime(std::string("{:") + pattern + "}"), local);
}

// ---- set-up -------------------------------------------------------------------------------------------

void NavigationPanel::InitializeNavigationUI() {
    Console::Log("Initializing Navigation UI...");
    // Needs the navigation client to exist already, because without it the callbacks stay
    // unregistered. The buttons are bound either way, since their handlers look the client up when
    // pressed.
    RegisterNavigationCallbacks();
    _screen.Mapping().RegisterFileTransferProgressCallbacks();
    AddNavigationUIEvents();
    Console::Log("Navigation UI initialization completed");
}

void NavigationPanel::RegisterNavigationCallbacks() {
    auto* client = _screen.NavigationClient().get();
    if (!client) {
        Console::LogError("Navigation client is null, cannot register callbacks");
        return;
    }
    // The callbacks capture a weak link and not `this`. The client may hold them longer than the
    // screen lives, and a late event then finds an expired link instead of a destroyed panel. A
    // strong link here would let the client keep it alive.
    std::weak_ptr<PerceptionLink> weak = _screen.Link();
    client->RegisterNavigationResultCallback([weak](const std::string& result, const std::string& data) {
        OnNavigationResult(weak, result, data);
    });
    client->RegisterNavigationFeedbackCallback(
        [weak](const std::string& payload) { OnNavigationFeedback(weak, payload); });
    Console::Log("Navigation callbacks registered successfully");
}

void NavigationPanel::AddNavigationUIEvents() {
    auto& mapping = _screen.Mapping();
    // One table of object names and click handlers. The handlers refer to this panel and to the
    // mapping panel without owning them, so both must outlive the buttons. A null name marks a row
    // that is bound by special code in the loop, which recognises it by its position.
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"nav_save_location", [this] { AddCurrentLocation(); }},
        {"nav_delete_location", [this] { DeleteLocation(kDeletedLocation); }},
        {"nav_get_locations", [this] { GetAvailableLocations(); }},
        {"nav_get_pose", [this] { GetCurrentPose(); }},
        {"nav_get_state", [this] { GetLocalizationState(); }},
        {"nav_forward", [this] { NavigateToPosition(1, 0, 0); }},
        {"nav_back", [this] { NavigateToPosition(-1, 0, 0); }},
        {"nav_cancel", [this] { CancelNavigation(); }},
        {"nav_demo", [this] { _screen.StartRoutine(NavigationDemo()); }},
        {"nav_to_location",
         [this] {
             // The control mode is requested before the goal goes out. This step does not look at
             // the selection, so the mode request is sent even when the list is empty and the next
             // call stops with a message.
             SwitchToNavigationMode();
             NavigateToSelectedLocation();
         }},
        {"nav_to_location_with_params",
         [this] {
             SwitchToNavigationMode();
             NavigateToSelectedLocationWithParams();
         }},
        {"nav_prev_location", [this] { SelectPreviousLocation(); }},
        {"nav_next_location", [this] { SelectNextLocation(); }},
        {"nav_save_and_navigate", [this] { _screen.StartRoutine(TestSaveAndNavigateToLocation()); }},
        {"nav_start_mapping", [&mapping] { mapping.TestStartMapping(); }},
        {"nav_stop_mapping", [&mapping] { mapping.TestStopMapping(PerceptionSDKSample::testMapName); }},
        {nullptr, {}},  // the auto-reload toggle
        {"nav_import_map", [&mapping] { mapping.TestUploadMap(MappingPanel::kMapFile, PerceptionSDKSample::testMapName); }},
        {"nav_export_map", [&mapping] { mapping.TestDownloadMap(PerceptionSDKSample::testMapName, MappingPanel::kMapFile); }},
        {"nav_load_map", [&mapping] { mapping.TestLoadMap(PerceptionSDKSample::testMapName, true); }},
        {"nav_get_map_list", [&mapping] { mapping.TestGetMapList(); }},
        {"nav_get_image_list", [&mapping] { mapping.TestGetImageList(); }},
        {"nav_relocalization", [&mapping] { mapping.TestRelocalization(true, ""); }},
        {"nav_transform_image", [this] { TestTransformImageToWorld(); }},
        {"nav_narrow_road_listen", [this] { ListenNarrowRoad(); }},
        {"nav_narrow_road_unlisten", [this] { UnlistenNarrowRoad(); }},
        {nullptr, {}},  // the teleoperation button
        {"nav_via_poses", [this] { TestNavigationViaPoses(); }},
        {"nav_via_poses_simple", [this] { TestNavigationViaPosesSimple(); }},
        {"nav_add_virtual_pose_location",
         [this] { AddLocationWithVirtualPose("VirtualPose_" + Stamp("%Y%m%d_%H%M%S"), -1.5f, 3.07f, 0.13f, 0.02f, 0, 0.73f, 0.68f); }},
        // The screen's own buttons for the file transfers and the map-transfer routine.
        {"nav_upload_asset", [&mapping] { mapping.TestUploadAsset(MappingPanel::kAssetUploadFile, MappingPanel::kAssetUploadUri); }},
        {"nav_download_asset",
         [&mapping] { mapping.TestDownloadAsset(MappingPanel::kAssetDownloadUri, MappingPanel::kAssetDownloadFile); }},
        {"nav_map_transfer_test", [this, &mapping] { _screen.StartRoutine(mapping.TestMapTransferWorkflow()); }},
    };
    // An exception ends the whole loop, so the rows after the failing one stay unbound. An object
    // that is simply not found does not end it: the lookup gives null and the row is skipped.
    try {
        for (std::size_t row = 0; row < std::size(buttons); ++row) {
            const auto& [name, handler] = buttons[row];
            if (!name) {
                // 16 and 26 are the positions, counted from zero, of the two null-name rows:
                // nav_stop_mapping is row 15 and nav_import_map row 17. Adding or removing a row
                // above either one shifts it, and these numbers must then change too. New rows at
                // the end of the table do not affect them.
                if (row == 16) mapping.BindAutoReloadToggle();
                if (row == 26) {
                    if (Scene::SceneObject* object = _screen.GetStage().Find("nav_assistance_teleop"))
                        if (Scene::Button* button = object->GetButton()) {
                            // The panel counts assistance as off when the button is bound, so the
                            // first press asks for it to be switched on.
                            _teleopOpen = false;
                            button->AddClick([this] { ToggleAssistanceTeleop(); });
                        }
                }
                continue;
            }
            Scene::SceneObject* object = _screen.GetStage().Find(name);
            if (!object) continue;
            if (Scene::Button* button = object->GetButton()) button->AddClick(handler);
            Console::Log(std::string("Added event listener for ") + name + " button");
        }
        Console::Log("Navigation UI events setup completed");
    } catch (const std::exception& e) {
        Console::LogWarning(std::string("Some navigation UI buttons not found: ") + e.what());
    }
}

// ---- locations ------------------------------------------------------------------------------------------

void NavigationPanel::SaveLocation(const std::string& name, bool quiet) {
    auto* client = Client();
    if (!client) return;
    const auto [ok, message] = client->AddLocation(name, kLocationTimeout, kAddLocationId, kReplyMs);
    // `quiet` drops both the log line and the label text, for success as well as failure, so the
    // caller gets no sign of whether the location was stored.
    if (quiet) return;
    if (ok) {
        Console::Log("Successfully added location '" + name + "': " + message);
        _screen.UpdateNavPointInfoText("✓ 位置添加成功: " + name + "\n" + message);
    } else {
        Console::LogError("Failed to add location '" + name + "': " + message);
        _screen.UpdateNavPointInfoText("✗ 位置添加失败: " + name + "\n" + message);
    }
}

void NavigationPanel::AddCurrentLocation() { SaveLocation("Location_" + Stamp("%Y%m%d_%H%M%S"), false); }

void NavigationPanel::TestSaveLocation() { AddCurrentLocation(); }

void NavigationPanel::AddLocationWithVirtualPose(const std::string& name, float x, float y, float z, float ox, float oy,
                                                 float oz, float ow) {
    auto* client = Client();
    if (!client) return;
    // This overload sends the given coordinates and orientation, whereas SaveLocation sends just a
    // name and leaves the pose out.
    const auto [ok, message] = client->AddLocation(name, x, y, z, ox, oy, oz, ow, kLocationTimeout, kAddLocationId, kReplyMs);
    if (!ok) {
        Console::LogError("Failed to add location '" + name + "' with virtual pose: " + message);
        _screen.UpdateNavPointInfoText("✗ 虚拟位置添加失败: " + name + "\n" + message);
        return;
    }
    Console::Log(fmt::format("Successfully added location '{}' at ({}, {}, {}): {}", name, x, y, z, message));
    _screen.UpdateNavPointInfoText(fmt::format("✓ 虚拟位置添加成功: {}\n位置: ({:.2f}, {:.2f}, {:.2f})\n{}", name, x, y, z, message));
}

void NavigationPanel::DeleteLocation(const std::string& name) {
    auto* client = Client();
    if (!client) return;
    const auto [ok, message] = client->DeleteLocation(name, kDeleteLocationId, kReplyMs);
    if (ok) {
        Console::Log("Successfully deleted location '" + name + "': " + message);
        _screen.UpdateNavPointInfoText("✓ 位置删除成功: " + name + "\n" + message);
    } else {
        Console::LogError("Failed to delete location '" + name + "': " + message);
        _screen.UpdateNavPointInfoText("✗ 位置删除失败: " + name + "\n" + message);
    }
}

void NavigationPanel::GetAvailableLocations() {
    auto* client = Client(kPointInfo, kNoClientText);
    if (!client) return;
    Console::Log("Requesting available locations list...");
    auto names = client->GetAvailableLocations(kLocationsId, kReplyMs);
    // Reset before the list changes, so the index can never point past the end of a shorter new
    // list. With index 4 selected and three names returned, keeping the old value would make the
    // later lookups read out of bounds.
    selectedLocationIndex = 0;
    if (names.empty()) {
        Console::Log("No locations found or failed to retrieve locations");
        // An empty answer covers both no saved locations and a failed request, as the log line
        // says. The old list is dropped in either case, so navigating to the selection is refused
        // until a later fetch brings names.
        availableLocations.clear();
        _screen.UpdateNavPointInfoText(kNoLocations);
        return;
    }
    Console::Log(fmt::format("Found {} available locations:", names.size()));
    availableLocations = std::move(names);
    UpdateLocationDisplayText();
}

std::string NavigationPanel::LocationDisplayText() const {
    if (availableLocations.empty()) return kNoLocations;
    std::string text = fmt::format("可用导航点位 ({}个):\n", availableLocations.size());
    for (std::size_t i = 0; i < availableLocations.size(); ++i) {
        // The index counts from zero and the printed number from one: with index 1 of three names,
        // the line numbered 2 carries the arrows.
        const bool selected = static_cast<int>(i) == selectedLocationIndex;
        text += fmt::format("{}{}. {}{}\n", selected ? "→ " : "  ", i + 1, availableLocations[i], selected ? " ← 当前选择" : "");
    }
    return text + "\n使用前一个/下一个按钮选择点位\n点击导航按钮前往选中点位";
}

void NavigationPanel::UpdateLocationDisplayText() { _screen.UpdateNavPointInfoText(LocationDisplayText()); }

// Needs a non-empty list and an index in range; both callers check for an empty list first. `line`
// is a run-time format string whose placeholders take the name and then the index.
void NavigationPanel::WriteSelection(const char* line) {
    UpdateLocationDisplayText();
    Console::Log(fmt::format(fmt::runtime(line), availableLocations[selectedLocationIndex], selectedLocationIndex));
}

void NavigationPanel::SelectPreviousLocation() {
    if (availableLocations.empty()) {
        Console::LogWarning("No available locations to select");
        return;
    }
    const int count = static_cast<int>(availableLocations.size());
    // Adding the count first keeps the left side from going negative, because % in C++ would give
    // -1 for -1 % 3. With three locations, index 0 becomes (3 + 0 - 1) % 3 = 2, which wraps to the
    // last one.
    selectedLocationIndex = (count + selectedLocationIndex - 1) % count;
    WriteSelection("Selected previous location: {} (index: {})");
}

void NavigationPanel::SelectNextLocation() {
    if (availableLocations.empty()) {
        Console::LogWarning("No available locations to select");
        return;
    }
    // Wraps forwards: with three locations, index 2 becomes 3 % 3 = 0.
    selectedLocationIndex = (selectedLocationIndex + 1) % static_cast<int>(availableLocations.size());
    WriteSelection("Selected next location: {} (index: {})");
}

// ---- navigation -------------------------------------------------------------------------------------------

API::RobotNavigationClient::TravelParams NavigationPanel::PanelTravelParams() {
    // Built afresh on each call because the gait carries the current time as its stamp. The button
    // for navigating with parameters and the via-poses test both use this set, so an edit here
    // changes both.
    Engine::TravelParams p;
    p.speed_mode.value = Engine::SpeedMode::MEDIUM_SPEED_MODE;
    p.distance_tolerance = 0.3f;
    p.yaw_angle_tolerance = 0.1f;
    p.gait.timestamp = {UtcSeconds(), 0};
    p.gait.gait_name = "OrdinaryGait";
    p.gait.gait = Engine::Gait::GAIT_AUTO;
    p.obstacle_params.disable_body_obstacle_avoidance = false;
    p.obstacle_params.obstacle_avoidance_padding = {0.1f, 0.1f, 0.1f, 0.1f};
    p.ignore_final_yaw = false;
    p.path_following_mode = Engine::TravelParams::PATH_MODE_DEFAULT;
    p.direction_constraint = Engine::TravelParams::DIRECTION_CONSTRAINT_FORWARD;
    p.height = Engine::TravelParams::HEIGHT_NORMAL;
    return p;
}

// The gate in front of the two navigate-to-selection methods. A non-null result means that the
// client exists and the list has at least one name, which is what lets them index the list without
// checks of their own.
RobotNavigationClient* NavigationPanel::ReadyToNavigateToSelection() {
    auto* client = Client(kResultInfo, kNoClientText);
    if (!client) return nullptr;
    if (availableLocations.empty()) {
        Console::LogWarning("No available locations to navigate to");
        _screen.UpdateNavEventResultText(kNoLocations);
        return nullptr;
    }
    return client;
}

void NavigationPanel::SwitchToNavigationMode() {
    // A missing motion client is passed over without a message, and the navigation request that
    // follows is still sent.
    if (const auto& sport = _screen.SportClient()) sport->SwitchRobotControlMode(SDK::Core::Common::RobotControlType::Nav_Mode);
}

void NavigationPanel::NavigateToSelectedLocation() {
    auto* client = ReadyToNavigateToSelection();
    if (!client) return;
    const std::string name = availableLocations[selectedLocationIndex];
    Console::Log(fmt::format("Navigating to selected location: '{}' (index: {})", name, selectedLocationIndex));
    // Nothing is returned here, so the text below says that navigation has been requested, not
    // that the robot has arrived. The outcome comes through OnNavigationResult, which replaces the
    // text in the result label.
    client->NavigateToLocation(name, kNavigationTimeout, kNavigateToLocationId);
    _screen.UpdateNavEventResultText("正在导航到选择的点位: " + name);
}

void NavigationPanel::NavigateToSelectedLocationWithParams() {
    auto* client = ReadyToNavigateToSelection();
    if (!client) return;
    const std::string name = availableLocations[selectedLocationIndex];
    Console::Log("Navigating to location '" + name + "' with TravelParams");
    const auto params = PanelTravelParams();
    client->NavigateToLocation(name, params, kNavigationTimeout, kNavigateToLocationId);
    _screen.UpdateNavEventResultText(fmt::format("正在使用自定义参数导航到: {}\n速度模式: {}", name, params.speed_mode.value));
    Console::Log("Navigation with params started to location '" + name + "'");
}

void NavigationPanel::NavigateToFirstAvailableLocation() {
    auto* client = Client(kResultInfo, kNoClientText);
    if (!client) return;
    // Fetches a list of its own and leaves availableLocations and the selected index alone, so the
    // choice shown on the screen does not change. The empty check must come before names[0] is
    // read.
    const auto names = client->GetAvailableLocations(kLocationsId, kReplyMs);
    if (names.empty()) {
        Console::LogWarning("No available locations found. Cannot navigate to first location.");
        _screen.UpdateNavEventResultText("未找到可用的导航点位，无法导航");
        return;
    }
    Console::Log(fmt::format("Found {} available locations, navigating to first one: '{}'", names.size(), names[0]));
    client->NavigateToLocation(names[0], kNavigationTimeout, kNavigateToLocationId);
    _screen.UpdateNavEventResultText("正在导航到第一个可用点位: " + names[0]);
}

void NavigationPanel::NavigateToLocation(const std::string& name) {
    auto* client = Client();
    if (!client) return;
    client->NavigateToLocation(name, kNavigationTimeout, kNavigateToLocationId);
    Console::Log("Starting navigation to location '" + name + "'");
}

void NavigationPanel::TestNavigateToLocation(std::string name) {
    // The parameter is taken by value so that an empty name can be replaced here without touching
    // the caller's string.
    if (name.empty()) {
        Console::LogWarning("Location name is empty, using default test location name");
        name = "TestLocation_001";
    }
    NavigateToLocation(name);
}

void NavigationPanel::NavigateToPosition(float x, float y, float z) {
    auto* client = Client();
    if (!client) return;
    // The frame given is "map", so the coordinates are tied to the map and not to where the robot
    // stands: pressing nav_forward twice sends the same goal (1, 0, 0) both times.
    client->NavigateToPosition(x, y, z, kNavigationTimeout, "map", kNavigateToPositionId);
    Console::Log(fmt::format("Starting navigation to position ({}, {}, {})", x, y, z));
}

void NavigationPanel::TestNavigateForward() { NavigateToPosition(1, 0, 0); }

void NavigationPanel::TestNavigateToCustomPosition(float x, float y, float z) { NavigateToPosition(x, y, z); }

void NavigationPanel::NavigateToPose(float x, float y, float z, float qx, float qy, float qz, float qw) {
    auto* client = Client();
    if (!client) return;
    client->NavigateToPose(x, y, z, qx, qy, qz, qw, kNavigationTimeout, "map", kNavigateToPoseId);
    Console::Log(fmt::format("Starting navigation to pose ({}, {}, {}) with rotation ({}, {}, {}, {})", x, y, z, qx, qy,
                             qz, qw));
}

void NavigationPanel::CancelNavigation() {
    auto* client = Client();
    if (!client) return;
    client->CancelNavigation(std::string(), kCancelId);
    Console::Log("Cancelling current navigation");
}

void NavigationPanel::TestNavigationViaPoses() {
    Console::Log("=== Testing Navigation Via Poses (Full Parameters) ===");
    const auto params = PanelTravelParams();
    std::vector<Engine::PoseStampedData> waypoints;
    // Visits (1, 0) and (2, 1) and ends at the map origin. Every waypoint carries its own stamp
    // and frame, since the header belongs to the single pose and not to the route.
    for (const auto& [x, y] : {std::pair{1.0, 0.0}, std::pair{2.0, 1.0}, std::pair{0.0, 0.0}}) {
        Engine::PoseStampedData w;
        w.header.stamp = {UtcSeconds(), 0};
        w.header.frame_id = "map";
        w.pose.position = {x, y, 0};
        w.pose.orientation = {0, 0, 0, 1};
        waypoints.push_back(w);
    }
    if (auto* client = _screen.NavigationClient().get()) client->NavigationViaPoses(params, 1, waypoints, kViaPosesId);
    Console::Log(fmt::format("Navigation via poses started with {} waypoints", waypoints.size()));
}

void NavigationPanel::TestNavigationViaPosesSimple() {
    Console::Log("=== Testing Navigation Via Poses (Simple) ===");
    const std::vector<RobotNavigationClient::WaypointTuple> waypoints = {
        {-23.947f, -6.985f, 0, 0, 180, 0, 1}, {-27.485f, 2.41f, 0.569f, 0, 180, 0, 1}, {-23.277f, -6.817f, 0.025f, 0, 0, 0, 1}};
    if (auto* client = _screen.NavigationClient().get()) client->NavigationViaPosesSimple(waypoints);
    Console::Log(fmt::format("Navigation via poses (simple) started with {} waypoints", waypoints.size()));
}

void NavigationPanel::SetToNavigationMode() {
    // The mode is chosen by the string that is sent. SetToAssistMode uses the same call and the
    // same request id with another string, so the two differ in nothing else that reaches the
    // client.
    if (auto* client = Client()) {
        client->SetNavigationMode("navigation_mode_topic", kNavigationModeId);
        Console::Log("Set navigation mode to: navigation_mode_topic");
    }
}
void NavigationPanel::SetToAssistMode() {
    if (auto* client = Client()) {
        client->SetNavigationMode("assit_mode_topic", kNavigationModeId);
        Console::Log("Set navigation mode to: assit_mode_topic (Assist Control Mode)");
    }
}
void NavigationPanel::EnableNarrowDetection() {
    if (auto* client = Client()) {
        client->EnableNarrowPassageDetection(true, kNarrowDetectionId);
        Console::Log("Narrow passage detection enabled");
    }
}
void NavigationPanel::DisableNarrowDetection() {
    if (auto* client = Client()) {
        client->EnableNarrowPassageDetection(false, kNarrowDetectionId);
        Console::Log("Narrow passage detection disabled");
    }
}

// ---- state --------------------------------------------------------------------------------------------------

void NavigationPanel::GetCurrentPose() {
    auto* client = Client();
    if (!client) return;
    const auto pose = client->GetCurrentPose(kPoseId, kReplyMs);
    std::string text;
    // The failure text goes to the same label as a good pose, so an old position does not stay on
    // the screen looking current.
    if (!pose) {
        Console::LogError("Failed to get current robot pose");
        text = "获取机器人位置失败";
    } else {
        const auto& p = pose->pose.position;
        const auto& o = pose->pose.orientation;
        text = fmt::format("位置: ({:.2f}, {:.2f}, {:.2f})\n朝向: ({:.2f}, {:.2f}, {:.2f}, {:.2f})\n坐标系: {}", p.x, p.y, p.z, o.x,
                           o.y, o.z, o.w, pose->header.frame_id);
        Console::Log("Current robot pose: " + text);
    }
    _screen.UpdateUITextComponent(kPoseInfo, text);
}

void NavigationPanel::TestGetPose() { GetCurrentPose(); }

// The default branch keeps the number in the text, so a state added on the robot's side still
// shows up as a value, for example 7 as "未知状态 (7)".
std::string NavigationPanel::LocalizationDescription(std::int32_t state) {
    switch (state) {
        case 0: return "正常 (NORMAL)";
        case 1: return "缺少数据 (LACKDATA)";
        case 2: return "定位丢失 (LOST)";
        default: return fmt::format("未知状态 ({})", state);
    }
}

void NavigationPanel::GetLocalizationState() {
    auto* client = Client();
    if (!client) return;
    const auto state = client->GetLocalizationStateSync(kLocalizationId, kReplyMs);
    // Two levels of failure: no answer at all ends here and leaves the label as it was, while an
    // answer whose success flag is false goes on and is shown in red.
    if (!state) {
        Console::LogError("Failed to get localization state sync: No response received or timeout");
        return;
    }
    const auto [success, locState] = *state;
    const std::string description = LocalizationDescription(locState);
    Console::Log(fmt::format("Localization State Sync Result: success={}, loc_state={} ({})", success ? "True" : "False",
                             locState, description));
    UpdateLocalizationStateUI(success, locState, description);
}

void NavigationPanel::UpdateLocalizationStateUI(bool success, std::int32_t locState, const std::string& description) {
    try {
        Scene::SceneObject* object = _screen.GetStage().Find(kLocalizationText);
        Scene::Label* label = object ? object->GetLabel() : nullptr;
        // Covers both a missing object and an object without a label; the state has been logged by
        // the caller already.
        if (!label) return;
        label->text = "定位状态: " + description;
        // Green needs both a successful call and state 0. An answer of success = false with state
        // 0 therefore reads "正常 (NORMAL)" but in red, so text and colour have to be read together.
        label->colour = success && locState == 0 ? Scene::Colour{0, 1, 0, 1} : Scene::Colour{1, 0, 0, 1};
    } catch (const std::exception& e) {
        Console::LogWarning(std::string("Failed to update localization state UI: ") + e.what());
    }
}

void NavigationPanel::TestTransformImageToWorld() {
    auto* client = Client();
    if (!client) return;
    Console::Log(fmt::format("Testing TransformImageToWorld with x={}, y={}, z={}", 100, 100, 0));
    // An empty result stands for a failed conversion, so `point` must be tested before its fields
    // are read.
    const auto point = client->TransformImageToWorld(100, 100, 0, kImageToWorldId, kReplyMs);
    std::string text;
    if (point) {
        text = fmt::format("转换成功: ({:.2f}, {:.2f}, {:.2f})", point->x, point->y, point->z);
        Console::Log(text);
    } else {
        Console::LogError("转换失败");
        text = "转换失败";
    }
    _screen.UpdateNavEventResultText(text);
}

void NavigationPanel::ToggleAssistanceTeleop() {
    auto* client = _screen.NavigationClient().get();
    if (!client) return;
    // The caption follows the robot's answer: the state changes only when the robot accepted it.
    const bool wanted = !_teleopOpen;
    const auto [ok, message] = client->SetAssistanceTeleop(wanted, kTeleopId, kReplyMs);
    Console::Log(fmt::format("SetAssistanceTeleop({}) result: success={}, message={}", wanted ? "True" : "False",
                             ok ? "True" : "False", message));
    // A refusal leaves _teleopOpen alone, so the next press repeats the same request. After a
    // success the state is stored before the button is looked up, which keeps it right even when
    // there is no caption to update.
    if (!ok) return;
    _teleopOpen = wanted;
    Scene::SceneObject* object = _screen.GetStage().Find("nav_assistance_teleop");
    if (!object) return;
    // Depth-first search for the caption: a child's own label is tried before that child's
    // descendants, and the button object itself is not tested. It is a std::function because a
    // lambda held in an `auto` variable cannot call itself by name. It returns null when no label
    // exists below the object.
    std::function<Scene::Label*(Scene::SceneObject&)> firstLabel = [&](Scene::SceneObject& o) -> Scene::Label* {
        for (Scene::SceneObject* child : o.Children()) {
            if (Scene::Label* l = child->GetLabel()) return l;
            if (Scene::Label* l = firstLabel(*child)) return l;
        }
        return nullptr;
    };
    if (Scene::Label* caption = firstLabel(*object)) caption->text = _teleopOpen ? "关闭辅助导航" : "开启辅助导航";
}

void NavigationPanel::ListenNarrowRoad() {
    auto* client = Client();
    if (!client) return;
    Console::Log("Registering Narrow Road Info Callback...");
    // Captures the weak link for the same reason as the result and feedback callbacks: the
    // registration can outlast the screen. It lasts until UnlistenNarrowRoad removes it.
    std::weak_ptr<PerceptionLink> weak = _screen.Link();
    client->RegisterNarrowRoadInfoCallback([weak](const SDK::Protocal::Interface::NarrowRoadInfo& info) {
        OnNarrowRoadInfoReceived(weak, info);
    });
    _screen.UpdateNavEventResultText("已注册窄道智行监听");
}

void NavigationPanel::UnlistenNarrowRoad() {
    auto* client = Client();
    if (!client) return;
    Console::Log("Unregistering Narrow Road Info Callback...");
    client->UnregisterNarrowRoadInfoCallback();
    _screen.UpdateNavEventResultText("已取消窄道智行监听");
}

// ---- callbacks -------------------------------------------------------------------------------------------

void NavigationPanel::OnNavigationResult(const std::weak_ptr<PerceptionLink>& link, const std::string& result,
                                         const std::string& data) {
    Console::Log(fmt::format("Navigation Result: {}, Data: {}", result, data));
    // `data` goes to the log alone and the label shows just the result. Once the screen is gone
    // the lock fails and the text is dropped, while the log line above is still written.
    if (auto l = link.lock()) l->PostText(kResultInfo, "导航事件：" + result);
}

void NavigationPanel::OnNavigationFeedback(const std::weak_ptr<PerceptionLink>& link,
                                           const std::string& feedback) {
    // Built before the link is tested, because FeedbackText also does the logging, which should
    // happen whether or not a screen is there to show the text.
    std::string text = FeedbackText(feedback);
    if (auto l = link.lock()) l->PostText(kFeedbackInfo, std::move(text));
}

void NavigationPanel::OnNarrowRoadInfoReceived(const std::weak_ptr<PerceptionLink>& link,
                                               const SDK::Protocal::Interface::NarrowRoadInfo& info) {
    std::string message = NarrowRoadText(info);
    Console::Log(message);
    // Writes to the same label as navigation feedback, so the two replace each other and the
    // latest one stays visible.
    if (auto l = link.lock()) l->PostText(kFeedbackInfo, std::move(message));
}

// ---- callback texts ----------------------------------------------------------------------------------------

std::string NavigationPanel::NarrowRoadText(const SDK::Protocal::Interface::NarrowRoadInfo& info) {
    return fmt::format("窄道智行信息: 窄道={}, 左距={:.2f}, 右距={:.2f}", info.is_narrow_road ? "True" : "False",
                       info.left_distance, info.right_distance);
}

// Turns {"current_state":3,"target_location":"Dock","distance_remaining":2.46} into "导航模式: 自动规划导航
// | 目标: Dock | 剩余距离: 2.5m". The state is required and the other two parts are added when found. A
// payload without a usable state is shown raw behind its prefix.
std::string NavigationPanel::FeedbackText(const std::string& payload) {
    if (payload.empty()) {
        Console::LogWarning("Navigation Feedback callback received null data");
        return "收到空的导航反馈数据";
    }
    std::string text = "导航反馈 (JSON): " + payload;
    Console::Log("Navigation Feedback (JSON): " + payload);
    // A cheap test that spares other payloads the regular expressions. The same raw text is
    // returned further down when the key is there but has no digits right after the colon.
    if (payload.find("current_state") == std::string::npos) return text;
    try {
        // Static, so the patterns are compiled on first use and kept, and C++ makes that first use
        // thread-safe. They are no JSON parser: a space after the colon is enough to prevent a
        // match.
        static const std::regex state(R"re("current_state":(\d+))re");
        static const std::regex target(R"re("target_location":"([^"]+)")re");
        static const std::regex distance(R"re("distance_remaining":([\d.]+))re");
        std::smatch m;
        if (!std::regex_search(payload, m, state)) return text;
        // The state stays a string, so even a very long number cannot overflow. An unlisted value
        // is shown as it came, for example 4 as "模式4".
        const std::string digits = m[1];
        const std::string mode = digits == "0"   ? "未知模式"
                                 : digits == "1" ? "直线导航"
                                 : digits == "2" ? "等待中"
                                 : digits == "3" ? "自动规划导航"
                                                 : "模式" + digits;
        text = "导航模式: " + mode;
        if (std::regex_search(payload, m, target)) text += " | 目标: " + m[1].str();
        if (std::regex_search(payload, m, distance)) {
            // Copied out of the match so that c_str() has a string that stays put while strtod and
            // the `end` checks use it.
            const std::string captured = m[1];
            char* end = nullptr;
            const double value = std::strtod(captured.c_str(), &end);
            // The pattern accepts runs of digits and dots such as "1.2.3". strtod stops at the
            // second dot, `end` is then not at the terminator, and the captured text is shown
            // unrounded. The comparison with the start guards against input where no number was
            // read.
            text += end && *end == '\0' && end != captured.c_str() ? fmt::format(" | 剩余距离: {:.1f}m", value)
                                                                  : " | 剩余距离: " + captured + "m";
        }
    } catch (const std::exception& e) {
        Console::LogWarning(std::string("解析导航反馈JSON时出错: ") + e.what());
        // Replaces whatever had been put together before the exception, so a half-built line is
        // not shown.
        text = "导航反馈: " + Utf8Prefix(payload, 100) + "...";
    }
    return text;
}

// ---- routines ------------------------------------------------------------------------------------------------

Scene::Routine NavigationPanel::NavigationDemo() {
    // The guard lives in the coroutine frame, so destroying a suspended routine at any of its
    // waits runs the destructor and sends the cancel. It is armed from the start, hence a stop
    // before the first goal sends one as well.
    CancelOnEarlyEnd cancel(_screen.NavigationClient());
    Console::Log("=== Navigation Demo Started ===");
    GetCurrentPose();
    co_await Scene::WaitSeconds(2.0);
    GetLocalizationState();
    co_await Scene::WaitSeconds(2.0);
    // The name is kept in a variable because it is needed again for the way back; a second call to
    // Stamp after the waits would give a different name.
    const std::string saved = "Location_" + Stamp("%Y%m%d_%H%M%S");
    SaveLocation(saved, false);
    co_await Scene::WaitSeconds(3.0);
    GetAvailableLocations();
    co_await Scene::WaitSeconds(2.0);
    NavigateToPosition(1, 0, 0);
    // The pauses are fixed and do not check for arrival. If the robot is still on its way after 5
    // seconds, the pose below is one from along the route, and the later goal is sent regardless.
    co_await Scene::WaitSeconds(5.0);
    GetCurrentPose();
    co_await Scene::WaitSeconds(2.0);
    Console::Log("Attempting to navigate back to saved location...");
    NavigateToLocation(saved);
    co_await Scene::WaitSeconds(5.0);
    GetCurrentPose();
    co_await Scene::WaitSeconds(2.0);
    Console::Log("=== Navigation Demo Completed ===");
    // Reaching this line disarms the guard, so a complete run sends no cancel even if the last
    // navigation is still under way.
    cancel.Finished();
}

// Not a coroutine itself: it hands on the routine that NavigationDemo creates, so there is a
// single frame and a single guard.
Scene::Routine NavigationPanel::TestNavigationDemo() { return NavigationDemo(); }

Scene::Routine NavigationPanel::TestSaveAndNavigateToLocation() {
    CancelOnEarlyEnd cancel(_screen.NavigationClient());
    Console::Log("=== Save and Navigate to Location Test Started ===");
    const std::string name = "TestLocation_" + Stamp("%H%M%S");
    Console::Log("Saving location as: " + name);
    // Saved quietly, so a refused save goes unreported here and the routine continues; the return
    // leg then asks for a name that the robot may not have. The test for a client avoids an extra
    // error line, which the later steps log anyway.
    if (_screen.NavigationClient()) SaveLocation(name, true);
    co_await Scene::WaitSeconds(3.0);
    GetCurrentPose();
    co_await Scene::WaitSeconds(2.0);
    Console::Log("Moving to a different position...");
    NavigateToPosition(0.5f, 0.5f, 0);
    co_await Scene::WaitSeconds(4.0);
    GetCurrentPose();
    co_await Scene::WaitSeconds(2.0);
    Console::Log("Navigating back to saved location: " + name);
    // Sent without waiting for the earlier goal to finish: 4 + 2 seconds have passed since (0.5,
    // 0.5) was requested, whatever the robot has done in that time.
    NavigateToLocation(name);
    co_await Scene::WaitSeconds(5.0);
    GetCurrentPose();
    co_await Scene::WaitSeconds(2.0);
    Console::Log("=== Save and Navigate to Location Test Completed ===");
    cancel.Finished();
}

Scene::Routine NavigationPanel::TestGetLocations() {
    Console::Log("=== Testing both async and sync location methods ===");
    Console::Log("1. Testing async GetAvailableLocations():");
    // Despite the wording of the log lines, both halves make the same client call, and its names
    // are available on return. This first half goes through the panel and so replaces the shown
    // list and resets the selection.
    GetAvailableLocations();
    co_await Scene::WaitSeconds(2.0);
    Console::Log("2. Testing GetAvailableLocations():");
    // Looked up again after the pause, since a pointer from before it might be stale. The second
    // half just logs the names and leaves the panel's list alone. No cancel guard is needed
    // because this routine starts no navigation.
    if (auto* client = _screen.NavigationClient().get()) {
        const auto names = client->GetAvailableLocations(kLocationsId, kReplyMs);
        Console::Log(fmt::format("Method returned {} locations immediately:", names.size()));
        for (std::size_t i = 0; i < names.size(); ++i) Console::Log(fmt::format("  Result {}: {}", i + 1, names[i]));
    } else {
        Console::LogError("Navigation client is null for sync test");
    }
    Console::Log("=== Location testing completed ===");
}

}  // namespace Quorvel::OrvantaBot::Sample
