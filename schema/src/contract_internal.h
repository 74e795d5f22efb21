#pragma once
// Pieces of the contract codec shared by the comparison and the text form.

#include <string>

#include <google/protobuf/unknown_field_set.h>

#include "contract_utf8.h"

namespace robot::middleware::contract::detail {

/// The unknown fields in the order Encode writes them (grouped by number, then by kind).
std::string EncodeUnknownFields(const ::google::protobuf::UnknownFieldSet& fields);

}  // namespace robot::middleware::contract::detail
