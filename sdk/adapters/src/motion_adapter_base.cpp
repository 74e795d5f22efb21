/*
 * Implements the motion operations the robot families share, on top of one ProtocolManager, two
 * state machines and a status poll. Engine events reach the adapter through a weakly bound
 * forwarder; a family's onConnected can then call RunConnectedHandshake, which probes the robot
 * before the application's listener hears onConnected or onFailed. Continuations in this code
 * capture copies, shared engine objects or a weak reference, so a pending reply does not keep the
 * adapter alive. The local control mode is shared between the callers that switch it and the poll
 * that compares it with the robot's. Without a ProtocolManager, commands send nothing and queries
 * answer with a fallback or with NoDispatcher's task.
 */
#include "orvanta/adapters/motion_adapter_base.h"

#include <fmt/format.h>

#include "adapter_text.h"
#include "orvanta/adapters/motion_conversions.h"
#include "orvanta/core/app_call.h"
#include "orvanta/core/executor.h"
#include "orvanta/core/sdk_config_manger.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter {

using Core::Common::RobotControlType;
using Utilities::SDKLogger;
namespace Text = SDK::Adapters::Text;
namespace Conv = Conversions;

namespace {

// The engine's connection listener: forwards to the adapter while it lives (held weakly).
class ForwardingListener final : public Core::Motion::IMotionConnectStateListener {
public:
    explicit ForwardingListener(std::weak_ptr<Core::Motion::IMotionConnectStateListener> target) : _target(std::move(target)) {}
    void onConnected() override {
        // The locked pointer may turn out to be the last owner, in which case the adapter's
        // destructor runs on this thread when the handler returns.
        if (auto t = _target.lock()) t->onConnected();
    }
    void onFailed() override {
        if (auto t = _target.lock()) t->onFailed();
    }
    void onDisConnect() override {
        if (auto t = _target.lock()) t->onDisConnect();
    }

private:
    std::weak_ptr<Core::Motion::IMotionConnectStateListener> _target;
};

// Raises a failed outcome's error as an SdkException. The reference points into the outcome, so it
// must not be used after the outcome is gone.
template <class T>
const T& ValueOrThrow(const Core::Outcome<T>& outcome) {
    if (!outcome.Ok()) throw Core::SdkException(outcome.Err());
    return outcome.Value();
}

mcs::NullRequest Dummy() {
    mcs::NullRequest r;
    r.set_dummy(true);
    return r;
}

}  // namespace

// The state machines are built from the member _protocolManager, because the parameter has already
// been moved from. This relies on _protocolManager being declared ahead of them in the class.
MotionAdapterBase::MotionAdapterBase(std::shared_ptr<ProtocolManager> protocolManager, MotionAdapterProfile profile)
    : _profile(std::move(profile)), _protocolManager(std::move(protocolManager)),
      _sportStateMachine(std::make_shared<API::SportStateMachine>(_protocolManager)),
      _basicSystemStateMachine(std::make_shared<Core::BasicSystemStateMachine>(_protocolManager)) {
    SDKLogger::Init();
    StatusPollProfile poll = _profile.poll;
    // The profile's own tag replaces whatever the poll profile held, so poll and adapter log under
    // one tag.
    poll.tag = _profile.tag;
    // The hook holds a bare this, so the poll must not outlive the adapter.
    if (_profile.syncControlMode) poll.onStatus = [this](const mcs::CommonStatusReply& s) { SyncControlMode(s); };
    _poll = std::make_unique<StatusPoll>(_protocolManager, _sportStateMachine, _basicSystemStateMachine, std::move(poll));
}

// The poll goes first, while the members its status hook uses, such as _controlMode and
// _modeSwitches, still exist.
MotionAdapterBase::~MotionAdapterBase() { _poll.reset(); }

// Throws on every call, so nothing after it runs. For "AdapterSetStairsHeight" the message reads
// "AdapterSetStairsHeight is not supported on this robot type".
void MotionAdapterBase::NotImplemented(const std::string& operation) {
    throw Core::SdkException(Core::Error::NotImplemented(operation + " is not supported on this robot type"));
}

// --- Identity and subscriptions -------------------------------------------------------------------

Task<Core::Common::RobotType> MotionAdapterBase::AdapterGetRobotType() {
    using Core::Common::RobotType;
    // A missing manager and a failed query both end as Unknown, so the caller tests the value and
    // not the outcome.
    if (!Pm()) return Task<RobotType>::FromValue(RobotType::Unknown);
    // Copied because the continuation may run after the adapter is gone.
    const std::string tag = Tag();
    return Pm()->GetRobotType().Then(Core::Inline(), [tag](const Core::Outcome<RobotType>& o) {
        if (!o.Ok()) {
            SDKLogger::LOGE(tag, "Failed to get robot type: " + o.Err().message);
            return RobotType::Unknown;
        }
        SDKLogger::LOGI(tag, "Got robot type from robot: " + Core::Common::NameOrNumber(o.Value()));
        return o.Value();
    });
}

void MotionAdapterBase::SubscribeBasicSystemState(std::shared_ptr<API::IBasicSystemStateListener> listener) {
    // Registers the listener and raises the flag, but unlike SubscribeMotionState does not start
    // the poll.
    _basicSystemStateMachine->RegisterBasicSystemInfo(std::move(listener));
    _pollBasicSystemInfo.store(true);
}

void MotionAdapterBase::UnSubscribeBasicSystemState() {
    _basicSystemStateMachine->UnRegisterBasicSystemInfo();
    _pollBasicSystemInfo.store(false);
}

void MotionAdapterBase::SubscribeMotionState(std::shared_ptr<API::IMotionStateListener> listener) {
    SDKLogger::LOGI(Tag(), "SubscribeMotionState - Registering motion state listener");
    // Registered before the poll is looked at, so the first status of a freshly started poll
    // already has its listener.
    _sportStateMachine->RegisterMotionState(std::move(listener));
    // One poll serves every subscription: a running one is left alone and simply finds the new
    // listener.
    if (_poll->IsRunning()) {
        SDKLogger::LOGI(Tag(), "SubscribeMotionState - Listener thread is already running");
        return;
    }
    SDKLogger::LOGI(Tag(), "SubscribeMotionState - Listener thread is not running, starting listener after registering motion state listener");
    _poll->listenMotionCommonStatus();
}

std::shared_ptr<API::IConnectionStateListener> MotionAdapterBase::ConnectionListener() const {
    std::lock_guard lock(_listenerMutex);
    // Hands out a copy taken under the lock. Callers invoke it with the lock released, so a
    // listener may reach SetConnectionListener from its own callback without a deadlock.
    return _motionConnectionStateListener;
}

void MotionAdapterBase::SetConnectionListener(std::shared_ptr<API::IConnectionStateListener> listener) {
    std::lock_guard lock(_listenerMutex);
    _motionConnectionStateListener = std::move(listener);
}

std::shared_ptr<Core::Motion::IMotionConnectStateListener> MotionAdapterBase::EngineListener() {
    std::lock_guard lock(_listenerMutex);
    if (!_engineListener) {
        std::weak_ptr<Core::Motion::IMotionConnectStateListener> self;
        // Empty until a shared_ptr owns the adapter. The forwarder is created once and reused for
        // every connect, so a first call before that point would leave it without a target for
        // good. The cast goes through MotionAdapterBase, which is also an
        // IMotionConnectStateListener.
        if (auto owner = weak_from_this().lock())
            self = std::static_pointer_cast<Core::Motion::IMotionConnectStateListener>(
                std::static_pointer_cast<MotionAdapterBase>(owner));
        _engineListener = std::make_shared<ForwardingListener>(std::move(self));
    }
    return _engineListener;
}

void MotionAdapterBase::AdapterConnectMotion(std::string hostIP, std::string hostPort,
                                             std::shared_ptr<API::IConnectionStateListener> listener) {
    SetConnectionListener(std::move(listener));
    if (Pm()) Pm()->ConnectMotionAsync(std::move(hostIP), std::move(hostPort), EngineListener());
}

// Stops the readings first, then removes their listeners, runs the family's extra step, closes the
// link and only then drops the connection listener, so an event raised while the link closes can
// still be delivered. The unregister calls made after the close clear what was subscribed in the
// meantime.
void MotionAdapterBase::DisconnectMotion(const std::function<void()>& afterUnsubscribe) {
    SDKLogger::LOGI(Tag(), "AdapterDisconnectMotion - Starting disconnection from motion host");
    // One try block spans the whole sequence: a step that throws a std::exception ends it there,
    // and the caller gets a log entry instead of the exception.
    try {
        _poll->cancelListenMotionCommonStatus();
        UnSubscribeMotionState();
        _basicSystemStateMachine->UnRegisterBasicSystemInfo();
        _pollBasicSystemInfo.store(false);
        if (afterUnsubscribe) afterUnsubscribe();
        if (Pm()) Pm()->DisconnectMotion();
        SetConnectionListener(nullptr);
        _sportStateMachine->UnRegisterMotionState();
        _sportStateMachine->UnRegisterEnableState();
        _basicSystemStateMachine->UnRegisterBasicSystemInfo();
        // The last reading belongs to the closed connection and must not be taken for a status of
        // the next one.
        _poll->ForgetLastStatus();
        _pollBasicSystemInfo.store(false);
        SDKLogger::LOGI(Tag(), "AdapterDisconnectMotion - Motion host disconnection completed successfully");
    } catch (const std::exception& e) {
        SDKLogger::LOGE(Tag(), std::string("AdapterDisconnectMotion - Error during motion disconnection: ") + e.what());
    }
}

// --- Connection handshake -------------------------------------------------------------------------

Task<bool> MotionAdapterBase::VerifyConnectionAsync() {
    // No manager, a failed call and a reply without a version all answer false, so the caller sees
    // one kind of negative verdict.
    if (!Pm()) return Task<bool>::FromValue(false);
    mw::ClientInfoRequest request;
    // The probe goes out under its own client name; the SDK's real name and version are sent by
    // ShakeHands.
    request.set_client_name(PROBE_CLIENT_NAME);
    request.set_client_version("test_connection_version");
    const std::string tag = Tag();
    return Pm()->ShakeHands(std::move(request)).Then(Core::Inline(), [tag](const Core::Outcome<mw::ServerInfoResponse>& o) {
        if (!o.Ok()) {
            SDKLogger::LOGE(tag, "connection verification failed - error: " + o.Err().message);
            return false;
        }
        const auto& info = o.Value();
        if (info.server_version().empty()) {
            SDKLogger::LOGE(tag, "connection verification failed - invalid response from server");
            return false;
        }
        SDKLogger::LOGI(tag, "connection verification successful - server responded with name: " + info.server_name() +
                                 " server version: " + info.server_version());
        return true;
    });
}

// Has the shape RunConnectedHandshake expects of a follow-up step: it yields no value and signals
// failure by throwing, where VerifyConnectionAsync answers false for the same empty version.
Task<void> MotionAdapterBase::ShakeHandsAfterConnected() {
    const std::string tag = Tag();
    return ShakeHands().Then(Core::Inline(), [tag](const Core::Outcome<mw::ServerInfoResponse>& o) {
        const auto& info = ValueOrThrow(o);
        // The engine answers a failed handshake with an empty reply, and only the version tells.
        if (info.server_version().empty())
            throw Core::SdkException(Core::Error::Failed("the robot answered the handshake without a server version"));
        SDKLogger::LOGI(tag, "SDK Server Name : " + info.server_name() + ", Version : " + info.server_version());
    });
}

void MotionAdapterBase::TellConnectionListener(const char* what, void (API::IConnectionStateListener::*call)()) {
    // Through CallApplication: what the listener throws is logged and does not keep the adapter's
    // own steps from running.
    if (auto listener = ConnectionListener())
        Core::CallApplication(Tag().c_str(), what, [&] { ((*listener).*call)(); });
}

// Reached from three places in RunConnectedHandshake: a failed verification task, a follow-up that
// throws, and a follow-up whose task fails. In the last two the listener has already heard a
// verdict, so onFailed can arrive after onConnected.
void MotionAdapterBase::VerificationFailed(const std::string& error) {
    SDKLogger::LOGE(Tag(), "connection verification failed with exception: " + error);
    TellConnectionListener("onFailed", &API::IConnectionStateListener::onFailed);
}

// Verifies the connection, tells the listener the verdict, then runs the family's step with that
// verdict, whether it is true or false. The step can return a task to be watched for failure, or
// an empty Task when there is nothing to follow.
void MotionAdapterBase::RunConnectedHandshake(std::function<Task<void>(bool verified)> then) {
    SDKLogger::LOGI(Tag(), "robot gRPC connected, starting handshake verification...");
    const std::string tag = Tag();
    auto weak = weak_from_this();
    // On the pool, so neither the listener nor the family's step holds up the thread that
    // delivered the reply.
    VerifyConnectionAsync().Then(Core::BackgroundPool(), [tag, weak, then = std::move(then)](const Core::Outcome<bool>& o) {
        // Kept for the whole continuation, so a step that captured the adapter's bare this can use
        // it while it runs. If the adapter is already released, nobody is told anything.
        auto self = std::static_pointer_cast<MotionAdapterBase>(weak.lock());
        if (!self) return;
        using Listener = API::IConnectionStateListener;
        bool verified = false;
        try {
            // Brings a failed task into the catch below; a plain false goes on to the verdict
            // branch instead.
            verified = ValueOrThrow(o);
        } catch (...) {
            self->VerificationFailed(Core::CurrentExceptionText());
            return;
        }
        if (verified) {
            SDKLogger::LOGI(tag, "handshake successful, robot really connected!");
            self->TellConnectionListener("onConnected", &Listener::onConnected);
        } else {
            SDKLogger::LOGE(tag, "handshake failed, connection verification failed");
            self->TellConnectionListener("onFailed", &Listener::onFailed);
        }
        Task<void> next;
        try {
            next = then(verified);
        } catch (...) {
            self->VerificationFailed(Core::CurrentExceptionText());
            return;
        }
        // A default-constructed Task has no result to wait for.
        if (!next.Valid()) return;
        // The family's follow-up step fails like the verification itself.
        next.Then(Core::Inline(), [weak](const Core::Outcome<void>& step) {
            if (step.Ok()) return;
            if (auto owner = std::static_pointer_cast<MotionAdapterBase>(weak.lock()))
                owner->VerificationFailed(step.Err().message);
        });
    });
}

// --- Commands -------------------------------------------------------------------------------------

Task<void> MotionAdapterBase::AdaptedEnableRobot(bool enable) {
    if (!Pm()) return NoDispatcher<void>();
    // Enabling is sent at once, and its task is complete before any answer. Disabling first asks
    // the robot for a fresh status.
    if (enable) {
        Pm()->EnableRobot(true);
        return Task<void>::Completed();
    }
    const std::string tag = Tag();
    const bool showPosture = _profile.disableEntryShowsPosture;
    auto pm = _protocolManager;
    auto weak = weak_from_this();
    return pm->GetSystemStatus().Then(
        Core::Inline(), [tag, showPosture, pm, weak](const Core::Outcome<std::optional<mcs::CommonStatusReply>>& o) {
            const auto& status = ValueOrThrow(o);
            // Log text only: the profile picks posture or scene, and a missing status shows as an
            // empty string. The decision below rests on the scene in either case.
            const std::string shown =
                !status ? "" : showPosture ? Text::Name(status->belie_or_stand()) : Text::Name(status->cur_scene());
            SDKLogger::LOGI(tag, fmt::format("disable robot when current scene is {}", shown));
            // Only a robot in the lie_down scene is disabled. Any other scene, or no status at
            // all, sends nothing; the task still completes normally and the refusal shows only in
            // the log. A failed status query fails the task instead, through ValueOrThrow.
            if (status && status->cur_scene() == mcs::lie_down) {
                pm->EnableRobot(false);
                return;
            }
            // Taken from MotionStatus() and not from the reply that decided, so the warning may
            // name another scene than the entry above. It stays empty when the adapter is gone or
            // has no status.
            std::string polled;
            if (auto self = std::static_pointer_cast<MotionAdapterBase>(weak.lock()))
                if (auto last = self->MotionStatus()) polled = Text::Name(last->cur_scene());
            SDKLogger::LOGW(tag, fmt::format("current scene is {}, not allow to disable robot!", polled));
        });
}

void MotionAdapterBase::AdaptMoveCommand(std::vector<float> moveData) {
    mcs::rcTwist twist = Conv::MoveTwist(moveData);  // throws before anything is sent
    if (Pm()) Pm()->SendMoveCommand(std::move(twist));
}

void MotionAdapterBase::AdaptSpeedCommand(std::int32_t speedPercent) {
    mcs::SpeedPercentRequest r;
    r.set_percent(speedPercent);
    if (Pm()) Pm()->SetRobotSpeed(std::move(r));
}

void MotionAdapterBase::AdapterDriverEStop() {
    if (Pm()) Pm()->RobotEStop();
}

void MotionAdapterBase::AdapterResumeEStop() {
    if (Pm()) Pm()->ResumeEStop();
}

void MotionAdapterBase::AdapterSetControlMode(RobotControlType controlType) {
    // A mode without a command source is refused before anything changes: the local mode stays and
    // nothing is sent.
    const auto source = Conv::CommandSource(controlType);
    if (!source) {
        SDKLogger::LOGE(Tag(), fmt::format("invalid AdapterSetControlMode({})", Core::ToString(controlType)));
        return;
    }
    _controlMode.store(controlType);
    // Counting the switch makes SyncControlMode pass over the next status it sees.
    _modeSwitches.fetch_add(1);
    mcs::NavOrJoyRequest r;
    r.set_control_mode(*source);
    if (Pm()) Pm()->SetControlMode(std::move(r));
}

// The local half of AdapterSetControlMode: it counts as a switch too, but checks nothing and sends
// nothing.
void MotionAdapterBase::StoreControlMode(RobotControlType mode) {
    _controlMode.store(mode);
    _modeSwitches.fetch_add(1);
}

void MotionAdapterBase::SyncControlMode(const mcs::CommonStatusReply& status) {
    // A status read answered before the caller's newest switch may still show the old mode: skip it.
    const auto switches = _modeSwitches.load();
    // Skips one status per batch of switches. With 4 switches counted and 3 synced, the exchange
    // stores 4 and returns 3, so this reading is dropped; the next one gets 4 back and goes on to
    // compare. Two switches between readings still cost only one reading.
    if (_modeSwitchesSynced.exchange(switches) != switches) return;
    const RobotControlType remote = Conv::ReportedControlMode(status.joy_mode());
    RobotControlType local = _controlMode.load();
    if (remote == local) return;
    SDKLogger::LOGW(Tag(), fmt::format("Control mode mismatch detected: local={}, remote={}, syncing to {}",
                                       Core::ToString(local), Text::Name(status.joy_mode()), Core::ToString(remote)));
    // The robot is already in its mode: take it in, send nothing. A switch made meanwhile wins.
    _controlMode.compare_exchange_strong(local, remote);
}

std::optional<mcs::NavOrJoy> MotionAdapterBase::CurrentCommandSource() const { return Conv::CommandSource(_controlMode.load()); }

void MotionAdapterBase::AdapterSetChargingState(bool charge) {
    mcs::EnableRequest r;
    r.set_enable(charge);
    // ChargingSource gives a source for whatever mode is set, so unlike AdapterSetControlMode this
    // command is not refused for its mode.
    r.set_from(Conv::ChargingSource(_controlMode.load()));
    if (Pm()) Pm()->SetChargingState(std::move(r));
}

void MotionAdapterBase::AdapterSetAvoidObstacle(bool enable) {
    mcs::EnableRequest r;
    r.set_enable(enable);
    if (Pm()) Pm()->SetAvoidObstacle(std::move(r));
}

void MotionAdapterBase::AdapterSetUWBState(bool follow) {
    mcs::EnableRequest r;
    r.set_enable(follow);
    if (Pm()) Pm()->SetUWBState(std::move(r));
}

Task<bool> MotionAdapterBase::AdapterSetFlashLight(std::int32_t flashIndex, bool enable) {
    return Pm() ? Pm()->SetFlashLight(flashIndex, enable) : NoDispatcher<bool>();
}

Task<bool> MotionAdapterBase::AdapterSetBackLightStyle(std::int32_t backStyle) {
    return Pm() ? Pm()->SetBackLightStyle(backStyle) : NoDispatcher<bool>();
}

void MotionAdapterBase::AdapterDriverParameterSetting(mcs::DriverParamSettingCmdType cmd, std::int32_t motorIndex,
                                                      std::int32_t whichCoreOfDriver) {
    mcs::DriverParamSettingRequest r;
    r.set_cmd(cmd);
    // Fixed to joy_control whatever _controlMode holds.
    r.set_from(mcs::joy_control);
    r.set_motor_index(motorIndex);
    r.set_which_core_of_driver(whichCoreOfDriver);
    if (Pm()) Pm()->DriverParameterSetting(std::move(r));
}

void MotionAdapterBase::AdapterSetChargePileCalibration(std::int32_t calibrationType, double offsetX, double offsetY,
                                                        double offsetZ) {
    mcs::ChargePileCalibrationRequest r;
    // Cast without a check, so the caller must pass a number that mcs::CalibrationType defines.
    r.set_type(static_cast<mcs::CalibrationType>(calibrationType));
    r.mutable_offset()->set_x(offsetX);
    r.mutable_offset()->set_y(offsetY);
    r.mutable_offset()->set_z(offsetZ);
    if (Pm()) Pm()->SetChargePileCalibration(std::move(r));
}

// Changes only the source the ProtocolManager is given for this client. The local control mode,
// its switch count and the robot's mode stay as they are, which sets this apart from
// AdapterSetControlMode.
void MotionAdapterBase::AdapterSetClientCommandSource(RobotControlType controlSource) {
    const auto source = Conv::CommandSource(controlSource);
    if (!source) {
        SDKLogger::LOGE(Tag(), fmt::format("invalid AdapterSetClientCommandSource({})", Core::ToString(controlSource)));
        return;
    }
    if (!Pm()) return;
    Pm()->SetClientCommandSource(*source);
    SDKLogger::LOGI(Tag(), "Client command source set to: " + Text::Name(*source));
}

void MotionAdapterBase::AdapterRobotSystemOTA(std::string otaPackagePath,
                                              std::shared_ptr<Core::Motion::IOTAUpgradeStatusListener> oTAUpgradeStatus) {
    // The returned value is dropped here, so the listener is the caller's only way to follow the
    // upload.
    if (Pm()) (void)Pm()->UploadFileAsync(std::move(otaPackagePath), std::move(oTAUpgradeStatus));
}

// --- Queries --------------------------------------------------------------------------------------

Task<std::optional<mcs::CommonStatusReply>> MotionAdapterBase::AdapterGetSystemStatus() {
    return Pm() ? Pm()->GetSystemStatus() : NoDispatcher<std::optional<mcs::CommonStatusReply>>();
}

Task<std::string> MotionAdapterBase::AdapterGetRobotName() {
    return Pm() ? Pm()->GetRobotName() : NoDispatcher<std::string>();
}

Task<std::optional<mcs::JointsActivePVQReply>> MotionAdapterBase::AdapterGetJointsActivePVQ() {
    return Pm() ? Pm()->GetJointsActivePVQ(Dummy()) : NoDispatcher<std::optional<mcs::JointsActivePVQReply>>();
}

// Returns the reply itself and not a task; a missing manager shows as nullopt, with no error to
// read.
std::optional<mcs::JointsStatusReply> MotionAdapterBase::AdapterGetJointsStatus() {
    return Pm() ? Pm()->GetJointsStatus(Dummy()) : std::nullopt;
}

// Motion asks the robot for the file SYSTEMA_VERSION_FILE_NAME, Perception asks the perception
// computer, and another service type completes at once with an empty string.
Task<std::string> MotionAdapterBase::AdapterGetRobotSystemVersion(Core::Common::ServiceType serviceType) {
    using Core::Common::ServiceType;
    if (serviceType == ServiceType::Motion) {
        if (!Pm()) return NoDispatcher<std::string>();
        mw::ota::RobotVersionInfoRequest r;
        r.set_file_path(SYSTEMA_VERSION_FILE_NAME);
        return Pm()->GetRobotSystemVersion(std::move(r));
    }
    if (serviceType == ServiceType::Perception) return AdapterGetSYSBVersionInfo();
    return Task<std::string>::FromValue("");
}

Task<std::string> MotionAdapterBase::AdapterGetSYSBVersionInfo() {
    // GetRobotInfo is reached through WebSocketEngine, so another engine type, no engine or a
    // closed link gives an empty version and not an error. The shared pointer captured below keeps
    // the engine alive until the reply is in.
    auto perception = Pm() ? std::dynamic_pointer_cast<Engine::WebSocketEngine>(Pm()->getPerceptionEngine()) : nullptr;
    if (!perception || !perception->IsConnected()) return Task<std::string>::FromValue("");
    const std::string tag = Tag();
    const std::string fallback = _profile.defaultNamespace;
    // The name arrives on its own task; the perception call runs after it on a pool thread, which
    // waits only for the perception computer's reply.
    return AdapterGetRobotName().Then(
        Core::BackgroundPool(), [perception, tag, fallback](const Core::Outcome<std::string>& o) -> std::string {
            // A failed name query fails this task, whereas a name that makes no valid namespace is
            // logged and answered with an empty string.
            const std::string& name = ValueOrThrow(o);
            const auto robotNamespace = Conversions::RobotNamespace(name, fallback);
            if (!robotNamespace) {
                SDKLogger::LOGE(tag, "AdapterGetSYSBVersionInfo - robot name is not a valid namespace: " + name);
                return "";
            }
            auto [ok, version] = perception->GetRobotInfo(*robotNamespace, 500, 5000);
            // A refused request reads the same as a closed link: an empty version.
            return ok ? version : std::string();
        });
}

Task<mw::ServerInfoResponse> MotionAdapterBase::ShakeHands() {
    if (!Pm()) return NoDispatcher<mw::ServerInfoResponse>();
    mw::ClientInfoRequest r;
    r.set_client_name(SDKConfigManger::SDK_CLIENT_NAME);
    r.set_client_version(SDKConfigManger::SDK_VERSION);
    return Pm()->ShakeHands(std::move(r));
}

Task<mw::GenericResponse> MotionAdapterBase::GenericCall(mw::GenericRequest genericRequest) {
    return Pm() ? Pm()->GenericCall(std::move(genericRequest)) : NoDispatcher<mw::GenericResponse>();
}

// --- Wi-Fi and battery ----------------------------------------------------------------------------

Task<mw::snmp::SnmpResponse> MotionAdapterBase::AdapterStartWifiScan(bool enable) {
    // Tested before the request is built; the Wi-Fi operations that fill a request share this
    // order.
    if (!Pm()) return NoDispatcher<mw::snmp::SnmpResponse>();
    mw::snmp::WifiScanRequest r;
    // A false value is sent like a true one. The reply only answers this request; scan state and
    // networks are read through AdapterGetWifiScanStatus and AdapterGetAvailableWifiList.
    r.set_enable(enable);
    return Pm()->StartWifiScan(std::move(r));
}

Task<mw::snmp::WifiScanStatusResponse> MotionAdapterBase::AdapterGetWifiScanStatus() {
    return Pm() ? Pm()->GetWifiScanStatus(mw::snmp::SnmpRequest()) : NoDispatcher<mw::snmp::WifiScanStatusResponse>();
}

Task<mw::snmp::AvailableWifiListResponse> MotionAdapterBase::AdapterGetAvailableWifiList() {
    return Pm() ? Pm()->GetAvailableWifiList(mw::snmp::SnmpRequest()) : NoDispatcher<mw::snmp::AvailableWifiListResponse>();
}

Task<mw::snmp::SnmpResponse> MotionAdapterBase::AdapterConnectWifiV2(std::string ssid, std::string password,
                                                                     std::int32_t wifiType, std::int32_t encryption) {
    if (!Pm()) return NoDispatcher<mw::snmp::SnmpResponse>();
    mw::snmp::ConnectWifiRequestV2 r;
    r.set_ssid(std::move(ssid));
    r.set_password(std::move(password));
    // Cast without a check, so the number must be one of mw::snmp::WifiType; encryption travels as
    // the plain number it was given.
    r.set_wifi_type(static_cast<mw::snmp::WifiType>(wifiType));
    r.set_encryption(encryption);
    return Pm()->ConnectWifiV2(std::move(r));
}

Task<mw::snmp::SnmpResponse> MotionAdapterBase::AdapterDisconnectWifiV2(std::int32_t wifiType) {
    if (!Pm()) return NoDispatcher<mw::snmp::SnmpResponse>();
    mw::snmp::DisconnectWifiRequest r;
    // The request names a Wi-Fi type and no network, and the number is cast unchecked as in
    // AdapterConnectWifiV2.
    r.set_wifi_type(static_cast<mw::snmp::WifiType>(wifiType));
    return Pm()->DisconnectWifiV2(std::move(r));
}

Task<mw::snmp::WifiStatusResponse> MotionAdapterBase::AdapterGetWifiStatus() {
    return Pm() ? Pm()->GetWifiStatus(mw::snmp::SnmpRequest()) : NoDispatcher<mw::snmp::WifiStatusResponse>();
}

Task<void> MotionAdapterBase::AdapterSubscribeDualBatteryStatus(std::int32_t updateIntervalMs, DualBatteryCallback onBatteryUpdate,
                                                                std::stop_token cancellationToken) {
    // Interval, callback and stop token are passed straight on. The adapter keeps no record of the
    // subscription, and DisconnectMotion has no step of its own for it.
    return Pm() ? Pm()->SubscribeDualBatteryStatus(updateIntervalMs, std::move(onBatteryUpdate), std::move(cancellationToken))
                : NoDispatcher<void>();
}

Task<mw::rps::DualBatteryUnsubscribeResponse> MotionAdapterBase::AdapterUnsubscribeDualBatteryStatus() {
    // Takes no handle: the call names no particular subscription, since none was recorded when it
    // was made.
    return Pm() ? Pm()->UnsubscribeDualBatteryStatus() : NoDispatcher<mw::rps::DualBatteryUnsubscribeResponse>();
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Adapter
