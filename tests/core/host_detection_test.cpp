#include "orvanta/core/host_detection.h"

#include <gtest/gtest.h>

#include "orvanta/platform/console.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"

namespace Platform = Quorvel::OrvantaBot::Platform;
using namespace Quorvel::OrvantaBot::SDK::Utilities;

namespace {

struct HostCase {
    const char* name;
    std::vector<Platform::NetworkInterface> interfaces;
    int hostType;
    std::string expected;
};

class HostDetection : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostDetection, DerivesTheHostFromTheFirstQualifyingIpv4Address) {
    const auto& c = GetParam();
    Platform::ScopedInterfaceProvider provider(c.interfaces);
    const auto result = DetectRobotHost(c.hostType);
    ASSERT_TRUE(result.Ok());
    EXPECT_EQ(result.Value(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostDetection,
    ::testing::Values(
        HostCase{"Motion", {{"wlan0", {"10.20.30.47"}}}, RobotHosts::MOTION_HOST_TYPE, "10.20.30.103"},
        HostCase{"Perception", {{"wlan0", {"10.20.30.47"}}}, RobotHosts::PERCEPTION_HOST_TYPE, "10.20.30.105"},
        HostCase{"OtherTypeKeepsAddress", {{"eth0", {"10.20.30.47"}}}, 7, "10.20.30.47"},
        HostCase{"MobileDataPassedOver", {{"rmnet_data0", {"100.64.0.2"}}, {"eth1", {"192.168.7.9"}}},
                 RobotHosts::MOTION_HOST_TYPE, "192.168.7.103"},
        HostCase{"Ipv6OnlyPassedOver", {{"wlan0", {"fe80::1"}}, {"wlan1", {"fe80::2", "172.16.4.4"}}},
                 RobotHosts::MOTION_HOST_TYPE, "172.16.4.103"},
        HostCase{"NameMatchIsCaseSensitive", {{"WLAN0", {"10.0.0.5"}}}, RobotHosts::MOTION_HOST_TYPE, ""},
        HostCase{"NoInterfaces", {}, RobotHosts::MOTION_HOST_TYPE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostDetectionLog, ShowsEveryAddressLookedAtAndTheResult) {
    Platform::ConsoleCapture console;
    Platform::ScopedInterfaceProvider provider(
        std::vector<Platform::NetworkInterface>{{"lo", {"127.0.0.1"}}, {"wlan0", {"fe80::1", "10.0.0.47", "10.0.0.48"}}});
    ASSERT_EQ(DetectRobotHost(RobotHosts::MOTION_HOST_TYPE).Value(), "10.0.0.103");
    std::vector<std::string> texts;
    for (const auto& e : console.Entries()) texts.push_back(e.text);
    const std::vector<std::string> expected = {
        "Orvanta_Bot_SDK_Info[SDKConnectionManager:  wlan0 ipaddress : fe80::1]",
        "Orvanta_Bot_SDK_Info[SDKConnectionManager:  wlan0 ipaddress : 10.0.0.47]",
        "Orvanta_Bot_SDK_Info[SDKConnectionManager:  wlan0 modify systema ipaddress : 10.0.0.103]",
        "Orvanta_Bot_SDK_Info[SDKConnectionManager: motionHostIP : 10.0.0.103]",
    };
    EXPECT_EQ(texts, expected);
}

TEST(HostDetectionLog, OffAndroidNothingIsDetectedOrWritten) {
    Platform::ConsoleCapture console;
    Platform::ScopedPlatform platform;
    platform.Identity(Platform::RuntimePlatform::Desktop);
    Platform::ScopedInterfaceProvider provider(std::vector<Platform::NetworkInterface>{{"wlan0", {"10.0.0.47"}}});
    EXPECT_EQ(DetectRobotHost(RobotHosts::MOTION_HOST_TYPE).Value(), "");
    EXPECT_TRUE(console.Entries().empty());
}

TEST(HostDetectionLog, AFailingInterfaceListIsAnError) {
    Platform::ScopedInterfaceProvider provider([] {
        Platform::InterfaceListResult failed;
        failed.error = "permission denied";
        return failed;
    });
    const auto result = DetectRobotHost(RobotHosts::PERCEPTION_HOST_TYPE);
    ASSERT_FALSE(result.Ok());
    EXPECT_NE(result.Err().message.find("permission denied"), std::string::npos);
}

}  // namespace
