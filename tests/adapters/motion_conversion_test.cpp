// The motion adapters' conversion tables, both directions, including the values without a row.

#include <gtest/gtest.h>

#include "orvanta/adapters/motion_conversions.h"
#include "orvanta/core/error.h"

namespace {

namespace SDK = ::Quorvel::OrvantaBot::SDK;
namespace Conv = SDK::Protocal::Adapter::Conversions;
namespace mcs = ::robot::middleware::mcs;
using SDK::Core::BionicActionType;
using SDK::Core::LightEmojiStyles;
using SDK::Core::Common::RobotControlType;
using SDK::Core::Common::RobotPostureType;
using SDK::Core::Common::RobotSceneType;

// Casts a plain int to an enum without checking it, so a table row can hold a number that has no
// enumerator, such as scene 99 or mode -1, and pass it to the conversion under test.
template <class E>
E As(int n) {
    return static_cast<E>(n);
}

// A scene that a family lacks converts to null_scene; nothing is thrown. Scene 1 gives null_scene
// for the quadruped and lie_down for the hexapod, while scene 6 is snow for the quadruped and
// null_scene for the hexapod.
TEST(MotionConversions, ScenesOfBothFamiliesIncludingValuesWithoutARow) {
    struct Row {
        int scene;
        mcs::SceneType quadruped;
        mcs::SceneType hexapod;
    };
    // Scenes 1 to 20 in order, then 0, -3 and 99 from outside that run. Scenes 9, 10, 11 and 13
    // lie inside it and still have no counterpart in either family, so a plain range check could
    // not stand in for the table.
    const Row rows[] = {
        {1, mcs::null_scene, mcs::lie_down},     {2, mcs::walking, mcs::walking},
        {3, mcs::null_scene, mcs::stairs},       {4, mcs::rl_walk, mcs::rl_walk},
        {5, mcs::rough, mcs::rough},             {6, mcs::snow, mcs::null_scene},
        {7, mcs::slippy, mcs::null_scene},       {8, mcs::pose_adjust, mcs::null_scene},
        {9, mcs::null_scene, mcs::null_scene},   {10, mcs::null_scene, mcs::null_scene},
        {11, mcs::null_scene, mcs::null_scene},  {12, mcs::stand_still, mcs::null_scene},
        {13, mcs::null_scene, mcs::null_scene},  {14, mcs::car_mode, mcs::null_scene},
        {15, mcs::backflip, mcs::null_scene},    {16, mcs::biped_rotation, mcs::null_scene},
        {17, mcs::biped_walk, mcs::null_scene},  {18, mcs::high_platform, mcs::null_scene},
        {19, mcs::high_speed, mcs::null_scene},  {20, mcs::recovery, mcs::null_scene},
        {0, mcs::null_scene, mcs::null_scene},   {-3, mcs::null_scene, mcs::null_scene},
        {99, mcs::null_scene, mcs::null_scene},
    };
    for (const auto& r : rows) {
        // The scene number is streamed into the message because a failed EXPECT does not end the
        // loop, and the number tells which row went wrong.
        EXPECT_EQ(Conv::QuadrupedScene(As<RobotSceneType>(r.scene)), r.quadruped) << r.scene;
        EXPECT_EQ(Conv::HexapodScene(As<RobotSceneType>(r.scene)), r.hexapod) << r.scene;
    }
}

// The two conversions differ only for a mode without a source: for mode 5 CommandSource answers
// nullopt, while ChargingSource falls back to joy_control.
TEST(MotionConversions, ControlModesToSourcesAndReportedSourcesBack) {
    struct Row {
        int mode;
        std::optional<mcs::NavOrJoy> source;
        mcs::NavOrJoy charging;
    };
    const Row rows[] = {
        {1, mcs::joy_control, mcs::joy_control},       {2, mcs::nav_control, mcs::nav_control},
        {3, mcs::uwb_control, mcs::uwb_control},       {4, mcs::assist_control, mcs::assist_control},
        {0, std::nullopt, mcs::joy_control},           {5, std::nullopt, mcs::joy_control},
        {-1, std::nullopt, mcs::joy_control},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(Conv::CommandSource(As<RobotControlType>(r.mode)), r.source) << r.mode;
        EXPECT_EQ(Conv::ChargingSource(As<RobotControlType>(r.mode)), r.charging) << r.mode;
    }
    // The numbers here are NavOrJoy values, not control modes: 1 reads back as Nav_Mode, although
    // control mode 1 goes out as joy_control. Several sources share one answer, since 0, 2 and 7
    // all read back as Joy_Mode.
    const std::pair<int, RobotControlType> reported[] = {
        {0, RobotControlType::Joy_Mode},   {1, RobotControlType::Nav_Mode},    {2, RobotControlType::Joy_Mode},
        {3, RobotControlType::Follow_Mode}, {4, RobotControlType::ASSIST_Mode}, {7, RobotControlType::Joy_Mode},
    };
    for (const auto& [source, mode] : reported)
        EXPECT_EQ(Conv::ReportedControlMode(As<mcs::NavOrJoy>(source)), mode) << source;
}

TEST(MotionConversions, PosturesRoutinesAndLightStyles) {
    // Only 1 to 3 have a posture. The neighbours 0 and 4 and the farther -1 and 9 give nullopt, so
    // the caller can tell an unknown posture from a real one.
    const std::pair<int, std::optional<mcs::PostureType>> postures[] = {
        {1, mcs::lie_down_posture}, {2, mcs::stand_up}, {3, mcs::crawl},
        {-1, std::nullopt},         {0, std::nullopt},  {4, std::nullopt}, {9, std::nullopt},
    };
    for (const auto& [p, expected] : postures) EXPECT_EQ(Conv::QuadrupedPosture(As<RobotPostureType>(p)), expected) << p;

    struct Routine {
        int action, quadruped, hexapod;
    };
    // A supported action keeps its number and an unsupported one becomes 0. Actions 2 to 4 pass
    // for both families, 101 to 103 only for the quadruped; 1, 5 and 104 sit just outside those
    // groups.
    const Routine routines[] = {{2, 2, 2},   {3, 3, 3},     {4, 4, 4}, {101, 101, 0}, {102, 102, 0},
                                {103, 103, 0}, {1, 0, 0},   {5, 0, 0}, {0, 0, 0},     {104, 0, 0}};
    for (const auto& r : routines) {
        EXPECT_EQ(Conv::QuadrupedRoutine(As<BionicActionType>(r.action)), r.quadruped) << r.action;
        EXPECT_EQ(Conv::HexapodRoutine(As<BionicActionType>(r.action)), r.hexapod) << r.action;
    }

    struct Light {
        int style, quadruped, hexapod;
    };
    // The hexapod keeps only 2 and 4 to 8 of these styles. Style 0 also converts to 0, so a result
    // of 0 does not tell style 0 from an unsupported one such as 22.
    const Light lights[] = {{0, 0, 0},  {1, 1, 0},  {2, 2, 2},   {3, 3, 0},   {4, 4, 4},   {5, 5, 5},  {6, 6, 6},
                            {7, 7, 7},  {8, 8, 8},  {9, 9, 0},   {15, 15, 0}, {21, 21, 0}, {22, 0, 0}, {-1, 0, 0}};
    for (const auto& l : lights) {
        EXPECT_EQ(Conv::QuadrupedLightStyle(As<LightEmojiStyles>(l.style)), l.quadruped) << l.style;
        EXPECT_EQ(Conv::HexapodLightStyle(As<LightEmojiStyles>(l.style)), l.hexapod) << l.style;
    }
}

TEST(MotionConversions, RobotNamespaces) {
    struct Row {
        std::string name;
        std::optional<std::string> quadruped;  // fallback VN_001
        std::optional<std::string> hexapod;    // fallback VN_009
    };
    // After a leading TK each space turns into 20_, so two spaces in a row give TK20_20_7. In
    // other names a space becomes a plain underscore, and TKX 1 shows that the letters TK alone do
    // not trigger the special form.
    const Row rows[] = {
        {"TK 12", "TK20_12", "TK20_12"},
        {"BF 12", "BF_12", "BF_12"},
        {"", "VN_001", "VN_009"},
        {"Lab Unit 3", "Lab_Unit_3", "Lab_Unit_3"},
        {"TK  7", "TK20_20_7", "TK20_20_7"},
        {"TKX 1", "TKX_1", "TKX_1"},
        // Names that would change the service path, or that are no plain segment, are refused.
        {"a/b", std::nullopt, std::nullopt},
        {"..", std::nullopt, std::nullopt},
        {"TK 1/../x", std::nullopt, std::nullopt},
        {"robot-1", std::nullopt, std::nullopt},
        {"r\xc3\xa9", std::nullopt, std::nullopt},
        {"a?b", std::nullopt, std::nullopt},
    };
    for (const auto& r : rows) {
        // Both calls get the same name and differ only in the fallback, which shows up solely in
        // the row with the empty name.
        EXPECT_EQ(Conv::RobotNamespace(r.name, "VN_001"), r.quadruped) << r.name;
        EXPECT_EQ(Conv::RobotNamespace(r.name, "VN_009"), r.hexapod) << r.name;
    }
}

TEST(MotionConversions, MoveTwistTakesThreeValuesAndRefusesFewer) {
    // The first two values become linear x and y, the third becomes angular z, and the surplus 9
    // must appear nowhere.
    const auto twist = Conv::MoveTwist({0.5f, -0.25f, 1.5f, 9.f});
    // Exact comparison works because 0.5, -0.25 and 1.5 have exact binary forms, so widening from
    // float to double does not change them.
    EXPECT_EQ(twist.linear().x(), 0.5);
    EXPECT_EQ(twist.linear().y(), -0.25);
    EXPECT_EQ(twist.linear().z(), 0.0);
    EXPECT_EQ(twist.angular().x(), 0.0);
    EXPECT_EQ(twist.angular().y(), 0.0);
    EXPECT_EQ(twist.angular().z(), 1.5);
    for (const std::vector<float>& shorter : {std::vector<float>{}, {1.f}, {1.f, 2.f}}) {
        try {
            (void)Conv::MoveTwist(shorter);
            // Reached only if MoveTwist did not throw. ADD_FAILURE records the failure and lets
            // the loop go on to the next length.
            ADD_FAILURE() << shorter.size() << " values accepted";
        } catch (const SDK::Core::SdkException& e) {
            EXPECT_EQ(e.error().kind, SDK::Core::ErrorKind::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find("three values"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
