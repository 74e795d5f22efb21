#include "orvanta/sample/camera_panel.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <exception>

#include "orvanta/platform/console.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/scene/stage.h"
#include "fetch_to_file.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
namespace Engine = SDK::Protocal::Engine;
using API::RobotMutiMediaClient;

namespace {
const char* TrueFalse(bool on) { return on ? "True" : "False"; }
}  // namespace

CameraPanel::CameraPanel(PerceptionSDKSample& screen) : _screen(screen) {}

RobotMutiMediaClient* CameraPanel::Client() const { return _screen.MediaClient().get(); }

void CameraPanel::InitializePtzUI() {
    Console::Log("Initializing PTZ UI...");
    SubscribePtzPosition();
    AddHoldButton("ptz_move_up", {0, 8, 0, 0});
    AddHoldButton("ptz_move_down", {0, -8, 0, 0});
    AddHoldButton("ptz_move_left", {8, 0, 0, 0});
    AddHoldButton("ptz_move_right", {-8, 0, 0, 0});
    AddHoldButton("ptz_zoom_in", {0, 0, 1, 0});
    AddHoldButton("ptz_zoom_out", {0, 0, -1, 0});
    const std::pair<const char*, void (CameraPanel::*)()> buttons[] = {
        {"ptz_light_on", &CameraPanel::SetPtzLightOn},
        {"ptz_light_off", &CameraPanel::SetPtzLightOff},
        {"ptz_subscribe_position", &CameraPanel::SubscribePtzPosition},
        {"ptz_unsubscribe_position", &CameraPanel::UnsubscribePtzPosition},
        {"ptz_auto_focus_semi", &CameraPanel::AutoFocusSemiAuto},
        {"ptz_auto_focus_region_default", &CameraPanel::AutoFocusRegionDefault},
        {"ptz_auto_focus_region_custom", &CameraPanel::AutoFocusRegionCustom},
        {"ptz_auto_focus_async", &CameraPanel::AutoFocusAsyncSemiAuto},
        {"ptz_set_focus_mode_semi", &CameraPanel::SetFocusModeSemiAuto},
        {"ptz_set_focus_mode_manual", &CameraPanel::SetFocusModeManual},
        {"ptz_set_focus_mode_async_semi", &CameraPanel::SetFocusModeAsyncSemiAuto},
        {"ptz_set_focus_mode_async_manual", &CameraPanel::SetFocusModeAsyncManual},
    };
    for (const auto& [name, handler] : buttons) _screen.BindClick(name, [this, handler = handler] { (this->*handler)(); });
    _screen.BindClick("ptz_capture_image_rgb", [this] { TestCaptureImage("rgb", ""); });
    _screen.BindClick("ptz_capture_image_infra", [this] { TestCaptureImage("infra", ""); });
    _screen.BindClick("ptz_download_image", [this] { TestDownloadImage("", kDownloadPath); });
    Console::Log("PTZ control buttons initialized");
    const bool supported = Client() && Client()->IsPtzSupported();
    Console::Log(fmt::format("isPtzSupported: {}", TrueFalse(supported)));
    Console::Log("PTZ UI initialization completed");
}

// ---- light, position and focus -------------------------------------------------------------------

void CameraPanel::SetPtzLightOn() {
    Console::Log("Turn PTZ Light On");
    if (auto* c = Client()) c->SetPtzLight(true);
}

void CameraPanel::SetPtzLightOff() {
    Console::Log("Turn PTZ Light Off");
    if (auto* c = Client()) c->SetPtzLight(false);
}

std::string CameraPanel::PositionText(const Engine::PtzfPositionStamped& position) {
    const auto& p = position.ptzf_position;
    return fmt::format("Pan: {:.2f}, Tilt: {:.2f}, Zoom: {:.2f}\n", p.pan, p.tilt, p.zoom) +
           fmt::format("Focus: {}, Distance: {:.2f}\n", static_cast<unsigned>(p.focus), p.distance) +
           fmt::format("ForeGroundFocus: {}", TrueFalse(p.fore_ground_focus));
}

void CameraPanel::SubscribePtzPosition() {
    Console::Log("Subscribe PTZ Position");
    auto* c = Client();
    if (!c) return;
    std::weak_ptr<PerceptionLink> weak = _screen.Link();
    c->SubscribePtzfPosition([weak](const Engine::PtzfPositionStamped& position) {
        std::string text = PositionText(position);
        Console::Log("PTZ Position Received - " + text);
        if (auto link = weak.lock()) link->PostText(kPositionInfo, std::move(text));
    });
}

void CameraPanel::UnsubscribePtzPosition() {
    Console::Log("Unsubscribe PTZ Position");
    if (auto* c = Client()) c->UnsubscribePtzfPosition();
}

void CameraPanel::Focus(const char* line, const char* resultLine, std::int32_t mode,
                        std::optional<RobotMutiMediaClient::PixelBoundingBox> box) {
    Console::Log(line);
    auto* c = Client();
    const bool ok = c && c->AutoFocus(mode, box, kFocusTimeoutMs);
    Console::Log(fmt::format(fmt::runtime(resultLine), TrueFalse(ok)));
}

void CameraPanel::FocusMode(const char* line, const char* resultLine, std::int32_t mode) {
    Console::Log(line);
    auto* c = Client();
    const bool ok = c && c->SetFocusMode(mode, kFocusTimeoutMs);
    Console::Log(fmt::format(fmt::runtime(resultLine), TrueFalse(ok)));
}

void CameraPanel::AutoFocusSemiAuto() {
    Focus("Auto Focus - Semi Auto Mode", "Auto focus semi-auto result: {}", 1, std::nullopt);
}
void CameraPanel::AutoFocusRegionDefault() {
    Focus("Auto Focus - Region Mode (Default Center Area)", "Auto focus region default result: {}", 2, std::nullopt);
}
void CameraPanel::AutoFocusRegionCustom() {
    Focus("Auto Focus - Region Mode (Custom Area)", "Auto focus region custom result: {}", 2,
          RobotMutiMediaClient::PixelBoundingBox{100, 100, 300, 300});
}
void CameraPanel::AutoFocusAsyncSemiAuto() {
    Console::Log("Async Auto Focus - Semi Auto Mode");
    if (auto* c = Client()) c->AutoFocusAsync(1, std::nullopt);
}
void CameraPanel::SetFocusModeSemiAuto() {
    FocusMode("Set Focus Mode - Semi Auto", "Set focus mode to semi auto result: {}", 1);
}
void CameraPanel::SetFocusModeManual() { FocusMode("Set Focus Mode - Manual", "Set focus mode to manual result: {}", 2); }
void CameraPanel::SetFocusModeAsyncSemiAuto() {
    Console::Log("Async Set Focus Mode - Semi Auto");
    if (auto* c = Client()) c->SetFocusModeAsync(1);
}
void CameraPanel::SetFocusModeAsyncManual() {
    Console::Log("Async Set Focus Mode - Manual");
    if (auto* c = Client()) c->SetFocusModeAsync(2);
}

// ---- hold-to-move ------------------------------------------------------------------------------------

void CameraPanel::AddHoldButton(const char* name, const Speeds& speeds) {
    Scene::SceneObject* object = _screen.GetStage().Find(name);
    Scene::Button* button = object ? object->GetButton() : nullptr;
    if (!button) return;
    button->AddPress([this, speeds] {
        startMoving = true;
        StartMove(speeds);
    });
    // A release with nothing moving (the other finger's) sends nothing: one stop per hold.
    button->AddRelease([this] { StopMovingBeforeLeaving(); });
}

void CameraPanel::StartMove(const Speeds& speeds) {
    moveDirection = speeds;
    _screen.StopRoutine(moveRepeat);
    moveRepeat = _screen.StartRoutine(ContinuousMove());
}

bool CameraPanel::PanelShown() const {
    auto panel = _screen.ptzPanel.lock();
    return panel && panel->ActiveInHierarchy();
}

Scene::Routine CameraPanel::ContinuousMove() {
    // The n-th repeat is due n tenths of a second after the first, whatever the frame in which the
    // previous wait ended; one missed by a long frame is skipped, not sent in a burst. A hidden panel
    // ends the repeat before it sends again: the release of the hidden button sends the stop.
    constexpr Scene::Duration kRepeat = std::chrono::milliseconds(100);
    const Scene::Duration start = _screen.GetStage().FrameTime();
    Scene::WaitSeconds wait(kRepeat);
    for (std::int64_t n = 1; startMoving && PanelShown();) {
        if (auto* c = Client()) c->MovePtzContinues(moveDirection[0], moveDirection[1], moveDirection[2], moveDirection[3]);
        const Scene::Duration now = _screen.GetStage().FrameTime();
        while (start + n * kRepeat <= now) ++n;
        wait.duration = start + n * kRepeat - now;
        co_await wait;
    }
}

void CameraPanel::StopMove() {
    Console::Log("Stop Move");
    _screen.StopRoutine(moveRepeat);
    Console::Log("send stop move command");
    if (auto* c = Client()) c->MovePtzContinues(0, 0, 0, 0);
}

void CameraPanel::StopMovingBeforeLeaving() {
    if (!startMoving && !_screen.RoutineRunning(moveRepeat)) return;
    StopMove();
    startMoving = false;
}

// ---- images ---------------------------------------------------------------------------------------------

void CameraPanel::TestCaptureImage(const std::string& type, std::string imageName) {
    Console::Log("=== Testing Capture Image ===");
    auto* c = Client();
    if (!c) {
        Console::LogError("Robot multimedia client is null, cannot capture image");
        return;
    }
    if (imageName.empty()) {
        const std::time_t t = std::chrono::system_clock::to_time_t(localClock());
        std::tm local{};
        localtime_r(&t, &local);
        imageName = fmt::format("img_{:%Y%m%d_%H%M%S}", local);
        Console::Log("Image name is empty, using auto-generated name: " + imageName);
    }
    const auto r = c->CaptureImage(type, imageName, kCaptureTimeoutMs);
    if (r.success) {
        Console::Log("✓ 拍照成功: " + imageName + " (Type: " + type + ")");
        Console::Log("  Message: " + r.message);
    } else {
        Console::LogError("✗ 拍照失败: " + r.message);
    }
}

void CameraPanel::TestDownloadImage(std::string name, const std::string& savePath) {
    Console::Log("=== Testing Download PTZ Image ===");
    Console::Log("【提示】下载进度将通过 OnDownloadProgress 回调显示");
    auto* c = Client();
    if (!c) {
        Console::LogError("MultiMedia client is null, cannot download image");
        _screen.UpdateMappingStatusText("✗ 多媒体客户端未初始化");
        return;
    }
    try {
        if (name.empty()) {
            Console::Log("Image name not specified, fetching image list...");
            const auto list = c->GetImageList(kImageListId, kCaptureTimeoutMs);
            if (!list.success || list.names.empty()) {
                Console::LogError("Failed to get image list or no images available: " + list.message);
                _screen.UpdateMappingStatusText("✗ 无可用图片\n" + list.message);
                return;
            }
            name = list.names.front();
            Console::Log("Using first image from list: " + name);
        }
        Console::Log("Downloading PTZ image: " + name + " (Request ID: 400)");
        Console::Log("观察 OnDownloadProgress 回调获取实时进度信息");
        _screen.UpdateMappingStatusText("正在下载云台图片...\n图片名称: " + name + "\n请求ID: 400\n\n进度将自动显示");

        static constexpr DownloadTexts kTexts{"✗ PTZ image download failed: ", "✗ 云台图片下载失败\n",
                                              "✓ PTZ image downloaded successfully: {} bytes", "✓ PTZ image saved to: ",
                                              "✓ 云台图片下载成功\n图片名称: ", "Exception in fetch handler: "};
        std::weak_ptr<RobotMutiMediaClient> weakClient = _screen.MediaClient();
        const bool registered = c->RegisterFetchAssetResponseCallback(StoreFetchedFile(
            kDownloadImageId, kTexts,
            [weakClient] {
                if (auto client = weakClient.lock()) client->UnregisterFetchAssetResponseCallback();
            },
            _screen.Files(), _screen.Link(), kStatusInfo, name, savePath));
        if (!registered) Console::LogWarning("Failed to register fetch asset response callback");
        c->DownloadImage(name, kDownloadImageId, kDownloadTimeoutMs);
    } catch (const std::exception& e) {
        Console::LogError(std::string("Exception during PTZ image download: ") + e.what());
        _screen.UpdateMappingStatusText(std::string("✗ 下载异常\n") + e.what());
    }
}

}  // namespace Quorvel::OrvantaBot::Sample
