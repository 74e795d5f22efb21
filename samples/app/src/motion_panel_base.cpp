/*
 * Drives a robot control panel: it starts the SDK connection, turns button presses into robot
 * commands, and shows robot state in scene labels. SDK callbacks arrive at a link object, which
 * queues label changes on the main-thread dispatcher instead of touching the scene itself. Start
 * builds that link and begins the connection; when the start completes, the clients are created,
 * state subscriptions are made, and delayed routines bind the buttons. Teardown runs the other
 * way: motion stops first, then subscriptions and clients are released, then the SDK, and the link
 * closes last.
 */
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <mutex>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
namespace mcs = ::robot::middleware::mcs;
using SDK::Core::Outcome;
using SDK::Core::RobotEnableState;
using SDK::Core::RobotSceneSwitchState;
using SDK::Core::Task;
using SDK::Core::Common::ChargePilePositionState;
using SDK::Core::Common::ChargePileSwitchState;
using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::RobotPostureType;
using SDK::Core::Common::RobotSceneType;
using SDK::Utilities::SDKLogger;

std::string FlagText(bool value) { return value ? "True" : "False"; }

// ---- log ----------------------------------------------------------------------------------------

void PanelLog::Info(std::string_view text) const {
    if (sink == Sink::SdkLogger) SDKLogger::LOGI(tag, text);
    else Console::Log(std::string(text));
}
// The console branch uses the same plain call as Info, so the two levels look alike there and
// differ only in the SDK logger.
void PanelLog::Debug(std::string_view text) const {
    if (sink == Sink::SdkLogger) SDKLogger::LOGD(tag, text);
    else Console::Log(std::string(text));
}
void PanelLog::Warn(std::string_view text) const {
    if (sink == Sink::SdkLogger) SDKLogger::LOGW(tag, text);
    else Console::LogWarning(std::string(text));
}
void PanelLog::Error(std::string_view text) const {
    if (sink == Sink::SdkLogger) SDKLogger::LOGE(tag, text);
    else Console::LogError(std::string(text));
}

// ---- the listener object --------------------------------------------------------------------------

namespace {

constexpr const char* kPerceptionLabel = "PerceptionConnectState";

// A scene without a name is logged as its number, so the log line still identifies it.
std::string SceneName(RobotSceneType scene) {
    const std::string name = SDK::Core::ToString(scene);
    return name.empty() ? std::to_string(static_cast<int>(scene)) : name;
}

/// Progress and outcome of an update-package upload, as log lines.
class OTAUpgradeStatusListenerImpl final : public SDK::Core::Motion::IOTAUpgradeStatusListener {
public:
    explicit OTAUpgradeStatusListenerImpl(PanelLog log) : _log(std::move(log)) {}
    void onOTAUpgradeStatusChanged(SDK::Core::Motion::UpgradeStatus status, const std::string& message) override {
        _log.Debug(fmt::format("OTA Upgrade Status Changed: {}, Message: {}", SDK::Core::Motion::ToString(status), message));
    }
    void onOTAUpgradeProgress(float progress) override { _log.Debug(fmt::format("OTA Upgrade Progress: {}%", progress)); }

private:
    // An own copy of the log, so upload reports can be written without reaching back into the
    // panel.
    const PanelLog _log;
};

}  // namespace

// The panel is held by plain pointer and not owned. The liveness token taken here goes along with
// each posted change, and Close must run before the panel is gone.
PanelLink::PanelLink(MotionPanelBase& panel, MainThreadDispatcher& dispatcher, PanelLog log, bool serialNumberLine)
    : _panel(&panel), _dispatcher(dispatcher), _token(panel.Liveness()), _log(std::move(log)),
      _serialNumberLine(serialNumberLine) {}

// Callers may be on any thread. The shared lock lets several of them post at once, while Close
// needs the lock exclusively. The queued closure holds the panel pointer and the change but not
// the link, so the link need not outlive it.
void PanelLink::Post(Change change) {
    std::shared_lock lock(_gate);
    if (!_open) return;
    _dispatcher.Enqueue([panel = _panel, change = std::move(change)] { change(*panel); }, _token);
}

bool PanelLink::IsOpen() const {
    std::shared_lock lock(_gate);
    return _open;
}

// Waits for posts already in progress; once it returns, nothing more is queued through this link.
// Changes queued earlier stay in the dispatcher with their token. A second call has no effect,
// which lets both TearDown and the destructor call it.
void PanelLink::Close() {
    std::unique_lock lock(_gate);
    _open = false;
}

// Has a mutex of its own, so swapping the client does not contend with label posts on the gate.
void PanelLink::SetPerceptionClient(std::shared_ptr<API::RobotPerceptionClient> client) {
    std::lock_guard lock(_clientMutex);
    _perceptionClient = std::move(client);
}

// Both strings move into the closure, because it runs later, when the caller's own strings may be
// gone.
void PanelLink::SetLabelLater(std::string label, std::string text) {
    Post([label = std::move(label), text = std::move(text)](MotionPanelBase& panel) { panel.SetLabel(label, text); });
}

void PanelLink::onConnected() {
    _log.Info("robot connect success!");
    SetLabelLater("connectStateText", "运控连接状态：已连接");
}
// Changes no label; the outcome of the start is shown by OnStartCompleted.
void PanelLink::onFailed() { _log.Info("robot connect failed!"); }
void PanelLink::onDisConnect() {
    _log.Info("robot disconnect!");
    SetLabelLater("connectStateText", "运控连接状态：已断开");
}

void PanelLink::onPerceptionConnected() {
    _log.Debug("Perception connected successfully!");
    SetLabelLater(kPerceptionLabel, "感知连接状态：已连接");
}
void PanelLink::onPerceptionFailed() {
    _log.Debug("Perception connection failed!");
    // The serial number lookup is an extra for panels that asked for it; the label below is
    // updated either way.
    if (_serialNumberLine) {
        std::shared_ptr<API::RobotPerceptionClient> client;
        {
            // Copies the pointer under the lock and lets go before calling the client. The copy
            // keeps the client alive during GetDeviceSN, and a thread calling SetPerceptionClient
            // does not have to wait for that call.
            std::lock_guard lock(_clientMutex);
            client = _perceptionClient;
        }
        if (client) {
            const auto sn = client->GetDeviceSN();
            // No value and an empty value count as the same result: no serial number to print.
            if (!sn || sn->empty())
                Console::Log("[PerceptionSDKSample] Device SN not available (connection may have succeeded or no handshake error occurred)");
            else
                Console::Log("[PerceptionSDKSample] Device SN: " + *sn);
        }
    }
    SetLabelLater(kPerceptionLabel, "感知连接状态：连接失败");
}
void PanelLink::onPerceptionDisConnect() {
    _log.Debug("Perception disconnected!");
    SetLabelLater(kPerceptionLabel, "感知连接状态：已断开");
}

// Writes the same label as the enable state in updateMotionStateUI, so the text stands only until
// the next motion snapshot is displayed.
void PanelLink::OnRobotEnabled() {
    _log.Info("robot enable success!");
    SetLabelLater("motionStateText", "使能状态：上使能成功");
}
void PanelLink::OnRobotDisable() {
    _log.Info("robot disable");
    SetLabelLater("motionStateText", "使能状态：下使能成功");
}
void PanelLink::OnEnableError(const std::string&) {
    _log.Info("robot enable failed!");
    SetLabelLater("motionStateText", "使能状态：上使能失败");
}

// A level of 80 while charging gives "当前电量: 80%(充电中)"; without charging the text ends after the
// percent sign.
void PanelLink::OnBatteryInfoCallback(bool isCharging, std::int32_t batteryLevel) {
    _log.Info("OnBatteryInfoCallback");
    SetLabelLater("batteryInfoText", "当前电量: " + std::to_string(batteryLevel) + (isCharging ? "%(充电中)" : "%"));
}

void PanelLink::onMotionStateCallback(std::shared_ptr<const API::MotionState> motionState) {
    if (!motionState) return;
    // The snapshot changes in place every cycle: the display reads a copy of this moment.
    auto copy = std::make_shared<const API::MotionState>(*motionState);
    // Logged on the calling thread before the post, so the line appears even when the link is
    // closed and the display update is dropped.
    SDKLogger::LOGD(_log.tag, "onMotionStateCallback : " + SceneName(copy->CurScene()));
    // The closure shares ownership of the copy, which keeps it alive until the main thread has
    // drawn it.
    Post([copy](MotionPanelBase& panel) { panel.updateMotionStateUI(*copy); });
}

// Leaves the display alone; the overload with string codes is the one that writes motionErrorMsg.
void PanelLink::onMotionErrorCallback(std::int32_t, const std::string&) {}

void PanelLink::onMotionErrorCallback(const std::string& errorCode, const std::string& subErrorCode,
                                      std::int32_t jointIndex) {
    // All three values must be at their "no error" setting before the label is cleared. Two codes
    // of 0xFFFFFFFF with joint index 2 still print a full error line.
    const bool none = errorCode == "0xFFFFFFFF" && subErrorCode == "0xFFFFFFFF" && jointIndex == -1;
    SetLabelLater("motionErrorMsg", none ? std::string()
                                         : fmt::format("Error Code: {}, Sub Error Code: {}, Joint Index: {}", errorCode,
                                                       subErrorCode, jointIndex));
}

// ---- the panel ------------------------------------------------------------------------------------

MotionPanelBase::MotionPanelBase(PanelLog log, bool serialNumberLine)
    : _log(std::move(log)), _serialNumberLine(serialNumberLine) {}

// Covers a panel that goes away without a teardown. The link is null when Start did not run.
MotionPanelBase::~MotionPanelBase() {
    if (_link) _link->Close();
}

void MotionPanelBase::Awake() { _log.Info(_log.tag + " created"); }

// The order matters: the link needs the dispatcher, and the label cache must be filled before
// InitializeRobotAsync, which writes its first status text straight away.
void MotionPanelBase::Start() {
    mainThreadDispatcher = &MainThreadDispatcher::Instance();
    _robotSDKManager = API::RobotSDKManager::Instance();
    _link = std::make_shared<PanelLink>(*this, *mainThreadDispatcher, _log, _serialNumberLine);
    // Caches a weak handle for each known label. Names that have no object or no label in this
    // stage are left out, and SetLabel then searches the whole stage for them.
    for (const char* name : kLabelNames) {
        Scene::SceneObject* object = GetStage().Find(name);
        if (object && object->GetLabel()) _labels[name] = object->Handle();
    }
    // Bound at once, whatever the start's outcome: the screen can always be left.
    BindClick("TKBackToMainScene", [this] { LoadRobotMainScene(); });
    InitializeRobotAsync();
}

// A missing object or label is skipped silently, so screens may leave out labels they do not show.
// The wider search is used only for names not in the cache; a cached object that has since gone is
// not searched for again.
void MotionPanelBase::SetLabel(const std::string& name, const std::string& text) {
    Scene::SceneObject* object = nullptr;
    if (auto it = _labels.find(name); it != _labels.end()) {
        object = it->second.lock().get();
    } else if (Scene::Stage* stage = Scene::Stage::Current()) {
        object = stage->FindAnywhere(name);  // an object outside the panel, such as the perception state
    }
    if (Scene::Label* label = object ? object->GetLabel() : nullptr) label->text = text;
}

// The text can reach a label outside the panel through SetLabel, but the colour is set only on a
// cached one.
void MotionPanelBase::ShowStartStatus(const std::string& text, bool failed) {
    SetLabel("startStatusText", text);
    if (auto it = _labels.find("startStatusText"); it != _labels.end())
        if (auto object = it->second.lock(); object && object->GetLabel())
            object->GetLabel()->colour = failed ? Scene::Colour::Red() : Scene::Colour::Green();
}

// Returns false when the object is missing or is not a button. BindRows ignores that result, so
// one table of rows can serve screens that have only some of the buttons.
bool MotionPanelBase::BindClick(const std::string& name, std::function<void()> handler) {
    Scene::SceneObject* object = GetStage().Find(name);
    Scene::Button* button = object ? object->GetButton() : nullptr;
    if (!button) return false;
    button->AddClick(std::move(handler));
    return true;
}

// Wraps a command as a click handler. The client is looked up at the click, not when the handler
// is built, so a handler made before the clients exist works once they do, and until then a click
// does nothing. Exceptions from the command are logged here and do not reach the button code.
std::function<void()> MotionPanelBase::SportCall(std::function<void(API::RobotSportClient&)> call) {
    return [this, call = std::move(call)] {
        if (!_robotSportClient) return;
        try {
            call(*_robotSportClient);
        } catch (const std::exception& e) {
            _log.Error(e.what());
        }
    };
}

// Handlers are copied out of the table, so the rows can be a temporary.
void MotionPanelBase::BindRows(const ButtonRows& rows) {
    for (const auto& [name, handler] : rows) BindClick(name, handler);
}

MotionPanelBase::ButtonRows MotionPanelBase::BasicRows() {
    using S = API::RobotSportClient;
    using SDK::Core::Common::RobotSceneType;
    // Only builds the table; nothing is bound until it goes through BindRows. The names are lookup
    // keys in the stage, so renaming one here without renaming the scene object leaves that button
    // without a handler, and no message says so.
    return {
        // "TKBackToMainScene" is bound when the panel starts.
        {"enableRobotBtn", SportCall([](S& s) { s.EnableRobot(); })},
        {"disableRobotBtn", SportCall([](S& s) { s.DisableRobot(); })},
        {"standUpBtn", SportCall([](S& s) { s.SetPostureType(RobotPostureType::Stand_Up); })},
        {"lieDownBtn", SportCall([](S& s) { s.SetPostureType(RobotPostureType::Lie_Down); })},
        {"RLBtn", SportCall([](S& s) { s.setRobotScene(RobotSceneType::RlWalk); })},
        {"stairsBtn", SportCall([](S& s) { s.setRobotScene(RobotSceneType::Stairs); })},
        {"walkingBtn", SportCall([](S& s) { s.setRobotScene(RobotSceneType::Walking); })},
        {"slopeBtn", SportCall([](S& s) { s.setRobotScene(RobotSceneType::Slope); })},
        {"driverEStopBtn", SportCall([](S& s) { s.SetDriverEStop(); })},
        {"resumeEStopBtn", SportCall([](S& s) { s.SetResumeEStop(); })},
        {"enterChargingBtn", SportCall([](S& s) { s.SetChargingState(true); })},
        {"exitCharingBtn", SportCall([](S& s) { s.SetChargingState(false); })},
        {"perceptionEnterBtn", [this] { EnterPerceptionControlUI(); }},
    };
}

MotionPanelBase::ButtonRows MotionPanelBase::MotionRows() {
    using S = API::RobotSportClient;
    using SDK::Core::BionicActionType;
    using SDK::Core::LightEmojiStyles;
    return {
        {"lowSpeedButton", SportCall([](S& s) { s.setRobotSpeed(30); })},
        {"mediumSpeedButton", SportCall([](S& s) { s.setRobotSpeed(60); })},
        {"highSpeedButtom", SportCall([](S& s) { s.setRobotSpeed(100); })},
        {"minHeightButton", SportCall([](S& s) { s.SetRobotHeight(25); })},
        {"mediumHeightButton", SportCall([](S& s) { s.SetRobotHeight(35); })},
        {"maxHeightButton", SportCall([](S& s) { s.SetRobotHeight(45); })},
        {"openAvoidObstacleButton", SportCall([](S& s) { s.SetAvoidObstacle(true); })},
        {"closeAvoidObstacleButton", SportCall([](S& s) { s.SetAvoidObstacle(false); })},
        {"smileEmojiButton", SportCall([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_SMILE); })},
        {"onOffEmojiButton", SportCall([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_OFF); })},
        {"cryEmojiButton", SportCall([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_CRY); })},
        {"followEmojiButton", SportCall([](S& s) { s.SetLightEmojiStyle(LightEmojiStyles::EMOJI_FOLLOW); })},
        {"sayHelloButton", SportCall([](S& s) { s.SetPlaybackRoutine(BionicActionType::SAY_HELLO); })},
        {"shakeHandButton", SportCall([](S& s) { s.SetPlaybackRoutine(BionicActionType::SHAKE_HAND); })},
        {"fishtailingButton", SportCall([](S& s) { s.SetPlaybackRoutine(BionicActionType::FISHTAILING); })},
    };
}

// ---- start-up -------------------------------------------------------------------------------------

void MotionPanelBase::InitializeRobotAsync() {
    const std::string segment = StartSegment();
    _log.Info("segmentAddress : " + segment);
    ShowStartStatus("正在连接机器人… - Connecting to the robot...", false);
    Task<void> start;
    // If InitialRobot throws before it returns a task, the exception becomes a failed task.
    // Immediate and later failures then both end in OnStartCompleted, and the status text is
    // handled in one place.
    try {
        // The same link object is passed for both listener arguments.
        start = _robotSDKManager->InitialRobot(segment, _link, _link);
    } catch (const std::exception& e) {
        start = Task<void>::FromError(SDK::Core::Error::Failed(e.what()));
    }
    Await(start, [this](const Outcome<void>& outcome) { OnStartCompleted(outcome); });
}

// Reached for success and failure alike. A successful outcome does not yet mean the robot is
// usable: the clients may still be null, and the final status text depends on that.
void MotionPanelBase::OnStartCompleted(const Outcome<void>& outcome) {
    if (!outcome) {
        _log.Error("Failed to initialize robot: " + outcome.Err().message);
        ShowStartStatus("启动失败 - Start failed: " + outcome.Err().message, true);
        return;
    }
    try {
        LogStartSucceeded();
        CreateClients();
        // Without this object there are no state updates to subscribe to, and the start goes on
        // without them.
        if (_robotSystemState) {
            _robotSystemState->SubscribeBasicSystemState(_link);
            _robotSystemState->SubscribeMotionState(_link);
        }
        moveDirection = {0.f, 0.f, 0.f};
        _log.Debug("Robot initialized successfully");
        // Both handles are kept so that TearDown can stop routines still waiting when the user
        // leaves the screen.
        initUICoroutine = StartRoutine(initUIEventContinuous());
        infoCoroutine = StartRoutine(initShowRobotInfo());
        // Runs inside the try block, so an exception thrown here is reported as a failed start.
        OnStarted();
    } catch (const std::exception& e) {
        _log.Error(std::string("Failed to initialize robot: ") + e.what());
        ShowStartStatus(std::string("启动失败 - Start failed: ") + e.what(), true);
        // Leaves early so that the status below does not overwrite the failure text.
        return;
    }
    // The sport client tells a real start from one that ended without a link. In the second case
    // the routines above have already been started, so buttons still get bound, but their
    // SportCall handlers ignore clicks.
    if (_robotSportClient)
        ShowStartStatus("SDK 已启动 - SDK started", false);
    else  // the robot did not report the link alive in time: the start ended without adapters
        ShowStartStatus("连接超时：机器人未报告连接 - Start timed out: the robot did not report connected", true);
}

// Either result may be null, so code using these members checks them first.
void MotionPanelBase::CreateClients() {
    _robotSportClient = _robotSDKManager->CreateRobotSportClient();
    _robotSystemState = _robotSDKManager->CreateRobotBasicSystemState();
}

Scene::Routine MotionPanelBase::initUIEventContinuous() {
    co_await Scene::WaitSeconds(2.0);
    initUIEvent();
    BindMoveButtons();
    // Set last, so it is true only after both the click handlers and the move buttons have been
    // attached.
    _wired = true;
}

// An unlisted mode gives an empty word, and the label then shows only its prefix.
std::string MotionPanelBase::ControlModeWord(RobotControlType type) const {
    switch (type) {
        case RobotControlType::Joy_Mode: return "遥控器模式";
        case RobotControlType::Nav_Mode: return "导航模式";
        case RobotControlType::ASSIST_Mode: return "辅助模式";
        default: return "";
    }
}

// ---- hold-to-move ---------------------------------------------------------------------------------

void MotionPanelBase::BindMoveButtons() {
    // Each vector is forward, left, turn-left, and a negative value means the opposite direction.
    // Moving right is therefore {0, -1, 0} and turning right is {0, 0, -1}.
    AddButtonPressEvents("moveforwardButton", {1.f, 0.f, 0.f});
    AddButtonPressEvents("movebackwardButton", {-1.f, 0.f, 0.f});
    AddButtonPressEvents("moveLeftButton", {0.f, 1.f, 0.f});
    AddButtonPressEvents("moveRightButton", {0.f, -1.f, 0.f});
    AddButtonPressEvents("turnLeftButton", {0.f, 0.f, 1.f});
    AddButtonPressEvents("turnRightButton", {0.f, 0.f, -1.f});
}

void MotionPanelBase::AddButtonPressEvents(const std::string& name, std::vector<float> direction) {
    Scene::SceneObject* object = GetStage().Find(name);
    Scene::Button* button = object ? object->GetButton() : nullptr;
    if (!button) return;
    button->AddPress([this, direction = std::move(direction)] {
        // Must come before StartMove: the repeat loop tests this flag, and a loop entered while it
        // is false ends without sending anything.
        startMoving = true;
        StartMove(direction);
    });
    // One move routine is shared by all the move buttons, so a release ends the current move
    // whichever button began it.
    button->AddRelease([this] {
        // A release with nothing moving (the other finger's, or one after the panel already
        // stopped the move) sends nothing: the robot gets one zero vector per stop.
        if (!startMoving && !RoutineRunning(moveCoroutine)) return;
        StopMove();
        startMoving = false;
    });
}

// The old repeat is stopped before the new one starts, so at most one is sending. Pressing a
// second button while the first is held replaces the direction.
void MotionPanelBase::StartMove(const std::vector<float>& direction) {
    moveDirection = direction;
    StopRoutine(moveCoroutine);
    moveCoroutine = StartRoutine(ContinuousMove());
}

Scene::Routine MotionPanelBase::ContinuousMove() {
    // The n-th repeat is due n tenths of a second after the first move, whatever the frame in which
    // the previous wait ended, so the repeats do not drift later by part of a frame each; a repeat
    // missed by a long frame is skipped, not sent in a burst.
    constexpr Scene::Duration kRepeat = std::chrono::milliseconds(100);
    const Scene::Duration start = GetStage().FrameTime();
    Scene::WaitSeconds wait(kRepeat);  // one wait object for the life of the repeat
    for (std::int64_t n = 1; startMoving;) {
        moveRobot(moveDirection);
        // Say the move starts at 0 ms. If the first wait ends at 116 ms, n becomes 2 and the next
        // wait is 84 ms, back on the 200 ms mark. If a long frame then ends at 350 ms, one vector
        // is sent, n moves to 4 and the wait is 50 ms; the 300 ms repeat is skipped.
        const Scene::Duration now = GetStage().FrameTime();
        while (start + n * kRepeat <= now) ++n;
        // Greater than zero, because the loop above ends only when the due time lies after the
        // current frame.
        wait.duration = start + n * kRepeat - now;
        co_await wait;
    }
}

// The repeat is stopped before the zero vector goes out; otherwise it could send the old direction
// afterwards and set the robot moving again. Resetting startMoving is left to the callers.
void MotionPanelBase::StopMove() {
    _log.Debug("Stop Move");
    StopRoutine(moveCoroutine);
    _log.Debug("send stop move command");
    moveRobot({0.f, 0.f, 0.f});
}

void MotionPanelBase::moveRobot(const std::vector<float>& v) {
    // Exactly three components are required; the log line at the end also indexes all three.
    if (v.size() != 3) {
        _log.Error("Invalid move direction array");
        return;
    }
    if (_robotSportClient) {
        try {
            _robotSportClient->moveRobot(v);
        } catch (const std::exception& e) {
            // Logged and not passed on, so one failed send does not end the hold-to-move routine
            // and the next repeat tries again.
            _log.Error(std::string("moveRobot failed: ") + e.what());
        }
    }
    _log.Debug(fmt::format("Moving: [{}, {}, {}]", v[0], v[1], v[2]));
}

// Uses the same test as the button release. After one stop the flag is false and the routine is
// ended, so a later call, such as the one in TearDown, sends no second zero vector.
void MotionPanelBase::StopMovingBeforeLeaving() {
    if (!startMoving && !RoutineRunning(moveCoroutine)) return;
    StopMove();
    startMoving = false;
}

// ---- motion-state display -------------------------------------------------------------------------

void MotionPanelBase::updateMotionStateUI(const API::MotionState& s) {
    // These lookups return an empty string for values they do not list, which leaves the label
    // with its prefix only.
    const auto enable = [](RobotEnableState v) -> std::string {
        switch (v) {
            case RobotEnableState::Enabled: return "上使能成功";
            case RobotEnableState::EnableFailed: return "上使能失败";
            case RobotEnableState::Disabled: return "下使能成功";
            default: return "";
        }
    };
    const auto posture = [](RobotPostureType v) -> std::string {
        switch (v) {
            case RobotPostureType::Lie_Down: return "趴下";
            case RobotPostureType::Stand_Up: return "站立";
            case RobotPostureType::Posture_Switching: return "姿态切换中";
            default: return "";
        }
    };
    const auto scene = [](RobotSceneType v) -> std::string {
        switch (v) {
            case RobotSceneType::Walking: return "步行";
            case RobotSceneType::Stairs: return "楼梯";
            case RobotSceneType::RlWalk: return "强化学习";
            case RobotSceneType::Slope: return "斜坡";
            default: return "";
        }
    };
    const auto switching = [](RobotSceneSwitchState v) -> std::string {
        switch (v) {
            case RobotSceneSwitchState::Switching: return "切换中...";
            case RobotSceneSwitchState::Switch_Success: return "切换成功";
            case RobotSceneSwitchState::Switch_Failed: return "切换失败";
            default: return "";
        }
    };
    // Indexed by the numeric value of the enum, so the order of the texts must follow the enum's
    // values; an entry inserted in the middle shifts those after it.
    static constexpr const char* kPilePosition[] = {"未知位置", "未启动位置寻找", "充电位置寻找中", "充电位置寻找成功",
                                                    "充电位置寻找失败"};
    static constexpr const char* kPileSwitch[] = {"未知上桩状态", "退桩成功", "退桩中", "退桩失败",
                                                  "入桩成功",     "入桩中",   "入桩失败"};
    // A negative enum value becomes a very large number in this cast, so the single upper-bound
    // check further down covers both ends of the table.
    const auto pilePosition = static_cast<std::size_t>(s.ChargePilePositionState());
    const auto pileSwitch = static_cast<std::size_t>(s.ChargePileSwitchState());

    // The four values stand for left, front, right and back, and a negative one marks that side.
    // For example {-1, 0, -1, 0} gives "左右". With avoidance off the members keep their old text,
    // but the displayed string is empty.
    if (s.AvoidObstacle()) {
        const auto d = s.ObstacleDirection();
        leftObastacle = d[0] < 0 ? "左" : "";
        frontObastacle = d[1] < 0 ? "前" : "";
        rightObastacle = d[2] < 0 ? "右" : "";
        backObastacle = d[3] < 0 ? "后" : "";
    }
    const std::string obstacles =
        s.AvoidObstacle() ? leftObastacle + frontObastacle + rightObastacle + backObastacle : std::string();

    SetLabel("motionStateText", "使能状态：" + enable(s.RobotEnableState()));
    SetLabel("robotNetworkDuration", "通信时长：" + std::to_string(s.CommunicationDuration()) + "ms");
    SetLabel("currentPosture", "当前姿态：" + posture(s.PostureState()));
    SetLabel("currentScene", "当前步态: " + scene(s.CurScene()));
    SetLabel("currentSpeed", fmt::format("当前速度：{}m/s", s.CurSpeed()));
    SetLabel("currentHeight", fmt::format("当前高度：{}m", s.CurHeight()));
    SetLabel("avoidObstacleState", std::string("避障状态：") + (s.AvoidObstacle() ? "打开" : "关闭"));
    SetLabel("obstacleDirection", "障碍物方向：" + obstacles);
    SetLabel("sceneSwitchingState", "切换状态：" + switching(s.SceneSwitchState()));
    SetLabel("robotControlMode", "控制模式：" + ControlModeWord(s.ControlType()));
    SetLabel("eStopState", std::string("急停状态: ") + (s.EStopState() ? "On" : "Off"));
    SetLabel("chargePilePositionStateText",
             std::string("充电位置状态: ") + (pilePosition < std::size(kPilePosition) ? kPilePosition[pilePosition] : ""));
    SetLabel("chargePileSwitchStateText",
             std::string("充电桩状态: ") + (pileSwitch < std::size(kPileSwitch) ? kPileSwitch[pileSwitch] : ""));
}

// ---- update package and joints ----------------------------------------------------------------------

void MotionPanelBase::testSystemOTA() {
    if (!_robotSportClient) return;
    // The package is taken from the persistent data folder under a fixed name.
    const auto path = (Platform::PersistentDataPath() / OrvantaSDKMotionSample::kOtaPackageName).string();
    _robotSportClient->requestRobotSystemOTA(path, std::make_shared<OTAUpgradeStatusListenerImpl>(_log));
}

// Asks the client directly and logs each joint. A missing client, an empty reply and an exception
// all come back as nullopt, so callers have one failure case and find the reason in the log.
std::optional<mcs::JointsStatusReply> MotionPanelBase::GetJointsStatusData() {
    try {
        std::optional<mcs::JointsStatusReply> reply;
        if (_robotSportClient) reply = _robotSportClient->GetJointsStatus();
        if (!reply) {
            _log.Error("获取关节状态数据失败 - Failed to get joints status data");
            return std::nullopt;
        }
        const int count = reply->state_size();
        _log.Debug("[Joints]获取关节状态数据成功 - Get joints status data success");
        _log.Debug(fmt::format("[Joints]关节状态数量: {0} joints - Joint status count: {0} joints", count));
        _log.Debug(fmt::format("[Joints]心跳: {0} - Heartbeat: {0}", reply->heartbeat()));
        // Numbers are rounded to three decimals in the log only, so 1.23456 prints as 1.235; the
        // returned reply keeps full precision.
        for (const auto& joint : reply->state())
            _log.Debug(fmt::format("[Joints]关节名称: {0}, 位置: {1:.3f}, 速度: {2:.3f} - Joint Name: {0}, Position: {1:.3f}, "
                                   "Velocity: {2:.3f}",
                                   joint.name(), joint.position(), joint.velocity()));
        return reply;
    } catch (const std::exception& e) {
        _log.Error(std::string("获取关节状态数据时发生异常 - Exception when getting joints status data: ") + e.what());
        return std::nullopt;
    }
}

Task<std::optional<mcs::JointsActivePVQReply>> MotionPanelBase::GetJointsActivePVQData() {
    using Result = std::optional<mcs::JointsActivePVQReply>;
    // The continuation captures this copy and not the panel, because the reply may arrive after
    // the panel has been destroyed.
    const PanelLog log = _log;
    if (!_robotSportClient) {
        log.Error("[Joints]获取关节PVQ数据失败 - Failed to get joints PVQ data");
        // A task that is already finished, so the caller handles a missing client in the same way
        // as an empty reply.
        return Task<Result>::FromValue(std::nullopt);
    }
    // Failed requests and empty replies are both turned into a nullopt value, so a caller sees no
    // result rather than a failed task. The two cases differ only in the log text.
    return _robotSportClient->GetJointsActivePVQ().Then(SDK::Core::Inline(), [log](const Outcome<Result>& r) -> Result {
        if (!r) {
            log.Error("[Joints]获取关节PVQ数据时发生异常 - Exception when getting joints PVQ data: " + r.Err().message);
            return std::nullopt;
        }
        if (!r.Value()) {
            log.Error("[Joints]获取关节PVQ数据失败 - Failed to get joints PVQ data");
            return std::nullopt;
        }
        log.Debug("[Joints]获取关节PVQ数据成功 - Get joints PVQ data success");
        return r.Value();
    });
}

// ---- perception host and the way back -------------------------------------------------------------

void MotionPanelBase::EnterPerceptionControlUI() {
    _log.Info("enter Perception Control UI");
    // Hiding the panel ends its move repeat: the robot gets its zero vector first.
    StopMovingBeforeLeaving();
    if (Scene::SceneObject* enter = GetStage().Find("perceptionEnterBtn")) enter->SetActive(false);
    if (Scene::SceneObject* host = GetStage().Find("MotionHost")) host->SetActive(false);
    if (Scene::SceneObject* perception = GetStage().FindAnywhere("PerceptionHost")) {
        perception->SetActive(true);
        _log.Debug("PerceptionHost found and activated");
    } else {
        _log.Error("PerceptionHost not found!");
    }
    if (Scene::SceneObject* back = GetStage().FindAnywhere("TKBackToMainScene")) back->SetActive(false);
}

// Cleanup comes before the scene load, while the panel and its connection still exist to stop the
// robot. The later OnDestroy then finds the teardown already done.
void MotionPanelBase::LoadRobotMainScene() {
    _log.Debug("Returning to main scene...");
    CleanupBeforeSceneChange();
    GetStage().LoadScene(kMenuScene);
}

void MotionPanelBase::CleanupBeforeSceneChange() {
    _log.Debug("Cleaning up before scene change...");
    TearDown(false);
}

void MotionPanelBase::OnDestroy() {
    _log.Debug("onDestroy");
    TearDown(true);
}

void MotionPanelBase::TearDown(bool fromDestroy) {
    if (_tornDown) return;
    // Set before the work starts, so a repeated call, or one made after a failure halfway, does
    // not run the cleanup again.
    _tornDown = true;
    try {
        // Comes first because the zero vector needs the sport client and a live connection, both
        // released below.
        StopMovingBeforeLeaving();
        if (_robotSystemState) {
            _robotSystemState->UnSubscribeBasicSystemState();
            _robotSystemState->UnSubscribeMotionState();
        }
        if (_robotSportClient) _robotSportClient->ReleaseSportClient();
        // Runs while the SDK is still up, so extra cleanup can still use the connection.
        CleanupExtra();
        // The perception screen beside this panel stops its camera hold and recording while the
        // link still carries the stop: the release below ends it.
        if (Scene::SceneObject* host = GetStage().FindAnywhere("PerceptionHost"))
            if (auto* screen = host->GetBehaviour<PerceptionSDKSample>()) screen->StopActivityBeforeRelease();
        DisconnectAllConnections();
        if (!fromDestroy) {  // a destroyed panel's routines end with it
            StopRoutine(moveCoroutine);
            StopRoutine(initUICoroutine);
            StopRoutine(infoCoroutine);
        }
        _log.Debug("Cleanup completed successfully");
    } catch (const std::exception& e) {
        _log.Error(std::string("Error during cleanup: ") + e.what());
    }
    // Outside the try block, so the link is closed even when the cleanup was cut short by an
    // exception caught above. Until this point, callbacks raised by the release can still post
    // label changes.
    if (_link) _link->Close();
}

// Catches its own exceptions, so a failed release does not make TearDown skip stopping its
// routines.
void MotionPanelBase::DisconnectAllConnections() {
    _log.Debug("Disconnecting GRPC and WebSocket connections...");
    try {
        if (_robotSDKManager) _robotSDKManager->ReleaseSDK();
        _log.Debug("All connections disconnected successfully");
    } catch (const std::exception& e) {
        _log.Error(std::string("Error during connection disconnect: ") + e.what());
    }
}

}  // namespace Quorvel::OrvantaBot::Sample
