#pragma once
// Pieces of the contract codec shared by the comparison and the text form.

#include <cstddef>
#include <string>
#include <string_view>

#include <google/protobuf/unknown_field_set.h>

namespace robot::middleware::contract::detail {

/// The unknown fields in the order Encode writes them (grouped by number, then by kind).
std::string EncodeUnknownFields(const ::google::protobuf::UnknownFieldSet& fields);

/// The length of the well-formed UTF-8 sequence that starts at s[i] (1 to 4), or 0 when the bytes
/// there are not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);
bool IsValidUtf8(std::string_view s);

}  // namespace robot::middleware::contract::detail
