#include "orvanta/adapters/motion_dispatch.h"

#include <exception>
#include <utility>

#include "orvanta/core/executor.h"
#include "orvanta/motion_link/grpc_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal {

namespace {

Core::Error NoEngine() { return Core::Error::NotConnected("No motion engine"); }
Core::Error NoResult() { return Core::Error::Failed("The motion engine returned no result"); }

// A task the engine handed back, or a failed one in its place when it handed back none.
template <class T>
Task<T> Checked(Task<T> task) {
    return task.Valid() ? std::move(task) : Task<T>::FromError(NoResult());
}

// An awaited wrapper: the engine's task, with a synchronous throw turned into the task's failure.
template <class T, class Call>
Task<T> Awaited(const std::shared_ptr<IMotionProtocolEngine>& engine, Call call) {
    if (!engine) return Task<T>::FromError(NoEngine());
    try {
        return Checked<T>(call(*engine));
    } catch (const Core::SdkException& e) {
        return Task<T>::FromError(e.error());
    } catch (const std::exception& e) {
        return Task<T>::FromError(Core::Error::Failed(e.what()));
    }
}

// An awaited wrapper whose engine call blocks its caller: made on the background pool.
template <class T, class Call>
Task<T> AwaitedOffThread(const std::shared_ptr<IMotionProtocolEngine>& engine, Call call) {
    if (!engine) return Task<T>::FromError(NoEngine());
    Core::Promise<T> promise;
    auto task = promise.GetTask();
    Core::BackgroundPool().Post([engine, promise, call = std::move(call)]() mutable {
        Awaited<T>(engine, std::move(call)).ForwardTo(promise);
    });
    return task;
}

// A light operation: the reply's success; false for no reply.
Task<bool> Success(Task<mw::rps::RpsResponse> reply) {
    if (!reply.Valid()) return Task<bool>::FromValue(false);
    return reply.Then(Core::Inline(), [](const Core::Outcome<mw::rps::RpsResponse>& r) -> bool { return r.Value().success(); });
}

}  // namespace

MotionDispatch::MotionDispatch(std::shared_ptr<IMotionProtocolEngine> motionEngine)
    : _motionEngine(std::move(motionEngine)) {}

// --- Connection ------------------------------------------------------------------------------------

void MotionDispatch::ConnectMotionAsync(std::string hostIP, std::string hostPort,
                                        std::shared_ptr<IMotionConnectStateListener> motionStateListener) {
    if (_motionEngine) (void)_motionEngine->ConnectAsync(std::move(hostIP), std::move(hostPort), std::move(motionStateListener));
}

void MotionDispatch::ConnectMotionAsync(std::shared_ptr<IMotionConnectStateListener> motionStateListener) {
    if (_motionEngine) (void)_motionEngine->ConnectAsync(std::move(motionStateListener));
}

Task<void> MotionDispatch::DisconnectMotionAsync() {
    if (!_motionEngine) return Task<void>::FromError(NoEngine());
    return Checked(_motionEngine->DisconnectAsync());
}

void MotionDispatch::DisconnectMotion() {
    if (auto grpc = std::dynamic_pointer_cast<Engine::GrpcEngine>(_motionEngine)) grpc->Disconnect();
}

// --- Commands --------------------------------------------------------------------------------------

#define ORVANTA_FORWARD(call) \
    do {                      \
        if (_motionEngine) _motionEngine->call; \
    } while (false)

void MotionDispatch::EnableRobot(bool enable) { ORVANTA_FORWARD(EnableRobot(enable)); }
void MotionDispatch::SetScene(mcs::SceneRequest r) { ORVANTA_FORWARD(SetScene(std::move(r))); }
void MotionDispatch::SendMoveCommand(mcs::rcTwist r) { ORVANTA_FORWARD(SendMoveMessage(std::move(r))); }
void MotionDispatch::SetRobotSpeed(mcs::SpeedPercentRequest r) { ORVANTA_FORWARD(adjustMoveSpeed(std::move(r))); }
void MotionDispatch::SetRobotHeight(mcs::HightPercentRequest r) { ORVANTA_FORWARD(adjustBodyHeight(std::move(r))); }
void MotionDispatch::RobotEStop() { ORVANTA_FORWARD(DriverEStop()); }
void MotionDispatch::ResumeEStop() { ORVANTA_FORWARD(ResumeEStop()); }
void MotionDispatch::SetControlMode(mcs::NavOrJoyRequest r) { ORVANTA_FORWARD(SetControlMode(std::move(r))); }
void MotionDispatch::SetClientCommandSource(mcs::NavOrJoy s) { ORVANTA_FORWARD(SetClientCommandSource(s)); }
void MotionDispatch::SetChargingState(mcs::EnableRequest r) { ORVANTA_FORWARD(SetChargingState(std::move(r))); }
void MotionDispatch::PlaybackRoutine(mcs::DemoCtrlRequest r) { ORVANTA_FORWARD(PlaybackRoutine(std::move(r))); }
void MotionDispatch::ClearRobotError() { ORVANTA_FORWARD(ClearRobotError()); }
void MotionDispatch::ZeroTorqueSensor() { ORVANTA_FORWARD(ZeroTorqueSensor()); }
void MotionDispatch::ReCalibrateAllDriverAndSave(bool enable) { ORVANTA_FORWARD(ReCalibrateAllDriverAndSave(enable)); }
void MotionDispatch::DriverParameterSetting(mcs::DriverParamSettingRequest r) { ORVANTA_FORWARD(DriverParameterSetting(std::move(r))); }
void MotionDispatch::SetStairsHeight(mcs::StairsHeighRequest r) { ORVANTA_FORWARD(SetStairsHeight(std::move(r))); }
void MotionDispatch::SetAvoidObstacle(mcs::EnableRequest r) { ORVANTA_FORWARD(SetAvoidObstacle(std::move(r))); }
void MotionDispatch::SetUWBState(mcs::EnableRequest r) { ORVANTA_FORWARD(SetUWBState(std::move(r))); }
void MotionDispatch::SetChargePileCalibration(mcs::ChargePileCalibrationRequest r) {
    ORVANTA_FORWARD(SetChargePileCalibration(std::move(r)));
}
void MotionDispatch::SetLegShape(mcs::LegShapeRequest r) { ORVANTA_FORWARD(SetLegShape(std::move(r))); }
void MotionDispatch::StopGetSystemStatus() { ORVANTA_FORWARD(StopGetSystemStatus()); }
void MotionDispatch::SetPostureType(mcs::LieDownOrStandUpRequest r) { ORVANTA_FORWARD(SetPostureType(std::move(r))); }
void MotionDispatch::SetRobotPosture_All(mcs::PostureTypeRequest r) { ORVANTA_FORWARD(SetRobotPosture_All(std::move(r))); }

#undef ORVANTA_FORWARD

// Plain forwards with a task: the engine's own task (a failed one without an engine).
#define ORVANTA_FORWARD_TASK(T, call)                                 \
    do {                                                              \
        if (!_motionEngine) return Task<T>::FromError(NoEngine());    \
        return Checked<T>(_motionEngine->call);                       \
    } while (false)

Task<mw::rps::RpsResponse> MotionDispatch::SetLightingStyle(mw::rps::SetLightStyleRequest r) {
    ORVANTA_FORWARD_TASK(mw::rps::RpsResponse, SetLightingStyle(std::move(r)));
}
Task<std::optional<mcs::CommonStatusReply>> MotionDispatch::GetSystemStatus() {
    ORVANTA_FORWARD_TASK(std::optional<mcs::CommonStatusReply>, GetSystemStatus());
}
Task<std::optional<mcs::CommonStatusReply>> MotionDispatch::GetSystemStatusAsync(mcs::NullRequest r) {
    ORVANTA_FORWARD_TASK(std::optional<mcs::CommonStatusReply>, GetSystemStatusAsync(std::move(r)));
}
Task<std::optional<mw::rps::EstopStateResponse>> MotionDispatch::GetEStopState(mw::common::Empty e) {
    ORVANTA_FORWARD_TASK(std::optional<mw::rps::EstopStateResponse>, GetEStopState(std::move(e)));
}
Task<std::optional<std::string>> MotionDispatch::GetLatestError(mcs::NullRequest r) {
    ORVANTA_FORWARD_TASK(std::optional<std::string>, GetLatestError(std::move(r)));
}
Task<std::optional<mcs::ErrorExtReply>> MotionDispatch::GetLatestErrorExt(mcs::NullRequest r) {
    ORVANTA_FORWARD_TASK(std::optional<mcs::ErrorExtReply>, GetLatestErrorExt(std::move(r)));
}
Task<bool> MotionDispatch::GetChargingStatus() { ORVANTA_FORWARD_TASK(bool, GetChargingStatus()); }
Task<std::int32_t> MotionDispatch::GetBatteryLevel() { ORVANTA_FORWARD_TASK(std::int32_t, GetBatteryLevel()); }
Task<mw::ServerInfoResponse> MotionDispatch::ShakeHands(mw::ClientInfoRequest r) {
    ORVANTA_FORWARD_TASK(mw::ServerInfoResponse, ShakeHands(std::move(r)));
}
Task<mw::GenericResponse> MotionDispatch::GenericCall(mw::GenericRequest r) {
    ORVANTA_FORWARD_TASK(mw::GenericResponse, GenericCall(std::move(r)));
}
Task<bool> MotionDispatch::UploadFileAsync(std::string path, std::shared_ptr<IOTAUpgradeStatusListener> listener) {
    ORVANTA_FORWARD_TASK(bool, UploadFileAsync(std::move(path), std::move(listener)));
}
Task<void> MotionDispatch::SubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                                      std::stop_token cancellationToken) {
    ORVANTA_FORWARD_TASK(void, SubscribeDualBatteryStatus(updateIntervalMs, std::move(onBatteryUpdate), std::move(cancellationToken)));
}
Task<mw::rps::DualBatteryUnsubscribeResponse> MotionDispatch::UnsubscribeDualBatteryStatus() {
    ORVANTA_FORWARD_TASK(mw::rps::DualBatteryUnsubscribeResponse, UnsubscribeDualBatteryStatus());
}

#undef ORVANTA_FORWARD_TASK

std::optional<mcs::JointsStatusReply> MotionDispatch::GetJointsStatus(mcs::NullRequest r) {
    if (!_motionEngine) return std::nullopt;
    return _motionEngine->GetJointsStatus(std::move(r));
}

Task<bool> MotionDispatch::SetFlashLight(std::int32_t flashIndex, bool enable) {
    return Awaited<bool>(_motionEngine, [&](IMotionProtocolEngine& e) { return Success(e.SetFlashLight(flashIndex, enable)); });
}

Task<bool> MotionDispatch::SetBackLightStyle(std::int32_t backStyle) {
    return Awaited<bool>(_motionEngine, [&](IMotionProtocolEngine& e) { return Success(e.SetBackLightStyle(backStyle)); });
}

// --- Awaited wrappers ------------------------------------------------------------------------------

Task<mw::snmp::SnmpResponse> MotionDispatch::StartWifiScan(mw::snmp::WifiScanRequest r) {
    return AwaitedOffThread<mw::snmp::SnmpResponse>(
        _motionEngine, [r = std::move(r)](IMotionProtocolEngine& e) { return e.StartWifiScan(r); });
}
Task<mw::snmp::WifiScanStatusResponse> MotionDispatch::GetWifiScanStatus(mw::snmp::SnmpRequest r) {
    return AwaitedOffThread<mw::snmp::WifiScanStatusResponse>(
        _motionEngine, [r = std::move(r)](IMotionProtocolEngine& e) { return e.GetWifiScanStatus(r); });
}
Task<mw::snmp::AvailableWifiListResponse> MotionDispatch::GetAvailableWifiList(mw::snmp::SnmpRequest r) {
    return AwaitedOffThread<mw::snmp::AvailableWifiListResponse>(
        _motionEngine, [r = std::move(r)](IMotionProtocolEngine& e) { return e.GetAvailableWifiList(r); });
}
Task<mw::snmp::SnmpResponse> MotionDispatch::ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 r) {
    return AwaitedOffThread<mw::snmp::SnmpResponse>(
        _motionEngine, [r = std::move(r)](IMotionProtocolEngine& e) { return e.ConnectWifiV2(r); });
}
Task<mw::snmp::WifiStatusResponse> MotionDispatch::GetWifiStatus(mw::snmp::SnmpRequest r) {
    return AwaitedOffThread<mw::snmp::WifiStatusResponse>(
        _motionEngine, [r = std::move(r)](IMotionProtocolEngine& e) { return e.GetWifiStatus(r); });
}
Task<mw::snmp::SnmpResponse> MotionDispatch::DisconnectWifiV2(mw::snmp::DisconnectWifiRequest r) {
    return AwaitedOffThread<mw::snmp::SnmpResponse>(
        _motionEngine, [r = std::move(r)](IMotionProtocolEngine& e) { return e.DisconnectWifiV2(r); });
}
Task<std::string> MotionDispatch::GetRobotName() {
    return Awaited<std::string>(_motionEngine, [](IMotionProtocolEngine& e) { return e.GetRobotName(); });
}
Task<std::optional<mcs::JointsActivePVQReply>> MotionDispatch::GetJointsActivePVQ(mcs::NullRequest r) {
    return Awaited<std::optional<mcs::JointsActivePVQReply>>(
        _motionEngine, [&](IMotionProtocolEngine& e) { return e.GetJointsActivePVQ(std::move(r)); });
}
Task<std::string> MotionDispatch::GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest r) {
    return Awaited<std::string>(_motionEngine, [&](IMotionProtocolEngine& e) { return e.GetRobotSystemVersion(std::move(r)); });
}
Task<Core::Common::RobotType> MotionDispatch::GetRobotType() {
    if (!_motionEngine) return Task<Core::Common::RobotType>::FromValue(Core::Common::RobotType::Unknown);
    return Awaited<Core::Common::RobotType>(_motionEngine, [](IMotionProtocolEngine& e) { return e.GetRobotType(); });
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal
