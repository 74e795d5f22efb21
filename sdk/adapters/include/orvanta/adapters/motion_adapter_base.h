#pragma once
// MotionAdapterBase: what the two robot families' motion adapters (QuadrupedAdapter,
// HexapodAdapter) do alike: the operations that build the same request for both, the plain
// forwards, the Wi-Fi and battery operations, the subscriptions and the shared status poll, the
// enable and disable rule, the perception computer's version query and the connection handshake.
// Each family overrides the operations where it differs (its tables, its unsupported operations).
//
// State shared between the caller's threads and the poll:
//   - the remembered control mode is atomic; it changes only when a mode is accepted;
//   - the last polled status lives in the poll (StatusPoll::LastStatus, under its lock);
//   - the application's connection listener is guarded by a mutex and called without it held.
// Build an adapter with std::make_shared when it is to be the engine's connection listener
// (AdapterConnectMotion): the engine then holds it weakly, through a forwarding listener.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "orvanta/adapters/basic_system_state_machine.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/adapters/robot_adapter.h"
#include "orvanta/adapters/sport_state_machine.h"
#include "orvanta/adapters/status_poll.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

/// What distinguishes one family in the shared parts.
struct MotionAdapterProfile {
    std::string tag;
    Core::Common::RobotType robotType = Core::Common::RobotType::Unknown;
    /// The perception namespace for a robot without a name.
    std::string defaultNamespace;
    /// The poll's family settings (its tag is `tag`).
    StatusPollProfile poll;
    /// The poll takes the robot's reported control mode into the adapter (the hexapod).
    bool syncControlMode = false;
    /// The disable's entry names the fresh status's posture (the quadruped) or its scene.
    bool disableEntryShowsPosture = false;
};

class MotionAdapterBase : public IRobotAdapter,
                          public Core::Motion::IMotionConnectStateListener,
                          public std::enable_shared_from_this<MotionAdapterBase> {
public:
    static constexpr const char* SYSTEMA_VERSION_FILE_NAME = "now_version.txt";
    static constexpr const char* SYSTEMB_VERSION_FILE_NAME = "sysb_version.txt";
    /// The client name of the connection test's handshake.
    static constexpr const char* PROBE_CLIENT_NAME = "OrvantaBotSDK_ConnectionTest";

    ~MotionAdapterBase() override;
    MotionAdapterBase(const MotionAdapterBase&) = delete;
    MotionAdapterBase& operator=(const MotionAdapterBase&) = delete;

    // --- Identity and subscriptions ---------------------------------------------------------------
    Core::Common::RobotType RobotType() const override { return _profile.robotType; }
    Task<Core::Common::RobotType> AdapterGetRobotType() override;
    void SubscribeBasicSystemState(std::shared_ptr<API::IBasicSystemStateListener> basicSystemStateListener) override;
    void UnSubscribeBasicSystemState() override;
    void SubscribeMotionState(std::shared_ptr<API::IMotionStateListener> motionStateListener) override;
    void AdapterConnectMotion(std::string hostIP, std::string hostPort,
                              std::shared_ptr<API::IConnectionStateListener> connectionStateListener) override;

    // --- Commands alike in both families ---------------------------------------------------------
    Task<void> AdaptedEnableRobot(bool enable) override;
    /// Throws SdkException (InvalidArgument) for fewer than three values; nothing is sent then.
    void AdaptMoveCommand(std::vector<float> moveData) override;
    void AdaptSpeedCommand(std::int32_t speedPercent) override;
    void AdapterDriverEStop() override;
    void AdapterResumeEStop() override;
    void AdapterSetControlMode(Core::Common::RobotControlType controlType) override;
    void AdapterSetChargingState(bool charge) override;
    void AdapterSetAvoidObstacle(bool enable) override;
    Task<bool> AdapterSetFlashLight(std::int32_t flashIndex, bool enable) override;
    Task<bool> AdapterSetBackLightStyle(std::int32_t backStyle) override;
    void AdapterDriverParameterSetting(mcs::DriverParamSettingCmdType cmd, std::int32_t motorIndex = 0,
                                       std::int32_t whichCoreOfDriver = 0) override;
    void AdapterSetUWBState(bool follow) override;
    void AdapterSetChargePileCalibration(std::int32_t calibrationType, double offsetX = 0, double offsetY = 0,
                                         double offsetZ = 0) override;
    void AdapterSetClientCommandSource(Core::Common::RobotControlType controlSource) override;
    void AdapterRobotSystemOTA(std::string otaPackagePath,
                               std::shared_ptr<Core::Motion::IOTAUpgradeStatusListener> oTAUpgradeStatus) override;

    // --- Queries ----------------------------------------------------------------------------------
    Task<std::optional<mcs::CommonStatusReply>> AdapterGetSystemStatus() override;
    Task<std::string> AdapterGetRobotName() override;
    Task<std::optional<mcs::JointsActivePVQReply>> AdapterGetJointsActivePVQ() override;
    std::optional<mcs::JointsStatusReply> AdapterGetJointsStatus() override;
    Task<std::string> AdapterGetRobotSystemVersion(Core::Common::ServiceType serviceType) override;
    /// Asks the perception computer through the dispatcher's perception engine (a WebSocketEngine);
    /// empty text when there is none or it is not connected, and for a robot name that is no plain
    /// path segment (an error entry). The perception call is made on a pool thread once the name
    /// has come; no pool thread waits for another.
    Task<std::string> AdapterGetSYSBVersionInfo() override;
    Task<mw::ServerInfoResponse> ShakeHands() override;
    Task<mw::GenericResponse> GenericCall(mw::GenericRequest genericRequest) override;

    // --- Wi-Fi and battery ----------------------------------------------------------------------------
    Task<mw::snmp::SnmpResponse> AdapterStartWifiScan(bool enable = true) override;
    Task<mw::snmp::WifiScanStatusResponse> AdapterGetWifiScanStatus() override;
    Task<mw::snmp::AvailableWifiListResponse> AdapterGetAvailableWifiList() override;
    Task<mw::snmp::SnmpResponse> AdapterConnectWifiV2(std::string ssid, std::string password, std::int32_t wifiType,
                                                      std::int32_t encryption) override;
    Task<mw::snmp::SnmpResponse> AdapterDisconnectWifiV2(std::int32_t wifiType) override;
    Task<mw::snmp::WifiStatusResponse> AdapterGetWifiStatus() override;
    Task<void> AdapterSubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                                 std::stop_token cancellationToken) override;
    Task<mw::rps::DualBatteryUnsubscribeResponse> AdapterUnsubscribeDualBatteryStatus() override;

    // --- Beyond the contract ----------------------------------------------------------------------
    /// The remembered control mode (Joy_Mode at construction).
    Core::Common::RobotControlType ControlMode() const { return _controlMode.load(); }
    bool PollBasicSystemInfo() const { return _pollBasicSystemInfo.load(); }
    void PollBasicSystemInfo(bool value) { _pollBasicSystemInfo.store(value); }
    /// The last status the poll read (none before the first and after AdapterDisconnectMotion).
    std::optional<mcs::CommonStatusReply> MotionStatus() const { return _poll->LastStatus(); }
    /// The poll runs.
    bool IsPolling() const { return _poll->IsRunning(); }
    /// Starts the status poll (the family's start rule applies: the quadruped restarts a running
    /// one, the hexapod keeps it); the subscription and the hexapod's onConnected call it.
    void listenMotionCommonStatus() { _poll->listenMotionCommonStatus(); }
    /// Stops the status poll; returns once it has ended (no listener call after that).
    void cancelListenMotionCommonStatus() { _poll->cancelListenMotionCommonStatus(); }
    /// Awaits ShakeHands and logs the server's name and version; fails with its error, or when the
    /// reply names no server version (the engine's answer to a failed handshake).
    Task<void> ShakeHandsAfterConnected();
    std::shared_ptr<API::SportStateMachine> SportStateMachine() const { return _sportStateMachine; }
    std::shared_ptr<Core::BasicSystemStateMachine> BasicSystemStateMachine() const { return _basicSystemStateMachine; }

protected:
    MotionAdapterBase(std::shared_ptr<ProtocolManager> protocolManager, MotionAdapterProfile profile);

    const std::string& Tag() const { return _profile.tag; }
    /// The dispatcher; null only when the adapter was built without one (then nothing is sent).
    ProtocolManager* Pm() const { return _protocolManager.get(); }
    StatusPoll& Poll() { return *_poll; }
    /// The application's connection listener (may be null).
    std::shared_ptr<API::IConnectionStateListener> ConnectionListener() const;
    void SetConnectionListener(std::shared_ptr<API::IConnectionStateListener> listener);
    /// The engine-side listener that forwards to this adapter while it lives.
    std::shared_ptr<Core::Motion::IMotionConnectStateListener> EngineListener();

    /// The handshake of a fresh connection: true when the robot names a server version.
    Task<bool> VerifyConnectionAsync();
    /// onConnected's shared steps; `then(verified)` runs after a verification that did not fail
    /// with an error, and the task it returns is the family's follow-up step. A failed
    /// verification or follow-up step writes the error entry "connection verification failed with
    /// exception: " + its text and tells the listener's onFailed.
    void RunConnectedHandshake(std::function<Task<void>(bool verified)> then);

    /// AdapterDisconnectMotion's steps: stop the poll, unregister every listener, disconnect the
    /// motion link, forget the connection listener and the last status; logs an error instead of
    /// letting one out. `afterUnsubscribe` runs after the listeners were unregistered the first time.
    void DisconnectMotion(const std::function<void()>& afterUnsubscribe);

    /// The failure of a task operation without a dispatcher.
    template <class T>
    static Task<T> NoDispatcher() {
        return Task<T>::FromError(Core::Error::NotConnected("No protocol manager"));
    }

    /// Writes the remembered control mode without sending anything (counted like a caller's switch,
    /// so a status read that may predate it does not undo it).
    void StoreControlMode(Core::Common::RobotControlType mode);
    /// Replaces the last polled status (none forgets it).
    void StoreMotionStatus(std::optional<mcs::CommonStatusReply> status) { _poll->SetLastStatus(std::move(status)); }

    /// The hexapod poll's step: takes the robot's reported control mode into the adapter.
    void SyncControlMode(const mcs::CommonStatusReply& status);

    /// A request's command source from the remembered control mode (none for an invalid one).
    std::optional<mcs::NavOrJoy> CurrentCommandSource() const;

    /// The not-implemented failure of a void operation the family does not support.
    [[noreturn]] static void NotImplemented(const std::string& operation);

private:
    /// Calls one operation of the application's connection listener (when one is stored), guarded.
    void TellConnectionListener(const char* what, void (API::IConnectionStateListener::*call)());
    /// The error entry of a failed handshake step and the listener's onFailed.
    void VerificationFailed(const std::string& error);

    MotionAdapterProfile _profile;
    std::shared_ptr<ProtocolManager> _protocolManager;
    std::shared_ptr<API::SportStateMachine> _sportStateMachine;
    std::shared_ptr<Core::BasicSystemStateMachine> _basicSystemStateMachine;
    std::atomic<Core::Common::RobotControlType> _controlMode{Core::Common::RobotControlType::Joy_Mode};
    // Counts the caller's accepted mode switches; the poll's step skips the status read that may
    // have been answered before the newest one.
    std::atomic<std::uint64_t> _modeSwitches{0};
    std::atomic<std::uint64_t> _modeSwitchesSynced{0};
    std::atomic<bool> _pollBasicSystemInfo{false};
    mutable std::mutex _listenerMutex;
    std::shared_ptr<API::IConnectionStateListener> _motionConnectionStateListener;
    std::shared_ptr<Core::Motion::IMotionConnectStateListener> _engineListener;
    std::unique_ptr<StatusPoll> _poll;  // last: stopped first
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
