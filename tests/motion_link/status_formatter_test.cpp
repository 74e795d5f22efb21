// The motion status listing: the generic field-by-field layout, value forms, limits, the debug
// switch and the absent status.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orvanta/core/sdk_logger.h"
#include "orvanta/motion_link/status_formatter.h"
#include "orvanta/platform/console.h"
#include "orvanta/schema/messages.h"

namespace {

using Quorvel::OrvantaBot::SDK::Utilities::CommonStatusFormatter;
using Quorvel::OrvantaBot::SDK::Utilities::SDKLogger;
namespace Platform = Quorvel::OrvantaBot::Platform;
namespace mcs = robot::middleware::mcs;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (auto nl = text.find('\n'); nl != std::string::npos; at = nl + 1, nl = text.find('\n', at)) out.push_back(text.substr(at, nl - at));
    EXPECT_EQ(at, text.size()) << "the text ends with a line end";
    return out;
}

std::string LineOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& l : lines)
        if (l.rfind("  " + name + ": ", 0) == 0) return l.substr(name.size() + 4);
    return "<missing>";
}

TEST(StatusFormatter, DefaultStatusListsEveryFieldSortedByName) {
    const auto lines = Lines(CommonStatusFormatter::FormatCommonStatus(&mcs::CommonStatusReply::default_instance()));
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines.front(), "CommonStatusReply (39 fields):");
    EXPECT_EQ(lines.back(), "Total properties processed: 43");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Network", "0"},           {"CurSpeed", "0.000"},        {"Emergency", "False"},
        {"BelieOrStand", LineOf(lines, "BelieOrStand")},          {"Position", "null"},
        {"TouchDetection", "[] (Count: 0)"},                      {"ErrorWheel", "[] (Count: 0)"},
        {"NetTimeGap", "0"},        {"CurrentTwist", "null"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(LineOf(lines, name), value) << name;
    EXPECT_NE(LineOf(lines, "BelieOrStand").find(" (0)"), std::string::npos);
    // Sorted without regard to case: CurrentTwist before CurScene, NetTimeGap before Network.
    const auto index = [&](const std::string& name) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("  " + name + ":", 0) == 0) return i;
        return lines.size();
    };
    EXPECT_LT(index("CurrentTwist"), index("CurScene"));
    EXPECT_LT(index("NetTimeGap"), index("Network"));
    EXPECT_LT(index("VfPlannedTipPositionWrtBase"), lines.size());
}

TEST(StatusFormatter, ValuesTakeTheirKindsForms) {
    mcs::CommonStatusReply status;
    status.set_cur_speed(0.25f);
    status.set_joy_mode(mcs::assist_control);
    for (float v : {1.0f, 0.0f, 1.0f, 1.0f}) status.add_touch_detection(v);
    for (int i = 0; i < 12; ++i) status.add_tip_position_wrt_hip(static_cast<float>(i));
    status.mutable_current_twist()->mutable_linear()->set_x(1.5);
    const auto lines = Lines(CommonStatusFormatter::FormatCommonStatus(&status));
    EXPECT_EQ(LineOf(lines, "CurSpeed"), "0.250");
    EXPECT_EQ(LineOf(lines, "JoyMode"), "AssistControl (4)");
    EXPECT_EQ(LineOf(lines, "TouchDetection"), "[1.000, 0.000, 1.000, 1.000] (Count: 4)");
    EXPECT_EQ(LineOf(lines, "TipPositionWrtHip"),
              "[0.000, 1.000, 2.000, 3.000, 4.000, 5.000, 6.000, 7.000, 8.000, 9.000, ...] (Count: 10)");
    EXPECT_EQ(LineOf(lines, "CurrentTwist").find("{"), 0u);
    EXPECT_NE(LineOf(lines, "CurrentTwist").find("1.5"), std::string::npos);
}

TEST(StatusFormatter, SafeAndBasicListings) {
    mcs::CommonStatusReply status;
    status.set_heartbeat(42);
    const auto safe = Lines(CommonStatusFormatter::GetSafeFormattedStatus(status));
    ASSERT_EQ(safe.size(), 21u);
    EXPECT_EQ(safe.front(), "CommonStatusReply (Safe Mode):");
    EXPECT_EQ(LineOf(safe, "Heartbeat"), "42");
    EXPECT_EQ(safe.back(), "Note: Safe mode due to reflection restrictions");
    const auto basic = Lines(CommonStatusFormatter::GetCommonStatusBasicInfo(status));
    EXPECT_EQ(basic.front(), "CommonStatusReply [Type: CommonStatusReply]");
    EXPECT_EQ(basic.size(), 44u);
    EXPECT_EQ(basic[1], "  Network: 0");
}

TEST(StatusFormatter, AnEnumerationValueWithoutANamePrintsAsItsNumber) {
    mcs::CommonStatusReply status;
    status.set_joy_mode(static_cast<mcs::NavOrJoy>(77));  // open enumerations keep unknown numbers
    status.set_cur_scene(static_cast<mcs::SceneType>(-3));
    struct Row {
        const char* listing;
        std::vector<std::string> lines;
    };
    const std::vector<Row> rows = {
        {"generic", Lines(CommonStatusFormatter::FormatCommonStatus(&status))},
        {"safe", Lines(CommonStatusFormatter::GetSafeFormattedStatus(status))},
        {"basic", Lines(CommonStatusFormatter::GetCommonStatusBasicInfo(status))},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LineOf(row.lines, "JoyMode"), "77") << row.listing;
        EXPECT_EQ(LineOf(row.lines, "CurScene"), "-3") << row.listing;
    }
}

TEST(StatusFormatter, DebugEntryOnlyWhileDebugIsOn) {
    Platform::ConsoleCapture console;
    SDKLogger::debug_log_enable = false;
    CommonStatusFormatter::LOGD_COMMONSTATUS("Tag", &mcs::CommonStatusReply::default_instance());
    EXPECT_TRUE(console.Entries().empty());
    SDKLogger::debug_log_enable = true;
    CommonStatusFormatter::LOGD_COMMONSTATUS("Tag", nullptr);
    SDKLogger::debug_log_enable = false;
    ASSERT_EQ(console.Entries().size(), 1u);
    EXPECT_EQ(console.Entries()[0].text, "Orvanta_Bot_SDK_Debug[Tag: Status is null]");
}

}  // namespace
