/*
 * Turns generic robot commands into protocol request messages and hands them to the protocol
 * manager. Most commands that send something follow one path: fill a request, convert the SDK enum
 * through Conversions, then move the request into the manager, and do nothing when Pm() is null.
 * Operations without a request here either have an empty body or report through NotImplemented or
 * NotSupported. Connection events arrive through the on... methods, which run the handshake or
 * tell the application's listener.
 */
#include "orvanta/adapters/quadruped_adapter.h"

#include <fmt/format.h>

#include "orvanta/adapters/motion_conversions.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

using Utilities::SDKLogger;
namespace Conv = Conversions;

namespace {

// A free function rather than a member, because its result is needed as a base constructor
// argument, before any part of the adapter exists.
MotionAdapterProfile QuadrupedProfile() {
    MotionAdapterProfile p;
    p.tag = QuadrupedAdapter::TAG;
    p.robotType = Core::Common::RobotType::BF;
    p.defaultNamespace = "VN_001";
    // Starting from a std::string makes each + a string concatenation; a TAG of "X" would give
    // "[X] ", with the trailing space separating prefix and text.
    p.poll.fileLogPrefix = std::string("[") + QuadrupedAdapter::TAG + "] ";
    p.poll.restartLiveSource = true;
    p.poll.detailedStatusEntry = true;
    p.disableEntryShowsPosture = true;
    return p;
}

}  // namespace

QuadrupedAdapter::QuadrupedAdapter(std::shared_ptr<ProtocolManager> protocolManager)
    : MotionAdapterBase(std::move(protocolManager), QuadrupedProfile()) {}

QuadrupedAdapter::~QuadrupedAdapter() = default;

void QuadrupedAdapter::UnSubscribeMotionState() {
    SDKLogger::LOGI(TAG, "UnSubscribeMotionState - Starting to unsubscribe motion state");
    SportStateMachine()->UnRegisterMotionState();
    SDKLogger::LOGI(TAG, "UnSubscribeMotionState - Completed unsubscribing motion state");
}

void QuadrupedAdapter::AdapterConnectMotion(std::shared_ptr<API::IConnectionStateListener>) {
    NotImplemented("AdapterConnectMotion without a host");
}

// Passes a null listener, so this form of disconnect has no callback to report to.
void QuadrupedAdapter::AdapterDisconnectMotion() { DisconnectMotion(nullptr); }

void QuadrupedAdapter::AdaptedSetScene(Core::Common::RobotSceneType scene) {
    mcs::SceneRequest r;
    r.set_scene(Conv::QuadrupedScene(scene));
    if (Pm()) Pm()->SetScene(std::move(r));
}

// The argument is ignored: no request is sent and nothing is logged, so a caller gets no sign that
// the command had no effect.
void QuadrupedAdapter::AdapterHeightCommand(std::int32_t) {}

void QuadrupedAdapter::AdapterPlaybackRoutine(Core::BionicActionType playType) {
    mcs::DemoCtrlRequest r;
    r.set_mode(Conv::QuadrupedRoutine(playType));
    // Enable is fixed to true, so this method can start a routine but has no way to send a request
    // that switches one off.
    r.set_enable(true);
    if (Pm()) Pm()->PlaybackRoutine(std::move(r));
}

void QuadrupedAdapter::AdapterSetLightingStyle(Core::LightEmojiStyles emojiStyles) {
    mw::rps::SetLightStyleRequest r;
    r.set_style(Conv::QuadrupedLightStyle(emojiStyles));
    // The cast to void drops the manager's result on purpose; callers can't learn from this method
    // whether the style was applied.
    if (Pm()) (void)Pm()->SetLightingStyle(std::move(r));
}

void QuadrupedAdapter::AdapterClearRobotError() {}

void QuadrupedAdapter::AdapterZeroTorqueSensor() { NotImplemented("AdapterZeroTorqueSensor"); }

void QuadrupedAdapter::AdapterReCalibrateAllDriverAndSave(bool) { NotImplemented("AdapterReCalibrateAllDriverAndSave"); }

void QuadrupedAdapter::AdapterSetStairsHeight(std::int32_t) {}

void QuadrupedAdapter::AdapterSetLegShape(std::int32_t legShape) {
    mcs::LegShapeRequest r;
    // Unlike scene, routine and posture, the integer goes through no conversion table: it must
    // already be the numeric value of an mcs::LegShape.
    r.set_shape(static_cast<mcs::LegShape>(legShape));
    if (Pm()) Pm()->SetLegShape(std::move(r));
}

void QuadrupedAdapter::AdapterSetPostureType(Core::Common::RobotPostureType type) {
    // The conversion yields an empty result for a posture with no counterpart here. That case is
    // logged and ends the call, so the dereference below is reached only with a value.
    const auto posture = Conv::QuadrupedPosture(type);
    if (!posture) {
        SDKLogger::LOGI(TAG, fmt::format("invalid AdapterSetPostureType({})", Core::ToString(type)));
        return;
    }
    mcs::PostureTypeRequest r;
    r.set_posture(*posture);
    // The source is set to joy_control for every posture sent from here, whoever called the
    // method.
    r.set_from(mcs::joy_control);
    if (Pm()) Pm()->SetRobotPosture_All(std::move(r));
}

void QuadrupedAdapter::AdapterStopGetSystemStatus() {}

// The template argument has to match the task's result type, here bool, as in the getters that
// follow.
Task<bool> QuadrupedAdapter::AdapterGetChargingStatus() { return NotSupported<bool>("AdapterGetChargingStatus"); }

Task<std::int32_t> QuadrupedAdapter::AdapterGetBatteryLevel() { return NotSupported<std::int32_t>("AdapterGetBatteryLevel"); }

Task<std::optional<std::string>> QuadrupedAdapter::AdapterGetLatestError() {
    return NotSupported<std::optional<std::string>>("AdapterGetLatestError");
}

Task<std::optional<mw::rps::EstopStateResponse>> QuadrupedAdapter::AdapterGetEStopState(mw::common::Empty) {
    return NotSupported<std::optional<mw::rps::EstopStateResponse>>("AdapterGetEStopState");
}

void QuadrupedAdapter::onConnected() {
    // When verification fails, an already completed task takes the place of the hand shake, so the
    // handshake code gets a task in both cases. The lambda captures this, so the adapter must
    // still exist when it runs.
    RunConnectedHandshake([this](bool verified) { return verified ? ShakeHandsAfterConnected() : Task<void>::Completed(); });
}

void QuadrupedAdapter::onFailed() { NotImplemented("onFailed"); }

void QuadrupedAdapter::onDisConnect() {
    // The listener is fetched once, so the null test and the call use the same object. The inner
    // lambda borrows it by reference and must therefore run before this statement ends. The log
    // line below is written with or without a listener.
    if (auto listener = ConnectionListener()) Core::CallApplication(TAG, "onDisConnect", [&] { listener->onDisConnect(); });
    SDKLogger::LOGI(TAG, "robot disconnect!");
}

void QuadrupedAdapter::AdapterSetPtzPosition(float, float, float, std::uint16_t, bool) { NotImplemented("AdapterSetPtzPosition"); }
void QuadrupedAdapter::AdapterMovePtzContinues(float, float, float, float) { NotImplemented("AdapterMovePtzContinues"); }
void QuadrupedAdapter::AdapterConnectPerception(std::shared_ptr<API::IPerceptionConnectionStateListener>) {
    NotImplemented("AdapterConnectPerception");
}
void QuadrupedAdapter::AdapterConnectPerception(std::string, std::string, std::shared_ptr<API::IPerceptionConnectionStateListener>) {
    NotImplemented("AdapterConnectPerception");
}
void QuadrupedAdapter::AdapterDisconnectPerception() { NotImplemented("AdapterDisconnectPerception"); }

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
