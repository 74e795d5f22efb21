// Every byte string the wire contract states, encoded and parsed both ways.

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "orvanta/schema/messages.h"

namespace {

namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
namespace contract = robot::middleware::contract;
using orvanta_test::Bytes;
using orvanta_test::Hex;
using Message = google::protobuf::Message;

template <class T>
std::function<std::unique_ptr<Message>()> Make(std::function<void(T&)> fill) {
    return [fill] {
        auto m = std::make_unique<T>();
        fill(*m);
        return std::unique_ptr<Message>(std::move(m));
    };
}

struct WireCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> build;
    const char* hex;
};

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

class WireBytes : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireBytes, EncodeAndParseBothWays) {
    const auto& c = GetParam();
    const auto message = c.build();
    const std::string expected = Bytes(c.hex);
    EXPECT_EQ(Hex(contract::Encode(*message)), Hex(expected));
    EXPECT_EQ(contract::EncodedSize(*message), expected.size());

    std::unique_ptr<Message> parsed(message->New());
    ASSERT_TRUE(contract::MergeFrom(*parsed, expected));
    EXPECT_TRUE(contract::Equals(*parsed, *message)) << contract::ToText(*parsed);
    EXPECT_EQ(contract::Hash(*parsed), contract::Hash(*message));
    EXPECT_EQ(Hex(contract::Encode(*parsed)), Hex(expected));
}

const auto kCases = ::testing::Values(
    WireCase{"NullRequestFromJoyControl", Make<mcs::NullRequest>([](auto& m) { m.set_dummy(true); m.set_from(mcs::joy_control); }), "08 01 10 02"},
    WireCase{"NullRequestWithoutFrom", Make<mcs::NullRequest>([](auto& m) { m.set_dummy(true); }), "08 01"},
    WireCase{"NullRequestAllDefault", Make<mcs::NullRequest>([](auto& m) { m.set_from(mcs::nall_control); }), ""},
    WireCase{"StopTwist", Make<mcs::rcTwist>([](auto& m) { m.mutable_linear(); m.mutable_angular(); }), "0A 00 12 00"},
    WireCase{"McIndexRequestOne", Make<mcs::McIndexRequest>([](auto& m) { m.set_index(1); }), "08 01"},
    WireCase{"CommonReplyStateZero", Make<mcs::CommonReply>([](auto& m) { m.set_state(0); }), ""},
    WireCase{"StopCommandAt5000", Make<mcs::MoveDirectionRequest>([](auto& m) {
                 m.mutable_twist()->mutable_linear();
                 m.mutable_twist()->mutable_angular();
                 m.set_from(mcs::joy_control);
                 m.set_time_millis(5000);
             }), "0A 04 0A 00 12 00 10 02 18 88 27"},
    WireCase{"ForwardCommandAt1000", Make<mcs::MoveDirectionRequest>([](auto& m) {
                 m.mutable_twist()->mutable_linear()->set_x(1.0);
                 m.mutable_twist()->mutable_angular();
                 m.set_from(mcs::joy_control);
                 m.set_time_millis(1000);
             }), "0A 0D 0A 09 09 00 00 00 00 00 00 F0 3F 12 00 10 02 18 E8 07"},
    WireCase{"NegativeTimeMillis", Make<mcs::MoveDirectionRequest>([](auto& m) { m.set_time_millis(-35); }), "18 DD FF FF FF FF FF FF FF FF 01"},
    WireCase{"LieDown", Make<mcs::LieDownOrStandUpRequest>([](auto& m) { m.set_state(false); m.set_from(mcs::joy_control); }), "10 02"},
    WireCase{"StandUp", Make<mcs::LieDownOrStandUpRequest>([](auto& m) { m.set_state(true); m.set_from(mcs::joy_control); }), "08 01 10 02"},
    WireCase{"SpeedThirty", Make<mcs::SpeedPercentRequest>([](auto& m) { m.set_percent(30); m.set_from(mcs::joy_control); }), "08 1E 10 02"},
    WireCase{"SpeedNegative", Make<mcs::SpeedPercentRequest>([](auto& m) { m.set_percent(-1); m.set_from(mcs::joy_control); }), "08 FF FF FF FF FF FF FF FF FF 01 10 02"},
    WireCase{"SpeedZero", Make<mcs::SpeedPercentRequest>([](auto& m) { m.set_from(mcs::joy_control); }), "10 02"},
    WireCase{"DemoWithoutMode", Make<mcs::DemoCtrlRequest>([](auto& m) { m.set_from(mcs::joy_control); m.set_enable(true); }), "08 02 18 01"},
    WireCase{"DemoJump", Make<mcs::DemoCtrlRequest>([](auto& m) { m.set_from(mcs::joy_control); m.set_mode(101); m.set_enable(true); }), "08 02 10 65 18 01"},
    WireCase{"DemoShakeHand", Make<mcs::DemoCtrlRequest>([](auto& m) { m.set_from(mcs::joy_control); m.set_mode(2); m.set_enable(true); }), "08 02 10 02 18 01"},
    WireCase{"NavOrJoyAssist", Make<mcs::NavOrJoyRequest>([](auto& m) { m.set_control_mode(mcs::assist_control); }), "08 04"},
    WireCase{"MoveFromAssist", Make<mcs::MoveDirectionRequest>([](auto& m) { m.set_from(mcs::assist_control); }), "10 04"},
    WireCase{"SceneWithoutTranslation", Make<mcs::SceneRequest>([](auto& m) { m.set_from(mcs::joy_control); }), "10 02"},
    WireCase{"StatusChargeStatusPresentEmpty", Make<mcs::CommonStatusReply>([](auto& m) { m.mutable_charge_status(); }), "82 01 00"},
    WireCase{"StatusLegShape", Make<mcs::CommonStatusReply>([](auto& m) { m.set_cur_leg_shape(mcs::x_shape); }), "D8 02 01"},
    WireCase{"StatusNetTimeGap", Make<mcs::CommonStatusReply>([](auto& m) { m.set_net_time_gap(7); }), "C8 02 07"},
    WireCase{"StatusTipPositionsPacked", Make<mcs::CommonStatusReply>([](auto& m) {
                 for (float v : {1.0f, 2.0f, 3.0f}) m.add_tip_position_wrt_hip(v);
             }), "92 01 0C 00 00 80 3F 00 00 00 40 00 00 40 40"},
    WireCase{"StatusErrorWheel", Make<mcs::CommonStatusReply>([](auto& m) { m.add_error_wheel(1); m.add_error_wheel(300); }), "EA 01 03 01 AC 02"},
    WireCase{"StatusHeartbeatBeyond32Bits", Make<mcs::CommonStatusReply>([](auto& m) { m.set_heartbeat(1LL << 40); }), "28 80 80 80 80 80 20"},
    WireCase{"StatusUnknownSceneNumber", Make<mcs::CommonStatusReply>([](auto& m) { m.set_cur_scene(static_cast<mcs::SceneType>(21)); m.set_joy_mode(static_cast<mcs::NavOrJoy>(7)); }), "60 15 88 01 07"},
    WireCase{"SampleDriverRequest", Make<mcs::DriverParamSettingRequest>([](auto& m) {
                 m.set_cmd(mcs::set_encoder_power_50);
                 m.set_from(mcs::joy_control);
                 m.set_motor_index(0x11002);
             }), "08 06 10 02 18 82 A0 04"},
    WireCase{"JointMosfetTemperature", Make<mcs::JointsStatus>([](auto& m) { m.set_driver_mosfet_temperature(1.0f); }), "85 01 00 00 80 3F"},
    WireCase{"JointMotorError", Make<mcs::JointsStatus>([](auto& m) { m.set_motor_error_code(5); }), "88 01 05"},
    WireCase{"ImuCovariancePacked", Make<mcs::ImuDataReply>([](auto& m) { m.add_orientation_covariance(0.5); }), "12 08 00 00 00 00 00 00 E0 3F"},
    WireCase{"TwoEmptyJointValues", Make<mcs::JointsActivePVQReply>([](auto& m) { m.add_active_pvq(); m.add_active_pvq(); }), "0A 00 0A 00"},
    WireCase{"AutoCalibration", Make<mcs::ChargePileCalibrationRequest>([](auto& m) {
                 m.set_type(mcs::auto_calibration);
                 m.mutable_offset();
                 m.set_from(mcs::joy_control);
             }), "12 00 18 02"},
    WireCase{"ManualCalibration", Make<mcs::ChargePileCalibrationRequest>([](auto& m) {
                 m.set_type(mcs::manual_calibration);
                 m.mutable_offset()->set_x(0.1);
                 m.set_from(mcs::joy_control);
             }), "08 01 12 09 09 9A 99 99 99 99 99 B9 3F 18 02"},
    WireCase{"CalibrationWithoutOffset", Make<mcs::ChargePileCalibrationRequest>([](auto& m) { m.set_type(static_cast<mcs::CalibrationType>(7)); }), "08 07"},
    WireCase{"ErrorExtPresentEmpty", Make<mcs::ErrorExtReply>([](auto& m) { m.mutable_value(); }), "0A 00"},
    WireCase{"NoErrorTriple", Make<mcs::ErrorExtReply>([](auto& m) {
                 m.mutable_value()->set_error_code(-1);
                 m.mutable_value()->set_sub_error_code(-1);
                 m.mutable_value()->set_joint_index(-1);
             }), "0A 21 08 FF FF FF FF FF FF FF FF FF 01 10 FF FF FF FF FF FF FF FF FF 01 18 FF FF FF FF FF FF FF FF FF 01"},
    WireCase{"ErrorListWithEmptyText", Make<mcs::ErrorListReply>([](auto& m) { m.add_error_codes(""); m.add_error_codes("x"); m.set_error_count(2); }), "0A 00 0A 01 78 10 02"},
    WireCase{"MapRowNegativeCell", Make<mcs::MapRow>([](auto& m) { m.add_values(1); m.add_values(-1); }), "0A 0B 01 FF FF FF FF FF FF FF FF FF 01"},
    WireCase{"DepthImageWithEmptyRow", Make<mcs::DepthImageReply>([](auto& m) { m.add_image(); m.add_image()->add_values(5); }), "0A 00 0A 03 0A 01 05"},
    WireCase{"GuardianRatioFront", Make<mcs::GuardianVelocityRatio>([](auto& m) { m.set_front(0.5f); }), "0D 00 00 00 3F"},
    WireCase{"GuardianDecayFront", Make<mcs::GuardianVelocityDecayRatio>([](auto& m) { m.set_front_ratio(0.5f); }), "15 00 00 00 3F"},
    WireCase{"TerrainOnly", Make<mcs::TerrainSegDetectionRequest>([](auto& m) { m.set_terrain(mcs::ci_zhuan); }), "10 03"},
    WireCase{"LightChargeDone", Make<mcs::LightSettingsRequest>([](auto& m) { m.set_cmd(mcs::led_charge_done); m.set_from(mcs::joy_control); }), "10 0B 28 02"},
    WireCase{"JoyKeyStandUp", Make<mcs::McSetJoyKeyRequest>([](auto& m) { m.set_stand_up(true); }), "08 01"},
    WireCase{"JoyKeyDoubles", Make<mcs::McSetJoyKeyRequest>([](auto& m) {
                 m.set_dynamic_speed_x(1.0);
                 m.set_dynamic_speed_y(1.0);
                 m.set_static_speed_x(1.0);
                 m.set_static_speed_y(1.0);
             }), "21 00 00 00 00 00 00 F0 3F 29 00 00 00 00 00 00 F0 3F 31 00 00 00 00 00 00 F0 3F 39 00 00 00 00 00 00 F0 3F"},
    WireCase{"StreamsStatusZeroElement", Make<mcs::McStreamsStatusReply>([](auto& m) { m.add_mc_status(); }), "0A 00"},
    WireCase{"BaseNameWithEmptyText", Make<mcs::BaseName>([](auto& m) { m.add_name(""); m.add_name("a"); }), "0A 00 0A 01 61"},
    WireCase{"SingleBatteryVoltage", Make<mw::rps::SingleBatteryStatus>([](auto& m) { m.set_voltage(12.5f); }), "1D 00 00 48 41"},
    WireCase{"DualBatteryFirstPresentEmpty", Make<mw::rps::DualBatteryStatusUpdate>([](auto& m) { m.mutable_battery_1(); }), "12 00"},
    WireCase{"SubscribeIntervalZero", Make<mw::rps::DualBatterySubscribeRequest>([](auto& m) { m.set_update_interval_ms(0); }), ""},
    WireCase{"UploadEmptyChunk", Make<mw::ota::FileUploadRequest>([](auto& m) { m.set_chunk(""); }), "12 00"},
    WireCase{"UploadEmptyMetadata", Make<mw::ota::FileUploadRequest>([](auto& m) { m.mutable_metadata(); }), "0A 00"},
    WireCase{"UploadNone", Make<mw::ota::FileUploadRequest>([](auto&) {}), ""},
    WireCase{"UploadChunkAfterMetadata", Make<mw::ota::FileUploadRequest>([](auto& m) { m.mutable_metadata()->set_filename("a"); m.set_chunk("z"); }), "12 01 7A"},
    WireCase{"FileSizeBeyond32Bits", Make<mw::ota::FileMetadata>([](auto& m) { m.set_file_size(5000000000LL); }), "10 80 E4 97 D0 12"},
    WireCase{"UpdateProgressUnknownStatus", Make<mw::ota::UpdateProgress>([](auto& m) { m.set_status(static_cast<mw::ota::UpdateProgress_Status>(9)); }), "08 09"},
    WireCase{"UpdateProgressDownloading", Make<mw::ota::UpdateProgress>([](auto& m) { m.set_status(mw::ota::UpdateProgress::DOWNLOADING); }), ""},
    WireCase{"CommonResponseTimeout", Make<mw::common::CommonResponse>([](auto& m) { m.set_code(mw::common::TIMEOUT); }), "08 06"},
    WireCase{"CommonResponseRpsConnection", Make<mw::common::CommonResponse>([](auto& m) { m.set_code(mw::common::RPS_CONNECTION_ERROR); }), "08 D0 0F"},
    WireCase{"FileInfoSize", Make<mw::log::FileInfoResponse>([](auto& m) { m.set_file_size(5000000000LL); }), "18 80 E4 97 D0 12"},
    WireCase{"FileResponseTexts", Make<mw::log::FileResponse>([](auto& m) { m.set_error("e"); m.set_chunk_data("d"); }), "12 01 65 1A 01 64"},
    WireCase{"EmptyMessage", Make<mw::common::Empty>([](auto&) {}), ""},
    WireCase{"ParamIntZero", Make<mw::ParamValue>([](auto& m) { m.set_int_value(0); }), "10 00"},
    WireCase{"ParamBoolFalse", Make<mw::ParamValue>([](auto& m) { m.set_bool_value(false); }), "20 00"},
    WireCase{"ParamEmptyStringArray", Make<mw::ParamValue>([](auto& m) { m.mutable_string_array(); }), "32 00"},
    WireCase{"GenericResponseEmptyResult", Make<mw::GenericResponse>([](auto& m) { m.mutable_result(); }), "22 00"},
    WireCase{"GenericRequestMessageValueAlwaysWritten", Make<mw::GenericRequest>([](auto& m) { (*m.mutable_params())["k"]; }), "12 05 0A 01 6B 12 00"},
    WireCase{"GenericRequestDefaultKeyAndValueOmitted", Make<mw::GenericRequest>([](auto& m) { (*m.mutable_metadata())[""] = ""; }), "22 00"},
    WireCase{"SnmpRequestAsSent", Make<mw::snmp::SnmpRequest>([](auto&) {}), ""},
    WireCase{"WifiScanStart", Make<mw::snmp::WifiScanRequest>([](auto& m) { m.set_enable(true); }), "10 01"},
    WireCase{"DisconnectWifi24G", Make<mw::snmp::DisconnectWifiRequest>([](auto& m) { m.set_wifi_type(mw::snmp::WIFI_2_4G); }), ""},
    WireCase{"DisconnectWifiUnknownBand", Make<mw::snmp::DisconnectWifiRequest>([](auto& m) { m.set_wifi_type(static_cast<mw::snmp::WifiType>(7)); }), "10 07"},
    WireCase{"WifiStatusTags", Make<mw::snmp::WifiStatusResponse>([](auto& m) {
                 m.set_wifi_2_4g_name("a");
                 m.set_wifi_5g_name("b");
                 m.set_error_code(3);
                 m.set_is_linked(true);
             }), "0A 01 61 1A 01 62 28 03 30 01"},
    WireCase{"SecureWifiEmptyPassword", Make<mw::snmp::SecureWifiConfig>([](auto& m) { m.mutable_password(); }), "12 00"},
    WireCase{"ConnectWifiEmptyPassword", Make<mw::snmp::ConnectWifiRequestV2>([](auto& m) { m.set_ssid("n"); m.set_password(""); }), "1A 01 6E"});

INSTANTIATE_TEST_SUITE_P(Contract, WireBytes, kCases, orvanta_test::CaseName());

// Encodings other than the canonical one that parse to the same message.
struct AlternateCase {
    const char* name;
    std::function<std::unique_ptr<Message>()> expected;
    const char* input;
    const char* canonical;
};

void PrintTo(const AlternateCase& c, std::ostream* os) { *os << c.name; }

class AlternateEncodings : public ::testing::TestWithParam<AlternateCase> {};

TEST_P(AlternateEncodings, ParseToTheSameMessageAndReencodeCanonically) {
    const auto& c = GetParam();
    const auto expected = c.expected();
    std::unique_ptr<Message> parsed(expected->New());
    ASSERT_TRUE(contract::MergeFrom(*parsed, Bytes(c.input)));
    EXPECT_TRUE(contract::Equals(*parsed, *expected)) << contract::ToText(*parsed);
    EXPECT_EQ(Hex(contract::Encode(*parsed)), Hex(Bytes(c.canonical)));
}

INSTANTIATE_TEST_SUITE_P(
    Contract, AlternateEncodings,
    ::testing::Values(
        AlternateCase{"UnpackedFloats", Make<mcs::CommonStatusReply>([](auto& m) { for (float v : {1.0f, 2.0f, 3.0f}) m.add_tip_position_wrt_hip(v); }),
                      "95 01 00 00 80 3F 95 01 00 00 00 40 95 01 00 00 40 40", "92 01 0C 00 00 80 3F 00 00 00 40 00 00 40 40"},
        AlternateCase{"UnpackedDouble", Make<mcs::ImuDataReply>([](auto& m) { m.add_orientation_covariance(0.5); }),
                      "11 00 00 00 00 00 00 E0 3F", "12 08 00 00 00 00 00 00 E0 3F"},
        AlternateCase{"PackedAndUnpackedMixed", Make<mcs::MapRow>([](auto& m) { for (int v : {1, 2, 3, 4}) m.add_values(v); }),
                      "08 01 0A 02 02 03 08 04", "0A 04 01 02 03 04"},
        AlternateCase{"LastScalarWins", Make<mcs::SpeedPercentRequest>([](auto& m) { m.set_percent(60); }), "08 1E 08 3C", "08 3C"},
        AlternateCase{"SubMessagesMerge", Make<mcs::rcTwist>([](auto& m) { m.mutable_linear()->set_x(1.0); m.mutable_linear()->set_y(1.0); }),
                      "0A 09 09 00 00 00 00 00 00 F0 3F 0A 09 11 00 00 00 00 00 00 F0 3F",
                      "0A 12 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 F0 3F"},
        AlternateCase{"LastOneofMemberWins", Make<mw::ParamValue>([](auto& m) { m.set_bool_value(true); }), "0A 01 61 20 01", "20 01"},
        AlternateCase{"OneofMessageMembersMerge", Make<mw::ParamValue>([](auto& m) { m.mutable_int_array()->add_values(1); m.mutable_int_array()->add_values(2); }),
                      "3A 03 0A 01 01 3A 03 0A 01 02", "3A 04 0A 02 01 02"},
        AlternateCase{"RepeatedMapKeyKeepsLaterValue", Make<mw::GenericRequest>([](auto& m) { (*m.mutable_metadata())["k"] = "b"; }),
                      "22 06 0A 01 6B 12 01 61 22 06 0A 01 6B 12 01 62", "22 06 0A 01 6B 12 01 62"},
        AlternateCase{"MapEntryExtraFieldDropped", Make<mw::GenericRequest>([](auto& m) { (*m.mutable_metadata())["k"] = "v"; }),
                      "22 08 0A 01 6B 18 05 12 01 76", "22 06 0A 01 6B 12 01 76"},
        AlternateCase{"MapEntryMissingMessageValueIsEmpty", Make<mw::GenericRequest>([](auto& m) { (*m.mutable_params())["k"]; }),
                      "12 03 0A 01 6B", "12 05 0A 01 6B 12 00"},
        AlternateCase{"MapValueTwiceMergesTables",
                      Make<mw::ParamValue>([](auto& m) {
                          (*m.mutable_map_value()->mutable_entries())["a"].set_int_value(1);
                          (*m.mutable_map_value()->mutable_entries())["b"].set_int_value(3);
                      }),
                      "52 09 0A 07 0A 01 61 12 02 10 01 52 09 0A 07 0A 01 62 12 02 10 02 52 09 0A 07 0A 01 62 12 02 10 03",
                      "52 12 0A 07 0A 01 61 12 02 10 01 0A 07 0A 01 62 12 02 10 03"},
        AlternateCase{"InterleavedWifiLists",
                      Make<mw::snmp::AvailableWifiListResponse>([](auto& m) {
                          m.add_wifi_2_4g_list()->set_ssid("a");
                          m.add_wifi_2_4g_list()->set_ssid("c");
                          m.add_wifi_5g_list()->set_ssid("b");
                      }),
                      "12 03 0A 01 61 1A 03 0A 01 62 12 03 0A 01 63", "12 03 0A 01 61 12 03 0A 01 63 1A 03 0A 01 62"},
        AlternateCase{"UnpackedRowValues", Make<mcs::DepthimageRow>([](auto& m) { m.add_values(5); m.add_values(6); }), "08 05 08 06", "0A 02 05 06"},
        AlternateCase{"MetadataThenChunkLeavesChunk", Make<mw::ota::FileUploadRequest>([](auto& m) { m.set_chunk("z"); }), "0A 03 0A 01 61 12 01 7A", "12 01 7A"},
        AlternateCase{"MetadataTwiceMerges", Make<mw::ota::FileUploadRequest>([](auto& m) { m.mutable_metadata()->set_filename("b"); m.mutable_metadata()->set_file_size(3); }),
                      "0A 05 0A 01 61 10 03 0A 03 0A 01 62", "0A 05 0A 01 62 10 03"}),
    orvanta_test::CaseName());

}  // namespace
