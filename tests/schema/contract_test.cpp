// Where the wire contract differs from libprotobuf's defaults, and the parse failures.

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "test_support.h"
#include "orvanta/schema/messages.h"

namespace {

namespace mw = robot::middleware;
namespace mcs = robot::middleware::mcs;
namespace contract = robot::middleware::contract;
using orvanta_test::Bytes;
using orvanta_test::Hex;

// Every message type of the seven schema files.
std::vector<const google::protobuf::Descriptor*> AllMessageTypes() {
    // Only top-level messages are collected. The entry types that the compiler generates for map
    // fields are nested in their messages, so they are not in the list.
    std::vector<const google::protobuf::Descriptor*> out;
    const auto* root = mw::ClientInfoRequest::descriptor()->file();
    std::vector<const google::protobuf::FileDescriptor*> files = {root};
    // Direct imports are enough, because robot_service.proto imports the other six files itself. A
    // schema file reached only through another import would be missed here.
    for (int i = 0; i < root->dependency_count(); ++i) files.push_back(root->dependency(i));
    for (const auto* f : files)
        for (int i = 0; i < f->message_type_count(); ++i) out.push_back(f->message_type(i));
    return out;
}

TEST(MessageContract, NewInstancesEncodeToNothingAndAreEqual) {
    const auto types = AllMessageTypes();
    // One term per schema file, 135 in total. A message added to a schema changes this sum, and
    // without the check a file dropped from the list would go unnoticed, since the loop would just
    // run over fewer types.
    EXPECT_EQ(types.size(), 77u + 10u + 12u + 19u + 11u + 4u + 2u);
    for (const auto* d : types) {
        // The prototype belongs to the factory and is shared, so it is only used to make new
        // instances. New() hands over ownership, hence the unique_ptr.
        const auto* prototype = google::protobuf::MessageFactory::generated_factory()->GetPrototype(d);
        std::unique_ptr<google::protobuf::Message> a(prototype->New()), b(prototype->New());
        EXPECT_EQ(contract::Encode(*a), "") << d->full_name();
        EXPECT_EQ(contract::EncodedSize(*a), 0u) << d->full_name();
        EXPECT_TRUE(contract::Equals(*a, *b)) << d->full_name();
        EXPECT_EQ(contract::Hash(*a), contract::Hash(*b)) << d->full_name();
        EXPECT_EQ(contract::ToText(*a), "{}") << d->full_name();
        // Empty input is a valid message with no fields: merging it must succeed and leave the
        // target equal to a new one.
        ASSERT_TRUE(contract::MergeFrom(*b, "")) << d->full_name();
        EXPECT_TRUE(contract::Equals(*a, *b)) << d->full_name();
    }
}

TEST(MessageContract, NegativeZeroIsNotEncodedAndDiffersByBits) {
    mcs::rcCoordinate point;
    // Key 09 is field 1 as 64-bit (1 << 3 | 1). The eight bytes are little-endian, so the sign bit
    // of -0.0 is the 80 at the end. libprotobuf tests the bits and writes the field, while the
    // contract takes either zero as the default and leaves it out.
    point.set_x(-0.0);
    EXPECT_EQ(Hex(point.SerializeAsString()), "09 00 00 00 00 00 00 00 80");  // what libprotobuf writes
    EXPECT_EQ(contract::Encode(point), "");
    EXPECT_EQ(contract::EncodedSize(point), 0u);
    // The sign is lost on the way: the empty encoding parses to +0.0. Equality compares bits, so a
    // message holding -0.0 does not equal its own round trip.
    const auto parsed = contract::Parse<mcs::rcCoordinate>(contract::Encode(point)).Value();
    EXPECT_FALSE(std::signbit(parsed.x()));
    EXPECT_FALSE(contract::Equals(parsed, point));

    mcs::GuardianVelocityRatio ratio;
    ratio.set_front(-0.0f);
    EXPECT_EQ(contract::Encode(ratio), "");

    mcs::CommonStatusReply status;  // deep inside a reply too
    // Key 42 is field 8, length-delimited (8 << 3 | 2). The position is present, so it is written,
    // but its only field is a zero, which leaves length 00. The speed vanishes entirely, as a
    // plain number has no presence.
    status.mutable_position()->set_x(-0.0);
    status.set_cur_speed(-0.0f);
    EXPECT_EQ(Hex(contract::Encode(status)), "42 00");
    EXPECT_EQ(contract::EncodedSize(status), 2u);

    mcs::rcCoordinate nan;
    // NaN is no zero, so it is written: one key byte and eight value bytes make 9. Because values
    // are compared by their bits, a NaN equals itself here, through operator== as well, unlike a
    // plain comparison of doubles.
    nan.set_y(std::numeric_limits<double>::quiet_NaN());
    const std::string bytes = contract::Encode(nan);
    EXPECT_EQ(bytes.size(), 9u);
    const auto back = contract::Parse<mcs::rcCoordinate>(bytes).Value();
    EXPECT_TRUE(contract::Equals(back, nan));
    EXPECT_TRUE(back == nan);
    EXPECT_EQ(contract::Hash(back), contract::Hash(nan));
    mcs::rcCoordinate otherNan;
    // Negating flips the sign bit, so this is another bit pattern and therefore another value.
    otherNan.set_y(-std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(contract::Equals(otherNan, nan));
}

TEST(MessageContract, MapEntriesLeaveOutDefaultKeyAndValue) {
    mw::GenericRequest request;
    (*request.mutable_metadata())[""] = "";
    // Key 22 is field 4, length-delimited. libprotobuf fills the entry with an empty key (0A 00)
    // and an empty value (12 00), four bytes. The contract leaves out both and writes an entry of
    // length 0, which still counts as one entry.
    EXPECT_EQ(Hex(request.SerializeAsString()), "22 04 0A 00 12 00");  // libprotobuf writes both
    EXPECT_EQ(Hex(contract::Encode(request)), "22 00");

    mw::MapValue table;
    (*table.mutable_entries())[""].set_int_value(0);
    // The key is left out, but the value is a message and is written: 12 02 holds 10 00, int_value
    // 0. The zero stays because a oneof member that is set is written even at its default, so the
    // case survives the round trip.
    EXPECT_EQ(Hex(contract::Encode(table)), "0A 04 12 02 10 00");
    const auto back = contract::Parse<mw::MapValue>(contract::Encode(table)).Value();
    ASSERT_EQ(back.entries().count(""), 1u);
    EXPECT_EQ(back.entries().at("").value_case(), mw::ParamValue::kIntValue);
}

// One map entry of field `number` with a text key and the ParamValue encoding `param` (short parts:
// one-byte lengths).
std::string ParamEntry(int number, const std::string& key, const std::string& param) {
    // One length byte holds at most 127. A longer part would set the top bit and be read as the
    // start of a longer varint.
    const auto len = [](const std::string& part) { return std::string(1, static_cast<char>(part.size())); };
    const std::string entry = "\x0A" + len(key) + key + "\x12" + len(param) + param;
    // The key byte is the number shifted past the three wire type bits, so 6 gives 32 and 1 gives
    // 0A. It fits one byte only up to field number 15.
    return std::string(1, static_cast<char>((number << 3) | 2)) + len(entry) + entry;
}
// ... whose value is int_value = `value`.
std::string IntEntry(int number, const std::string& key, int value) {
    std::string param = "\x10";
    // Varint, lowest seven bits first, with the top bit set on each byte but the last. 300 is
    // written as AC 02: 300 & 7F is 2C, with the top bit AC, and 300 >> 7 is 2.
    for (auto v = static_cast<std::uint32_t>(value);; v >>= 7) {
        if (v < 0x80) {
            param += static_cast<char>(v);
            break;
        }
        param += static_cast<char>((v & 0x7F) | 0x80);
    }
    return ParamEntry(number, key, param);
}

// A key seen again keeps the later value in the earlier entry's place, and finding it costs one
// lookup: a map of a few hundred thousand entries parses in a blink (comparing each entry with every
// earlier one took seconds for sixteen thousand).
TEST(MessageContract, RepeatedMapKeysKeepTheLaterValueInLinearTime) {
    constexpr int kEntries = 300000;
    std::string bytes;
    for (int i = 0; i < kEntries; ++i) bytes += IntEntry(6, "k" + std::to_string(i), i);
    // Repeats of the first, the middle and the last key, so that the lookup is tried at both ends.
    // k0 comes three times in all, and the last value, 1000004, has to win.
    bytes += IntEntry(6, "k0", 1000001) + IntEntry(6, "k150000", 1000002) + IntEntry(6, "k299999", 1000003) +
             IntEntry(6, "k0", 1000004);
    const auto parsed = contract::Parse<mw::GenericResponse>(bytes);
    ASSERT_TRUE(parsed.Ok()) << parsed.Err().message;
    const auto& map = parsed.Value().extra_data();
    // The four repeats replace entries and add none, so the size stays at 300000.
    ASSERT_EQ(map.size(), static_cast<std::size_t>(kEntries));
    struct Case {
        const char* key;
        int value;
    };
    // k1 and k299998 are neighbours of replaced entries and must keep their own values.
    for (const Case c : {Case{"k0", 1000004}, Case{"k1", 1}, Case{"k150000", 1000002}, Case{"k299998", 299998},
                         Case{"k299999", 1000003}}) {
        ASSERT_EQ(map.count(c.key), 1u) << c.key;
        EXPECT_EQ(map.at(c.key).int_value(), c.value) << c.key;
    }
    // The replaced entries stay where their key first came.
    const std::string again = contract::Encode(parsed.Value());
    // Only the start of the output is compared: the first entry must be k0 with the value that
    // arrived last of all. Had the repeat been appended instead, k1 would stand here.
    EXPECT_EQ(again.substr(0, IntEntry(6, "k0", 1000004).size()), IntEntry(6, "k0", 1000004));
}

TEST(MessageContract, RepeatedMapKeysAcrossAMergeAndAReplacedOneofMember) {
    struct Case {
        const char* name;
        std::string before;  // parsed first (empty: a new message)
        std::string merged;
        std::vector<std::pair<std::string, int>> after;
    };
    const std::string a1 = IntEntry(1, "a", 1), b2 = IntEntry(1, "b", 2);
    const auto asMap = [](const std::string& entries) {  // ParamValue.map_value holding `entries`
        // 52 is field 10, length-delimited (10 << 3 | 2). The length is again a single byte, so
        // the entries together must stay below 128 bytes.
        return "\x52" + std::string(1, static_cast<char>(entries.size())) + entries;
    };
    // In the second case field 1, another member of the oneof, arrives between two maps and drops
    // the first one, so b is gone and the second map starts empty. In the third case the inner map
    // uses the same key a as the outer one. The inner 7 and 8 must not touch the outer entries,
    // and the outer 9 then replaces the whole nested map.
    const std::vector<Case> cases = {
        {"MergeOntoHeldEntries", asMap(a1 + b2), asMap(IntEntry(1, "b", 3) + IntEntry(1, "c", 4)),
         {{"a", 1}, {"b", 3}, {"c", 4}}},
        {"MemberReplacedInBetween", "", asMap(a1 + b2) + "\x0A\x01x" + asMap(IntEntry(1, "a", 5) + IntEntry(1, "a", 6)),
         {{"a", 6}}},
        {"MapsNestedInAnEntry", "",
         asMap(ParamEntry(1, "a", asMap(IntEntry(1, "a", 7) + IntEntry(1, "a", 8))) + IntEntry(1, "a", 9) + b2),
         {{"a", 9}, {"b", 2}}},
    };
    for (const auto& c : cases) {
        mw::ParamValue value;
        // With earlier bytes the target already holds entries, so the merge has to find keys that
        // did not come from its own input.
        if (!c.before.empty()) {
            ASSERT_TRUE(contract::MergeFrom(value, c.before).Ok()) << c.name;
        }
        const auto merged = contract::MergeFrom(value, c.merged);
        ASSERT_TRUE(merged.Ok()) << c.name << ": " << merged.Err().message;
        ASSERT_EQ(value.value_case(), mw::ParamValue::kMapValue) << c.name;
        const auto& map = value.map_value().entries();
        // The size is checked besides the values, since an entry that should have gone, such as b
        // in the second case, would not show up in the loop below.
        EXPECT_EQ(map.size(), c.after.size()) << c.name;
        for (const auto& [key, v] : c.after) {
            ASSERT_EQ(map.count(key), 1u) << c.name << " " << key;
            EXPECT_EQ(map.at(key).int_value(), v) << c.name << " " << key;
        }
    }
}

TEST(MessageContract, UnknownFieldsReencodeGroupedByNumberThenKind) {
    // A declared field, then unknown 9 (varint), 8 (32-bit), 9 (length-delimited), 8 (varint).
    const std::string input = Bytes("08 01 48 05 45 01 00 00 00 4A 01 61 40 07");
    const auto request = contract::Parse<mcs::NullRequest>(input).Value();
    EXPECT_TRUE(request.dummy());
    EXPECT_EQ(Hex(request.SerializeAsString()), Hex(input));  // libprotobuf keeps arrival order
    // Number 9 arrived before 8, so its fields come first. Within a number the varint goes before
    // the length-delimited and the 32-bit value: for 8 that puts 40 07 ahead of 45 01 00 00 00,
    // although it arrived later. Only the order changes, so the size equals that of the input.
    EXPECT_EQ(Hex(contract::Encode(request)), "08 01 48 05 4A 01 61 40 07 45 01 00 00 00");
    EXPECT_EQ(contract::EncodedSize(request), input.size());

    const auto same = contract::Parse<mcs::NullRequest>(input).Value();
    EXPECT_TRUE(contract::Equals(request, same));
    EXPECT_EQ(contract::Hash(request), contract::Hash(same));
    // Same known field, but no unknown ones: unknown fields take part in equality.
    const auto without = contract::Parse<mcs::NullRequest>(Bytes("08 01")).Value();
    EXPECT_FALSE(contract::Equals(request, without));

    // Unknown numbers 2 and 4 of WifiStatusResponse are kept and written after the known fields.
    const auto status = contract::Parse<mw::snmp::WifiStatusResponse>(Bytes("12 01 78 0A 01 61 20 01")).Value();
    EXPECT_EQ(status.wifi_2_4g_name(), "a");
    EXPECT_EQ(Hex(contract::Encode(status)), "0A 01 61 12 01 78 20 01");

    // A group survives with its contents.
    const auto group = contract::Parse<mcs::CommonReply>(Bytes("2B 08 01 2C")).Value();
    // 2B starts a group with field number 5 and 2C ends it (5 << 3 with wire types 3 and 4).
    EXPECT_EQ(Hex(contract::Encode(group)), "2B 08 01 2C");
}

// Many distinct unknown field numbers are put in their written order in one sort, not one scan of
// the whole set per number.
TEST(MessageContract, ManyUnknownFieldNumbersReencodeInTheirArrivalOrder) {
    std::vector<std::string> fields;
    // 200000 different numbers, each with the varint value 1. The key is itself a varint: number
    // 1000 gives 1000 << 3 = 8000, written as C0 3E.
    for (std::uint32_t number = 1000; number < 201000; ++number) {
        std::string varintField;
        for (std::uint64_t tag = (static_cast<std::uint64_t>(number) << 3) | 0;; tag >>= 7) {
            if (tag < 0x80) {
                varintField += static_cast<char>(tag);
                break;
            }
            varintField += static_cast<char>((tag & 0x7F) | 0x80);
        }
        varintField += '\x01';
        fields.push_back(std::move(varintField));
    }
    // Arrival: numbers in descending order; written: the same, as first arrival decides.
    std::string bytes;
    // Descending order tells the two rules apart: a writer that sorted by field number would turn
    // the bytes round, and the comparison below would fail.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) bytes += *it;
    const auto parsed = contract::Parse<mcs::CommonReply>(bytes);
    ASSERT_TRUE(parsed.Ok());
    EXPECT_EQ(contract::Encode(parsed.Value()), bytes);
}

TEST(MessageContract, DeclaredFieldWithAnotherWireTypeIsKeptAsUnknown) {
    // 0D is 1 << 3 | 5. The wire type does not fit a bool, so the value is not converted: the
    // field keeps its default, and the bytes are kept among the unknown fields and written back
    // unchanged.
    const std::string input = Bytes("0D 01 00 00 00");  // field 1 (bool dummy) as 32-bit
    const auto request = contract::Parse<mcs::NullRequest>(input).Value();
    EXPECT_FALSE(request.dummy());
    EXPECT_EQ(request.GetReflection()->GetUnknownFields(request).field_count(), 1);
    EXPECT_EQ(Hex(contract::Encode(request)), Hex(input));
}

TEST(MessageContract, TextFieldWithInvalidUtf8Parses) {
    // C3 opens a two-byte UTF-8 sequence, but 28 is a plain "(" and cannot continue it. The
    // message keeps the raw bytes, so encoding gives back the input. Only the text form changes
    // them, putting U+FFFD for the C3 and keeping the bracket.
    const std::string input = Bytes("0A 02 C3 28");
    mw::ClientInfoRequest libprotobuf;
    EXPECT_FALSE(libprotobuf.ParseFromString(input));  // libprotobuf refuses it
    const auto parsed = contract::Parse<mw::ClientInfoRequest>(input);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.Value().client_name(), Bytes("C3 28"));
    EXPECT_EQ(contract::Encode(parsed.Value()), input);
    EXPECT_EQ(contract::ToText(parsed.Value()), "{\"clientName\":\"\\ufffd(\"}");
}

TEST(MessageContract, EqualityAndHash) {
    mw::ParamValue none, zero, emptyText;
    zero.set_int_value(0);
    emptyText.set_string_value("");
    EXPECT_FALSE(contract::Equals(none, zero));  // the case differs
    EXPECT_FALSE(contract::Equals(zero, emptyText));
    // The zero survives the round trip because it is encoded as 10 00; an empty encoding would
    // come back with no case set and compare unequal.
    EXPECT_TRUE(contract::Equals(zero, contract::Parse<mw::ParamValue>(contract::Encode(zero)).Value()));

    mcs::rcCoordinate plus, minus;
    plus.set_x(0.0);
    minus.set_x(-0.0);
    EXPECT_FALSE(contract::Equals(plus, minus));

    // Tables compare by key in any order; equal tables hash alike.
    mw::GenericResponse a, b;
    // The same twenty entries, inserted in opposite orders, so that neither the comparison nor the
    // hash may depend on the order of insertion.
    for (int i = 0; i < 20; ++i) (*a.mutable_extra_data())["k" + std::to_string(i)].set_int_value(i);
    for (int i = 19; i >= 0; --i) (*b.mutable_extra_data())["k" + std::to_string(i)].set_int_value(i);
    EXPECT_TRUE(contract::Equals(a, b));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(contract::Hash(a), contract::Hash(b));
    (*b.mutable_extra_data())["k3"].set_int_value(4);
    EXPECT_FALSE(contract::Equals(a, b));

    // A present empty sub-message differs from an absent one.
    mcs::ChargePileCalibrationRequest absent, present;
    // Asking for the mutable sub-message is enough to make it present; no field in it is set.
    present.mutable_offset();
    EXPECT_FALSE(contract::Equals(absent, present));
    EXPECT_NE(contract::Hash(absent), contract::Hash(present));

    // Lists: order matters.
    mcs::MapRow r1, r2;
    r1.add_values(1);
    r1.add_values(2);
    r2.add_values(2);
    r2.add_values(1);
    EXPECT_FALSE(contract::Equals(r1, r2));
}

TEST(MessageContract, OneofWrites) {
    mw::ParamValue v;
    v.set_string_value("a");
    v.set_int_value(5);
    EXPECT_EQ(v.value_case(), mw::ParamValue::kIntValue);
    // Setting the number cleared the text, and reading a member that is not the current one gives
    // its default.
    EXPECT_EQ(v.string_value(), "");
    // The null still clears the oneof, although the member set at this point is the number and not
    // the map.
    v.set_allocated_map_value(nullptr);  // writing absent into a message member
    EXPECT_EQ(v.value_case(), mw::ParamValue::VALUE_NOT_SET);
    EXPECT_EQ(v.int_value(), 0);
}

TEST(MessageContract, MergeFollowsTheContract) {
    mw::GenericResponse target;
    target.set_error_code(3);
    (*target.mutable_extra_data())["a"].set_int_value(1);
    (*target.mutable_extra_data())["b"].set_int_value(2);
    target.mutable_result()->mutable_int_array()->add_values(1);
    mw::GenericResponse source;
    (*source.mutable_extra_data())["b"].set_int_value(20);
    // Both sides hold the same oneof member, so the two arrays are merged and end up with two
    // values. The map differs: key b is replaced by 20 and not combined, while a, which the source
    // lacks, stays.
    source.mutable_result()->mutable_int_array()->add_values(2);
    source.set_request_id("r");
    contract::Merge(target, &source);
    // The source's error code is 0, which counts as not set, so the 3 stays.
    EXPECT_EQ(target.error_code(), 3);
    EXPECT_EQ(target.request_id(), "r");
    EXPECT_EQ(target.extra_data().at("a").int_value(), 1);
    EXPECT_EQ(target.extra_data().at("b").int_value(), 20);
    EXPECT_EQ(target.result().int_array().values_size(), 2);

    contract::Merge(target, nullptr);  // absent: nothing changes
    EXPECT_EQ(target.request_id(), "r");

    // A zero (negative zero included) does not replace.
    mcs::rcCoordinate point, zero;
    point.set_x(1.5);
    zero.set_x(-0.0);
    contract::Merge(point, &zero);
    EXPECT_EQ(point.x(), 1.5);

    // A oneof member of another case replaces the set one.
    mw::ParamValue value, other;
    value.mutable_map_value();
    // A zero does replace here, unlike in the plain field above: the oneof records which member
    // was set, so the source has a value to bring over, and the target's map goes.
    other.set_int_value(0);
    contract::Merge(value, &other);
    EXPECT_EQ(value.value_case(), mw::ParamValue::kIntValue);

    // Lists append across messages of the Wi-Fi list.
    mw::snmp::AvailableWifiListResponse l1, l2;
    l1.add_wifi_5g_list()->set_ssid("a");
    l2.add_wifi_5g_list()->set_ssid("b");
    contract::Merge(l1, &l2);
    ASSERT_EQ(l1.wifi_5g_list_size(), 2);
    EXPECT_EQ(l1.wifi_5g_list(1).ssid(), "b");
}

struct TextCase {
    const char* name;
    // A function and not a finished string, so the message is built and printed only when the test
    // calls it.
    std::function<std::string()> text;
    const char* expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextForm, IsTheJsonMappingOnOneLine) {
    const std::string text = GetParam().text();
    EXPECT_EQ(text, GetParam().expected);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

template <class T>
std::function<std::string()> TextOf(std::function<void(T&)> fill) {
    // `fill` is captured by copy, since the returned function is called long after this one has
    // ended. The message type has to be given explicitly at each use, because it cannot be deduced
    // from a lambda.
    return [fill] {
        T m;
        fill(m);
        return contract::ToText(m);
    };
}

INSTANTIATE_TEST_SUITE_P(
    Contract, TextForm,
    ::testing::Values(
        TextCase{"NamesAndInt64", TextOf<mcs::CommonStatusReply>([](auto& m) {
                     // 64-bit integers appear as quoted text, as JSON readers may hold numbers as
                     // doubles: 1 << 40 becomes "1099511627776". The 32-bit error code stays a
                     // bare number. It also comes before the time gap that was set first, so the
                     // order of the setters does not matter.
                     m.set_heartbeat(1LL << 40);
                     m.set_cur_scene(mcs::walking);
                     m.set_net_time_gap(-2);
                     m.set_error_code(-7);
                 }), R"({"heartbeat":"1099511627776","curScene":"walking","errorCode":-7,"netTimeGap":"-2"})"},
        TextCase{"ShortestFloats", TextOf<mcs::CommonStatusReply>([](auto& m) {
                     // The fewest digits that read back as the same float: 0.1, not the longer
                     // decimal of its exact value. The negative zero below is left out, as in the
                     // encoding.
                     m.set_cur_speed(0.1f);
                     m.set_max_speed(16777216.0f);
                     m.set_cur_height(-0.0f);
                 }), R"({"curSpeed":0.1,"maxSpeed":16777216})"},
        TextCase{"ShortestDouble", TextOf<mcs::rcCoordinate>([](auto& m) { m.set_x(1.000000000000001); m.set_y(0.1); }),
                 R"({"x":1.000000000000001,"y":0.1})"},
        TextCase{"SpecialFloats", TextOf<mcs::rcPostion>([](auto& m) {
                     // JSON has no numbers for these three, so they are written as quoted words.
                     m.set_x(std::numeric_limits<double>::quiet_NaN());
                     m.set_y(std::numeric_limits<double>::infinity());
                     m.set_z(-std::numeric_limits<double>::infinity());
                 }), R"({"x":"NaN","y":"Infinity","z":"-Infinity"})"},
        TextCase{"UnnamedEnumValue", TextOf<mcs::SceneRequest>([](auto& m) { m.set_scene(static_cast<mcs::SceneType>(21)); }), R"({"scene":21})"},
        TextCase{"OneofAtDefaultAndBytes", TextOf<mw::GenericResponse>([](auto& m) {
                     // The zero is shown because it is the oneof member that was set. Bytes are
                     // written as Base64, with padding: abcd gives YWJjZA==.
                     m.mutable_result()->set_int_value(0);
                     (*m.mutable_extra_data())["blob"].set_bytes_value("abcd");
                 }), R"({"result":{"intValue":0},"extraData":{"blob":{"bytesValue":"YWJjZA=="}}})"},
        TextCase{"EmptySubMessageAndLists", TextOf<mcs::CommonStatusReply>([](auto& m) {
                     // Present without any field set, so it appears as {}, whereas an absent
                     // sub-message does not appear at all.
                     m.mutable_charge_status();
                     m.add_error_wheel(1);
                     m.add_error_wheel(300);
                 }), R"({"chargeStatus":{},"errorWheel":[1,300]})"},
        TextCase{"EscapedText", TextOf<mw::ClientInfoRequest>([](auto& m) { m.set_client_name("a\"b\\\n\x01"); }),
                 R"({"clientName":"a\"b\\\n\u0001"})"},
        TextCase{"CamelCaseField", TextOf<mcs::LightSettingsRequest>([](auto& m) { m.set_deviceaddr(4); }), R"({"deviceAddr":4})"},
        TextCase{"DigitsAfterUnderscore", TextOf<mw::snmp::WifiStatusResponse>([](auto& m) { m.set_wifi_2_4g_name("x"); }), R"({"wifi24gName":"x"})"}),
    orvanta_test::CaseName());

struct BadInput {
    const char* name;
    const char* hex;
    // Only a part of the expected message, looked up with find, so the wording around it may
    // change.
    const char* fault;
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class ParseFailures : public ::testing::TestWithParam<BadInput> {};

TEST_P(ParseFailures, FailWithAClearErrorAndDeliverNothing) {
    const auto& c = GetParam();
    const auto parsed = contract::Parse<mcs::CommonStatusReply>(Bytes(c.hex));
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.Err().kind, contract::Core::ErrorKind::Protocol);
    EXPECT_NE(parsed.Err().message.find(c.fault), std::string::npos) << parsed.Err().message;
    EXPECT_NE(parsed.Err().message.find("robot.middleware.mcs.CommonStatusReply"), std::string::npos);

    // Merging the same input leaves the target exactly as it was.
    mcs::CommonStatusReply target;
    target.set_network(9);
    target.mutable_position()->set_x(1.0);
    // A copy taken before the merge. Inputs such as 42 03 09 00 00 open the position, which the
    // target holds too, so decoding straight into the target could leave it half changed. A failed
    // merge must change nothing.
    const mcs::CommonStatusReply before = target;
    EXPECT_FALSE(contract::MergeFrom(target, Bytes(c.hex)));
    EXPECT_TRUE(contract::Equals(target, before));
}

// FB 01 is the varint 251, the start of group 31 (31 << 3 | 3), and FC 02 is 380, the end of group
// 47, hence the mismatch. FF FF FF FF 0F is -1 as a 32-bit length. In InnerLengthPastItsMessage
// the five bytes are there, but the enclosing message is only two bytes long, so a length must be
// checked against its own message and not the whole input. In the packed list the last of its
// three bytes, 80, announces another byte that lies outside the list.
INSTANTIATE_TEST_SUITE_P(
    Contract, ParseFailures,
    ::testing::Values(BadInput{"TruncatedVarint", "08 96", "input ends inside a field"},
                      BadInput{"TruncatedKey", "82", "input ends inside a field"},
                      BadInput{"TruncatedFloat", "35 00 00", "input ends inside a field"},
                      BadInput{"TruncatedSubMessage", "42 03 09 00 00", "input ends inside a field"},
                      BadInput{"ElevenByteVarint", "08 FF FF FF FF FF FF FF FF FF FF 01", "varint longer than ten bytes"},
                      BadInput{"FieldNumberZero", "00 01", "field number 0"},
                      BadInput{"FieldNumberZeroLengthDelimited", "02 00", "field number 0"},
                      BadInput{"WireType6", "0E 01", "invalid wire type 6"},
                      BadInput{"WireType7", "0F 01", "invalid wire type 7"},
                      BadInput{"EndGroupWithoutStart", "0C", "end-group"},
                      BadInput{"GroupNeverEnded", "FB 01 08 01", "input ends inside a group"},
                      BadInput{"MismatchedEndGroup", "FB 01 FC 02", "does not match"},
                      BadInput{"LengthPastTheEnd", "42 05 09 00", "runs past the end"},
                      BadInput{"NegativeLength", "42 FF FF FF FF 0F", "negative length"},
                      BadInput{"InnerLengthPastItsMessage", "82 01 02 0A 05 61 62 63 64 65", "runs past the end"},
                      BadInput{"PackedListCutInsideAValue", "92 01 03 00 00 80", "input ends inside a field"}),
    orvanta_test::CaseName());

// ParamValue nests through MapValue and its entry: levels 0, 3, 6, ... are ParamValues.
std::string NestedParamValue(bool oneLevelTooDeep) {
    // The two bytes are one empty entry in the map at level 100, which puts that entry at level
    // 101.
    std::string inner = oneLevelTooDeep ? Bytes("0A 00") : "";  // the MapValue at level 100
    const auto wrap = [](const char* key, const std::string& body) {
        std::string out = Bytes(key);
        std::size_t n = body.size();
        // The body soon passes 127 bytes with this many layers, so the length needs a real varint,
        // not the single byte used for the short entries above.
        while (n >= 0x80) {
            out += static_cast<char>((n & 0x7F) | 0x80);
            n >>= 7;
        }
        out += static_cast<char>(n);
        return out + body;
    };
    // Built from the inside out, three layers per round: levels 99, 96 and so on down to 0, which
    // makes 34 ParamValues. The outermost one is the parsed message itself, so the loop stops
    // there before wrapping it in an entry.
    for (int level = 99; level >= 0; level -= 3) {
        inner = wrap("52", inner);  // ParamValue.map_value
        if (level == 0) break;
        inner = wrap("12", inner);  // entry.value
        inner = wrap("0A", inner);  // MapValue.entries
    }
    return inner;
}

TEST(MessageContract, NestingOfOneHundredLevelsParsesAndOneMoreFails) {
    // The two inputs differ only in the innermost empty entry, so they pin the limit exactly
    // between level 100 and level 101.
    EXPECT_TRUE(contract::Parse<mw::ParamValue>(NestedParamValue(false)));
    const auto tooDeep = contract::Parse<mw::ParamValue>(NestedParamValue(true));
    ASSERT_FALSE(tooDeep);
    EXPECT_NE(tooDeep.Err().message.find("nested deeper than 100 levels"), std::string::npos);

    // Groups in unknown fields count the same way.
    const auto groups = [](int n) { return std::string(n, '\x2B') + std::string(n, '\x2C'); };
    // n group starts of field 5 followed by n matching ends, so the groups sit inside each other
    // and do not follow one another.
    EXPECT_TRUE(contract::Parse<mcs::CommonReply>(groups(100)));
    EXPECT_FALSE(contract::Parse<mcs::CommonReply>(groups(101)));
}

}  // namespace
