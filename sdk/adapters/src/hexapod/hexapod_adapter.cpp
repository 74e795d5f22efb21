/*
 * Supplies what HexapodAdapter adds to MotionAdapterBase: a profile with its tag, default
 * namespace and polling options, its own commands, and the perception link. Commands fill a
 * request and hand it to the ProtocolManager, and do nothing when there is none. After the base's
 * connection handshake the status poll is started here. Perception events travel from the engine
 * through a relay that holds the adapter weakly, then on to the application's listener kept in
 * _perceptionConnectionStateListener.
 */
#include "orvanta/adapters/hexapod_adapter.h"

#include <exception>

#include <fmt/format.h>

#include "orvanta/adapters/motion_conversions.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

using Core::Common::RobotPostureType;
using Utilities::SDKLogger;
namespace Conv = Conversions;

namespace {

MotionAdapterProfile HexapodProfile() {
    MotionAdapterProfile p;
    p.tag = HexapodAdapter::TAG;
    p.robotType = Core::Common::RobotType::TK;
    // Handed to Conversions::RobotNamespace together with the robot's name when the base asks for
    // the perception computer's version.
    p.defaultNamespace = "VN_009";
    p.poll.restartLiveSource = false;
    p.poll.detailedStatusEntry = false;
    // Makes the base hook SyncControlMode into the poll, so a mode the robot reports differently
    // replaces the local one.
    p.syncControlMode = true;
    return p;
}

// What the perception engine holds as its connection listener: the adapter, weakly.
class PerceptionForwarder final : public Core::Motion::IPerceptionConnectStateListener {
public:
    explicit PerceptionForwarder(std::weak_ptr<HexapodAdapter> target) : _target(std::move(target)) {}
    void onPerceptionConnected() override {
        // The locked pointer keeps the adapter alive for the length of the call; once the adapter
        // is gone the event is dropped.
        if (auto t = _target.lock()) t->onPerceptionConnected();
    }
    void onPerceptionFailed() override {
        if (auto t = _target.lock()) t->onPerceptionFailed();
    }
    void onPerceptionDisconnected() override {
        if (auto t = _target.lock()) t->onPerceptionDisconnected();
    }

private:
    std::weak_ptr<HexapodAdapter> _target;
};

}  // namespace

HexapodAdapter::HexapodAdapter(std::shared_ptr<ProtocolManager> protocolManager)
    : MotionAdapterBase(std::move(protocolManager), HexapodProfile()) {}

HexapodAdapter::~HexapodAdapter() = default;

// The base's DisconnectMotion runs this as one of its steps, after cancelling the poll and before
// the extra stop that AdapterDisconnectMotion passes in. The poll is thus cancelled three times in
// one disconnect, so stopping must stay harmless when nothing runs.
void HexapodAdapter::UnSubscribeMotionState() {
    SDKLogger::LOGI(TAG, "UnSubscribeMotionState - Starting to unsubscribe motion state");
    AdapterStopGetSystemStatus();
    SportStateMachine()->UnRegisterMotionState();
    SDKLogger::LOGI(TAG, "UnSubscribeMotionState - Completed unsubscribing motion state");
}

void HexapodAdapter::AdapterConnectMotion(std::shared_ptr<API::IConnectionStateListener> listener) {
    // Stored before the link starts, so an event raised during the connect call already finds its
    // listener.
    SetConnectionListener(std::move(listener));
    if (Pm()) Pm()->ConnectMotionAsync(EngineListener());
}

void HexapodAdapter::AdapterDisconnectMotion() {
    // The status read is stopped once more after the listeners are gone; the release also lets go
    // of the application's perception listener.
    DisconnectMotion([this] { AdapterStopGetSystemStatus(); });
    // DisconnectMotion logs a std::exception instead of passing it on, so this release is reached
    // after a failed disconnect as well. The perception link itself is not closed here;
    // AdapterDisconnectPerception does that.
    _perceptionConnectionStateListener.Exchange(nullptr);
}

void HexapodAdapter::AdaptedSetScene(Core::Common::RobotSceneType scene) {
    mcs::SceneRequest r;
    r.set_scene(Conv::HexapodScene(scene));
    // A control mode without a command source leaves the field unset, and the scene is still sent.
    if (const auto source = CurrentCommandSource()) r.set_from(*source);
    if (Pm()) Pm()->SetScene(std::move(r));
}

void HexapodAdapter::AdapterHeightCommand(std::int32_t heightPercent) {
    mcs::HightPercentRequest r;
    r.set_percent(heightPercent);
    if (Pm()) Pm()->SetRobotHeight(std::move(r));
}

void HexapodAdapter::AdapterPlaybackRoutine(Core::BionicActionType playType) {
    mcs::DemoCtrlRequest r;
    r.set_mode(Conv::HexapodRoutine(playType));
    // Fixed to true: this operation starts a routine and has no way to end one.
    r.set_enable(true);
    if (Pm()) Pm()->PlaybackRoutine(std::move(r));
}

void HexapodAdapter::AdapterSetLightingStyle(Core::LightEmojiStyles emojiStyles) {
    mw::rps::SetLightStyleRequest r;
    r.set_style(Conv::HexapodLightStyle(emojiStyles));
    // The result is dropped, so the caller is not told how the request ended.
    if (Pm()) (void)Pm()->SetLightingStyle(std::move(r));
}

void HexapodAdapter::AdapterClearRobotError() {
    if (Pm()) Pm()->ClearRobotError();
}

void HexapodAdapter::AdapterZeroTorqueSensor() {
    if (Pm()) Pm()->ZeroTorqueSensor();
}

void HexapodAdapter::AdapterReCalibrateAllDriverAndSave(bool enable) {
    if (Pm()) Pm()->ReCalibrateAllDriverAndSave(enable);
}

// Ends in the SdkException thrown by NotImplemented, while AdapterSetLegShape below accepts its
// value and does nothing.
void HexapodAdapter::AdapterSetStairsHeight(std::int32_t) { NotImplemented("AdapterSetStairsHeight"); }

void HexapodAdapter::AdapterSetLegShape(std::int32_t) {}

// Sends a posture request followed by a speed request, or neither. The type must be Lie_Down or
// Stand_Up and the current control mode must map to a command source; otherwise the call is logged
// and dropped. Stand_Up gives state true, Lie_Down gives false, and both are followed by
// POSTURE_SPEED_PERCENT.
void HexapodAdapter::AdapterSetPostureType(RobotPostureType type) {
    if (type != RobotPostureType::Lie_Down && type != RobotPostureType::Stand_Up) {
        SDKLogger::LOGI(TAG, fmt::format("invalid AdapterSetPostureType({})", Core::ToString(type)));
        return;
    }
    // Read once, so the source and the log entry describe the same mode even if another thread
    // switches it meanwhile.
    const auto mode = ControlMode();
    const auto source = Conv::CommandSource(mode);
    if (!source) {
        SDKLogger::LOGI(TAG, fmt::format("invalid AdapterSetPostureType({}) with _controlmode{}", Core::ToString(type),
                                         Core::ToString(mode)));
        return;
    }
    mcs::LieDownOrStandUpRequest posture;
    posture.set_state(type == RobotPostureType::Stand_Up);
    posture.set_from(*source);
    mcs::SpeedPercentRequest speed;
    speed.set_percent(POSTURE_SPEED_PERCENT);
    // The speed goes out as nall_control; only the posture request carries the source of the
    // current mode.
    speed.set_from(mcs::nall_control);
    if (!Pm()) return;
    Pm()->SetPostureType(std::move(posture));
    Pm()->SetRobotSpeed(std::move(speed));
}

void HexapodAdapter::AdapterStopGetSystemStatus() {
    SDKLogger::LOGI(TAG, "AdapterStopGetSystemStatus - Stopping system status monitoring");
    Poll().cancelListenMotionCommonStatus();
    if (Pm()) Pm()->StopGetSystemStatus();
    SDKLogger::LOGI(TAG, "AdapterStopGetSystemStatus - Completed stopping system status monitoring");
}

Task<bool> HexapodAdapter::AdapterGetChargingStatus() { return Pm() ? Pm()->GetChargingStatus() : NoDispatcher<bool>(); }

Task<std::int32_t> HexapodAdapter::AdapterGetBatteryLevel() {
    return Pm() ? Pm()->GetBatteryLevel() : NoDispatcher<std::int32_t>();
}

Task<std::optional<std::string>> HexapodAdapter::AdapterGetLatestError() {
    if (!Pm()) return NoDispatcher<std::optional<std::string>>();
    mcs::NullRequest r;
    r.set_dummy(true);
    return Pm()->GetLatestError(std::move(r));
}

Task<std::optional<mw::rps::EstopStateResponse>> HexapodAdapter::AdapterGetEStopState(mw::common::Empty empty) {
    return Pm() ? Pm()->GetEStopState(std::move(empty)) : NoDispatcher<std::optional<mw::rps::EstopStateResponse>>();
}

void HexapodAdapter::onConnected() {
    // The verdict is ignored, so polling starts after a verification that answered false too. If
    // the verification threw, the base returns before this step. The captured this stays valid
    // because the base holds a strong reference while it runs the step.
    RunConnectedHandshake([this](bool) {
        Poll().listenMotionCommonStatus();
        return Task<void>::Completed();
    });
}

void HexapodAdapter::onFailed() { SDKLogger::LOGI(TAG, "robot connect failed!"); }

void HexapodAdapter::onDisConnect() {
    // What the listener throws stays inside CallApplication, so the poll below is still cancelled.
    if (auto listener = ConnectionListener()) Core::CallApplication(TAG, "onDisConnect", [&] { listener->onDisConnect(); });
    SDKLogger::LOGI(TAG, "robot disconnect!");
    Poll().cancelListenMotionCommonStatus();
}

// --- Perception link ---------------------------------------------------------------------------------

std::shared_ptr<Core::Motion::IPerceptionConnectStateListener> HexapodAdapter::PerceptionEngineListener() {
    std::lock_guard lock(_perceptionRelayMutex);
    if (!_perceptionRelay) {
        std::weak_ptr<HexapodAdapter> self;
        // weak_from_this() yields nothing unless a shared_ptr owns the adapter. The relay is
        // cached, so a first call made too early, such as from a constructor, would leave it with
        // an empty target and every later event would be dropped.
        if (auto owner = weak_from_this().lock()) self = std::static_pointer_cast<HexapodAdapter>(owner);
        _perceptionRelay = std::make_shared<PerceptionForwarder>(std::move(self));
    }
    return _perceptionRelay;
}

void HexapodAdapter::ConnectPerception(
    const std::function<void(std::shared_ptr<Core::Motion::IPerceptionConnectStateListener>)>& start,
    std::shared_ptr<API::IPerceptionConnectionStateListener> listener) {
    // Stored first: an event the link raises at once finds it.
    _perceptionConnectionStateListener.Exchange(std::move(listener));
    // Without a ProtocolManager the listener stays stored, but nothing is started and no event is
    // raised.
    if (!Pm()) return;
    try {
        start(PerceptionEngineListener());
    } catch (...) {
        SDKLogger::LOGE(TAG, "AdapterConnectPerception - failed to start the perception connection: " +
                                 Core::CurrentExceptionText());
        // A start that throws is reported like a link failure, so the caller gets the event and
        // not an exception.
        onPerceptionFailed();
    }
}

void HexapodAdapter::AdapterConnectPerception(std::shared_ptr<API::IPerceptionConnectionStateListener> listener) {
    ConnectPerception([this](auto engineListener) { Pm()->ConnectPerceptionAsync(std::move(engineListener)); },
                      std::move(listener));
}

void HexapodAdapter::AdapterConnectPerception(std::string hostIP, std::string hostPort,
                                              std::shared_ptr<API::IPerceptionConnectionStateListener> listener) {
    // Capturing the host strings by reference works because ConnectPerception runs this function
    // before it returns and does not keep it.
    ConnectPerception(
        [&](auto engineListener) { Pm()->ConnectPerceptionAsync(hostIP, hostPort, std::move(engineListener)); },
        std::move(listener));
}

// Shared path of the three events: call selects the listener's method and what names it for
// CallApplication. With no listener registered the event ends here.
void HexapodAdapter::TellPerceptionListener(const char* what, void (API::IPerceptionConnectionStateListener::*call)()) {
    auto lease = _perceptionConnectionStateListener.Lease();
    if (!lease) return;
    Core::CallApplication(TAG, what, [&] { ((*lease.listener()).*call)(); });
}

void HexapodAdapter::onPerceptionConnected() {
    TellPerceptionListener("onPerceptionConnected", &API::IPerceptionConnectionStateListener::onPerceptionConnected);
    SDKLogger::LOGI(TAG, "perception connected!");
}

void HexapodAdapter::onPerceptionFailed() {
    TellPerceptionListener("onPerceptionFailed", &API::IPerceptionConnectionStateListener::onPerceptionFailed);
    SDKLogger::LOGI(TAG, "perception failed!");
}

void HexapodAdapter::onPerceptionDisconnected() {
    // The application's interface spells this event onPerceptionDisConnect, while the engine's is
    // onPerceptionDisconnected; the two are joined here.
    TellPerceptionListener("onPerceptionDisConnect", &API::IPerceptionConnectionStateListener::onPerceptionDisConnect);
    SDKLogger::LOGI(TAG, "perception disconnected!");
}

void HexapodAdapter::AdapterSetPtzPosition(float pan, float tilt, float zoom, std::uint16_t focus, bool relative) {
    if (Pm()) Pm()->SetPtzPosition(pan, tilt, zoom, focus, relative);
}

void HexapodAdapter::AdapterMovePtzContinues(float panSpeed, float tiltSpeed, float zoomSpeed, float focusSpeed) {
    const std::string name = RobotName();
    // An empty name is passed as nullopt, which lets the receiver tell a missing name from a given
    // one.
    if (Pm()) Pm()->MovePtzContinues(panSpeed, tiltSpeed, zoomSpeed, focusSpeed, name.empty() ? std::nullopt : std::optional(name));
}

void HexapodAdapter::AdapterDisconnectPerception() {
    // The perception listener stays registered, so a disconnect event that follows can still reach
    // it; AdapterDisconnectMotion is what releases it.
    if (Pm()) (void)Pm()->DisconnectPerceptionAsync();
}

// Returns a copy taken under the lock, so the caller's string is unaffected by a later
// RobotName(name) on another thread.
std::string HexapodAdapter::RobotName() const {
    std::lock_guard lock(_nameMutex);
    return _robotName;
}

void HexapodAdapter::RobotName(std::string name) {
    std::lock_guard lock(_nameMutex);
    _robotName = std::move(name);
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
