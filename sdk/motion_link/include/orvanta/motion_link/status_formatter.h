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
};

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
