#include <gtest/gtest.h>

#include <cmath>

#include "orvanta/core/enums.h"
#include "orvanta/core/geometry.h"
#include "orvanta/core/sdk_config_manger.h"
#include "orvanta/core/settings.h"

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace Quorvel::OrvantaBot::SDK::Protocal::Interface;
using namespace Quorvel::OrvantaBot::SDK::Core::Common;
using Quorvel::OrvantaBot::SDK::Core::Motion::UpgradeStatus;
using Quorvel::OrvantaBot::SDK::Protocal::SDKConfigManger;

namespace {

TEST(Records, PoseStampedKeepsEveryValueAndCopiesAreIndependent) {
    PoseStamped original(Header("", "map"), Pose3D(Point3D(1, 2, 0), Quaternion3D(0, 0, 0, 1)));
    PoseStamped copy = original;
    copy.pose.position.x = 9;
    copy.header.frame_id = "odom";
    EXPECT_EQ(original.header.stamp, "");
    EXPECT_EQ(original.header.frame_id, "map");
    EXPECT_EQ(original.pose, Pose3D(Point3D(1, 2, 0), Quaternion3D(0, 0, 0, 1)));
    EXPECT_EQ(Pose3D(Point3D(), Quaternion3D(0, 0, 0, 0)).orientation, Quaternion3D(0, 0, 0, 0));  // not normalised
    EXPECT_EQ(NarrowRoadInfo{}, NarrowRoadInfo{});
}

TEST(Records, EnumerationNumbersAndNames) {
    struct Row { int value; int expected; std::string_view name; std::string_view expectedName; };
    const Row rows[] = {
        {static_cast<int>(RobotType::Unknown), 0, ToString(RobotType::Unknown), "Unknown"},
        {static_cast<int>(RobotType::TK), 1, ToString(RobotType::TK), "TK"},
        {static_cast<int>(RobotType::BF_Max), 4, ToString(RobotType::BF_Max), "BF_Max"},
        {static_cast<int>(RobotType::VN_Beta), 6, ToString(RobotType::VN_Beta), "VN_Beta"},
        {static_cast<int>(ConnectionState::Connecting), 10, ToString(ConnectionState::Connecting), "Connecting"},
        {static_cast<int>(ConnectionState::Disconnecting), 12, ToString(ConnectionState::Disconnecting), "Disconnecting"},
        {static_cast<int>(ProtocolType::Udp), 3, ToString(ProtocolType::Udp), "Udp"},
        {static_cast<int>(ProtocolType::Custom), 255, ToString(ProtocolType::Custom), "Custom"},
        {static_cast<int>(UpgradeStatus::UNKNOWN), 0, Core::Motion::ToString(UpgradeStatus::UNKNOWN), "UNKNOWN"},
        {static_cast<int>(UpgradeStatus::Failed), 3, Core::Motion::ToString(UpgradeStatus::Failed), "Failed"},
        {static_cast<int>(CommandType::CalibrateJoints), 100, ToString(CommandType::CalibrateJoints), "CalibrateJoints"},
        {static_cast<int>(CommandType::ClearFaults), 210, ToString(CommandType::ClearFaults), "ClearFaults"},
        {static_cast<int>(ServiceType::System), 10, ToString(ServiceType::System), "System"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.value, r.expected) << r.expectedName;
        EXPECT_EQ(r.name, r.expectedName);
    }
    EXPECT_EQ(ToString(static_cast<RobotType>(7)), "");
    EXPECT_EQ(ParseRobotType("bf_max"), RobotType::BF_Max);
    EXPECT_EQ(ParseRobotType("bf_max", false), std::nullopt);
    EXPECT_EQ(ParseRobotType("3"), std::nullopt);
}

TEST(Records, ConstantsAndTimingDefaults) {
    EXPECT_STREQ(SDKConfigManger::SDK_VERSION, "2.2.4");
    EXPECT_EQ(SDKConfigManger::SYSB_PingIntervalMs, 30000);
    EXPECT_EQ(SDKConfigManger::SYSB_PingTimeoutIntervals, 3);
    EXPECT_EQ(SDKConfigManger::SYSB_MaxReconnectAttempts, 2147483647);
    EXPECT_FLOAT_EQ(SDKConfigManger::SYSB_ReconnectIntervalSec, 5.0f);

    const Core::Settings s;
    EXPECT_EQ(s.perception.pingInterval.count(), SDKConfigManger::SYSB_PingIntervalMs);
    EXPECT_EQ(s.perception.pingTimeoutIntervals, SDKConfigManger::SYSB_PingTimeoutIntervals);
    EXPECT_EQ(s.perception.reconnectInterval.count(), std::lround(SDKConfigManger::SYSB_ReconnectIntervalSec * 1000));
    EXPECT_EQ(s.perception.identificationCode.size(), 14u);
    EXPECT_EQ(s.motion.connectAttempts, 10);
    EXPECT_EQ(s.motion.connectRetryDelay.count(), 3000);
    EXPECT_EQ(s.motion.heartbeatInterval.count(), 5000);
    EXPECT_EQ(s.motion.reconnectDelay.count(), 5000);
    EXPECT_EQ(s.loops.fileLogFlushInterval.count(), 200);

    // The remaining periods and bounds the links are built with.
    const struct {
        const char* name;
        Core::Millis actual;
        long long expected;
    } timings[] = {
        {"verifyDeadline", s.motion.verifyDeadline, 5000},
        {"livenessDeadline", s.motion.livenessDeadline, 2000},
        {"altHealthCheckInterval", s.motion.altHealthCheckInterval, 5000},
        {"altHandshakeDeadline", s.motion.altHandshakeDeadline, 3000},
        {"altBackoffInitial", s.motion.altBackoffInitial, 1000},
        {"altBackoffMax", s.motion.altBackoffMax, 60000},
        {"monitorInterval", s.perception.monitorInterval, 500},
        {"connectTimeout", s.perception.connectTimeout, 10000},
        {"errorRecordTimeout", s.perception.errorRecordTimeout, 3000},
        {"cameraProbeTimeout", s.perception.cameraProbeTimeout, 3000},
    };
    for (const auto& t : timings) EXPECT_EQ(t.actual.count(), t.expected) << t.name;
    EXPECT_EQ(s.perception.cameraProbePort, 80);
    EXPECT_EQ(s.perception.maxMessageBytes, 64u * 1024u * 1024u);
}

TEST(Settings, ScopedSettingsRestoreThePreviousValues) {
    {
        Core::ScopedSettings fast([](Core::Settings& s) { s.motion.heartbeatInterval = Core::Millis(10); });
        EXPECT_EQ(Core::GetSettings().motion.heartbeatInterval.count(), 10);
    }
    EXPECT_EQ(Core::GetSettings().motion.heartbeatInterval.count(), 5000);
}

}  // namespace
