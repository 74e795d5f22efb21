// The seven schema files as the runtime sees them: descriptor size, declaration orders and counts,
// and the service's method table.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>

#include "orvanta/schema/messages.h"
#include "orvanta/schema/robot_service_client.h"

namespace {

using google::protobuf::FileDescriptor;
namespace mw = robot::middleware;

std::vector<std::string> Split(const std::string& names) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : names + " ") {
        if (c == ' ') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

TEST(SchemaDescriptor, McsServiceDescriptorIsExactly11785Bytes) {
    google::protobuf::FileDescriptorProto proto;
    mw::mcs::NullRequest::descriptor()->file()->CopyTo(&proto);
    EXPECT_EQ(proto.SerializeAsString().size(), 11785u);
    EXPECT_EQ(proto.name(), "mcs_service.proto");
    EXPECT_EQ(proto.package(), "robot.middleware.mcs");
    EXPECT_EQ(proto.syntax(), "proto3");
    EXPECT_EQ(proto.dependency_size(), 0);
    EXPECT_FALSE(proto.has_options());
    EXPECT_EQ(proto.service_size(), 0);
}

struct FileLayout {
    const FileDescriptor* file;
    const char* package;
    const char* imports;
    const char* messages;
    const char* enums;
};

class SchemaFiles : public ::testing::TestWithParam<FileLayout> {};

TEST_P(SchemaFiles, DeclareTheirTypesInOrder) {
    const auto& layout = GetParam();
    const FileDescriptor* file = layout.file;
    EXPECT_EQ(file->package(), layout.package);
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO3);
    std::vector<std::string> imports, messages, enums;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    for (int i = 0; i < file->message_type_count(); ++i) messages.push_back(file->message_type(i)->name());
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
    EXPECT_EQ(imports, Split(layout.imports));
    EXPECT_EQ(messages, Split(layout.messages));
    EXPECT_EQ(enums, Split(layout.enums));
    for (int i = 0; i < file->message_type_count(); ++i) {
        const auto* m = file->message_type(i);
        for (int f = 1; f < m->field_count(); ++f)
            EXPECT_LT(m->field(f - 1)->number(), m->field(f)->number()) << m->full_name() << ": declaration order is number order";
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, SchemaFiles,
    ::testing::Values(
        FileLayout{mw::mcs::NullRequest::descriptor()->file(), "robot.middleware.mcs", "",
                   "StairsHeighRequest JointsTargetPVQRequest JointsSelectRequest FormOfMovementRequest "
                   "JointSingleSelectReply MaxTorqueRequest JointTestRequest DriverParamSettingRequest "
                   "LieDownOrStandUpRequest LightSettingsRequest SerialRequest MoveDirectionRequest HightPercentRequest "
                   "SpeedPercentRequest SceneRequest ControlModelRequest McSetJoyKeyRequest McSetJoyKeyReply "
                   "AutoChargeRequest NavOrJoyRequest PoseEstimateRequest ChargeCommandRequest GuardianRequest "
                   "GuardianVelocityRatio GuardianExtRequest MapRow VisualFootholdCommandRequest DemoCtrlRequest "
                   "TerrainSegDetectionRequest TargetBodyOrientationRequest EqaStateRequest NavPositionStateReply "
                   "NavInitPosReply JointsActivePVQReply McIndexRequest McVersionReply RobotNameReply RobotTypeReply "
                   "McMoveCommandRequest McMoveCommandReply McMoveStatusReply McStreamsStatusReply McData CodeState "
                   "BaseName ImuDataReply VisualFootholdStateReply DepthimageRow DepthImageReply RgbImageRow "
                   "RgbImageReply JointsStatus JointsStatusReply rcOdometry GuardianVelocityDecayRatio "
                   "RobotBatteryInfo ChargeStateReply RobotChargeStatus CommonStatusReply TimestampReply ErrorReply "
                   "ErrorListReply ErrorCodeExt ErrorExtReply ErrorListExtReply EqaStateReply rcPostion rcCoordinate "
                   "rcTwist LogReply CommonReply NullRequest EnableRequest PostureTypeRequest JointPVQValue "
                   "LegShapeRequest ChargePileCalibrationRequest",
                   "DriverParamSettingCmdType MicroControlCmdType TerrainSegDetection JointLimitState SceneSwitchState "
                   "BodyPostureState DriverEnableState CalibrateJointState ChargePositionState ChargeSwitchState "
                   "NavOrJoy DriverControlMode LegShape SceneType PostureType AtuoCharge EqaState StairsHeighType "
                   "CalibrationType"},
        FileLayout{mw::ClientInfoRequest::descriptor()->file(), "robot.middleware",
                   "common_types.proto mcs_service.proto rps_service.proto ota_service.proto snmp_service.proto "
                   "log_service.proto",
                   "ClientInfoRequest ServerInfoResponse ParamValue StringArray IntArray DoubleArray BoolArray "
                   "MapValue GenericRequest GenericResponse",
                   ""},
        FileLayout{mw::snmp::SnmpRequest::descriptor()->file(), "robot.middleware.snmp", "",
                   "SnmpRequest SnmpResponse EncryptedPassword SecureWifiConfig WifiStatusResponse ConnectWifiRequest "
                   "WifiScanRequest WifiScanStatusResponse WifiNetworkInfo AvailableWifiListResponse "
                   "ConnectWifiRequestV2 DisconnectWifiRequest",
                   "WifiType"},
        FileLayout{mw::rps::RpsState::descriptor()->file(), "robot.middleware.rps", "common_types.proto",
                   "RpsState SetLightStyleRequest SetFanSpeedRequest SetFlashLightRequest SetBackLightStyleRequest "
                   "RpsResponse RpsConnectionState ChargingStatusResponse BatteryLevelResponse "
                   "BatteryOutputPowerResponse EstopStateResponse BatteryVoltageResponse BatteryCurrentResponse "
                   "BatteryLowCheckResponse SystemTemperatureResponse SingleBatteryStatus DualBatteryStatusUpdate "
                   "DualBatterySubscribeRequest DualBatteryUnsubscribeResponse",
                   ""},
        FileLayout{mw::ota::UpdateCheckRequest::descriptor()->file(), "robot.middleware.ota", "",
                   "UpdateCheckRequest UpdateCheckResponse FileUploadRequest FileMetadata FileUploadResponse "
                   "UploadStatusRequest UploadStatusResponse UpdateRequest UpdateProgress RobotVersionInfoRequest "
                   "RobotVersionInfoResponse",
                   ""},
        FileLayout{mw::log::FileRequest::descriptor()->file(), "robot.middleware.log", "common_types.proto",
                   "FileRequest FileResponse FileInfoRequest FileInfoResponse", ""},
        FileLayout{mw::common::Empty::descriptor()->file(), "robot.middleware.common", "", "Empty CommonResponse",
                   "ErrorCode"}));

TEST(SchemaDescriptor, McsFieldAndValueCountsFollowTheDeclarationTables) {
    const FileDescriptor* file = mw::mcs::NullRequest::descriptor()->file();
    const std::vector<int> fields = {2, 1, 1, 1, 2, 2, 8, 4, 2, 6, 3, 3, 2, 2, 2, 2, 7, 1, 2, 1, 3, 3, 3, 4, 2, 1,
                                     13, 3, 2, 2, 2, 1, 1, 2, 1, 1, 1, 1, 4, 1, 4, 1, 1, 1, 1, 7, 6, 1, 1, 1, 1, 17,
                                     2, 4, 4, 2, 3, 5, 43, 1, 1, 2, 3, 1, 2, 1, 4, 3, 2, 1, 1, 2, 2, 2, 4, 2, 3};
    const std::vector<int> values = {11, 12, 13, 3, 4, 6, 5, 4, 5, 7, 5, 4, 3, 21, 5, 4, 4, 4, 2};
    ASSERT_EQ(file->message_type_count(), 77);
    ASSERT_EQ(file->enum_type_count(), 19);
    int from = 0;
    for (int i = 0; i < 77; ++i) {
        const auto* m = file->message_type(i);
        EXPECT_EQ(m->field_count(), fields[i]) << m->name();
        EXPECT_EQ(m->nested_type_count() + m->enum_type_count() + m->oneof_decl_count(), 0) << m->name();
        for (int f = 0; f < m->field_count(); ++f) EXPECT_EQ(m->field(f)->number(), f + 1) << m->name();
        if (const auto* f = m->FindFieldByName("from")) from += f->enum_type() == mw::mcs::NavOrJoy_descriptor();
    }
    EXPECT_EQ(from, 25);
    for (int i = 0; i < 19; ++i) {
        const auto* e = file->enum_type(i);
        ASSERT_EQ(e->value_count(), values[i]) << e->name();
        for (int v = 0; v < e->value_count(); ++v) EXPECT_EQ(e->value(v)->number(), v) << e->name();
    }
    EXPECT_EQ(mw::mcs::CalibrationType_descriptor()->value(0)->name(), "auto_calibration");
    EXPECT_EQ(mw::mcs::DriverEnableState_descriptor()->value(0)->name(), "UNKNOW");
}

TEST(SchemaDescriptor, FieldNumbersWithGapsAndNestedEnumerations) {
    const auto numbers = [](const google::protobuf::Descriptor* d) {
        std::vector<int> out;
        for (int i = 0; i < d->field_count(); ++i) out.push_back(d->field(i)->number());
        return out;
    };
    EXPECT_EQ(numbers(mw::rps::SingleBatteryStatus::descriptor()), (std::vector<int>{1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(numbers(mw::snmp::WifiStatusResponse::descriptor()), (std::vector<int>{1, 3, 5, 6}));
    EXPECT_EQ(mw::ota::UploadStatusResponse_Status_descriptor()->value_count(), 4);
    EXPECT_EQ(mw::ota::UpdateProgress_Status_descriptor()->value_count(), 5);
    EXPECT_EQ(mw::common::ErrorCode_descriptor()->value_count(), 33);
    EXPECT_EQ(mw::ota::FileUploadRequest::descriptor()->oneof_decl(0)->name(), "data");
    EXPECT_EQ(mw::ParamValue::descriptor()->oneof_decl(0)->field_count(), 10);
    EXPECT_TRUE(mw::GenericRequest::descriptor()->FindFieldByName("params")->is_map());
}

TEST(ServiceFrame, MethodTableMatchesTheServiceDescriptorInOrder) {
    const auto* service = mw::ClientInfoRequest::descriptor()->file()->service(0);
    ASSERT_EQ(service->full_name(), mw::kServiceFullName);
    const auto& table = mw::RobotServiceMiddlewareMethods();
    ASSERT_EQ(service->method_count(), 74);
    int unary = 0, serverStreaming = 0, clientStreaming = 0;
    std::set<const google::protobuf::Descriptor*> requests, replies;
    for (int i = 0; i < 74; ++i) {
        const auto* m = service->method(i);
        const auto& row = table[i];
        EXPECT_EQ(row.name, m->name());
        EXPECT_EQ(row.path, "/robot.middleware.RobotServiceMiddleware/" + m->name());
        EXPECT_EQ(row.request, m->input_type()) << m->name();
        EXPECT_EQ(row.reply, m->output_type()) << m->name();
        const auto kind = m->client_streaming() ? mw::MethodKind::ClientStreaming
                          : m->server_streaming() ? mw::MethodKind::ServerStreaming
                                                  : mw::MethodKind::Unary;
        EXPECT_FALSE(m->client_streaming() && m->server_streaming());
        EXPECT_EQ(row.kind, kind) << m->name();
        unary += kind == mw::MethodKind::Unary;
        serverStreaming += kind == mw::MethodKind::ServerStreaming;
        clientStreaming += kind == mw::MethodKind::ClientStreaming;
        requests.insert(m->input_type());
        replies.insert(m->output_type());
    }
    EXPECT_EQ(unary, 70);
    EXPECT_EQ(serverStreaming, 3);
    EXPECT_EQ(clientStreaming, 1);
    EXPECT_EQ(requests.size() + replies.size(), 73u);
    for (const auto* r : requests) EXPECT_EQ(replies.count(r), 0u) << r->full_name() << " is both request and reply";
    EXPECT_STREQ(table.front().path, "/robot.middleware.RobotServiceMiddleware/GenericCall");
    EXPECT_STREQ(table.back().path, "/robot.middleware.RobotServiceMiddleware/ShakeHands");
    EXPECT_EQ(table[55].kind, mw::MethodKind::ServerStreaming);  // #56 SubscribeDualBatteryStatus
    EXPECT_EQ(table[58].kind, mw::MethodKind::ClientStreaming);  // #59 UploadOtaFile
    EXPECT_EQ(table[60].kind, mw::MethodKind::ServerStreaming);  // #61 StartOtaUpdate
    EXPECT_EQ(table[71].kind, mw::MethodKind::ServerStreaming);  // #72 TransferLogFile
}

}  // namespace
