/*
 * Stands in for the motion engine in adapter tests: it sends nothing, notes each recorded
 * operation as a name and a text, and gives back fixed answers. Operations that return a task go
 * through Answer or Void, which record first, then run the hook, then pick the outcome from the
 * mode set for that name. Operations without a result just record. The call list, the modes and
 * the hook share one mutex, so a test may set and read them while other threads call in.
 */
#pragma once
// A recording fake of the motion engine: every operation records its name and its arguments as
// text, and answers a distinctive value (or, per operation, an empty task, a failed task or a throw).

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvanta/motion_link/motion_protocol_engine.h"
#include "orvanta/schema/contract.h"

namespace orvanta_adapters_test {

namespace Core = ::Quorvel::OrvantaBot::SDK::Core;
namespace mw = ::robot::middleware;
namespace mcs = ::robot::middleware::mcs;
using ::Quorvel::OrvantaBot::SDK::Protocal::Interface::IMotionProtocolEngine;
using Core::Task;

// One recorded operation. Tests compare args as plain text, so a changed format in an operation
// below breaks the expectations written for it.
struct EngineCall {
    std::string name;
    std::string args;
};

// These overloads turn arguments into the recorded text.
inline std::string Text(const google::protobuf::Message& m) { return mw::contract::ToText(m); }
inline std::string Text(bool v) { return v ? "true" : "false"; }
inline std::string Text(std::int32_t v) { return std::to_string(v); }
// Quotes keep an empty string visible in the record. Pass a std::string here: a bare literal would
// convert to bool and pick that overload.
inline std::string Text(const std::string& v) { return "\"" + v + "\""; }

class FakeMotionEngine : public IMotionProtocolEngine {
public:
    // Value answers normally, EmptyTask returns a default-constructed task, FailedTask returns a
    // task that holds a timeout error, and Throw leaves the call by exception before a task
    // exists. Operations that only call Record pay no attention to the mode.
    enum class Mode { Value, EmptyTask, FailedTask, Throw };

    // The name must match the recorded one exactly; a mode under another name has no effect. It
    // stays in force for later calls until it is set again.
    void SetMode(const std::string& op, Mode mode) {
        std::lock_guard lock(_mutex);
        _modes[op] = mode;
    }
    /// Runs inside every answering operation, before it answers (e.g. to block it).
    void SetHook(std::function<void(const std::string& op)> hook) {
        // Replaces the earlier hook. An empty function switches it off, because ModeOf tests it
        // before the call.
        std::lock_guard lock(_mutex);
        _hook = std::move(hook);
    }
    /// The type that GetRobotType answers.
    std::atomic<Core::Common::RobotType> reportedType{Core::Common::RobotType::VN};

    // Returns a copy made under the lock, so a test can walk through it while other threads go on
    // recording.
    std::vector<EngineCall> Calls() const {
        std::lock_guard lock(_mutex);
        return _calls;
    }

    Core::Common::ProtocolType ProtocolType() const override { return Core::Common::ProtocolType::Grpc; }
    Core::Common::ConnectionState ConnectionState() const override {
        // Throws without recording, whatever the mode. GetSystemVersion and GetHistoryError do the
        // same.
        throw Core::SdkException(Core::Error::NotImplemented());
    }
    Task<void> ConnectAsync(std::string hostIP, std::string hostPort,
                            std::shared_ptr<Core::Motion::IMotionConnectStateListener> l) override {
        // Notes whether a listener was passed, not which one; the listener is never called.
        return Void("ConnectAsync", fmt::format("{} {} {}", hostIP, hostPort, l ? "listener" : "null"));
    }
    Task<void> ConnectAsync(std::shared_ptr<Core::Motion::IMotionConnectStateListener> l) override {
        // Shares its name with the overload above, so one SetMode covers both. The text tells them
        // apart: host, port and listener there, the listener alone here.
        return Void("ConnectAsync", l ? "listener" : "null");
    }
    Task<void> DisconnectAsync() override { return Void("DisconnectAsync", ""); }
    // Like the other operations without a result, this records and returns; neither the hook nor a
    // mode reaches it.
    void EnableRobot(bool enable) override { Record("EnableRobot", Text(enable)); }
    void SetScene(mcs::SceneRequest r) override { Record("SetScene", Text(r)); }
    void SendMoveMessage(mcs::rcTwist r) override { Record("SendMoveMessage", Text(r)); }
    void adjustMoveSpeed(mcs::SpeedPercentRequest r) override { Record("adjustMoveSpeed", Text(r)); }
    void adjustBodyHeight(mcs::HightPercentRequest r) override { Record("adjustBodyHeight", Text(r)); }
    void DriverEStop() override { Record("DriverEStop", ""); }
    void ResumeEStop() override { Record("ResumeEStop", ""); }
    void SetControlMode(mcs::NavOrJoyRequest r) override { Record("SetControlMode", Text(r)); }
    void SetChargingState(mcs::EnableRequest r) override { Record("SetChargingState", Text(r)); }
    void PlaybackRoutine(mcs::DemoCtrlRequest r) override { Record("PlaybackRoutine", Text(r)); }
    void ClearRobotError() override { Record("ClearRobotError", ""); }
    void ZeroTorqueSensor() override { Record("ZeroTorqueSensor", ""); }
    void ReCalibrateAllDriverAndSave(bool enable) override { Record("ReCalibrateAllDriverAndSave", Text(enable)); }
    void SetStairsHeight(mcs::StairsHeighRequest r) override { Record("SetStairsHeight", Text(r)); }
    void SetUWBState(mcs::EnableRequest r) override { Record("SetUWBState", Text(r)); }
    Task<std::optional<mcs::CommonStatusReply>> GetSystemStatus() override {
        return Answer<std::optional<mcs::CommonStatusReply>>("GetSystemStatus", "", Status());
    }
    Task<std::optional<mcs::CommonStatusReply>> GetSystemStatusAsync(mcs::NullRequest r) override {
        return Answer<std::optional<mcs::CommonStatusReply>>("GetSystemStatusAsync", Text(r), Status());
    }
    void StopGetSystemStatus() override { Record("StopGetSystemStatus", ""); }
    Task<std::optional<mw::rps::EstopStateResponse>> GetEStopState(mw::common::Empty e) override {
        mw::rps::EstopStateResponse r;
        // Set to true because an untouched message reads false, so a test can tell this answer
        // from a default one.
        r.set_is_estop(true);
        return Answer<std::optional<mw::rps::EstopStateResponse>>("GetEStopState", Text(e), r);
    }
    Task<std::string> GetRobotName() override { return Answer<std::string>("GetRobotName", "", "fake-name"); }
    Task<Core::Common::RobotType> GetRobotType() override {
        // The type is read before Answer runs, so a hook that changes reportedType affects the
        // next call and not this one.
        return Answer<Core::Common::RobotType>("GetRobotType", "", reportedType.load());
    }
    Task<std::string> GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest r) override {
        return Answer<std::string>("GetRobotSystemVersion", Text(r), "{\"v\":1}");
    }
    mcs::McVersionReply GetSystemVersion(mcs::NullRequest) override { throw Core::SdkException(Core::Error::NotImplemented()); }
    Task<std::optional<std::string>> GetLatestError(mcs::NullRequest r) override {
        return Answer<std::optional<std::string>>("GetLatestError", Text(r), std::string("E42"));
    }
    Task<std::optional<mcs::ErrorExtReply>> GetLatestErrorExt(mcs::NullRequest r) override {
        mcs::ErrorExtReply x;
        x.mutable_value()->set_error_code(258);
        return Answer<std::optional<mcs::ErrorExtReply>>("GetLatestErrorExt", Text(r), x);
    }
    mcs::ErrorListReply GetHistoryError(mcs::NullRequest) override { throw Core::SdkException(Core::Error::NotImplemented()); }
    std::optional<mcs::JointsStatusReply> GetJointsStatus(mcs::NullRequest r) override {
        // Returns a plain optional and no task, so it records directly and bypasses both hook and
        // mode.
        Record("GetJointsStatus", Text(r));
        mcs::JointsStatusReply j;
        j.set_heartbeat(7);
        return j;
    }
    Task<std::optional<mcs::JointsActivePVQReply>> GetJointsActivePVQ(mcs::NullRequest r) override {
        // The message is empty but present, which differs from an empty optional.
        return Answer<std::optional<mcs::JointsActivePVQReply>>("GetJointsActivePVQ", Text(r), mcs::JointsActivePVQReply());
    }
    Task<mw::rps::RpsResponse> SetLightingStyle(mw::rps::SetLightStyleRequest r) override {
        return Answer<mw::rps::RpsResponse>("SetLightingStyle", Text(r), Rps(true));
    }
    Task<mw::rps::RpsResponse> SetFlashLight(std::int32_t index, bool enable) override {
        // Both arguments in call order, for example "2 true".
        return Answer<mw::rps::RpsResponse>("SetFlashLight", Text(index) + " " + Text(enable), Rps(true));
    }
    Task<mw::rps::RpsResponse> SetBackLightStyle(std::int32_t style) override {
        return Answer<mw::rps::RpsResponse>("SetBackLightStyle", Text(style), Rps(true));
    }
    void SetAvoidObstacle(mcs::EnableRequest r) override { Record("SetAvoidObstacle", Text(r)); }
    Task<bool> GetChargingStatus() override { return Answer<bool>("GetChargingStatus", "", true); }
    Task<std::int32_t> GetBatteryLevel() override { return Answer<std::int32_t>("GetBatteryLevel", "", 57); }
    Task<mw::ServerInfoResponse> ShakeHands(mw::ClientInfoRequest r) override {
        mw::ServerInfoResponse s;
        s.set_server_version("9.9");
        return Answer<mw::ServerInfoResponse>("ShakeHands", Text(r), s);
    }
    Task<mw::GenericResponse> GenericCall(mw::GenericRequest r) override {
        mw::GenericResponse g;
        g.set_success(true);
        return Answer<mw::GenericResponse>("GenericCall", Text(r), g);
    }
    void SetPostureType(mcs::LieDownOrStandUpRequest r) override { Record("SetPostureType", Text(r)); }
    void SetRobotPosture_All(mcs::PostureTypeRequest r) override { Record("SetRobotPosture_All", Text(r)); }
    Task<bool> UploadFileAsync(std::string path, std::shared_ptr<Core::Motion::IOTAUpgradeStatusListener> l) override {
        // The path is followed by " listener" or " null"; the file is not opened.
        return Answer<bool>("UploadFileAsync", path + (l ? " listener" : " null"), true);
    }
    void SetChargePileCalibration(mcs::ChargePileCalibrationRequest r) override { Record("SetChargePileCalibration", Text(r)); }
    void SetLegShape(mcs::LegShapeRequest r) override { Record("SetLegShape", Text(r)); }
    Task<mw::snmp::SnmpResponse> StartWifiScan(mw::snmp::WifiScanRequest r) override {
        return Answer<mw::snmp::SnmpResponse>("StartWifiScan", Text(r), Snmp("scan"));
    }
    Task<mw::snmp::WifiScanStatusResponse> GetWifiScanStatus(mw::snmp::SnmpRequest r) override {
        mw::snmp::WifiScanStatusResponse s;
        s.set_scan_completed(true);
        return Answer<mw::snmp::WifiScanStatusResponse>("GetWifiScanStatus", Text(r), s);
    }
    Task<mw::snmp::AvailableWifiListResponse> GetAvailableWifiList(mw::snmp::SnmpRequest r) override {
        mw::snmp::AvailableWifiListResponse a;
        a.add_wifi_2_4g_list()->set_ssid("net");
        return Answer<mw::snmp::AvailableWifiListResponse>("GetAvailableWifiList", Text(r), a);
    }
    // Recorded by the enumerator's name, not its number.
    void SetClientCommandSource(mcs::NavOrJoy source) override { Record("SetClientCommandSource", mcs::NavOrJoy_Name(source)); }
    Task<mw::snmp::WifiStatusResponse> GetWifiStatus(mw::snmp::SnmpRequest r) override {
        mw::snmp::WifiStatusResponse w;
        w.set_is_linked(true);
        return Answer<mw::snmp::WifiStatusResponse>("GetWifiStatus", Text(r), w);
    }
    Task<mw::snmp::SnmpResponse> ConnectWifiV2(mw::snmp::ConnectWifiRequestV2 r) override {
        return Answer<mw::snmp::SnmpResponse>("ConnectWifiV2", Text(r), Snmp("joined"));
    }
    Task<mw::snmp::SnmpResponse> DisconnectWifiV2(mw::snmp::DisconnectWifiRequest r) override {
        return Answer<mw::snmp::SnmpResponse>("DisconnectWifiV2", Text(r), Snmp("left"));
    }
    void DriverParameterSetting(mcs::DriverParamSettingRequest r) override { Record("DriverParameterSetting", Text(r)); }
    // The callback is dropped after the check for null, so no battery data ever arrives through
    // it. A default-constructed stop token cannot be stopped and is noted as "no-token".
    Task<void> SubscribeDualBatteryStatus(std::int32_t interval, ::Quorvel::OrvantaBot::SDK::Protocal::Interface::DualBatteryCallback cb,
                                          std::stop_token token) override {
        return Void("SubscribeDualBatteryStatus",
                    fmt::format("{} {} {}", interval, cb ? "callback" : "null", token.stop_possible() ? "token" : "no-token"));
    }
    Task<mw::rps::DualBatteryUnsubscribeResponse> UnsubscribeDualBatteryStatus() override {
        mw::rps::DualBatteryUnsubscribeResponse u;
        u.set_success(true);
        return Answer<mw::rps::DualBatteryUnsubscribeResponse>("UnsubscribeDualBatteryStatus", "", u);
    }

    // Gives both status operations the same reply. 0.5 is exact in binary, so a test can compare
    // it for equality.
    static mcs::CommonStatusReply Status() {
        mcs::CommonStatusReply s;
        s.set_cur_speed(0.5f);
        return s;
    }
    static mw::rps::RpsResponse Rps(bool success) {
        mw::rps::RpsResponse r;
        r.set_success(success);
        r.set_message("rps");
        return r;
    }
    static mw::snmp::SnmpResponse Snmp(const std::string& message) {
        mw::snmp::SnmpResponse r;
        r.set_success(true);
        r.set_message(message);
        return r;
    }

private:
    // Takes the mutex itself, which is not recursive, so it must not be called with the lock held.
    void Record(const std::string& name, std::string args) {
        std::lock_guard lock(_mutex);
        _calls.push_back({name, std::move(args)});
    }
    // Runs the hook and only then reads the mode, so a hook that blocks can have the outcome
    // changed while it waits, or change it itself through SetMode.
    Mode ModeOf(const std::string& name) const {
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard lock(_mutex);
            hook = _hook;
        }
        // Works on a copy with the lock released. Under the lock, a blocking hook would stop every
        // other recorded call, and one that used Calls or SetMode would deadlock.
        if (hook) hook(name);
        std::lock_guard lock(_mutex);
        auto it = _modes.find(name);
        // A name without an entry answers normally.
        return it == _modes.end() ? Mode::Value : it->second;
    }
    // T cannot be deduced from Task<T>::value_type, so callers name it. In return, the value
    // converts at the call, such as a plain message into the optional that the task holds.
    template <class T>
    Task<T> Answer(const std::string& name, std::string args, typename Task<T>::value_type value) {
        // Recorded before the outcome is chosen, so calls that fail or throw, or still wait in the
        // hook, already appear in Calls.
        Record(name, std::move(args));
        switch (ModeOf(name)) {
            case Mode::EmptyTask: return Task<T>();
            case Mode::FailedTask: return Task<T>::FromError(Core::Error::Timeout("fake failure"));
            // Leaves the operation itself, so the caller meets it at the call and not when it
            // waits for the task.
            case Mode::Throw: throw Core::SdkException(Core::Error::Protocol("fake throw"));
            default: return Task<T>::FromValue(std::move(value));
        }
    }
    // The counterpart of Answer for tasks without a value: the same order and the same modes, with
    // a completed task as the normal outcome.
    Task<void> Void(const std::string& name, std::string args) {
        Record(name, std::move(args));
        switch (ModeOf(name)) {
            case Mode::EmptyTask: return Task<void>();
            case Mode::FailedTask: return Task<void>::FromError(Core::Error::Timeout("fake failure"));
            case Mode::Throw: throw Core::SdkException(Core::Error::Protocol("fake throw"));
            default: return Task<void>::Completed();
        }
    }

    // Guards the three members below; mutable so that the const methods Calls and ModeOf can lock
    // it.
    mutable std::mutex _mutex;
    std::vector<EngineCall> _calls;
    std::map<std::string, Mode> _modes;
    std::function<void(const std::string&)> _hook;
};

}  // namespace orvanta_adapters_test
