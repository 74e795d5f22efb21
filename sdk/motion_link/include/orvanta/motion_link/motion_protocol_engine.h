#pragma once
// IMotionProtocolEngine: the motion engine's contract, 56 operations in fixed slot order (the
// declaration order below is the slot order). GrpcEngine is its one implementation; the dispatch
// layer holds the engine through it.
//
// Kinds of operation and how each reports to its caller:
//   connection      ConnectAsync fails its task with the connect's error; DisconnectAsync never fails.
//   command         returns at once with no result; a worker sends the request; failures only reach
//                   the log, never the caller.
//   awaited query   returns a task; the call runs on a worker; each operation states its failure
//                   value (an empty or absent reply, an empty text, a default).
//   blocking call   makes the call on the caller's thread; a task it returns is already settled.
//   stream          a gRPC streaming call (dual-battery status, update upload).
//   local           changes engine state only; nothing is sent.
//   not implemented every call raises Core::SdkException with ErrorKind::NotImplemented, in every
//                   state of the link, and sends nothing.
//
// Threads: every operation may be called from any thread; none returns holding a lock of the
// caller's. Requests are taken by value. The connection listener is called as motion_listeners.h
// says; callbacks of the streams arrive as their operations state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "orvanta/core/enums.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_listeners.h"
#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Interface {

namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;

using Core::Task;
using Core::Motion::IMotionConnectStateListener;
using Core::Motion::IOTAUpgradeStatusListener;
using DualBatteryCallback = std::function<void(const mw::rps::DualBatteryStatusUpdate&)>;

class IMotionProtocolEngine {
public:
    virtual ~IMotionProtocolEngine() = default;

    // 0. Property: always Grpc; touches nothing.
    virtual Core::Common::ProtocolType ProtocolType() const = 0;
    // 1. Property, not implemented.
    virtual Core::Common::ConnectionState ConnectionState() const = 0;
    // 2. Connect to hostIP:hostPort (empty: host detection, else the stored host / port) with retry.
    virtual Task<void> ConnectAsync(std::string hostIP, std::string hostPort,
                                    std::shared_ptr<IMotionConnectStateListener> motionStateListener) = 0;
    // 3. The same with host detection and the stored port.
    virtual Task<void> ConnectAsync(std::shared_ptr<IMotionConnectStateListener> motionStateListener) = 0;
    // 4. Release the link; never fails.
    virtual Task<void> DisconnectAsync() = 0;
    // 5 to 19. Commands.
    virtual void EnableRobot(bool enable) = 0;
    virtual void SetScene(mcs::SceneRequest sceneRequest) = 0;
    virtual void SendMoveMessage(mcs::rcTwist twist) = 0;
    virtual void adjustMoveSpeed(mcs::SpeedPercentRequest speedPercentRequest) = 0;
    virtual void adjustBodyHeight(mcs::HightPercentRequest hightPercentRequest) = 0;
    virtual void DriverEStop() = 0;
    virtual void ResumeEStop() = 0;
    virtual void SetControlMode(mcs::NavOrJoyRequest controlModeRequest) = 0;
    virtual void SetChargingState(mcs::EnableRequest enableRequest) = 0;
    virtual void PlaybackRoutine(mcs::DemoCtrlRequest demoCtrlRequest) = 0;
    virtual void ClearRobotError() = 0;
    virtual void ZeroTorqueSensor() = 0;
    virtual void ReCalibrateAllDriverAndSave(bool enable) = 0;
    virtual void SetStairsHeight(mcs::StairsHeighRequest stairsHeighRequest) = 0;
    virtual void SetUWBState(mcs::EnableRequest enableRequest) = 0;
    // 20. Awaited query; no reply on failure.
    virtual Task<std::optional<mcs::CommonStatusReply>> GetSystemStatus() = 0;
    // 21. Blocking call (settled task); no reply on failure.
    virtual Task<std::optional<mcs::CommonStatusReply>> GetSystemStatusAsync(mcs::NullRequest nullRequest) = 0;
    // 22. Local: cancels a running GetSystemStatus.
    virtual void StopGetSystemStatus() = 0;
    // 23 to 26. Awaited queries.
    virtual Task<std::optional<mw::rps::EstopStateResponse>> GetEStopState(mw::common::Empty empty) = 0;
    virtual Task<std::string> GetRobotName() = 0;
    virtual Task<Core::Common::RobotType> GetRobotType() = 0;
    virtual Task<std::string> GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest robotVersionInfoRequest) = 0;
    // 27. Not implemented.
    virtual mcs::McVersionReply GetSystemVersion(mcs::NullRequest nullRequest) = 0;
    // 28, 29. Awaited queries; no value / no reply on failure.
    virtual Task<std::optional<std::string>> GetLatestError(mcs::NullRequest nullRequest) = 0;
    virtual Task<std::optional<mcs::ErrorExtReply>> GetLatestErrorExt(mcs::NullRequest nullRequest) = 0;
    // 30. Not implemented.
    virtual mcs::ErrorListReply GetHistoryError(mcs::NullRequest nullRequest) = 0;
    // 31. Blocking call; no reply without a client, an empty reply on a failed call.
    virtual std::optional<mcs::JointsStatusReply> GetJointsStatus(mcs::NullRequest nullRequest) = 0;
    // 32 to 35. Awaited queries.
    virtual Task<std::optional<mcs::JointsActivePVQReply>> GetJointsActivePVQ(mcs::NullRequest nullRequest) = 0;
    virtual Task<mw::rps::RpsResponse> SetLightingStyle(mw::rps::SetLightStyleRequest lightStyleRequest) = 0;
    virtual Task<mw::rps::RpsResponse> SetFlashLight(std::int32_t flashIndex, bool enable) = 0;
    virtual Task<mw::rps::RpsResponse> SetBackLightStyle(std::int32_t backStyle) = 0;
    // 36. Command.
    virtual void SetAvoidObstacle(mcs::EnableRequest enableRequest) = 0;
    // 37 to 40. Awaited queries.
    virtual Task<bool> GetChargingStatus() = 0;
    virtual Task<std::int32_t> GetBatteryLevel() = 0;
    virtual Task<mw::ServerInfoResponse> ShakeHands(mw::ClientInfoRequest clientInfoRequest) = 0;
    virtual Task<mw::GenericResponse> GenericCall(mw::GenericRequest genericRequest) = 0;
    // 41, 42. Commands.
    virtual void SetPostureType(mcs::LieDownOrStandUpRequest lieDownRequest) = 0;
    virtual void SetRobotPosture_All(mcs::PostureTypeRequest postureRequest) = 0;
    // 43. Stream (client streaming): uploads the update package; true when the robot accepted it.
    virtual Task<bool> UploadFileAsync(std::string otaPackagePath,
                                       std::shared_ptr<IOTAUpgradeStatusListener> oTAUpgradeStatus) = 0;
    // 44, 45. Commands.
    virtual void SetChargePileCalibration(mcs::ChargePileCalibrationRequest chargePileCalibrationRequest) = 0;
    virtual void SetLegShape(mcs::LegShapeRequest legShapeRequest) = 0;
    // 46 to 48. Blocking calls (settled tasks).
    virtual Task<mw::snmp::SnmpResponse> StartWifiScan(mw::snmp::WifiScanRequest wifiScanRequest) = 0;
    virtual Task<mw::snmp::WifiScanStatusResponse> GetWifiScanStatus(mw::snmp::SnmpRequest snmpRequest) = 0;
    virtual Task<mw::snmp::AvailableWifiListResponse> GetAvailableWifiList(mw::snmp::SnmpRequest snmpRequest) = 0;
    // 49. Local: the command source stamped into later requests.
    virtual void SetClientCommandSource(mcs::NavOrJoy controlSource) = 0;
    // 50 to 52. Blocking calls (settled tasks).
    virtual Task<mw::snmp::WifiStatusResponse> GetWifiStatus(mw::snmp::SnmpRequest snmpRequest) = 0;
    virtual Task<mw::snmp::SnmpResponse> ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 connectWifiRequestV2) = 0;
    virtual Task<mw::snmp::SnmpResponse> DisconnectWifiV2(mw::snmp::DisconnectWifiRequest disconnectWifiRequest) = 0;
    // 53. Command.
    virtual void DriverParameterSetting(mcs::DriverParamSettingRequest driverParamSettingRequest) = 0;
    // 54. Stream (server streaming): calls onBatteryUpdate per update [interval in ms] until the
    // stream ends or the token is cancelled.
    virtual Task<void> SubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                                  std::stop_token cancellationToken) = 0;
    // 55. Awaited query.
    virtual Task<mw::rps::DualBatteryUnsubscribeResponse> UnsubscribeDualBatteryStatus() = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Interface
