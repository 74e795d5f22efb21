#pragma once
// RobotSportClient: the application's motion commands and motion-side queries. Every operation
// calls exactly one operation of the current motion adapter (IRobotAdapter) with its arguments
// unchanged; conversions and the differences between robot families are the adapter's.
//
//   auto sport = RobotSDKManager::Instance()->CreateRobotSportClient();   // empty before a start
//   sport->EnableRobot();
//   sport->moveRobot({0.3f, 0.f, 0.f});
//   std::string name = sport->GetRobotName().Get();
//
// Without an adapter (a client created with none): commands do nothing, GetJointsStatus answers
// nothing, GetRobotType answers Unknown and every other task is already failed (NotConnected).
// An error the adapter raises at once (a command a robot family does not support raises
// NotImplemented) reaches the caller unchanged; tasks are never empty: where the adapter has no
// task to give, the client's task is already failed.
//
// Threads: every operation runs on the caller's thread up to the adapter call; a task completes
// where the adapter's does. The dual-battery callback runs on the motion link's delivery thread.
// The client takes no lock but the short one that reads its adapter.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "orvanta/adapters/robot_adapter.h"
#include "orvanta/api/client_singleton.h"
#include "orvanta/api/listeners.h"

namespace Quorvel::OrvantaBot::SDK::API {

namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using Core::Task;
using Protocal::Adapter::IRobotAdapter;

class RobotSportClient : public ClientSingleton<RobotSportClient, IRobotAdapter> {
public:
    void EnableRobot();
    /// The adapter refuses a disable unless the robot lies down; the refusal is only logged.
    void DisableRobot();
    void setRobotScene(Core::Common::RobotSceneType robotSceneType);
    /// speedPercent [%].
    void setRobotSpeed(std::int32_t speedPercent);
    /// Three values: forward (+) / backward (-), left (+) / right (-), turn left (+) / right (-);
    /// the zero vector stops the robot.
    void moveRobot(std::vector<float> moveDirection);
    Task<std::optional<mcs::CommonStatusReply>> GetRobotSystemsStatus();
    void StopGetSystemStatus();
    Task<std::string> GetRobotName();
    /// Unknown without an adapter.
    Task<Core::Common::RobotType> GetRobotType();
    Task<std::optional<mcs::JointsActivePVQReply>> GetJointsActivePVQ();
    /// Blocks for the call; nothing without an adapter.
    std::optional<mcs::JointsStatusReply> GetJointsStatus();
    /// heightPercent [%].
    void SetRobotHeight(std::int32_t heightPercent);
    void SetDriverEStop();
    void SetResumeEStop();
    void SwitchRobotControlMode(Core::Common::RobotControlType controlType);
    void SetClientCommandSource(Core::Common::RobotControlType controlSource);
    void SetChargingState(bool charge);
    void SetAvoidObstacle(bool enable);
    void SetPlaybackRoutine(Core::BionicActionType playType);
    void SetLightEmojiStyle(Core::LightEmojiStyles emojiStyles);
    /// True when the robot reports success.
    Task<bool> SetFlashLight(std::int32_t flashIndex, bool enable);
    Task<bool> SetBackLightStyle(std::int32_t backStyle);
    void ClearRobotError();
    void ZeroTorqueSensor();
    void ReCalibrateAllDriverAndSave(bool enable);
    void SetDriverParameterSetting(mcs::DriverParamSettingCmdType cmd, std::int32_t motorIndex = 0,
                                   std::int32_t whichCoreOfDriver = 0);
    void SetRobotHeightOnStairsMode(std::int32_t heightGearMode);
    void SetUWBState(bool follow);
    void SetChargePileCalibration(std::int32_t calibrationType, double offsetX = 0, double offsetY = 0,
                                  double offsetZ = 0);
    void SetLegShape(std::int32_t legShape);
    Task<std::string> GetRobotSystemVersion(Core::Common::ServiceType serviceType);
    void SetPostureType(Core::Common::RobotPostureType type);
    /// Uploads the package at `otaPackagePath`; progress and outcome reach `oTAUpgradeStatus`.
    void requestRobotSystemOTA(std::string otaPackagePath,
                               std::shared_ptr<Core::Motion::IOTAUpgradeStatusListener> oTAUpgradeStatus);
    /// Streams both batteries' state to `onBatteryUpdate` every updateIntervalMs [ms] until the
    /// token stops or the stream ends; the task completes then.
    Task<void> SubscribeDualBatteryStatus(std::int32_t updateIntervalMs, Protocal::Adapter::DualBatteryCallback onBatteryUpdate,
                                          std::stop_token cancellationToken = {});
    Task<mw::rps::DualBatteryUnsubscribeResponse> UnsubscribeDualBatteryStatus();
    /// Does nothing: the client and its adapter stay.
    void ReleaseSportClient();

private:
    friend class ClientSingleton<RobotSportClient, IRobotAdapter>;
    using ClientSingleton::ClientSingleton;
};

/// RobotStateListener: subscribes the application's battery and motion-state listeners with the
/// current motion adapter; each operation does nothing without one. Subscribing the motion-state
/// listener starts the adapter's status poll; a battery listener alone hears nothing until then.
/// Listeners are called on the status poll's thread; after the unsubscribe that removed one has
/// returned, it is not called again.
class RobotStateListener : public ClientSingleton<RobotStateListener, IRobotAdapter> {
public:
    void SubscribeBasicSystemState(std::shared_ptr<IBasicSystemStateListener> basicSystemStateListener);
    void UnSubscribeBasicSystemState();
    void SubscribeMotionState(std::shared_ptr<IMotionStateListener> motionStateListener);
    void UnSubscribeMotionState();

private:
    friend class ClientSingleton<RobotStateListener, IRobotAdapter>;
    using ClientSingleton::ClientSingleton;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
