// The motion status listing: the generic field-by-field layout, value forms, limits, the debug
// switch and the absent status.

#include <string>
#include <vector>

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/duration.pb.h>
#include <google/protobuf/dynamic_message.h>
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
namespace pb = google::protobuf;

// Splits at each line end and drops the line end itself, so "a\nb\n" gives "a" and "b". Text after
// the last line end would not be returned; the check on `at` reports it. An empty text gives an
// empty list and passes that check.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The step moves `at` past the line end just used before it searches again. In the other order
    // the same line end would be found for ever.
    for (auto nl = text.find('\n'); nl != std::string::npos; at = nl + 1, nl = text.find('\n', at)) out.push_back(text.substr(at, nl - at));
    EXPECT_EQ(at, text.size()) << "the text ends with a line end";
    return out;
}

// Returns what follows the two-space indent, the name and ": ", hence size + 4: for "  CurSpeed:
// 0.250" the name has 8 characters and the cut at 12 leaves "0.250". The colon in the prefix keeps
// a longer name that begins with the same letters from matching.
std::string LineOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& l : lines)
        if (l.rfind("  " + name + ": ", 0) == 0) return l.substr(name.size() + 4);
    // A text that differs from the values expected here, so an absent field shows up as a mismatch
    // and not as an empty value.
    return "<missing>";
}

TEST(StatusFormatter, DefaultStatusListsEveryFieldSortedByName) {
    const auto lines = Lines(CommonStatusFormatter::FormatCommonStatus(&mcs::CommonStatusReply::default_instance()));
    // The first and last lines frame 43 others, the number that the last line reports, while the
    // header speaks of 39 fields. Both numbers are fixed here, so a new schema field changes this
    // test. The check is fatal because front() and back() need a list that is not empty.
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
    // The name printed for the zero value is left open; only its number in brackets is required. A
    // field that is not listed fails here too, since "<missing>" holds no "(0)".
    EXPECT_NE(LineOf(lines, "BelieOrStand").find(" (0)"), std::string::npos);
    // Sorted without regard to case: CurrentTwist before CurScene, NetTimeGap before Network.
    const auto index = [&](const std::string& name) {
        // An absent name gives lines.size(), which the presence check below relies on and which
        // also fails an order check when the first name of the pair is absent.
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind("  " + name + ":", 0) == 0) return i;
        return lines.size();
    };
    // This pair is the one that shows case being ignored: by character code 'S' comes before 'r'
    // and CurScene would be first. NetTimeGap and Network come out in the same order either way.
    EXPECT_LT(index("CurrentTwist"), index("CurScene"));
    EXPECT_LT(index("NetTimeGap"), index("Network"));
    EXPECT_LT(index("VfPlannedTipPositionWrtBase"), lines.size());
}

TEST(StatusFormatter, ValuesTakeTheirKindsForms) {
    mcs::CommonStatusReply status;
    status.set_cur_speed(0.25f);
    status.set_joy_mode(mcs::assist_control);
    for (float v : {1.0f, 0.0f, 1.0f, 1.0f}) status.add_touch_detection(v);
    // Two values more than the ten that a listing shows, so 10 and 11 are cut off.
    for (int i = 0; i < 12; ++i) status.add_tip_position_wrt_hip(static_cast<float>(i));
    // Asking for the mutable nested message makes it present, which turns the field from "null"
    // into an object text.
    status.mutable_current_twist()->mutable_linear()->set_x(1.5);
    const auto lines = Lines(CommonStatusFormatter::FormatCommonStatus(&status));
    EXPECT_EQ(LineOf(lines, "CurSpeed"), "0.250");
    EXPECT_EQ(LineOf(lines, "JoyMode"), "AssistControl (4)");
    EXPECT_EQ(LineOf(lines, "TouchDetection"), "[1.000, 0.000, 1.000, 1.000] (Count: 4)");
    // The count is that of the items shown, 10, and not of the 12 that the field holds; the "..."
    // is what tells of more.
    EXPECT_EQ(LineOf(lines, "TipPositionWrtHip"),
              "[0.000, 1.000, 2.000, 3.000, 4.000, 5.000, 6.000, 7.000, 8.000, 9.000, ...] (Count: 10)");
    // Position 0 means that the value starts with the brace. The rest of the object's layout is
    // left open apart from the number that was set.
    EXPECT_EQ(LineOf(lines, "CurrentTwist").find("{"), 0u);
    EXPECT_NE(LineOf(lines, "CurrentTwist").find("1.5"), std::string::npos);
}

TEST(StatusFormatter, SafeAndBasicListings) {
    mcs::CommonStatusReply status;
    status.set_heartbeat(42);
    const auto safe = Lines(CommonStatusFormatter::GetSafeFormattedStatus(status));
    // Fatal, because front() and back() below need at least one line.
    ASSERT_EQ(safe.size(), 21u);
    EXPECT_EQ(safe.front(), "CommonStatusReply (Safe Mode):");
    EXPECT_EQ(LineOf(safe, "Heartbeat"), "42");
    EXPECT_EQ(safe.back(), "Note: Safe mode due to reflection restrictions");
    const auto basic = Lines(CommonStatusFormatter::GetCommonStatusBasicInfo(status));
    EXPECT_EQ(basic.front(), "CommonStatusReply [Type: CommonStatusReply]");
    EXPECT_EQ(basic.size(), 44u);
    // Network comes straight after the heading, so this listing does not follow the name order of
    // the generic one, where CurrentTwist and NetTimeGap come earlier.
    EXPECT_EQ(basic[1], "  Network: 0");
}

TEST(StatusFormatter, AnEnumerationValueWithoutANamePrintsAsItsNumber) {
    mcs::CommonStatusReply status;
    status.set_joy_mode(static_cast<mcs::NavOrJoy>(77));  // open enumerations keep unknown numbers
    // A negative number must keep its sign, and like 77 it is printed bare, without the brackets
    // that follow a known name.
    status.set_cur_scene(static_cast<mcs::SceneType>(-3));
    struct Row {
        const char* listing;
        std::vector<std::string> lines;
    };
    // The same status goes through all three listings, as each must cope with a number that has no
    // name.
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
    // The switch is static and shared with other tests in the process, so its starting value is
    // set here and not assumed.
    SDKLogger::debug_log_enable = false;
    // A real status is passed, so the empty console is due to the switch and not to an absent
    // status.
    CommonStatusFormatter::LOGD_COMMONSTATUS("Tag", &mcs::CommonStatusReply::default_instance());
    EXPECT_TRUE(console.Entries().empty());
    SDKLogger::debug_log_enable = true;
    CommonStatusFormatter::LOGD_COMMONSTATUS("Tag", nullptr);
    // Switched off before the fatal check below, which would otherwise leave the test with debug
    // still on for later ones.
    SDKLogger::debug_log_enable = false;
    ASSERT_EQ(console.Entries().size(), 1u);
    EXPECT_EQ(console.Entries()[0].text, "Orvanta_Bot_SDK_Debug[Tag: Status is null]");
}

// Looks up the schema's own spelling, such as "cur_speed", where the listings print "CurSpeed". An
// unknown name gives null.
const pb::FieldDescriptor* FieldOf(const pb::Message& message, const char* name) {
    return message.GetDescriptor()->FindFieldByName(name);
}

// No schema message has a repeated enumeration field: a message of the schema's PostureType values
// 1 and 3, built at run time.
const pb::Message& PostureList() {
    // The pool and the factory are declared before the message because its descriptor and its type
    // live in them. The message is built once, on first use, and is not deleted, so the returned
    // reference stays usable for every later call.
    static pb::DescriptorPool pool;
    static pb::DynamicMessageFactory factory(&pool);
    static const pb::Message* list = [] {
        pb::FileDescriptorProto file;
        // The new pool starts empty, and a file can only import what its own pool already holds.
        // The schema's file is therefore copied in and built before the one that depends on it.
        mcs::PostureType_descriptor()->file()->CopyTo(&file);
        pool.BuildFile(file);
        file.Clear();
        file.set_name("posture_list.proto");
        file.set_syntax("proto3");
        file.add_dependency(mcs::PostureType_descriptor()->file()->name());
        auto* type = file.add_message_type();
        type->set_name("PostureList");
        auto* field = type->add_field();
        field->set_name("postures");
        field->set_number(1);
        field->set_label(pb::FieldDescriptorProto::LABEL_REPEATED);
        field->set_type(pb::FieldDescriptorProto::TYPE_ENUM);
        // The leading dot makes this a full name, looked up from the root and not relative to the
        // new file.
        field->set_type_name(".robot.middleware.mcs.PostureType");
        const auto* built = pool.BuildFile(file);
        pb::Message* m = factory.GetPrototype(built->message_type(0))->New();
        // Reflection takes enumeration values as plain integers, so the generated constants fit a
        // message type that has no generated class.
        for (int v : {mcs::stand_up, mcs::crawl})
            m->GetReflection()->AddEnumValue(m, FieldOf(*m, "postures"), v);
        return m;
    }();
    return *list;
}

TEST(StatusFormatter, ValueHelpersFormatByKind) {
    using F = CommonStatusFormatter;
    mcs::CommonStatusReply status;
    status.set_cur_speed(0.25f);
    status.set_emergency(true);
    status.set_joy_mode(mcs::assist_control);
    // Ten items here and eleven in the next field stand on either side of the display limit. Each
    // item equals its index, so the row that reads index 3 expects "3", and index 10 is the first
    // one out of range.
    for (unsigned i = 0; i < 10; ++i) status.add_error_wheel(i);
    for (unsigned i = 0; i < 11; ++i) status.add_warn_wheel(i);
    mcs::rcPostion position;
    position.set_x(-1.5);
    mcs::ErrorReply error;
    error.set_error_code("E42");
    mcs::ErrorListReply twenty;
    std::string twentyItems;
    for (int i = 0; i < 20; ++i) {
        twenty.add_error_codes("E" + std::to_string(i));
        // Builds "E0, E1, ..., E19" with no separator before the first item, for comparison with
        // the basic form, whose limit is twenty items and not ten.
        twentyItems += (i ? ", E" : "E") + std::to_string(i);
    }
    mcs::ErrorListReply more = twenty;
    more.add_error_codes("E20");
    pb::Duration tooLong;  // beyond the range that the JSON mapping can print
    tooLong.set_seconds(315576000001);
    // Turns the yes-or-no helpers into text so that they fit the same table as the others.
    const auto yes = [](bool b) { return std::string(b ? "yes" : "no"); };

    struct Row {
        const char* what;
        std::string got;
        std::string want;
    };
    // Every helper is called while the table is built, before anything is compared. The last rows
    // give fields or indexes that do not fit the message: each helper must answer with its own
    // error text and let no exception out. For the field of another message only the first 14
    // characters are compared, the length of "<FormatError: ", which leaves the reason after it
    // open.
    const std::vector<Row> rows = {
        {"float", F::FormatSimpleValue(status, FieldOf(status, "cur_speed")), "0.250"},
        {"double", F::FormatSimpleValue(position, FieldOf(position, "x")), "-1.500"},
        {"bool set", F::FormatSimpleValue(status, FieldOf(status, "emergency")), "True"},
        {"bool unset", F::FormatSimpleValue(status, FieldOf(status, "avoidance")), "False"},
        {"text", F::FormatValueSafely(error, FieldOf(error, "error_code")), "\"E42\""},
        {"one item", F::FormatSimpleValue(status, FieldOf(status, "error_wheel"), 3), "3"},
        {"enumeration field", F::FormatValueSafely(status, FieldOf(status, "joy_mode")), "AssistControl (4)"},
        {"enumeration items", F::FormatCollectionSafely(PostureList(), FieldOf(PostureList(), "postures")),
         "[StandUp(1), Crawl(3)] (Count: 2)"},
        {"ten items", F::FormatCollectionSafely(status, FieldOf(status, "error_wheel")),
         "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9] (Count: 10)"},
        {"eleven items", F::FormatCollectionSafely(status, FieldOf(status, "warn_wheel")),
         "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...] (Count: 10)"},
        {"unset nested", F::FormatValueSafely(status, FieldOf(status, "position")), "null"},
        {"all-default nested", F::FormatComplexObjectSafely(&mcs::rcPostion::default_instance()), "{}"},
        {"no JSON text", F::FormatComplexObjectSafely(&tooLong),
         "Duration { Seconds: 315576000001, Nanos: 0 }"},
        {"float simple", yes(F::IsSimpleType(pb::FieldDescriptor::CPPTYPE_FLOAT)), "yes"},
        {"text simple", yes(F::IsSimpleType(pb::FieldDescriptor::CPPTYPE_STRING)), "yes"},
        {"enumeration simple", yes(F::IsSimpleType(pb::FieldDescriptor::CPPTYPE_ENUM)), "no"},
        {"message simple", yes(F::IsSimpleType(pb::FieldDescriptor::CPPTYPE_MESSAGE)), "no"},
        {"repeated float collection", yes(F::IsCollectionType(FieldOf(status, "touch_detection"))), "yes"},
        {"repeated text collection", yes(F::IsCollectionType(FieldOf(twenty, "error_codes"))), "yes"},
        {"text collection", yes(F::IsCollectionType(FieldOf(error, "error_code"))), "no"},
        {"message collection", yes(F::IsCollectionType(FieldOf(status, "position"))), "no"},
        {"basic enumeration", F::GetSafeValueString(status, FieldOf(status, "joy_mode")), "AssistControl"},
        {"basic float", F::GetSafeValueString(status, FieldOf(status, "cur_speed")), "0.25"},
        {"basic twenty items", F::GetSafeValueString(twenty, FieldOf(twenty, "error_codes")),
         "[" + twentyItems + "]"},
        {"basic more items", F::GetSafeValueString(more, FieldOf(more, "error_codes")),
         "[" + twentyItems + ", ...] (showing 20 of 20+ items)"},
        {"field of another message", F::FormatValueSafely(status, FieldOf(error, "error_code")).substr(0, 14),
         "<FormatError: "},
        {"collection of a singular field", F::FormatCollectionSafely(status, FieldOf(status, "cur_speed")),
         "[Collection - Error]"},
        {"repeated field without index", F::FormatSimpleValue(status, FieldOf(status, "error_wheel")),
         "<error>"},
        {"index out of range", F::FormatSimpleValue(status, FieldOf(status, "error_wheel"), 10), "<error>"},
        {"basic field of another message", F::GetSafeValueString(status, FieldOf(error, "error_code")),
         "[Unknown]"},
    };
    // Not fatal, so one run reports every row that differs, each with its label.
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}

}  // namespace
