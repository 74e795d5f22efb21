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
// Perception link: the adapter is also the perception engine's connection listener when the
// application connects that link through it (AdapterConnectPerception); it passes the link's events
// on to the application's perception listener, on the link's threads (onPerceptionDisconnected also
// on the thread of AdapterDisconnectPerception). The engine holds the adapter weakly, through a
// forwarding listener: build the adapter with std::make_shared. AdapterDisconnectMotion (the
// release) lets go of the application's perception listener; once it has returned, the listener is
// not called again. A listener that throws is logged and the relay goes on.

#include "orvanta/adapters/listener_slot.h"
#include "orvanta/adapters/motion_adapter_base.h"
#include "orvanta/adapters/perception_connection_listener.h"
#include "orvanta/perception_link/i_perception_protocol_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

class HexapodAdapter : public MotionAdapterBase, public Core::Motion::IPerceptionConnectStateListener {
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

    // IPerceptionConnectStateListener: the stored perception listener's call (when one is stored),
    // then the entry "perception connected!", "perception failed!" or "perception disconnected!".
    void onPerceptionConnected() override;
    void onPerceptionFailed() override;
    void onPerceptionDisconnected() override;

    /// Stores the application's perception listener (also an empty one) and starts the perception
    /// connection with this adapter as the engine's listener: to the host the engine detects, or to
    /// `hostIP`:`hostPort` (an empty one chosen by the engine). Returns at once; the outcome arrives
    /// through the listener. A start the engine refuses at once is logged and reported as
    /// onPerceptionFailed on the calling thread. Nothing without a dispatcher.
    void AdapterConnectPerception(std::shared_ptr<API::IPerceptionConnectionStateListener> connectionStateListener);
    void AdapterConnectPerception(std::string hostIP, std::string hostPort,
                                  std::shared_ptr<API::IPerceptionConnectionStateListener> connectionStateListener);
    /// Perception and camera operations nothing calls; they forward to the dispatcher.
    void AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative = false);
    void AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed = 0);
    void AdapterDisconnectPerception();
    /// The robot name passed with continuous camera moves (empty: none).
    std::string RobotName() const;
    void RobotName(std::string name);
    /// The remembered control mode; writing it stores the mode and sends nothing (the next poll
    /// cycle that reads another mode from the robot takes the robot's in).
    using MotionAdapterBase::ControlMode;
    void ControlMode(Core::Common::RobotControlType mode) { StoreControlMode(mode); }
    /// The last polled status; writing it replaces it until the next cycle (none forgets it).
    using MotionAdapterBase::MotionStatus;
    void MotionStatus(std::optional<mcs::CommonStatusReply> status) { StoreMotionStatus(std::move(status)); }

private:
    void ConnectPerception(const std::function<void(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener>)>& start,
                           std::shared_ptr<API::IPerceptionConnectionStateListener> listener);
    /// The engine-side perception listener that forwards to this adapter while it lives.
    std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> PerceptionEngineListener();
    /// Calls `call` on the stored perception listener, if any, catching what it throws.
    void TellPerceptionListener(const char* what, void (API::IPerceptionConnectionStateListener::*call)());

    mutable std::mutex _nameMutex;
    std::string _robotName;
    API::ListenerSlot<API::IPerceptionConnectionStateListener> _perceptionConnectionStateListener;
    std::mutex _perceptionRelayMutex;
    std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> _perceptionRelay;
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
