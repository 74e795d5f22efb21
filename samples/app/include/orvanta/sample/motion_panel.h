#pragma once
// The motion panels of the robot screen: MotionPanelBase holds what both share (the SDK start-up,
// the listeners, hold-to-move, the motion-state display, the switch to the perception host and the
// way back to the menu); OrvantaSDKMotionSample is the full panel, RobotSDKSample the older, smaller
// one (robot_sdk_sample.h).
//
// A panel starts the SDK when its object starts, through the facade only (RobotSDKManager and its
// clients). The back button "TKBackToMainScene" is bound at once, so the screen can always be left,
// also while the start waits or after it failed; the label "startStatusText" says how the start
// went. The other buttons are bound 2 s after a start that completed.
//
// Leaving the panel (the back button, the switch to the perception host, the scene's unload or the
// application's end) while a hold-to-move runs sends the zero vector first. The teardown
// (unsubscribe, release the SDK) runs once, whichever way the panel ends.
//
// Threads: the panel itself runs on the UI thread only. The SDK calls its listener object
// (PanelLink) on the SDK's threads; the link formats texts there and queues every UI change through
// MainThreadDispatcher with the panel's liveness token, so no change outlives the panel. Awaited
// SDK tasks continue on the UI thread the same way. After the teardown the link is closed: a late
// callback queues nothing.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvanta/api/listeners.h"
#include "orvanta/api/robot_network_client.h"
#include "orvanta/api/robot_perception_client.h"
#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/api/robot_sport_client.h"
#include "orvanta/core/task.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/scene/routine.h"
#include "orvanta/scene/scene_object.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

/// Where a panel writes its lines: through SDKLogger with the panel's tag, or to the console.
struct PanelLog {
    enum class Sink { SdkLogger, Console };
    Sink sink = Sink::SdkLogger;
    std::string tag;

    void Info(std::string_view text) const;
    /// SDKLogger's debug level (written only while debug_log_enable is on); a console line otherwise.
    void Debug(std::string_view text) const;
    void Warn(std::string_view text) const;
    void Error(std::string_view text) const;
};

class MotionPanelBase;

/// The panel as the SDK sees it: every listener interface of the panel. Shared with the SDK; the
/// panel owns one and closes it at its teardown.
class PanelLink final : public API::IConnectionStateListener,
                        public API::IPerceptionConnectionStateListener,
                        public API::IEnableStateListener,
                        public API::IBasicSystemStateListener,
                        public API::IMotionStateListener {
public:
    using Change = std::function<void(MotionPanelBase&)>;

    PanelLink(MotionPanelBase& panel, MainThreadDispatcher& dispatcher, PanelLog log, bool serialNumberLine);

    /// Queues `change` to run on the UI thread while the panel lives; nothing once closed.
    void Post(Change change);
    /// True until Close.
    bool IsOpen() const;
    /// From now on nothing is queued; returns once no other thread is queueing.
    void Close();

    /// The perception client, read by onPerceptionFailed on the SDK's threads.
    void SetPerceptionClient(std::shared_ptr<API::RobotPerceptionClient> client);

    const PanelLog& Log() const { return _log; }

    // IConnectionStateListener
    void onConnected() override;
    void onFailed() override;
    void onDisConnect() override;
    // IPerceptionConnectionStateListener
    void onPerceptionConnected() override;
    void onPerceptionFailed() override;
    void onPerceptionDisConnect() override;
    // IEnableStateListener
    void OnRobotEnabled() override;
    void OnRobotDisable() override;
    void OnEnableError(const std::string& errorCode) override;
    // IBasicSystemStateListener
    void OnBatteryInfoCallback(bool isCharging, std::int32_t batteryLevel) override;
    // IMotionStateListener
    void onMotionStateCallback(std::shared_ptr<const API::MotionState> motionState) override;
    void onMotionErrorCallback(std::int32_t errorCode, const std::string& errorMessage) override;
    void onMotionErrorCallback(const std::string& errorCode, const std::string& subErrorCode,
                               std::int32_t jointIndex) override;

private:
    void SetLabelLater(std::string label, std::string text);

    MotionPanelBase* const _panel;
    MainThreadDispatcher& _dispatcher;
    const Scene::LivenessToken _token;
    const PanelLog _log;
    const bool _serialNumberLine;
    mutable std::shared_mutex _gate;  // shared while queueing, exclusive to close
    bool _open = true;
    mutable std::mutex _clientMutex;
    std::shared_ptr<API::RobotPerceptionClient> _perceptionClient;
};

/// Helpers for texts: a flag as "True" or "False".
std::string FlagText(bool value);

class MotionPanelBase : public Scene::Behaviour {
public:
    /// The labels the panels write (objects of these names that carry a label).
    static constexpr std::array<const char*, 21> kLabelNames = {
        "robotNameText", "systemVersionText", "connectStateText", "motionStateText", "batteryInfoText",
        "dualBatteryStatusText", "robotNetworkDuration", "currentPosture", "currentScene", "currentSpeed",
        "currentHeight", "avoidObstacleState", "obstacleDirection", "sceneSwitchingState", "robotControlMode",
        "eStopState", "chargePilePositionStateText", "chargePileSwitchStateText", "motionErrorMsg",
        "startStatusText", "PerceptionConnectState"};
    static constexpr const char* kMenuScene = "OrvantaBotSDKSample";

    /// `serialNumberLine`: a perception failure also writes the device serial-number line.
    MotionPanelBase(PanelLog log, bool serialNumberLine);
    ~MotionPanelBase() override;

    // --- what the scene binds or a test drives ----------------------------------------------------
    void EnterPerceptionControlUI();
    void LoadRobotMainScene();
    void StartMove(const std::vector<float>& direction);
    void StopMove();
    void moveRobot(const std::vector<float>& v);
    /// Thirteen labels from one motion-state copy (UI thread).
    void updateMotionStateUI(const API::MotionState& state);
    /// The joints' state (blocks for the query); nothing without a client or a reply.
    std::optional<::robot::middleware::mcs::JointsStatusReply> GetJointsStatusData();
    /// Uploads the update package "SYSA_OTA_Download.tgz" of the persistent data folder.
    void testSystemOTA();
    SDK::Core::Task<std::optional<::robot::middleware::mcs::JointsActivePVQReply>> GetJointsActivePVQData();

    /// Writes the text of the label `name` found at start (UI thread); a missing label is passed over.
    void SetLabel(const std::string& name, const std::string& text);

    bool Wired() const { return _wired; }
    bool TornDown() const { return _tornDown; }
    bool Moving() const { return startMoving; }
    const std::vector<float>& MoveDirection() const { return moveDirection; }
    /// The four obstacle words last shown (left, front, right, rear).
    std::array<std::string, 4> ObstacleWords() const {
        return {leftObastacle, frontObastacle, rightObastacle, backObastacle};
    }
    const PanelLog& Log() const { return _log; }
    /// The panel's listener object as the SDK holds it (empty before Start).
    std::shared_ptr<PanelLink> Link() const { return _link; }

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    /// The segment this panel starts the SDK with (absent: empty).
    virtual std::string StartSegment() = 0;
    /// Creates the motion-side clients of a completed start (UI thread); the base makes the sport
    /// client and the state listener.
    virtual void CreateClients();
    /// The last step of a completed start (UI thread).
    virtual void OnStarted() {}
    /// The first lines of a completed start (before the clients are made).
    virtual void LogStartSucceeded() = 0;
    /// The named and referenced click buttons after the back button, in binding order.
    virtual void initUIEvent() = 0;
    /// The robot-information display.
    virtual Scene::Routine initShowRobotInfo() = 0;
    /// Teardown steps of the derived panel before the release (cancel subscriptions).
    virtual void CleanupExtra() {}
    /// The control-mode word of the motion-state display ("" when the panel knows none).
    virtual std::string ControlModeWord(SDK::Core::Common::RobotControlType type) const;

    using ButtonRows = std::vector<std::pair<const char*, std::function<void()>>>;
    /// A handler that calls the sport client (skipped without one; an error it raises is logged).
    std::function<void()> SportCall(std::function<void(API::RobotSportClient&)> call);
    /// The rows both panels share: enable to the perception switch, and speed to the routines.
    ButtonRows BasicRows();
    ButtonRows MotionRows();
    void BindRows(const ButtonRows& rows);
    /// Binds `handler` to the click of the shown button `name`; false when it is missing.
    bool BindClick(const std::string& name, std::function<void()> handler);
    /// Press: startMoving and StartMove(direction); release: StopMove.
    void AddButtonPressEvents(const std::string& name, std::vector<float> direction);
    void BindMoveButtons();

    /// Runs `done(outcome)` on the UI thread once `task` settles, while the panel lives.
    template <class T, class F>
    void Await(SDK::Core::Task<T> task, F done) {
        auto link = _link;
        if (!link || !task.Valid()) return;
        task.Then(SDK::Core::Inline(), [link, done = std::move(done)](const SDK::Core::Outcome<T>& outcome) mutable {
            link->Post([outcome, done = std::move(done)](MotionPanelBase&) mutable { done(outcome); });
        });
    }

    Scene::Routine initUIEventContinuous();
    Scene::Routine ContinuousMove();
    void ShowStartStatus(const std::string& text, bool failed);

    PanelLog _log;
    MainThreadDispatcher* mainThreadDispatcher = nullptr;
    std::shared_ptr<API::RobotSDKManager> _robotSDKManager;
    std::shared_ptr<API::RobotSportClient> _robotSportClient;
    std::shared_ptr<API::RobotStateListener> _robotSystemState;
    std::shared_ptr<PanelLink> _link;

    Scene::RoutineHandle moveCoroutine;
    Scene::RoutineHandle initUICoroutine;
    Scene::RoutineHandle infoCoroutine;
    std::vector<float> moveDirection{0.f, 0.f, 0.f};
    bool startMoving = false;
    std::string leftObastacle, frontObastacle, rightObastacle, backObastacle;

private:
    void InitializeRobotAsync();
    void OnStartCompleted(const SDK::Core::Outcome<void>& outcome);
    void CleanupBeforeSceneChange();
    void DisconnectAllConnections();
    void TearDown(bool fromDestroy);
    void StopMovingBeforeLeaving();

    std::map<std::string, std::weak_ptr<Scene::SceneObject>> _labels;
    const bool _serialNumberLine;
    bool _wired = false;
    bool _tornDown = false;
};

/// The motion panel (object "MotionHost" of the robot screen): start-up with the stored segment,
/// the 49 buttons and six hold-to-move buttons, the status, Wi-Fi, update, battery and joint tests.
class OrvantaSDKMotionSample final : public MotionPanelBase {
public:
    static constexpr const char* TAG = "OrvantaSDKMotionSample";
    /// The update package, in the persistent data folder.
    static constexpr const char* kOtaPackageName = "SYSA_OTA_Download.tgz";

    OrvantaSDKMotionSample();

    void SwitchToAssistMode();
    void SwitchToControlMode();
    void SwitchToNavMode();
    void TestDriverParameterSetting();
    void TestSubscribeDualBattery();
    void TestUnsubscribeDualBattery();
    void TestConnectWifi();
    void TestDisconnectWifi();
    void TestGetWifiStatus();
    void TestGetWifiConnectionStatus();

    /// The text of one dual-battery update (three lines).
    static std::string DualBatteryText(const ::robot::middleware::rps::DualBatteryStatusUpdate& update);

protected:
    std::string StartSegment() override;
    void LogStartSucceeded() override;
    void CreateClients() override;
    void OnStarted() override;
    void initUIEvent() override;
    Scene::Routine initShowRobotInfo() override;
    void CleanupExtra() override;

private:
    void LightCall(SDK::Core::Task<bool> call, std::string text);
    void CancelDualBattery();

    std::shared_ptr<API::RobotNetworkClient> _robotNetworkClient;
    std::shared_ptr<API::RobotPerceptionClient> _robotPerceptionClient;
    std::shared_ptr<std::stop_source> _dualBatteryCts;
};

}  // namespace Quorvel::OrvantaBot::Sample
