#pragma once
// The perception screen's navigation panel: named locations (save, list with a wrap-around
// selection, delete), navigation to a location, position, pose or waypoints, cancelling, the
// robot's pose and localization state, image point to world, assisted teleoperation, the
// narrow-passage topic and three timed routines; the navigation result, feedback and narrow-passage
// callbacks.
//
// Threads: the buttons, the blocking calls (up to 5000 ms each on the UI thread) and the routines
// run on the UI thread. The result, feedback and narrow-passage callbacks run on the perception
// link's thread: they format their text there and queue only the label write through the screen's
// link, which the registered callbacks hold weakly and hand to them. A demo routine that ends early
// (the host hidden or destroyed) cancels the navigation it started.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/scene/routine.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;
class PerceptionLink;

class NavigationPanel {
public:
    /// Fixed request ids. Image-to-world stays clear of the speech operations' fixed 401 to 404,
    /// which a pending speech call may still wait on.
    static constexpr std::int32_t kAddLocationId = 200, kDeleteLocationId = 201, kLocationsId = 202,
                                  kNavigateToLocationId = 203, kNavigateToPoseId = 204, kNavigateToPositionId = 205,
                                  kCancelId = 206, kPoseId = 207, kLocalizationId = 208, kViaPosesId = 215,
                                  kNavigationModeId = 216, kNarrowDetectionId = 217, kTeleopId = 218,
                                  kImageToWorldId = 219;
    static constexpr const char* kPointInfo = "nav_point_info";
    static constexpr const char* kResultInfo = "nav_result_info";
    static constexpr const char* kFeedbackInfo = "nav_feedback_state_info";
    static constexpr const char* kPoseInfo = "nav_current_pose_info";
    static constexpr const char* kLocalizationText = "nav_localization_state_text";
    static constexpr const char* kDeletedLocation = "Location_20260209_174712";

    using LocalClock = std::function<std::chrono::system_clock::time_point()>;

    explicit NavigationPanel(PerceptionSDKSample& screen);

    /// Registers the callbacks and binds the controls (the first time the panel is shown).
    void InitializeNavigationUI();
    void RegisterNavigationCallbacks();
    void AddNavigationUIEvents();

    // --- locations ---------------------------------------------------------------------------------
    void AddCurrentLocation();
    void AddLocationWithVirtualPose(const std::string& locationName, float x, float y, float z, float orientationX = 0,
                                    float orientationY = 0, float orientationZ = 0, float orientationW = 1);
    void DeleteLocation(const std::string& locationName);
    void GetAvailableLocations();
    void SelectPreviousLocation();
    void SelectNextLocation();
    /// The location list with its selection marked; "未找到可用的导航点位" when empty.
    std::string LocationDisplayText() const;
    /// Writes LocationDisplayText() into "nav_point_info".
    void UpdateLocationDisplayText();
    /// The same as saving the current location (button "nav_save_location").
    void TestSaveLocation();
    const std::vector<std::string>& AvailableLocations() const { return availableLocations; }
    int SelectedLocationIndex() const { return selectedLocationIndex; }

    // --- navigation ----------------------------------------------------------------------------------
    void NavigateToSelectedLocation();
    void NavigateToSelectedLocationWithParams();
    void NavigateToFirstAvailableLocation();
    void NavigateToLocation(const std::string& locationName);
    void TestNavigateToLocation(std::string locationName);
    void NavigateToPosition(float x, float y, float z);
    /// Navigates to the position (1, 0, 0).
    void TestNavigateForward();
    void TestNavigateToCustomPosition(float x, float y, float z);
    void NavigateToPose(float x, float y, float z, float qx, float qy, float qz, float qw);
    void CancelNavigation();
    void TestNavigationViaPoses();
    void TestNavigationViaPosesSimple();
    void SetToNavigationMode();
    void SetToAssistMode();
    void EnableNarrowDetection();
    void DisableNarrowDetection();

    // --- state -------------------------------------------------------------------------------------------
    void GetCurrentPose();
    /// The same as showing the current pose (button "nav_get_pose").
    void TestGetPose();
    void GetLocalizationState();
    void UpdateLocalizationStateUI(bool success, std::int32_t locState, const std::string& stateDescription);
    static std::string LocalizationDescription(std::int32_t locState);
    void TestTransformImageToWorld();
    void ToggleAssistanceTeleop();
    bool AssistanceTeleopOpen() const { return _teleopOpen; }
    void ListenNarrowRoad();
    void UnlistenNarrowRoad();

    // --- callbacks (the perception link's thread) -------------------------------------------------------
    // `link` is the screen's link as the registered callback holds it (weakly): once the screen has
    // closed or dropped it, the text is only formatted and logged.
    static void OnNavigationResult(const std::weak_ptr<PerceptionLink>& link, const std::string& result,
                                   const std::string& data);
    static void OnNavigationFeedback(const std::weak_ptr<PerceptionLink>& link, const std::string& feedback);
    static void OnNarrowRoadInfoReceived(const std::weak_ptr<PerceptionLink>& link,
                                         const SDK::Protocal::Interface::NarrowRoadInfo& info);

    // --- callback texts (any thread) -------------------------------------------------------------------
    static std::string FeedbackText(const std::string& payload);
    static std::string NarrowRoadText(const SDK::Protocal::Interface::NarrowRoadInfo& info);

    // --- routines -----------------------------------------------------------------------------------------
    Scene::Routine NavigationDemo();
    /// The same as NavigationDemo().
    Scene::Routine TestNavigationDemo();
    Scene::Routine TestSaveAndNavigateToLocation();
    Scene::Routine TestGetLocations();

    static API::RobotNavigationClient::TravelParams PanelTravelParams();

    LocalClock localClock = [] { return std::chrono::system_clock::now(); };

private:
    /// The navigation client, or nullptr with the error line "Navigation client is null" (and `text`
    /// into `label` when given).
    API::RobotNavigationClient* Client(const char* label = nullptr, const char* text = nullptr);
    std::string Stamp(const char* pattern) const;
    void WriteSelection(const char* line);
    /// The client once a location is selected; nullptr (with its text) without a client or without
    /// locations.
    API::RobotNavigationClient* ReadyToNavigateToSelection();
    /// The navigate buttons' first step, whatever follows: the robot to navigation mode, when the
    /// screen has a motion client.
    void SwitchToNavigationMode();
    /// Adds the location under `name`, showing the result unless `quiet`.
    void SaveLocation(const std::string& name, bool quiet);

    PerceptionSDKSample& _screen;
    std::vector<std::string> availableLocations;
    int selectedLocationIndex = 0;
    bool _teleopOpen = false;
};

}  // namespace Quorvel::OrvantaBot::Sample
