#pragma once
// MotionDispatch: the motion half of ProtocolManager, the one dispatch object between the adapters
// and the motion engine. Every operation calls exactly one operation of IMotionProtocolEngine.
//
// Forms of operation:
//   plain forward        same name, arguments and result as the engine's; a task the engine returns
//                        is handed back as it is.
//   forward, renamed     SendMoveCommand, SetRobotSpeed, SetRobotHeight, RobotEStop.
//   awaited wrapper      StartWifiScan ... GetRobotSystemVersion: a task with the engine's result or
//                        its failure (a synchronous throw of the engine becomes the task's failure).
//                        The engine makes its Wi-Fi calls on the caller's thread; these wrappers make
//                        them on the SDK's background pool instead, so the caller gets the task at
//                        once and the UI thread is never held by a slow robot.
//   converted wrapper    SetFlashLight, SetBackLightStyle: the reply's success; false when the
//                        engine hands back no reply (an empty task).
//   connect              ConnectMotionAsync starts the engine's connect and returns at once; the
//                        connect's outcome does not reach the caller.
//
// Without a motion engine: operations without a result do nothing; GetJointsStatus answers no
// reply; GetRobotType answers Unknown; every other task-returning operation answers an already
// failed task (NotConnected, "No motion engine"), never an empty task. An engine that hands back
// an empty task is answered the same way (Failed, "The motion engine returned no result").
//
// It logs nothing and catches nothing beyond the above: the engine's errors reach the caller.
// It has no mutable state and takes no lock; any thread may call any operation.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvanta/core/enums.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_protocol_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using Core::Task;
using Interface::IMotionProtocolEngine;
using Core::Motion::IMotionConnectStateListener;
using Core::Motion::IOTAUpgradeStatusListener;
using Interface::DualBatteryCallback;

class MotionDispatch {
public:
    /// `motionEngine` may be empty. The engine is process-wide and outlives this object; hold it
    /// with a non-owning shared_ptr (see NonOwning) or a shared one.
    explicit MotionDispatch(std::shared_ptr<IMotionProtocolEngine> motionEngine);
    virtual ~MotionDispatch() = default;

    /// A shared_ptr that refers to `engine` without owning it (for the process-wide engines).
    template <class E>
    static std::shared_ptr<E> NonOwning(E& engine) {
        return std::shared_ptr<E>(std::shared_ptr<E>(), &engine);
    }

    std::shared_ptr<IMotionProtocolEngine> getMotionEngine() const { return _motionEngine; }

    // --- Connection --------------------------------------------------------------------------------
    /// Starts the engine's connect and returns at once.
    void ConnectMotionAsync(std::string hostIP, std::string hostPort,
                            std::shared_ptr<IMotionConnectStateListener> motionStateListener);
    void ConnectMotionAsync(std::shared_ptr<IMotionConnectStateListener> motionStateListener);
    Task<void> DisconnectMotionAsync();
    /// GrpcEngine's synchronous disconnect when the engine is a GrpcEngine; nothing otherwise. Do
    /// not call it while holding a lock that a dual-battery callback takes.
    void DisconnectMotion();

    // --- Commands ------------------------------------------------------------------------------------
    void EnableRobot(bool enable);
    void SetScene(mcs::SceneRequest sceneRequest);
    void SendMoveCommand(mcs::rcTwist rcTwist);
    void SetRobotSpeed(mcs::SpeedPercentRequest speedPercentRequest);
    void SetRobotHeight(mcs::HightPercentRequest hightPercentRequest);
    void RobotEStop();
    void ResumeEStop();
    void SetControlMode(mcs::NavOrJoyRequest navOrJoyRequest);
    void SetClientCommandSource(mcs::NavOrJoy controlSource);
    void SetChargingState(mcs::EnableRequest enableRequest);
    void PlaybackRoutine(mcs::DemoCtrlRequest demoCtrlRequest);
    Task<mw::rps::RpsResponse> SetLightingStyle(mw::rps::SetLightStyleRequest setLightStyleRequest);
    Task<bool> SetFlashLight(std::int32_t flashIndex, bool enable);
    Task<bool> SetBackLightStyle(std::int32_t backStyle);
    void ClearRobotError();
    void ZeroTorqueSensor();
    void ReCalibrateAllDriverAndSave(bool enable);
    void DriverParameterSetting(mcs::DriverParamSettingRequest driverParamSettingRequest);
    void SetStairsHeight(mcs::StairsHeighRequest stairsHeighRequest);
    void SetAvoidObstacle(mcs::EnableRequest enableRequest);
    void SetUWBState(mcs::EnableRequest enableRequest);
    void SetChargePileCalibration(mcs::ChargePileCalibrationRequest chargePileCalibrationRequest);
    void SetLegShape(mcs::LegShapeRequest legShapeRequest);

    // --- Queries -------------------------------------------------------------------------------------
    /// Blocks the caller for the call.
    std::optional<mcs::JointsStatusReply> GetJointsStatus(mcs::NullRequest nullRequest);
    Task<std::optional<mcs::CommonStatusReply>> GetSystemStatus();
    /// The engine makes this call on the caller's thread (bounded by its call deadline).
    Task<std::optional<mcs::CommonStatusReply>> GetSystemStatusAsync(mcs::NullRequest nullRequest);
    Task<std::optional<mw::rps::EstopStateResponse>> GetEStopState(mw::common::Empty empty);
    Task<std::optional<std::string>> GetLatestError(mcs::NullRequest nullRequest);
    Task<std::optional<mcs::ErrorExtReply>> GetLatestErrorExt(mcs::NullRequest nullRequest);
    Task<bool> GetChargingStatus();
    Task<std::int32_t> GetBatteryLevel();
    void StopGetSystemStatus();
    Task<mw::ServerInfoResponse> ShakeHands(mw::ClientInfoRequest clientInfoRequest);
    Task<mw::GenericResponse> GenericCall(mw::GenericRequest genericRequest);
    void SetPostureType(mcs::LieDownOrStandUpRequest lieDownOrStandUpRequest);
    void SetRobotPosture_All(mcs::PostureTypeRequest postureTypeRequest);
    Task<bool> UploadFileAsync(std::string otaPackagePath, std::shared_ptr<IOTAUpgradeStatusListener> oTAUpgradeStatus);
    Task<void> SubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                          std::stop_token cancellationToken);
    Task<mw::rps::DualBatteryUnsubscribeResponse> UnsubscribeDualBatteryStatus();

    // --- Awaited wrappers ------------------------------------------------------------------------------
    Task<mw::snmp::SnmpResponse> StartWifiScan(mw::snmp::WifiScanRequest wifiScanRequest);
    Task<mw::snmp::WifiScanStatusResponse> GetWifiScanStatus(mw::snmp::SnmpRequest snmpRequest);
    Task<mw::snmp::AvailableWifiListResponse> GetAvailableWifiList(mw::snmp::SnmpRequest snmpRequest);
    Task<mw::snmp::SnmpResponse> ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2);
    Task<mw::snmp::WifiStatusResponse> GetWifiStatus(mw::snmp::SnmpRequest snmpRequest);
    Task<mw::snmp::SnmpResponse> DisconnectWifiV2(mw::snmp::DisconnectWifiRequest disconnectWifiRequest);
    Task<std::string> GetRobotName();
    Task<std::optional<mcs::JointsActivePVQReply>> GetJointsActivePVQ(mcs::NullRequest nullRequest);
    Task<std::string> GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest robotVersionInfoRequest);
    /// The robot's type; Unknown without an engine (the engine's failure passes through otherwise).
    Task<Core::Common::RobotType> GetRobotType();

private:
    const std::shared_ptr<IMotionProtocolEngine> _motionEngine;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
