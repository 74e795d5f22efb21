#pragma once
// QuadrupedAdapter: the motion adapter of the four-legged robots (types BF, BF_W, BF_Max, VN,
// VN_Beta). Entries go through SDKLogger with the tag "QuadrupedAdapter".
//
//   auto adapter = std::make_shared<QuadrupedAdapter>(protocolManager);
//   adapter->SubscribeMotionState(listener);   // starts the 100 ms status poll
//   adapter->AdaptMoveCommand({0.3f, 0.f, 0.1f});
//   adapter->AdapterDisconnectMotion();        // stops the poll, unregisters everything
//
// Its own tables: the scene table (fourteen scenes), routines 2 to 4 and 101 to 103, light styles
// 1 to 21, the posture table (PostureTypeRequest for lie down, stand up, crawl). Not supported:
// height, clearing errors, stair height and stopping the status read do nothing; zeroing the
// torque sensors, recalibrating the drivers and connecting to the default host throw
// NotImplemented; the charging state, battery level, latest error and e-stop state answer an
// already failed task (NotImplemented).
// The status poll keeps running after UnSubscribeMotionState; only AdapterDisconnectMotion stops
// it. It writes six file-log lines per cycle.

#include "orvanta/adapters/motion_adapter_base.h"
#include "orvanta/core/logger_utils.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class QuadrupedAdapter : public MotionAdapterBase {
public:
    static constexpr const char* TAG = "QuadrupedAdapter";
    /// The file log of the class (the poll's lines): Info, Warn, Error, Debug.
    using LocalFileLog = ::LocalFileLog;

    /// Starts nothing and connects nothing.
    explicit QuadrupedAdapter(std::shared_ptr<ProtocolManager> protocolManager);
    ~QuadrupedAdapter() override;

    void UnSubscribeMotionState() override;
    void AdapterConnectMotion(std::shared_ptr<API::IConnectionStateListener> connectionStateListener) override;
    using MotionAdapterBase::AdapterConnectMotion;
    void AdapterDisconnectMotion() override;

    void AdaptedSetScene(Core::Common::RobotSceneType scene) override;
    void AdapterHeightCommand(std::int32_t heightPercent) override;
    void AdapterPlaybackRoutine(Core::BionicActionType playType) override;
    void AdapterSetLightingStyle(Core::LightEmojiStyles emojiStyles) override;
    void AdapterClearRobotError() override;
    void AdapterZeroTorqueSensor() override;
    void AdapterReCalibrateAllDriverAndSave(bool enable) override;
    void AdapterSetStairsHeight(std::int32_t heightGearMode) override;
    void AdapterSetLegShape(std::int32_t legShape) override;
    void AdapterSetPostureType(Core::Common::RobotPostureType type) override;

    void AdapterStopGetSystemStatus() override;
    Task<bool> AdapterGetChargingStatus() override;
    Task<std::int32_t> AdapterGetBatteryLevel() override;
    Task<std::optional<std::string>> AdapterGetLatestError() override;
    Task<std::optional<mw::rps::EstopStateResponse>> AdapterGetEStopState(mw::common::Empty empty) override;

    // IMotionConnectStateListener
    void onConnected() override;
    /// Throws NotImplemented.
    void onFailed() override;
    void onDisConnect() override;

    /// Camera and perception operations nothing calls: each throws NotImplemented.
    void AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false);
    void AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0);
    void AdapterConnectPerception(std::shared_ptr<API::IPerceptionConnectionStateListener> listener);
    void AdapterConnectPerception(std::string hostIP, std::string hostPort,
                                  std::shared_ptr<API::IPerceptionConnectionStateListener> listener);
    void AdapterDisconnectPerception();
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
