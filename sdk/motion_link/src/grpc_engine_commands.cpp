// GrpcEngine's motion commands: the command pattern once, then one line per command (its request,
// how `from` is stamped, its call and its log lines), and the command source.

#include <cctype>
#include <ctime>
#include <functional>

#include <fmt/format.h>

#include "engine_operations.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Utilities::SDKLogger;

// --- Shared helpers ---------------------------------------------------------------------------

std::string CapitalisedWords(std::string_view name) {
    std::string out;
    bool startOfWord = true;
    bool previousDigit = false;
    for (char c : name) {
        if (c == '_') {
            startOfWord = true;
            previousDigit = false;
            continue;
        }
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        if (previousDigit && !digit) startOfWord = true;  // a word ends after its digits
        out += startOfWord ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                           : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        startOfWord = false;
        previousDigit = digit;
    }
    return out;
}

Core::Error NoClientError() {
    return Core::Error::NotConnected("The motion link is not connected: there is no client");
}

mw::CallOptions BoundedCall(const WorkGate& gate, std::optional<Core::Millis> bound) {
    mw::CallOptions options;
    options.deadline = std::chrono::system_clock::now() + bound.value_or(Core::GetSettings().motion.callDeadline);
    options.cancellationToken = gate.Token();
    return options;
}

// --- The command pattern ----------------------------------------------------------------------

namespace {

enum class From {
    Stamped,  // set to the engine's command source when the worker sends
    Caller,   // as the caller set it
    None,     // the request has no `from`
};

}  // namespace

template <class Q>
struct GrpcEngine::CommandSpec {
    From from;
    bool supersededWhileWaiting;
    AsyncRpc<Q, mcs::CommonReply> rpc;
    // The start line from the request as sent and the engine's command source.
    std::function<std::string(const Q&, mcs::NavOrJoy)> start;
    const char* result;   // "{}" takes the reply's state; nullptr: no result line
    const char* failure;  // followed by the failure's message; nullptr: no failure line
    // EnableRobot: the superseded test follows the start line, and a failure is followed by the
    // result line with the empty reply's state (0).
    bool enableStyle = false;
};

template <class Q>
void GrpcEngine::RunCommand(CommandSlot& slot, const CommandSpec<Q>& spec, Q request) {
    std::stop_source source = slot.source.Replace();
    // The lane runs this (holding the engine's gate) when the call's turn has come.
    slot.lane.Push([this, &slot, &spec, source, request = std::move(request)](std::function<void()> ended) mutable {
        const auto pass = _ops->gate->Share();
        if (!pass) return ended();
        if (spec.supersededWhileWaiting && !spec.enableStyle && source.stop_requested()) return ended();
        const mcs::NavOrJoy mode = _controlMode.load();
        if constexpr (requires { request.set_from(mode); }) {
            if (spec.from == From::Stamped) request.set_from(mode);
        }
        const auto client = Client();
        SDKLogger::LOGI(TAG, spec.start(request, mode));
        if (spec.enableStyle && source.stop_requested()) return ended();
        StartCall(client, spec.rpc, request, BoundedCall(*_ops->gate), slot.lane.Executor(),
                  [&spec, source, pass, ended](const Core::Outcome<mcs::CommonReply>& outcome) mutable {
                      mcs::CommonReply reply;
                      if (outcome) {
                          reply = outcome.Value();
                      } else {
                          if (spec.failure) SDKLogger::LOGE(TAG, spec.failure + outcome.Err().message);
                          if (!spec.enableStyle) return ended();
                      }
                      if (spec.result) SDKLogger::LOGI(TAG, fmt::format(fmt::runtime(spec.result), reply.state()));
                      source.request_stop();  // this call's own source; a newer call has its own
                      ended();
                  });
    });
}

// --- The commands -----------------------------------------------------------------------------

namespace {

template <class Q>
using Spec = std::function<std::string(const Q&, mcs::NavOrJoy)>;

template <class Q>
Spec<Q> Fixed(const char* text) {
    return [text](const Q&, mcs::NavOrJoy) { return std::string(text); };
}

}  // namespace

void GrpcEngine::EnableRobot(bool enable) {
    static const CommandSpec<mcs::EnableRequest> spec{
        From::Stamped, true, &Client::DriverEnableAsync,
        [](const mcs::EnableRequest& q, mcs::NavOrJoy) { return fmt::format("send enable robot command: {}", BoolText(q.enable())); },
        "enable robot result: {}", "OrvantaEnableRobot : ", true};
    mcs::EnableRequest request;
    request.set_enable(enable);
    RunCommand(_ops->enableCancellationTokenSource, spec, std::move(request));
}

void GrpcEngine::SetScene(mcs::SceneRequest sceneRequest) {
    static const CommandSpec<mcs::SceneRequest> spec{
        From::Stamped, false, &Client::SetSceneAsync,
        [](const mcs::SceneRequest& q, mcs::NavOrJoy) { return "send set robot scene command: " + NameOf(q.scene()); },
        "set robot scene result: {}", nullptr};
    const std::string scene = NameOf(sceneRequest.scene());
    SDKLogger::LOGI(TAG, "SetScene: " + scene);
    RunCommand(_ops->sceneCancellationTokenSource, spec, std::move(sceneRequest));
    SDKLogger::LOGI(TAG, "SetScene 111: " + scene);
}

void GrpcEngine::adjustMoveSpeed(mcs::SpeedPercentRequest speedPercentRequest) {
    static const CommandSpec<mcs::SpeedPercentRequest> spec{
        From::Stamped, false, &Client::SpeedAdjustAsync,
        [](const mcs::SpeedPercentRequest& q, mcs::NavOrJoy) { return fmt::format("send set speed command: {}", q.percent()); },
        "set speed result: {}", nullptr};
    RunCommand(_ops->speedAdjustCancellationTokenSource, spec, std::move(speedPercentRequest));
}

void GrpcEngine::adjustBodyHeight(mcs::HightPercentRequest hightPercentRequest) {
    static const CommandSpec<mcs::HightPercentRequest> spec{
        From::Stamped, false, &Client::BodyHighAdjustAsync,
        [](const mcs::HightPercentRequest& q, mcs::NavOrJoy) {
            return fmt::format("send adjust robot height command: {}", q.percent());
        },
        "adjust robot height result: {}", "adjust robot height exception: "};
    RunCommand(_ops->heightAdjustCancellationTokenSource, spec, std::move(hightPercentRequest));
}

namespace {

mcs::NullRequest Dummy() {
    mcs::NullRequest request;
    request.set_dummy(true);
    return request;
}

}  // namespace

void GrpcEngine::DriverEStop() {
    static const CommandSpec<mcs::NullRequest> spec{From::Stamped, false, &Client::DriverEstopAsync,
                                                    Fixed<mcs::NullRequest>("send driver E stop command"),
                                                    "driver E stop result: {}", "driver E stop exception: "};
    RunCommand(_ops->driverEStopCancellationTokenSource, spec, Dummy());
}

void GrpcEngine::ResumeEStop() {
    static const CommandSpec<mcs::NullRequest> spec{From::Stamped, false, &Client::ResumeEstopAsync,
                                                    Fixed<mcs::NullRequest>("send resume E stop command"),
                                                    "resume E stop result: {}", "resume E stop exception: "};
    RunCommand(_ops->resumeEStopCancellationTokenSource, spec, Dummy());
}

void GrpcEngine::SetControlMode(mcs::NavOrJoyRequest controlModeRequest) {
    static const CommandSpec<mcs::NavOrJoyRequest> spec{
        From::None, false, &Client::SetNavOrJoyControlAsync,
        [](const mcs::NavOrJoyRequest&, mcs::NavOrJoy mode) { return "send set control mode command : " + NameOf(mode); },
        "set control mode result: {}", "set control mode exception: "};
    RunCommand(_ops->setControlModeCancellationTokenSource, spec, std::move(controlModeRequest));
}

void GrpcEngine::SetChargingState(mcs::EnableRequest enableRequest) {
    static const CommandSpec<mcs::EnableRequest> spec{From::Caller, false, &Client::EnterOrExitChargeAsync,
                                                      Fixed<mcs::EnableRequest>("send set charging state command"),
                                                      "set charging state result: {}", "set charging state exception: "};
    RunCommand(_ops->setChargingStateCancellationTokenSource, spec, std::move(enableRequest));
}

void GrpcEngine::PlaybackRoutine(mcs::DemoCtrlRequest demoCtrlRequest) {
    static const CommandSpec<mcs::DemoCtrlRequest> spec{
        From::Stamped, false, &Client::DemoControlAsync,
        [](const mcs::DemoCtrlRequest& q, mcs::NavOrJoy) { return fmt::format("send 111 set demo ctrl command {}", q.mode()); },
        "set demo ctrl result: {}", "set demo ctrl exception: "};
    RunCommand(_ops->playbackRoutineCancellationTokenSource, spec, std::move(demoCtrlRequest));
}

void GrpcEngine::ClearRobotError() {
    static const CommandSpec<mcs::NullRequest> spec{From::Stamped, false, &Client::ClearLatestHistoryAsync,
                                                    Fixed<mcs::NullRequest>("send clear robot error command"),
                                                    "clear robot error result: {}",
                                                    "send clear robot error command exception: "};
    RunCommand(_ops->clearRobotErrorCancellationTokenSource, spec, Dummy());
}

void GrpcEngine::ZeroTorqueSensor() {
    static const CommandSpec<mcs::NullRequest> spec{From::Stamped, false, &Client::ZeroTorqueSensorAsync,
                                                    Fixed<mcs::NullRequest>("send zero torque sensor command"),
                                                    "zero torque sensor result: {}",
                                                    "zero torque sensor command exception: "};
    RunCommand(_ops->zeroTorqueSensorCancellationTokenSource, spec, Dummy());
}

void GrpcEngine::ReCalibrateAllDriverAndSave(bool enable) {
    static const CommandSpec<mcs::EnableRequest> spec{
        From::Stamped, false, &Client::ReCalibrateAllDriverAndSaveAsync,
        [](const mcs::EnableRequest& q, mcs::NavOrJoy) {
            return fmt::format("send re-calibrate all driver and save command, enable: {}", BoolText(q.enable()));
        },
        "re-calibrate all driver and save result: {}", "re-calibrate all driver and save command exception: "};
    mcs::EnableRequest request;
    request.set_enable(enable);
    RunCommand(_ops->reCalibrateAllDriverAndSaveCancellationTokenSource, spec, std::move(request));
}

void GrpcEngine::DriverParameterSetting(mcs::DriverParamSettingRequest driverParamSettingRequest) {
    static const CommandSpec<mcs::DriverParamSettingRequest> spec{
        From::Caller, false, &Client::DriverParameterSettingAsync,
        [](const mcs::DriverParamSettingRequest& q, mcs::NavOrJoy) {
            return fmt::format("send driver parameter setting command, cmd: {}, motorIndex: {}, whichCoreOfDriver: {}",
                               NameOf(q.cmd()), q.motor_index(), q.which_core_of_driver());
        },
        "driver parameter setting result: {}", "driver parameter setting command exception: "};
    RunCommand(_ops->driverParameterSettingCancellationTokenSource, spec, std::move(driverParamSettingRequest));
}

void GrpcEngine::SetStairsHeight(mcs::StairsHeighRequest stairsHeighRequest) {
    static const CommandSpec<mcs::StairsHeighRequest> spec{From::Caller, true, &Client::SetStairsHeighAsync,
                                                           Fixed<mcs::StairsHeighRequest>("send set stair height command"),
                                                           nullptr, "send set stair height exception: "};
    RunCommand(_ops->setStairsHeighCancellationTokenSource, spec, std::move(stairsHeighRequest));
}

void GrpcEngine::SetUWBState(mcs::EnableRequest enableRequest) {
    static const CommandSpec<mcs::EnableRequest> spec{From::Stamped, true, &Client::SetUWBFunctionSwitchAsync,
                                                      Fixed<mcs::EnableRequest>("send set uwb state command"),
                                                      "set uwb state result: {}", "send set uwb state exception: "};
    RunCommand(_ops->setUWBStateCancellationTokenSource, spec, std::move(enableRequest));
}

void GrpcEngine::SetAvoidObstacle(mcs::EnableRequest enableRequest) {
    static const CommandSpec<mcs::EnableRequest> spec{
        From::Stamped, true, &Client::SetGuardianSwitchAsync,
        [](const mcs::EnableRequest& q, mcs::NavOrJoy) {
            return fmt::format("send set avoid obstacle command : {}", BoolText(q.enable()));
        },
        "set avoid obstacle result: {}", "send set avoid obstacle exception: "};
    RunCommand(_ops->setAvoidObstacleCancellationTokenSource, spec, std::move(enableRequest));
}

void GrpcEngine::SetPostureType(mcs::LieDownOrStandUpRequest lieDownRequest) {
    static const CommandSpec<mcs::LieDownOrStandUpRequest> spec{
        From::Stamped, true, &Client::LieDownOrStandUpAsync,
        [](const mcs::LieDownOrStandUpRequest& q, mcs::NavOrJoy) {
            return fmt::format("send lie down or stand up command: {} from {}", BoolText(q.state()), NameOf(q.from()));
        },
        "lie down or stand up result: {}", "setLieDownOrStandUpAsync error: "};
    RunCommand(_ops->lieDownOrStandUpCancellationTokenSource, spec, std::move(lieDownRequest));
}

void GrpcEngine::SetRobotPosture_All(mcs::PostureTypeRequest postureRequest) {
    static const CommandSpec<mcs::PostureTypeRequest> spec{
        From::Stamped, true, &Client::SetRobotPostureAsync,
        [](const mcs::PostureTypeRequest& q, mcs::NavOrJoy mode) {
            return fmt::format("send set robot posture command: {} from {}", NameOf(q.posture()), NameOf(mode));
        },
        "set robot posture result: {}", "SetRobotPosture_AllAsync error: "};
    RunCommand(_ops->setRobotPostureAllCancellationTokenSource, spec, std::move(postureRequest));
}

void GrpcEngine::SetChargePileCalibration(mcs::ChargePileCalibrationRequest chargePileCalibrationRequest) {
    static const CommandSpec<mcs::ChargePileCalibrationRequest> spec{
        From::Stamped, true, &Client::SetChargePileCalibrationAsync,
        [](const mcs::ChargePileCalibrationRequest& q, mcs::NavOrJoy) {
            return "send set charge pile calibration command, type: " + NameOf(q.type());
        },
        "set charge pile calibration result: {}", "set charge pile calibration exception: "};
    RunCommand(_ops->setChargePileCalibrationCancellationTokenSource, spec, std::move(chargePileCalibrationRequest));
}

void GrpcEngine::SetLegShape(mcs::LegShapeRequest legShapeRequest) {
    static const CommandSpec<mcs::LegShapeRequest> spec{
        From::Stamped, true, &Client::SetLegShapeAsync,
        [](const mcs::LegShapeRequest& q, mcs::NavOrJoy) { return "send set leg shape command, shape: " + NameOf(q.shape()); },
        "set leg shape result: {}", "set leg shape exception: "};
    RunCommand(_ops->setLegShapeCancellationTokenSource, spec, std::move(legShapeRequest));
}

void GrpcEngine::SetClientCommandSource(mcs::NavOrJoy controlSource) {
    _controlMode.store(controlSource);
    const std::string now = NameOf(_controlMode.load());
    SDKLogger::LOGI(TAG, fmt::format("Client command source set to: {}, Get control mode: {}", now, now));
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
