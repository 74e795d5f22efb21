#pragma once
// IRobotAdapter: the one seam between the SDK's motion-side clients and the robot-type-specific
// code. Every motion, system, Wi-Fi, battery and update-package operation of the public clients
// passes through exactly one operation here, which turns SDK values into one middleware request and
// one ProtocolManager operation. The order of the operations is part of the contract.
//
// Conventions of every implementation:
//   - Commands (no result) report nothing; the motion engine logs what fails.
//   - Tasks complete with the error of the call below when it fails; exceptions: AdapterGetRobotType
//     (Unknown), AdapterGetSYSBVersionInfo and AdapterGetRobotSystemVersion(Perception) (empty text).
//   - An operation the robot type does not support does nothing, fails with NotImplemented, or
//     answers an already failed task (NotSupported below), never an empty task.
//   - Listeners of SubscribeBasicSystemState and SubscribeMotionState are called on the status
//     poll's thread; after the unsubscribe or AdapterDisconnectMotion that removed one has returned,
//     it is not called again.
// Implementations also implement Core::Motion::IMotionConnectStateListener and own one
// SportStateMachine, one BasicSystemStateMachine and one StatusPoll (status_poll.h).
//
// Threads: operations are called from the application's threads; nothing serialises them.
// AdapterGetJointsStatus blocks for its call; AdapterDisconnectMotion blocks until the poll ended.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orvanta/adapters/listeners.h"
#include "orvanta/adapters/motion_types.h"
#include "orvanta/core/enums.h"
#include "orvanta/core/task.h"
#include "orvanta/motion_link/motion_protocol_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using Core::Task;
using Interface::DualBatteryCallback;

/// The answer of an operation a robot type does not support: an already failed task.
template <class T>
Task<T> NotSupported(const std::string& operation) {
    return Task<T>::FromError(Core::Error::NotImplemented(operation + " is not supported on this robot type"));
}

class IRobotAdapter {
public:
    virtual ~IRobotAdapter() = default;

    /// 1. The type this adapter serves (quadruped BF, hexapod TK); never asks the robot.
    virtual Core::Common::RobotType RobotType() const = 0;
    /// 2. Asks the robot; Unknown when the call below fails.
    virtual Task<Core::Common::RobotType> AdapterGetRobotType() = 0;
    /// 3, 4. The battery listener; starts no poll.
    virtual void SubscribeBasicSystemState(std::shared_ptr<API::IBasicSystemStateListener> basicSystemStateListener) = 0;
    virtual void UnSubscribeBasicSystemState() = 0;
    /// 5, 6. The motion listener (a new MotionState per registration); the subscription starts the
    /// 100 ms status poll unless one runs.
    virtual void SubscribeMotionState(std::shared_ptr<API::IMotionStateListener> motionStateListener) = 0;
    virtual void UnSubscribeMotionState() = 0;
    /// 7, 8. Connect the motion link (the engine's default host, or the given one).
    virtual void AdapterConnectMotion(std::shared_ptr<API::IConnectionStateListener> connectionStateListener) = 0;
    virtual void AdapterConnectMotion(std::string hostIP, std::string hostPort,
                                      std::shared_ptr<API::IConnectionStateListener> connectionStateListener) = 0;
    /// 9. Stop the poll, unregister every listener, disconnect the motion link; never fails.
    virtual void AdapterDisconnectMotion() = 0;
    /// 10 to 21.
    virtual Task<void> AdaptedEnableRobot(bool enable) = 0;
    virtual void AdaptedSetScene(Core::Common::RobotSceneType scene) = 0;
    /// moveData: [0] forward (+) / backward (-), [1] left (+) / right (-), [2] turn left (+) / right (-).
    virtual void AdaptMoveCommand(std::vector<float> moveData) = 0;
    virtual void AdaptSpeedCommand(std::int32_t speedPercent) = 0;
    virtual void AdapterHeightCommand(std::int32_t heightPercent) = 0;
    virtual void AdapterDriverEStop() = 0;
    virtual void AdapterResumeEStop() = 0;
    virtual void AdapterSetControlMode(Core::Common::RobotControlType controlType) = 0;
    virtual void AdapterSetChargingState(bool charge) = 0;
    virtual void AdapterSetAvoidObstacle(bool enable) = 0;
    virtual void AdapterPlaybackRoutine(Core::BionicActionType playType) = 0;
    virtual void AdapterSetLightingStyle(Core::LightEmojiStyles emojiStyles) = 0;
    /// 22, 23. True when the robot reports success.
    virtual Task<bool> AdapterSetFlashLight(std::int32_t flashIndex, bool enable) = 0;
    virtual Task<bool> AdapterSetBackLightStyle(std::int32_t backStyle) = 0;
    /// 24 to 31.
    virtual void AdapterClearRobotError() = 0;
    virtual void AdapterZeroTorqueSensor() = 0;
    virtual void AdapterReCalibrateAllDriverAndSave(bool enable) = 0;
    virtual void AdapterDriverParameterSetting(mcs::DriverParamSettingCmdType cmd, std::int32_t motorIndex = 0,
                                               std::int32_t whichCoreOfDriver = 0) = 0;
    virtual void AdapterSetStairsHeight(std::int32_t heightGearMode) = 0;
    virtual void AdapterSetUWBState(bool follow) = 0;
    virtual void AdapterSetChargePileCalibration(std::int32_t calibrationType, double offsetX = 0, double offsetY = 0,
                                                 double offsetZ = 0) = 0;
    virtual void AdapterSetLegShape(std::int32_t legShape) = 0;
    /// 32 to 42. Queries (the motion engine's failure values: no reply, no value).
    virtual Task<std::optional<mcs::CommonStatusReply>> AdapterGetSystemStatus() = 0;
    virtual void AdapterStopGetSystemStatus() = 0;
    virtual Task<bool> AdapterGetChargingStatus() = 0;
    virtual Task<std::int32_t> AdapterGetBatteryLevel() = 0;
    virtual Task<std::optional<std::string>> AdapterGetLatestError() = 0;
    virtual Task<std::string> AdapterGetRobotName() = 0;
    virtual Task<std::optional<mcs::JointsActivePVQReply>> AdapterGetJointsActivePVQ() = 0;
    /// Blocks the caller for the call.
    virtual std::optional<mcs::JointsStatusReply> AdapterGetJointsStatus() = 0;
    /// Motion: the motion computer's "now_version.txt"; Perception: AdapterGetSYSBVersionInfo; other
    /// services: empty text at once.
    virtual Task<std::string> AdapterGetRobotSystemVersion(Core::Common::ServiceType serviceType) = 0;
    virtual Task<std::string> AdapterGetSYSBVersionInfo() = 0;
    virtual Task<std::optional<mw::rps::EstopStateResponse>> AdapterGetEStopState(mw::common::Empty empty) = 0;
    /// 43, 44.
    virtual Task<mw::ServerInfoResponse> ShakeHands() = 0;
    virtual Task<mw::GenericResponse> GenericCall(mw::GenericRequest genericRequest) = 0;
    /// 45 to 47.
    virtual void AdapterSetPostureType(Core::Common::RobotPostureType type) = 0;
    virtual void AdapterRobotSystemOTA(std::string otaPackagePath,
                                       std::shared_ptr<Core::Motion::IOTAUpgradeStatusListener> oTAUpgradeStatus) = 0;
    virtual void AdapterSetClientCommandSource(Core::Common::RobotControlType controlSource) = 0;
    /// 48 to 53. Wi-Fi.
    virtual Task<mw::snmp::SnmpResponse> AdapterStartWifiScan(bool enable = true) = 0;
    virtual Task<mw::snmp::WifiScanStatusResponse> AdapterGetWifiScanStatus() = 0;
    virtual Task<mw::snmp::AvailableWifiListResponse> AdapterGetAvailableWifiList() = 0;
    virtual Task<mw::snmp::SnmpResponse> AdapterConnectWifiV2(std::string ssid, std::string password, std::int32_t wifiType,
                                                              std::int32_t encryption) = 0;
    virtual Task<mw::snmp::SnmpResponse> AdapterDisconnectWifiV2(std::int32_t wifiType) = 0;
    virtual Task<mw::snmp::WifiStatusResponse> AdapterGetWifiStatus() = 0;
    /// 54, 55. The dual-battery stream: updates every updateIntervalMs [ms] until the token stops or
    /// the stream ends.
    virtual Task<void> AdapterSubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                                         std::stop_token cancellationToken) = 0;
    virtual Task<mw::rps::DualBatteryUnsubscribeResponse> AdapterUnsubscribeDualBatteryStatus() = 0;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
