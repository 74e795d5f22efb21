/*
 * Expands a caller-supplied macro once per method or once per message type, and generates nothing
 * until a user passes one. Row position matters: the client header turns the method names into
 * enumerators that index its method array, so GenericCall is 0, ClearDriverError is 1 and
 * ShakeHands, the last, is 73. Moving a row therefore renumbers those after it, and adding one
 * also means raising the array's fixed size of 74. Kind must stay a bare word, because the client
 * header pastes it onto a macro name to choose the declarations, as in
 * ORVANTA_CLIENT_DECLARE_Unary. Request and reply types start with :: so they resolve in whatever
 * namespace the expansion sits.
 */
#pragma once
// The method table of robot.middleware.RobotServiceMiddleware as one X-macro, in service order.
// Every per-method piece of code (client operations, wire traits, the simulated robot's handlers)
// is expanded from it, so the 74 methods are written down once.
//
//   ORVANTA_RSM_METHODS(X): X(Name, Kind, Request, Reply) for each method, Kind being Unary,
//                           ServerStreaming or ClientStreaming.
//   ORVANTA_RSM_MESSAGES(X): X(Namespace, Name) for each of the 73 distinct request and reply types, in the
//                           order in which they first occur in the method table.

#define ORVANTA_RSM_METHODS(X) \
    X(GenericCall, Unary, ::robot::middleware::GenericRequest, ::robot::middleware::GenericResponse) \
    X(ClearDriverError, Unary, ::robot::middleware::mcs::JointsSelectRequest, ::robot::middleware::mcs::CommonReply) \
    X(DriverParameterSetting, Unary, ::robot::middleware::mcs::DriverParamSettingRequest, ::robot::middleware::mcs::CommonReply) \
    X(ReCalibrateAllDriverAndSave, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(LieDownOrStandUp, Unary, ::robot::middleware::mcs::LieDownOrStandUpRequest, ::robot::middleware::mcs::CommonReply) \
    X(DriverEnable, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(DirectionMovement, Unary, ::robot::middleware::mcs::MoveDirectionRequest, ::robot::middleware::mcs::CommonReply) \
    X(AssistControlMove, Unary, ::robot::middleware::mcs::MoveDirectionRequest, ::robot::middleware::mcs::CommonReply) \
    X(BodyHighAdjust, Unary, ::robot::middleware::mcs::HightPercentRequest, ::robot::middleware::mcs::CommonReply) \
    X(SpeedAdjust, Unary, ::robot::middleware::mcs::SpeedPercentRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetScene, Unary, ::robot::middleware::mcs::SceneRequest, ::robot::middleware::mcs::CommonReply) \
    X(SelfRecovery, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::CommonReply) \
    X(ZeroTorqueSensor, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::CommonReply) \
    X(DriverEstop, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::CommonReply) \
    X(ResumeEstop, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetNavOrJoyControl, Unary, ::robot::middleware::mcs::NavOrJoyRequest, ::robot::middleware::mcs::CommonReply) \
    X(RequestNavControl, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(EnterOrExitCharge, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(AutoRechargeCmd, Unary, ::robot::middleware::mcs::ChargeCommandRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetGuardianSwitch, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetVisualFootholdSwitch, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(DemoControl, Unary, ::robot::middleware::mcs::DemoCtrlRequest, ::robot::middleware::mcs::CommonReply) \
    X(ClearLatestHistory, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetStairsHeigh, Unary, ::robot::middleware::mcs::StairsHeighRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetUWBFunctionSwitch, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetWeightLoadAdaptive, Unary, ::robot::middleware::mcs::EnableRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetRobotPosture, Unary, ::robot::middleware::mcs::PostureTypeRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetChargePileCalibration, Unary, ::robot::middleware::mcs::ChargePileCalibrationRequest, ::robot::middleware::mcs::CommonReply) \
    X(SetLegShape, Unary, ::robot::middleware::mcs::LegShapeRequest, ::robot::middleware::mcs::CommonReply) \
    X(GetMcVersion, Unary, ::robot::middleware::mcs::McIndexRequest, ::robot::middleware::mcs::McVersionReply) \
    X(GetRobotName, Unary, ::robot::middleware::mcs::McIndexRequest, ::robot::middleware::mcs::RobotNameReply) \
    X(GetRobotType, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::RobotTypeReply) \
    X(GetJointsPVQ, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::JointsActivePVQReply) \
    X(GetImuData, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::ImuDataReply) \
    X(GetJointsStatus, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::JointsStatusReply) \
    X(GetCommonStatus, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::CommonStatusReply) \
    X(GetLatestErrorExt, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::ErrorExtReply) \
    X(GetHistoryErrorExt, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::ErrorListExtReply) \
    X(GetLatestError, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::ErrorReply) \
    X(GetHistoryError, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::ErrorListReply) \
    X(GetChargeState, Unary, ::robot::middleware::mcs::NullRequest, ::robot::middleware::mcs::ChargeStateReply) \
    X(SetRpsLightStyle, Unary, ::robot::middleware::rps::SetLightStyleRequest, ::robot::middleware::rps::RpsResponse) \
    X(SetRpsFanSpeed, Unary, ::robot::middleware::rps::SetFanSpeedRequest, ::robot::middleware::rps::RpsResponse) \
    X(SetRpsFlashLight, Unary, ::robot::middleware::rps::SetFlashLightRequest, ::robot::middleware::rps::RpsResponse) \
    X(SetRpsBackLightStyle, Unary, ::robot::middleware::rps::SetBackLightStyleRequest, ::robot::middleware::rps::RpsResponse) \
    X(RpsStartCharge, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::RpsResponse) \
    X(RpsCloseCharge, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::RpsResponse) \
    X(RpsGetChargingStatus, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::ChargingStatusResponse) \
    X(RpsGetBatteryLevel, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::BatteryLevelResponse) \
    X(RpsGetBatteryOutputPower, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::BatteryOutputPowerResponse) \
    X(RpsGetEstopState, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::EstopStateResponse) \
    X(RpsGetBatteryVoltage, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::BatteryVoltageResponse) \
    X(RpsGetBatteryCurrent, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::BatteryCurrentResponse) \
    X(RpsCheckBatteryLow, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::BatteryLowCheckResponse) \
    X(RebootRpsSystem, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::RpsResponse) \
    X(SubscribeDualBatteryStatus, ServerStreaming, ::robot::middleware::rps::DualBatterySubscribeRequest, ::robot::middleware::rps::DualBatteryStatusUpdate) \
    X(UnsubscribeDualBatteryStatus, Unary, ::robot::middleware::common::Empty, ::robot::middleware::rps::DualBatteryUnsubscribeResponse) \
    X(CheckOtaUpdate, Unary, ::robot::middleware::ota::UpdateCheckRequest, ::robot::middleware::ota::UpdateCheckResponse) \
    X(UploadOtaFile, ClientStreaming, ::robot::middleware::ota::FileUploadRequest, ::robot::middleware::ota::FileUploadResponse) \
    X(GetOtaUploadStatus, Unary, ::robot::middleware::ota::UploadStatusRequest, ::robot::middleware::ota::UploadStatusResponse) \
    X(StartOtaUpdate, ServerStreaming, ::robot::middleware::ota::UpdateRequest, ::robot::middleware::ota::UpdateProgress) \
    X(GetRobotVersionInfo, Unary, ::robot::middleware::ota::RobotVersionInfoRequest, ::robot::middleware::ota::RobotVersionInfoResponse) \
    X(RebootDevice, Unary, ::robot::middleware::snmp::SnmpRequest, ::robot::middleware::snmp::SnmpResponse) \
    X(ConnectWifi, Unary, ::robot::middleware::snmp::ConnectWifiRequest, ::robot::middleware::snmp::SnmpResponse) \
    X(DisconnectWifi, Unary, ::robot::middleware::snmp::SnmpRequest, ::robot::middleware::snmp::SnmpResponse) \
    X(GetWifiStatus, Unary, ::robot::middleware::snmp::SnmpRequest, ::robot::middleware::snmp::WifiStatusResponse) \
    X(StartWifiScan, Unary, ::robot::middleware::snmp::WifiScanRequest, ::robot::middleware::snmp::SnmpResponse) \
    X(GetWifiScanStatus, Unary, ::robot::middleware::snmp::SnmpRequest, ::robot::middleware::snmp::WifiScanStatusResponse) \
    X(GetAvailableWifiList, Unary, ::robot::middleware::snmp::SnmpRequest, ::robot::middleware::snmp::AvailableWifiListResponse) \
    X(ConnectWifiV2, Unary, ::robot::middleware::snmp::ConnectWifiRequestV2, ::robot::middleware::snmp::SnmpResponse) \
    X(DisconnectWifiV2, Unary, ::robot::middleware::snmp::DisconnectWifiRequest, ::robot::middleware::snmp::SnmpResponse) \
    X(TransferLogFile, ServerStreaming, ::robot::middleware::log::FileRequest, ::robot::middleware::log::FileResponse) \
    X(GetLogFileInfo, Unary, ::robot::middleware::log::FileInfoRequest, ::robot::middleware::log::FileInfoResponse) \
    X(ShakeHands, Unary, ::robot::middleware::ClientInfoRequest, ::robot::middleware::ServerInfoResponse)

// Kept by hand beside the method table, with nothing here tying the two together: a method that
// brings in a new type needs a row in both. A type shared by several methods gets one row, since
// an X that defines something per type, such as a template specialization, would otherwise define
// it twice. For example, ClearDriverError brings in JointsSelectRequest and CommonReply, while the
// next method, DriverParameterSetting, adds just DriverParamSettingRequest because CommonReply is
// already listed. Namespace and name are separate arguments, and the namespace has no leading ::,
// so X can open that namespace or build a qualified name from the two.
#define ORVANTA_RSM_MESSAGES(X) \
    X(robot::middleware, GenericRequest) \
    X(robot::middleware, GenericResponse) \
    X(robot::middleware::mcs, JointsSelectRequest) \
    X(robot::middleware::mcs, CommonReply) \
    X(robot::middleware::mcs, DriverParamSettingRequest) \
    X(robot::middleware::mcs, EnableRequest) \
    X(robot::middleware::mcs, LieDownOrStandUpRequest) \
    X(robot::middleware::mcs, MoveDirectionRequest) \
    X(robot::middleware::mcs, HightPercentRequest) \
    X(robot::middleware::mcs, SpeedPercentRequest) \
    X(robot::middleware::mcs, SceneRequest) \
    X(robot::middleware::mcs, NullRequest) \
    X(robot::middleware::mcs, NavOrJoyRequest) \
    X(robot::middleware::mcs, ChargeCommandRequest) \
    X(robot::middleware::mcs, DemoCtrlRequest) \
    X(robot::middleware::mcs, StairsHeighRequest) \
    X(robot::middleware::mcs, PostureTypeRequest) \
    X(robot::middleware::mcs, ChargePileCalibrationRequest) \
    X(robot::middleware::mcs, LegShapeRequest) \
    X(robot::middleware::mcs, McIndexRequest) \
    X(robot::middleware::mcs, McVersionReply) \
    X(robot::middleware::mcs, RobotNameReply) \
    X(robot::middleware::mcs, RobotTypeReply) \
    X(robot::middleware::mcs, JointsActivePVQReply) \
    X(robot::middleware::mcs, ImuDataReply) \
    X(robot::middleware::mcs, JointsStatusReply) \
    X(robot::middleware::mcs, CommonStatusReply) \
    X(robot::middleware::mcs, ErrorExtReply) \
    X(robot::middleware::mcs, ErrorListExtReply) \
    X(robot::middleware::mcs, ErrorReply) \
    X(robot::middleware::mcs, ErrorListReply) \
    X(robot::middleware::mcs, ChargeStateReply) \
    X(robot::middleware::rps, SetLightStyleRequest) \
    X(robot::middleware::rps, RpsResponse) \
    X(robot::middleware::rps, SetFanSpeedRequest) \
    X(robot::middleware::rps, SetFlashLightRequest) \
    X(robot::middleware::rps, SetBackLightStyleRequest) \
    X(robot::middleware::common, Empty) \
    X(robot::middleware::rps, ChargingStatusResponse) \
    X(robot::middleware::rps, BatteryLevelResponse) \
    X(robot::middleware::rps, BatteryOutputPowerResponse) \
    X(robot::middleware::rps, EstopStateResponse) \
    X(robot::middleware::rps, BatteryVoltageResponse) \
    X(robot::middleware::rps, BatteryCurrentResponse) \
    X(robot::middleware::rps, BatteryLowCheckResponse) \
    X(robot::middleware::rps, DualBatterySubscribeRequest) \
    X(robot::middleware::rps, DualBatteryStatusUpdate) \
    X(robot::middleware::rps, DualBatteryUnsubscribeResponse) \
    X(robot::middleware::ota, UpdateCheckRequest) \
    X(robot::middleware::ota, UpdateCheckResponse) \
    X(robot::middleware::ota, FileUploadRequest) \
    X(robot::middleware::ota, FileUploadResponse) \
    X(robot::middleware::ota, UploadStatusRequest) \
    X(robot::middleware::ota, UploadStatusResponse) \
    X(robot::middleware::ota, UpdateRequest) \
    X(robot::middleware::ota, UpdateProgress) \
    X(robot::middleware::ota, RobotVersionInfoRequest) \
    X(robot::middleware::ota, RobotVersionInfoResponse) \
    X(robot::middleware::snmp, SnmpRequest) \
    X(robot::middleware::snmp, SnmpResponse) \
    X(robot::middleware::snmp, ConnectWifiRequest) \
    X(robot::middleware::snmp, WifiStatusResponse) \
    X(robot::middleware::snmp, WifiScanRequest) \
    X(robot::middleware::snmp, WifiScanStatusResponse) \
    X(robot::middleware::snmp, AvailableWifiListResponse) \
    X(robot::middleware::snmp, ConnectWifiRequestV2) \
    X(robot::middleware::snmp, DisconnectWifiRequest) \
    X(robot::middleware::log, FileRequest) \
    X(robot::middleware::log, FileResponse) \
    X(robot::middleware::log, FileInfoRequest) \
    X(robot::middleware::log, FileInfoResponse) \
    X(robot::middleware, ClientInfoRequest) \
    X(robot::middleware, ServerInfoResponse)
