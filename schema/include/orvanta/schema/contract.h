#pragma once
// The wire contract of every middleware message.
//
// The message classes are libprotobuf's generated classes (accessors, copy, descriptors). Where
// libprotobuf 3.21's own behaviour differs from what the robot middleware and the SDK rely on, the
// functions here hold instead, and the service's payloads (wire_traits.h) go through them:
//
//   Encode / EncodedSize  proto3 encoding, fields in number order, then unknown fields. A float or
//                         double equal to zero (-0.0 included) is not written, a NaN is; a present
//                         sub-message is written even when empty; a set oneof member is written even
//                         at its default; numeric lists are packed; inside a map entry a default key
//                         or scalar value is left out, a message value is always written. Unknown
//                         fields go out grouped by field number in first-arrival order, and per
//                         number by kind (varint, 32-bit, 64-bit, length-delimited, group), each kind
//                         in arrival order.
//   Parse / MergeFrom     proto3 parsing. The only failures are: input ending inside a field, a
//                         varint longer than ten bytes, a length that is negative or runs past its
//                         enclosing input, field number 0, an invalid wire type (6, 7, or an end-group
//                         without its start group), and embedded messages nested deeper than 100
//                         levels (map entries and groups count). A failed parse changes nothing and
//                         delivers no message. Text fields are not checked for UTF-8. Numeric lists
//                         accept packed and unpacked elements in any mix; a declared field arriving
//                         with another wire type is kept as an unknown field; a map key seen twice
//                         keeps the later value; fields inside a map entry other than key and value
//                         are dropped.
//   Merge                 the message merge (scalars not at their default replace, sub-messages
//                         merge, lists append, table entries replace by key, oneofs as the contract
//                         says, unknown fields append): exactly what parsing the source's encoding
//                         onto the target does.
//   Equals / Hash         value equality, floating-point fields compared by bit pattern (so 0.0 and
//                         -0.0 differ, a NaN equals the same NaN), tables by key in any order,
//                         unknown fields by their encoding; a 32-bit hash consistent with it.
//   ToText                the proto3 JSON mapping on one line: JSON names, defaults left out (a set
//                         oneof member is printed), 64-bit integers as strings, floats as the
//                         shortest decimal that reads back ("NaN", "Infinity", "-Infinity" as
//                         strings), bytes in base64, enumerations by name (by number when unnamed).
//
// operator== on two messages of the same class (found by argument-dependent lookup in every
// package of the middleware) is Equals.
//
// Thread safety: the functions keep no state; a message may be read by several threads at once
// while nobody writes it.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "orvanta/core/task.h"

namespace robot::middleware::contract {

namespace Core = ::Quorvel::OrvantaBot::SDK::Core;
using Message = ::google::protobuf::Message;

/// Embedded messages deeper than this fail a parse.
inline constexpr int kMaxNesting = 100;

/// The contract encoding of `message`; an all-default message without unknown fields gives "".
std::string Encode(const Message& message);
/// Appends the encoding to `out`.
void EncodeAppend(const Message& message, std::string& out);
/// Exactly the length Encode produces.
std::size_t EncodedSize(const Message& message);

/// Merges the encoding `bytes` into `target`. On failure `target` is left exactly as it was and
/// the result is an Error of kind Protocol whose message names the fault and its byte offset.
Core::Outcome<void> MergeFrom(Message& target, std::string_view bytes);

namespace detail {
/// Parses into a newly constructed message; on failure its contents are unspecified.
Core::Outcome<void> ParseFresh(Message& empty, std::string_view bytes);
}  // namespace detail

/// A new T parsed from `bytes`; a failure delivers no message (Error of kind Protocol).
template <std::derived_from<Message> T>
Core::Outcome<T> Parse(std::string_view bytes) {
    T message;
    if (auto parsed = detail::ParseFresh(message, bytes); !parsed) return parsed.Err();
    return message;
}

/// Merges `source` into `target` (both of one class); an absent source changes nothing.
void Merge(Message& target, const Message* source);

bool Equals(const Message& a, const Message& b);
std::uint32_t Hash(const Message& message);
std::string ToText(const Message& message);

/// Hash and equality for unordered containers of messages.
struct Hasher {
    std::size_t operator()(const Message& m) const { return Hash(m); }
};
struct EqualTo {
    bool operator()(const Message& a, const Message& b) const { return Equals(a, b); }
};

}  // namespace robot::middleware::contract

// Value equality for the generated classes of every package of the middleware.
#define ORVANTA_CONTRACT_EQUALITY(Ns)                                                      \
    namespace Ns {                                                                         \
    template <class T>                                                                     \
        requires std::derived_from<T, ::google::protobuf::Message>                         \
    bool operator==(const T& a, const T& b) {                                              \
        return ::robot::middleware::contract::Equals(a, b);                                \
    }                                                                                      \
    }
ORVANTA_CONTRACT_EQUALITY(robot::middleware)
ORVANTA_CONTRACT_EQUALITY(robot::middleware::mcs)
ORVANTA_CONTRACT_EQUALITY(robot::middleware::rps)
ORVANTA_CONTRACT_EQUALITY(robot::middleware::ota)
ORVANTA_CONTRACT_EQUALITY(robot::middleware::snmp)
ORVANTA_CONTRACT_EQUALITY(robot::middleware::log)
ORVANTA_CONTRACT_EQUALITY(robot::middleware::common)
#undef ORVANTA_CONTRACT_EQUALITY
