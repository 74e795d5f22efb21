// JSON form of the perception records and the engine's stateless helpers.

#include <gtest/gtest.h>

#include <cmath>
#include "perception_test_support.h"

#include "orvanta/perception_link/perception_records.h"
#include "orvanta/perception_link/web_socket_client.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace {

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;
namespace Interface = Quorvel::OrvantaBot::SDK::Protocal::Interface;
namespace Json = Engine::Json;

// The comparison is on the exact text, so adding, renaming or moving a member of these records
// changes the expected string. Members left at their default are written too: an unset text comes
// out as "" and an unset number as 0.
TEST(RecordWriter, WritesEveryFieldInDeclarationOrderWithoutWhiteSpace) {
    Engine::TravelParams travel;
    // The mode is a record of its own, so it comes out nested, and the enumerator inside it is
    // written as its number, 2.
    travel.speed_mode.value = Engine::SpeedMode::HIGH_SPEED_MODE;
    travel.distance_tolerance = 0.25f;
    // These two floats must come out as 0.1 and 0.2. Widened to double first, 0.1f would print as
    // 0.10000000149011612.
    travel.obstacle_params.obstacle_avoidance_padding = {0.1f, 0.2f};
    travel.path_following_mode = Engine::TravelParams::PATH_MODE_STRICT;
    travel.extra_info = "x";
    EXPECT_EQ(Json::ToJson(travel),
              R"({"speed_mode":{"value":2},"distance_tolerance":0.25,"yaw_angle_tolerance":0,)"
              R"("gait":{"timestamp":{"sec":0,"nanosec":0},"gait_name":"","gait":0},)"
              R"("obstacle_params":{"disable_body_obstacle_avoidance":false,"obstacle_avoidance_padding":[0.1,0.2]},)"
              R"("ignore_final_yaw":false,"path_following_mode":4,"direction_constraint":0,"height":0,)"
              R"("extra_info_fmt":"","extra_info":"x"})");

    // The smallest shapes: a single member has no comma after it, and a record without members is
    // still an object, not null or an empty text.
    EXPECT_EQ(Json::ToJson(Engine::CancelNavigationArgs{"task-9"}), R"({"task_id":"task-9"})");
    EXPECT_EQ(Json::ToJson(Engine::GetAllTasksArgs{}), "{}");

    // An empty optional is written as null instead of being left out, so the key is in the text
    // either way.
    Engine::AddLocationWithVirtualPoseArgs absent{"dock", 30, true, std::nullopt};
    EXPECT_EQ(Json::ToJson(absent), R"({"location_name":"dock","timeout":30,"use_virtual_pose":true,"virtual_pose":null})");

    // The stamp is a text and keeps its quotes, while whole floats such as 1 and 0 are written
    // without a fraction part.
    Interface::PoseStamped pose{{"1.5", "map"}, {{1, -2.5f, 0}, {0, 0, 0, 1}}};
    EXPECT_EQ(Json::ToJson(Engine::NavigateToPositionArgs{pose, 60}),
              R"({"target_pose":{"header":{"stamp":"1.5","frame_id":"map"},)"
              R"("pose":{"position":{"x":1,"y":-2.5,"z":0},"orientation":{"x":0,"y":0,"z":0,"w":1}}},"timeout":60})");

    // The sensor type is written as a number, but the reading "55" is a text member and stays
    // quoted although it looks like a number.
    Engine::EnvironmentSensorData sensor{Engine::EnvironmentSensorType::Humidity, "55", "%", {7, 8}};
    EXPECT_EQ(Json::ToJson(sensor), R"({"type":2,"value":"55","unit":"%","timestamp":{"sec":7,"nanosec":8}})");
}

TEST(RecordWriter, NumbersAreShortestRoundTripAndNonFiniteIsNull) {
    struct Case {
        float value;
        const char* text;
    };
    // One third needs eight digits to read back as the same float; fewer would give a neighbour.
    // JSON has no spelling for NaN or infinity, so null keeps the text parseable.
    for (const Case& c : {Case{0.1f, "0.1"}, Case{1e20f, "1e+20"}, Case{-3.0f, "-3"}, Case{1.0f / 3.0f, "0.33333334"},
                          Case{NAN, "null"}, Case{INFINITY, "null"}}) {
        Engine::PointData p{c.value, 0, 0};
        EXPECT_EQ(Json::ToJson(p), std::string(R"({"x":)") + c.text + R"(,"y":0,"z":0})") << c.text;
    }
    Engine::PositionDataFull full{0.1, 0, 0};
    EXPECT_EQ(Json::ToJson(full), R"({"x":0.1,"y":0,"z":0})");
}

// Checks the escaping twice, once by its exact spelling and once by reading the text back with a
// JSON parser.
TEST(RecordWriter, EscapesTextsSoTheyCannotBreakTheJson) {
    // The script holds a backslash followed by the letter n, then a real line feed, a tab and the
    // control character 1. The space after \x01 matters: a hex escape takes every hex digit that
    // follows, so the e of "end" would become part of it.
    const std::string script = "print(\"hi\")\\n\n\t\x01 end";
    const auto json = Json::ToJson(Engine::CreateTaskArgs{"t\"1", script});
    EXPECT_EQ(json, R"({"task_id":"t\"1","script_content":"print(\"hi\")\\n\n\t\u0001 end"})");
    const auto back = nlohmann::json::parse(json);
    EXPECT_EQ(back["task_id"], "t\"1");
    EXPECT_EQ(back["script_content"], script);
    // Plain text, UTF-8 included, comes out unchanged.
    EXPECT_EQ(Json::ToJson(Engine::DeleteLocationArgs{"充电桩 / dock-1"}), R"({"location_name":"充电桩 / dock-1"})");
}

// Members the record does not know, such as "op" and "extra" here, are skipped without an error.
// What a missing member gives depends on its type: a plain one keeps its default and an optional
// one stays empty.
TEST(RecordReader, MatchesMembersByNameAndLeavesMissingOnesAtTheirDefault) {
    auto focus = Json::FromJson<Engine::AutoFocusResponse>(R"({"op":"service_response","ret":true,"extra":[1,2]})");
    ASSERT_TRUE(focus.Ok());
    EXPECT_FALSE(focus.Value().result);
    EXPECT_FALSE(focus.Value().success);
    EXPECT_TRUE(focus.Value().ret);
    EXPECT_FALSE(focus.Value().id.has_value());

    // In this record the values are a plain member, so they can be read even though the JSON has
    // none. In the map list below they are optional and must be checked before use.
    auto capture = Json::FromJson<Engine::CaptureImageResponse>(R"({"op":"service_response","id":"213"})");
    ASSERT_TRUE(capture.Ok());
    EXPECT_FALSE(capture.Value().values.success);
    EXPECT_EQ(capture.Value().values.message, "");

    auto maps = Json::FromJson<Engine::GetMapListResponse>(R"({"op":"service_response","id":7,"values":{"success":true}})");
    ASSERT_TRUE(maps.Ok());
    EXPECT_EQ(maps.Value().id, "7");  // a number read into a text gives its JSON text
    ASSERT_TRUE(maps.Value().values.has_value());
    EXPECT_TRUE(maps.Value().values->success);
    EXPECT_FALSE(maps.Value().values->message.has_value());
    EXPECT_FALSE(maps.Value().values->map_names.has_value());

    // For an optional member an explicit null reads the same as a missing key, which matches the
    // null that the writer puts out for an empty one.
    auto none = Json::FromJson<Engine::GetMapListResponse>(R"({"op":"service_response","values":null})");
    ASSERT_TRUE(none.Ok());
    EXPECT_FALSE(none.Value().values.has_value());

    // The z coordinate arrives as the text "3" and is still read as a number. The pose has a
    // position but no orientation, so each part has to be tested on its own.
    auto pose = Json::FromJson<Engine::GetCurrentPoseResponse>(
        R"({"values":{"success":true,"location_pose":{"position":{"x":1.5,"y":2,"z":"3"}}}})");
    ASSERT_TRUE(pose.Ok());
    const auto& p = pose.Value().values->location_pose;
    // Stops the test here if either level is empty, because the next lines go through both of
    // them.
    ASSERT_TRUE(p && p->position);
    EXPECT_FLOAT_EQ(p->position->z, 3.0f);
    EXPECT_FALSE(p->orientation.has_value());
}

// Unlike a missing member, one of the wrong kind fails the whole read; the caller gets no record
// with the bad part left at its default.
TEST(RecordReader, RefusesMembersOfTheWrongKind) {
    // The cases go from a wrong kind at the outer member, through a nested one and a list with an
    // element that cannot be read, to an array at the top and text that is no JSON.
    const char* bad[] = {
        R"({"values":"not an object"})",
        R"({"values":{"success":"yes"}})",
        R"({"values":{"map_names":"a"}})",
        R"({"values":{"success":true,"map_names":[1,{}]}})",
        R"([1,2,3])",
        "not json at all",
    };
    for (const char* text : bad) EXPECT_FALSE(Json::FromJson<Engine::GetMapListResponse>(text).Ok()) << text;
    EXPECT_FALSE(Json::FromJson<Engine::PtzPosition>(R"({"focus":70000})").Ok());  // does not fit 16 bits
    // A negative number is refused, not wrapped: -1 squeezed into 16 unsigned bits would turn into
    // 65535, a value that looks valid.
    EXPECT_FALSE(Json::FromJson<Engine::PtzPosition>(R"({"focus":-1})").Ok());
    // A fraction part of zero does no harm, and the largest 16-bit value itself is still inside
    // the range.
    EXPECT_TRUE(Json::FromJson<Engine::PtzPosition>(R"({"focus":65535.0})").Ok());
}

// One member for each fixed-width integer type. The member names double as the JSON keys of the
// cases below, so a renamed member needs its cases and the lookup in the test changed too.
struct EveryInteger {
    std::int8_t i8 = 0;
    std::uint8_t u8 = 0;
    std::int16_t i16 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t u32 = 0;
    std::int64_t i64 = 0;
    std::uint64_t u64 = 0;
    ORVANTA_JSON_RECORD(EveryInteger, i8, u8, i16, u16, i32, u32, i64, u64)
};

// A number written with a fraction part reaches the reader as a double: a type's maximum is not a
// double of its own (2^63 - 1 reads as 2^63), so the bound that holds is "below 2^digits".
TEST(RecordReader, EveryIntegerFieldRefusesANumberOutsideItsType) {
    struct Case {
        const char* text;
        bool ok;
        std::string value;  // the field's value as decimal text when read
    };
    // Values are compared as decimal text, which covers signed and unsigned 64-bit values alike
    // without a common type to convert to. The 8-bit members print as numbers because they are
    // promoted to int. A name not listed falls through to u64.
    const auto field = [](const EveryInteger& r, std::string_view name) -> std::string {
        if (name == "i8") return std::to_string(r.i8);
        if (name == "u8") return std::to_string(r.u8);
        if (name == "i16") return std::to_string(r.i16);
        if (name == "u16") return std::to_string(r.u16);
        if (name == "i32") return std::to_string(r.i32);
        if (name == "u32") return std::to_string(r.u32);
        if (name == "i64") return std::to_string(r.i64);
        return std::to_string(r.u64);
    };
    // Just below 2^63 doubles lie 1024 apart and just below 2^64 they lie 2048 apart, which gives
    // the largest accepted values here. The lower bound is inclusive, since -2^63 is itself a
    // double. Without a fraction part the u64 maximum is read exactly and passes; with ".0" it
    // rounds up to 2^64 and is refused.
    const std::vector<Case> cases = {
        {R"({"i64":9223372036854775807.0})", false, ""},  // 2^63 once read
        {R"({"i64":9223372036854775808.0})", false, ""},
        {R"({"i64":9223372036854774784.0})", true, "9223372036854774784"},  // the largest double below 2^63
        {R"({"i64":-9223372036854775808.0})", true, "-9223372036854775808"},
        {R"({"i64":-9223372036854777856.0})", false, ""},  // the next double below -2^63
        {R"({"i64":1e300})", false, ""},
        {R"({"i64":-1e300})", false, ""},
        {R"({"i64":2.5})", false, ""},
        {R"({"i64":9223372036854775808})", false, ""},
        {R"({"u64":18446744073709551615.0})", false, ""},  // 2^64 once read
        {R"({"u64":18446744073709549568.0})", true, "18446744073709549568"},
        {R"({"u64":18446744073709551615})", true, "18446744073709551615"},
        {R"({"u64":-1.0})", false, ""},
        {R"({"i32":2147483648.0})", false, ""},
        {R"({"i32":2147483647.0})", true, "2147483647"},
        {R"({"i32":-2147483648.0})", true, "-2147483648"},
        {R"({"i32":-2147483649.0})", false, ""},
        {R"({"u32":4294967296.0})", false, ""},
        {R"({"u32":4294967295.0})", true, "4294967295"},
        {R"({"i16":32768.0})", false, ""},
        {R"({"i16":-32768.0})", true, "-32768"},
        {R"({"u16":65536.0})", false, ""},
        {R"({"i8":128.0})", false, ""},
        {R"({"i8":-128.0})", true, "-128"},
        {R"({"u8":256.0})", false, ""},
        {R"({"u8":255.0})", true, "255"},
    };
    for (const auto& c : cases) {
        const auto read = Json::FromJson<EveryInteger>(c.text);
        // A wrong outcome ends the test here, because the lines below read either the value or the
        // error and only one of them is present.
        ASSERT_EQ(read.Ok(), c.ok) << c.text;
        const std::string text = c.text;
        // Cuts the key out of the case's text, which starts with a brace and a quote. In
        // {"i64":2.5} the key starts at index 2 and the next quote is at 5, so three characters
        // are taken. A case written with white space before the key would break this.
        const std::string name = text.substr(2, text.find('"', 2) - 2);
        // A refused number has to be named in the error text, so whoever reads the message can
        // tell which member was out of range.
        if (c.ok) EXPECT_EQ(field(read.Value(), name), c.value) << c.text;
        else EXPECT_NE(read.Err().message.find(name), std::string::npos) << read.Err().message;
    }
}

TEST(FindMatchingBrace, ScansStringsAndEscapesAsTheRouterExpects) {
    struct Case {
        const char* text;
        long end;
    };
    // The result is the index just past the closing brace: {"a":1} has seven characters and gives
    // 7. Braces inside a string do not count, nor does an escaped quote end the string. Without an
    // object, or with one left open, the result is -1.
    const Case cases[] = {
        {R"({"a":1})", 7},
        {R"( {"a":{"b":2}},"x":1)", 14},
        {R"({"s":"}{\"}"})", 13},
        {R"("a string")", -1},
        {"42", -1},
        {R"([{"a":1},{"b":2}])", 8},  // an array gives the end of its first element
        {R"({"open")", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(Engine::WebSocketEngine::FindMatchingBrace(c.text, 0), c.end) << c.text;
}

TEST(EngineHelpers, TimestampPingTestCrcAndRequestIds) {
    const auto stamp = Engine::WebSocketClient::GetTimestamp();
    // The pattern alone would accept a single digit of seconds. Fourteen characters are ten
    // digits, the dot and three digits, the length of a present-day Unix time in seconds with
    // milliseconds.
    EXPECT_TRUE(Quorvel::OrvantaBot::Test::MatchesEnvelope(stamp, "<ts>") && stamp.size() >= 14) << stamp;
    // Only the lengths are compared, because the clock may move on between the two calls.
    EXPECT_EQ(Engine::WebSocketEngine::GetTimestamp().size(), Engine::WebSocketClient::GetTimestamp().size());

    // The quoted word is recognised both as the op and as the data inside a published message, but
    // the same word without quotes is not.
    EXPECT_TRUE(Engine::WebSocketClient::IsPingMessage(R"({"op":"ping"})"));
    EXPECT_TRUE(Engine::WebSocketClient::IsPingMessage(R"({"op":"publish","msg":{"data":"ping"}})"));
    EXPECT_FALSE(Engine::WebSocketClient::IsPingMessage(R"({"op":"pong"})"));
    EXPECT_FALSE(Engine::WebSocketClient::IsPingMessage(R"({"op": ping})"));

    // These nine digits are the customary check input for CRC-32, and the expected value is the
    // known result for the common variant. No input at all gives 0.
    const std::string check = "123456789";
    EXPECT_EQ(Engine::WebSocketEngine::CalculateCRC32({check.begin(), check.end()}), 0xCBF43926u);
    EXPECT_EQ(Engine::WebSocketEngine::CalculateCRC32({}), 0u);

    const auto a = Engine::WebSocketEngine::GenerateRequestId();
    // The checks below index up to position 23, so a wrong length must stop the test first.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(a[i], '-') << a;
        else EXPECT_NE(std::string("0123456789abcdef").find(a[i]), std::string::npos) << a;
    }
    EXPECT_EQ(a[14], '4') << a;                                    // version 4
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;  // RFC 4122 variant
    EXPECT_NE(a, Engine::WebSocketEngine::GenerateRequestId());
}

TEST(TransferRecords, ProgressTextAndChunkArithmetic) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    // The value is divided by 1024 until it drops below that, so 1023 stays in bytes and 1536
    // becomes 1.50 KB. TB is the last unit: 3 * 2^50 bytes are written as 3072.00 TB, not in a
    // larger one.
    for (const Case& c : {Case{0, "0.00 B"}, Case{1023, "1023.00 B"}, Case{1536, "1.50 KB"},
                          Case{5ll * 1024 * 1024, "5.00 MB"}, Case{3ll << 50, "3072.00 TB"}})
        EXPECT_EQ(Engine::AssetTransferProgress::FormatBytes(c.bytes), c.text);

    Engine::AssetTransferProgress p;
    p.transfer_type = Engine::TransferType::Download;
    p.progress_percentage = 50;
    p.transferred_bytes = 1536;
    p.total_bytes = 3072;
    p.completed_chunks = 1;
    p.total_chunks = 2;
    EXPECT_EQ(p.GetFormattedProgress(), "下载: 50.0% (1.50 KB / 3.00 KB) [1/2 分块]");

    // The index counts from zero, so index 2 of 3 is the last chunk and the progress is (2 + 1) /
    // 3, or 100 percent.
    Engine::FetchAssetChunkResponse chunk;
    chunk.chunk_index = 2;
    chunk.total_chunks = 3;
    EXPECT_TRUE(chunk.IsLastChunk());
    EXPECT_FLOAT_EQ(chunk.GetProgressPercentage(), 100.0f);
    // A total of zero must give 0 percent instead of a division by zero.
    chunk.total_chunks = 0;
    EXPECT_EQ(chunk.GetProgressPercentage(), 0.0f);
    EXPECT_EQ(Engine::ToString(Engine::EnvironmentSensorType::VOC), "VOC");
    // A number without an enumerator comes out as its decimal text, so an unknown sensor type can
    // still be printed.
    EXPECT_EQ(Engine::ToString(static_cast<Engine::EnvironmentSensorType>(0)), "0");
}

}  // namespace
