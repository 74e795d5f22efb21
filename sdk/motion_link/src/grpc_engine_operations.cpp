// GrpcEngine's operations over the link (commands, move, queries, Wi-Fi, handshake and generic
// call, dual-battery stream, update upload). Not built yet: each command logs that it is not
// available and sends nothing; each query answers NotImplemented (a failed task, or an
// SdkException where the result is not a task). The three contract operations that are not
// implemented by design (GetSystemVersion, GetHistoryError and ConnectionState) stay so.

#include <fmt/format.h>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/motion_link/grpc_engine.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

using Utilities::SDKLogger;

namespace {

// The commands below return void, so this warning is the only trace they leave: the caller gets
// neither an exception nor a status. The member's name goes in front, so
// NotAvailable("DriverEStop") logs "DriverEStop: not available in this build; nothing was sent".
void NotAvailable(const char* operation) {
    SDKLogger::LOGW(GrpcEngine::TAG, fmt::format("{}: not available in this build; nothing was sent", operation));
}

// T stands only in the return type and cannot be deduced, so each caller names it. The task handed
// back has already failed: nothing is thrown at the call, and the error shows when the caller
// reads the task.
template <class T>
Task<T> NotYet() {
    return Task<T>::FromError(Core::Error::NotImplemented());
}

// For members whose result is a plain value, with no task to carry an error. The noreturn mark
// lets a member with a return type consist of this one call, with no return statement after it.
[[noreturn]] void Raise() { throw Core::SdkException(Core::Error::NotImplemented()); }

}  // namespace

// Parameters in these bodies have no names because nothing reads them: a bad argument gives the
// same warning as a good one.
void GrpcEngine::EnableRobot(bool) { NotAvailable("EnableRobot"); }
void GrpcEngine::SetScene(mcs::SceneRequest) { NotAvailable("SetScene"); }
// grpc_engine_move.cpp also defines this member, and C++ allows a program one definition of it, so
// a program links one of the two files.
void GrpcEngine::SendMoveMessage(mcs::rcTwist) { NotAvailable("SendMoveMessage"); }
void GrpcEngine::adjustMoveSpeed(mcs::SpeedPercentRequest) { NotAvailable("adjustMoveSpeed"); }
void GrpcEngine::adjustBodyHeight(mcs::HightPercentRequest) { NotAvailable("adjustBodyHeight"); }
// A normal return is no confirmation here: no stop goes to the robot, so a caller must not take it
// as a sign that the drivers have stopped.
void GrpcEngine::DriverEStop() { NotAvailable("DriverEStop"); }
void GrpcEngine::ResumeEStop() { NotAvailable("ResumeEStop"); }
void GrpcEngine::SetControlMode(mcs::NavOrJoyRequest) { NotAvailable("SetControlMode"); }
void GrpcEngine::SetChargingState(mcs::EnableRequest) { NotAvailable("SetChargingState"); }
void GrpcEngine::PlaybackRoutine(mcs::DemoCtrlRequest) { NotAvailable("PlaybackRoutine"); }
void GrpcEngine::ClearRobotError() { NotAvailable("ClearRobotError"); }
void GrpcEngine::ZeroTorqueSensor() { NotAvailable("ZeroTorqueSensor"); }
void GrpcEngine::ReCalibrateAllDriverAndSave(bool) { NotAvailable("ReCalibrateAllDriverAndSave"); }
void GrpcEngine::SetStairsHeight(mcs::StairsHeighRequest) { NotAvailable("SetStairsHeight"); }
void GrpcEngine::SetUWBState(mcs::EnableRequest) { NotAvailable("SetUWBState"); }
void GrpcEngine::SetAvoidObstacle(mcs::EnableRequest) { NotAvailable("SetAvoidObstacle"); }
void GrpcEngine::SetPostureType(mcs::LieDownOrStandUpRequest) { NotAvailable("SetPostureType"); }
void GrpcEngine::SetRobotPosture_All(mcs::PostureTypeRequest) { NotAvailable("SetRobotPosture_All"); }
void GrpcEngine::SetChargePileCalibration(mcs::ChargePileCalibrationRequest) { NotAvailable("SetChargePileCalibration"); }
void GrpcEngine::SetLegShape(mcs::LegShapeRequest) { NotAvailable("SetLegShape"); }
void GrpcEngine::DriverParameterSetting(mcs::DriverParamSettingRequest) { NotAvailable("DriverParameterSetting"); }
// GetSystemStatus below hands back a task that has already failed, so there is no running status
// query for this to end.
void GrpcEngine::StopGetSystemStatus() { NotAvailable("StopGetSystemStatus"); }

// Fails the task instead of giving an empty optional. In grpc_engine_queries.cpp the empty
// optional means no client or a failed call, so the two outcomes stay apart.
Task<std::optional<mcs::CommonStatusReply>> GrpcEngine::GetSystemStatus() { return NotYet<std::optional<mcs::CommonStatusReply>>(); }
Task<std::optional<mcs::CommonStatusReply>> GrpcEngine::GetSystemStatusAsync(mcs::NullRequest) {
    return NotYet<std::optional<mcs::CommonStatusReply>>();
}
Task<std::optional<mw::rps::EstopStateResponse>> GrpcEngine::GetEStopState(mw::common::Empty) {
    return NotYet<std::optional<mw::rps::EstopStateResponse>>();
}
Task<std::string> GrpcEngine::GetRobotName() { return NotYet<std::string>(); }
Task<Core::Common::RobotType> GrpcEngine::GetRobotType() { return NotYet<Core::Common::RobotType>(); }
Task<std::string> GrpcEngine::GetRobotSystemVersion(mw::ota::RobotVersionInfoRequest) { return NotYet<std::string>(); }
Task<std::optional<std::string>> GrpcEngine::GetLatestError(mcs::NullRequest) { return NotYet<std::optional<std::string>>(); }
Task<std::optional<mcs::ErrorExtReply>> GrpcEngine::GetLatestErrorExt(mcs::NullRequest) {
    return NotYet<std::optional<mcs::ErrorExtReply>>();
}
// Throws on the caller's thread although the return type could express an empty answer, so callers
// need a catch here.
std::optional<mcs::JointsStatusReply> GrpcEngine::GetJointsStatus(mcs::NullRequest) { Raise(); }
Task<std::optional<mcs::JointsActivePVQReply>> GrpcEngine::GetJointsActivePVQ(mcs::NullRequest) {
    return NotYet<std::optional<mcs::JointsActivePVQReply>>();
}
Task<mw::rps::RpsResponse> GrpcEngine::SetLightingStyle(mw::rps::SetLightStyleRequest) { return NotYet<mw::rps::RpsResponse>(); }
Task<mw::rps::RpsResponse> GrpcEngine::SetFlashLight(std::int32_t, bool) { return NotYet<mw::rps::RpsResponse>(); }
Task<mw::rps::RpsResponse> GrpcEngine::SetBackLightStyle(std::int32_t) { return NotYet<mw::rps::RpsResponse>(); }
Task<bool> GrpcEngine::GetChargingStatus() { return NotYet<bool>(); }
Task<std::int32_t> GrpcEngine::GetBatteryLevel() { return NotYet<std::int32_t>(); }
Task<mw::ServerInfoResponse> GrpcEngine::ShakeHands(mw::ClientInfoRequest) { return NotYet<mw::ServerInfoResponse>(); }
Task<mw::GenericResponse> GrpcEngine::GenericCall(mw::GenericRequest) { return NotYet<mw::GenericResponse>(); }
// The listener is never called: this copy of the shared pointer is let go on return, and the
// failed task is the caller's only notice.
Task<bool> GrpcEngine::UploadFileAsync(std::string, std::shared_ptr<IOTAUpgradeStatusListener>) { return NotYet<bool>(); }
Task<mw::snmp::SnmpResponse> GrpcEngine::StartWifiScan(mw::snmp::WifiScanRequest) { return NotYet<mw::snmp::SnmpResponse>(); }
Task<mw::snmp::WifiScanStatusResponse> GrpcEngine::GetWifiScanStatus(mw::snmp::SnmpRequest) {
    return NotYet<mw::snmp::WifiScanStatusResponse>();
}
Task<mw::snmp::AvailableWifiListResponse> GrpcEngine::GetAvailableWifiList(mw::snmp::SnmpRequest) {
    return NotYet<mw::snmp::AvailableWifiListResponse>();
}
Task<mw::snmp::WifiStatusResponse> GrpcEngine::GetWifiStatus(mw::snmp::SnmpRequest) { return NotYet<mw::snmp::WifiStatusResponse>(); }
Task<mw::snmp::SnmpResponse> GrpcEngine::ConnectWifiV2(mw::snmp::ConnectWifiRequestV2) { return NotYet<mw::snmp::SnmpResponse>(); }
Task<mw::snmp::SnmpResponse> GrpcEngine::DisconnectWifiV2(mw::snmp::DisconnectWifiRequest) { return NotYet<mw::snmp::SnmpResponse>(); }
// No subscription is made, so the callback never runs and the stop token has nothing to stop.
Task<void> GrpcEngine::SubscribeDualBatteryStatus(std::int32_t, DualBatteryCallback, std::stop_token) { return NotYet<void>(); }
Task<mw::rps::DualBatteryUnsubscribeResponse> GrpcEngine::UnsubscribeDualBatteryStatus() {
    return NotYet<mw::rps::DualBatteryUnsubscribeResponse>();
}

// The result is a plain message, and a default one could pass for an empty answer from the robot,
// so this throws.
mcs::McVersionReply GrpcEngine::GetSystemVersion(mcs::NullRequest) { Raise(); }
mcs::ErrorListReply GrpcEngine::GetHistoryError(mcs::NullRequest) { Raise(); }

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
