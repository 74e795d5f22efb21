#pragma once
// The perception screen's camera panel: hold-to-move buttons for pan, tilt and zoom, the camera
// light, focus modes and autofocus, the camera position shown live, image capture (visible and
// infrared) and the download of the first stored image to the phone, all through the screen's
// RobotMutiMediaClient.
//
// Hold-to-move: a press starts a repeat that sends the button's speeds at once and then every
// 0.1 s; the release ends it and sends one all-zero command. Hiding the panel (or the host) during a
// hold ends the repeat at once, and the release the stage delivers for the hidden button sends the
// stop; a screen torn down during a hold sends the stop itself.
//
// Threads: the buttons, the blocking calls (focus up to 8000 ms, capture and the image list up to
// 10000 ms each on the UI thread) and the repeat run on the UI thread. The position reports and the
// download reply arrive on the perception link's thread: they format their text there and queue
// only the label write through the screen's link, which they hold weakly. A downloaded image is
// stored through the screen's serial file writer (temp file, then rename); "saved" is shown only
// once the file is in place.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "orvanta/api/robot_muti_media_client.h"
#include "orvanta/scene/routine.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;

class CameraPanel {
public:
    static constexpr const char* kPositionInfo = "show_ptz_position_info";
    static constexpr const char* kStatusInfo = "nav_mapping_status_info";
    static constexpr const char* kDownloadPath = "Assets/Images/downloaded_ptz_image.jpeg";
    static constexpr std::int32_t kImageListId = 214, kDownloadImageId = 400;
    static constexpr std::int32_t kFocusTimeoutMs = 8000, kCaptureTimeoutMs = 10000, kDownloadTimeoutMs = 30000;

    /// Pan, tilt, zoom and focus speeds.
    using Speeds = std::array<float, 4>;
    /// The local time of the capture names; the system clock by default.
    using LocalClock = std::function<std::chrono::system_clock::time_point()>;

    explicit CameraPanel(PerceptionSDKSample& screen);

    /// Subscribes to the camera position, binds the buttons and asks whether the camera is there
    /// (the first time the panel is shown).
    void InitializePtzUI();

    void SetPtzLightOn();
    void SetPtzLightOff();
    void SubscribePtzPosition();
    void UnsubscribePtzPosition();
    void AutoFocusSemiAuto();
    void AutoFocusRegionDefault();
    void AutoFocusRegionCustom();
    void AutoFocusAsyncSemiAuto();
    void SetFocusModeSemiAuto();
    void SetFocusModeManual();
    void SetFocusModeAsyncSemiAuto();
    void SetFocusModeAsyncManual();
    void TestCaptureImage(const std::string& type, std::string imageName);
    void TestDownloadImage(std::string imageName, const std::string& saveToPath);

    // --- hold-to-move ------------------------------------------------------------------------------
    void StartMove(const Speeds& speeds);
    void StopMove();
    /// Sends the stop when a hold is running (the screen's teardown).
    void StopMovingBeforeLeaving();
    bool Moving() const { return startMoving; }

    /// The three lines of one position report (any thread).
    static std::string PositionText(const SDK::Protocal::Engine::PtzfPositionStamped& position);

    LocalClock localClock = [] { return std::chrono::system_clock::now(); };

private:
    API::RobotMutiMediaClient* Client() const;
    void AddHoldButton(const char* name, const Speeds& speeds);
    void Focus(const char* line, const char* resultLine, std::int32_t mode,
               std::optional<API::RobotMutiMediaClient::PixelBoundingBox> box);
    void FocusMode(const char* line, const char* resultLine, std::int32_t mode);
    bool PanelShown() const;
    Scene::Routine ContinuousMove();

    PerceptionSDKSample& _screen;
    Speeds moveDirection{};
    bool startMoving = false;
    Scene::RoutineHandle moveRepeat;
};

}  // namespace Quorvel::OrvantaBot::Sample
