#pragma once
// CommonStatusFormatter: the motion status (CommonStatusReply) as text, one line per field, for
// debugging. The companion of SDKLogger for the one message it lists; it lives beside the motion
// link because the core does not know the schema.
//
//   CommonStatusFormatter::LOGD_COMMONSTATUS("MyTag", &status);   // one debug entry, many lines
//
// The generic listing walks the message's descriptor: "CommonStatusReply (39 fields):", then
// "  Name: value" per field sorted by name without regard to case (names in capitalised words,
// e.g. BelieOrStand), then "Total properties processed: N". Values: numbers in decimal, floats with
// three decimals, bools "True"/"False", texts in double quotes, enumerations "Name (number)", unset
// nested messages "null", set ones as JSON (defaults left out), repeated fields as
// "[a, b] (Count: n)" with at most 10 items. Nothing here throws: a field that cannot be formatted
// shows an error marker, and the generic listing falls back to a fixed safe listing of 19 fields.
// Every line ends with "\n". Thread safety: stateless; callable from any thread.

#include <string>
#include <string_view>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "orvanta/schema/messages.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {

class CommonStatusFormatter {
public:
    CommonStatusFormatter() = delete;

    /// While debug entries are on (SDKLogger::debug_log_enable): one information entry whose text
    /// is the debug level word, "[", `tag`, ": ", FormatCommonStatus(status) and "]". Otherwise
    /// nothing, and no text is built.
    static void LOGD_COMMONSTATUS(std::string_view tag, const robot::middleware::mcs::CommonStatusReply* status);
    /// "Status is null" for nullptr; otherwise the generic listing (the safe one if that fails).
    static std::string FormatCommonStatus(const robot::middleware::mcs::CommonStatusReply* status);
    static std::string GetAutoFormattedStatus(const robot::middleware::mcs::CommonStatusReply& status);
    /// "CommonStatusReply (Safe Mode):" and 19 fixed fields.
    static std::string GetSafeFormattedStatus(const robot::middleware::mcs::CommonStatusReply& status);
    /// A shorter listing in schema order (at most 50 fields, collections of at most 20 items).
    static std::string GetCommonStatusBasicInfo(const robot::middleware::mcs::CommonStatusReply& status);

    // The value forms of both listings, usable on any message. None of these throws: a `field` that
    // is not one of `message`'s gives the helper's failure value.

    /// The generic listing's value of `field`: a repeated field as FormatCollectionSafely, a simple
    /// kind as FormatSimpleValue, an enumeration as "Name (number)" (only the number when the schema
    /// names no enumerator for it), a nested message as FormatComplexObjectSafely ("null" when unset).
    /// "<FormatError: " + the failure's type name + ">" on failure.
    static std::string FormatValueSafely(const google::protobuf::Message& message,
                                         const google::protobuf::FieldDescriptor* field);
    /// True for numbers, bool and text (bytes included); false for enumerations and messages.
    static bool IsSimpleType(google::protobuf::FieldDescriptor::CppType kind);
    /// One value: the field's, or with `index` >= 0 that item of a repeated field. Text in double
    /// quotes, bool "True"/"False", floats and doubles with three decimals ("0.500"), integers in
    /// plain decimal, an enumeration by its name (its number when unnamed), a nested message as
    /// FormatComplexObjectSafely. "<error>" for a repeated field without `index`, an index out of
    /// range or a field of another message.
    static std::string FormatSimpleValue(const google::protobuf::Message& message,
                                         const google::protobuf::FieldDescriptor* field, int index = -1);
    /// True for a repeated field (text is not a collection); false for nullptr.
    static bool IsCollectionType(const google::protobuf::FieldDescriptor* field);
    /// A repeated field as "[a, b] (Count: n)": at most 10 items, then ", ..." and n = 10. Items by
    /// FormatSimpleValue, enumerations as "Name(number)" (no blank), messages as "[TypeName]".
    /// "[Collection - Error]" when `field` is not a repeated field of `message`.
    static std::string FormatCollectionSafely(const google::protobuf::Message& message,
                                              const google::protobuf::FieldDescriptor* field);
    /// "null" for nullptr; otherwise the message's JSON text (proto3 mapping, defaults left out, so
    /// "{}" when all are default). When it has no JSON text: "TypeName { Name: value, ... }" with its
    /// first 5 singular simple or enumeration fields by FormatSimpleValue, "[TypeName]" when it has
    /// none, "[TypeName - Error]" on failure.
    static std::string FormatComplexObjectSafely(const google::protobuf::Message* object);
    /// The basic listing's value: text unquoted, numbers in their shortest form, bool "True"/"False",
    /// an enumeration by its name (its number when unnamed), an unset message "null", a set one as
    /// its JSON text. A repeated field (`index` < 0) as "[a, b]" with at most 20 items, then ", ..."
    /// and " (showing 20 of 20+ items)"; its items (`index` >= 0) the same, messages by type name.
    /// "[Unknown]" on failure.
    static std::string GetSafeValueString(const google::protobuf::Message& message,
                                          const google::protobuf::FieldDescriptor* field, int index = -1);
};

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
