#pragma once
// HexapodAdapter: the motion adapter of the six-legged robot (type TK) and of robots of an unknown
// type. Entries go through SDKLogger with the tag "TKRobotAdapter".
//
//   auto adapter = std::make_shared<HexapodAdapter>(protocolManager);
//   adapter->SubscribeMotionState(listener);   // starts the poll, which follows the robot's mode
//   adapter->AdapterSetPostureType(RobotPostureType::Stand_Up);  // posture, then speed 30 %
//   adapter->UnSubscribeMotionState();         // also stops the poll
//
// Its own tables: five scenes, each scene request carrying the command source of the remembered
// control mode; routines 2 to 4; its light-style table; postures lie down and stand up only
// (LieDownOrStandUpRequest), each followed by a speed of 30 %. Not supported: the leg shape does
// nothing; the stair height throws NotImplemented.
// Control mode: a mode is remembered only once accepted. Each poll cycle compares the robot's
// reported mode with the remembered one and, when they differ, takes the robot's mode in without
// sending anything; a cycle whose status read may predate the caller's newest switch is skipped.
// The poll stops on UnSubscribeMotionState, AdapterStopGetSystemStatus, AdapterDisconnectMotion and
// onDisConnect.

#include "orvanta/adapters/motion_adapter_base.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class HexapodAdapter : public MotionAdapterBase {
public:
    static constexpr const char* TAG = "TKRobotAdapter";
    /// The speed every posture change sets [%].
    static constexpr std::int32_t POSTURE_SPEED_PERCENT = 30;

    /// Starts nothing and connects nothing.
    explicit HexapodAdapter(std::shared_ptr<ProtocolManager> protocolManager);
    ~HexapodAdapter() override;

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
    /// The handshake, then the poll starts (whatever the verification's answer).
    void onConnected() override;
    void onFailed() override;
    /// The application's listener, then the poll stops.
    void onDisConnect() override;

    /// Perception and camera operations nothing calls; they forward to the dispatcher.
    void AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false);
    void AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0);
    void AdapterDisconnectPerception();
    /// The robot name passed with continuous camera moves (empty: none).
    std::string RobotName() const;
    void RobotName(std::string name);

private:
    mutable std::mutex _nameMutex;
    std::string _robotName;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
