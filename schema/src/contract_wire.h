#pragma once
// The wire vocabulary the contract's encoder and parser share: wire types, sizes, and the payload
// bits of a scalar field read through reflection.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>

namespace robot::middleware::contract::detail::wire {

using ::google::protobuf::Descriptor;
using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::Reflection;
using ::google::protobuf::UnknownField;
using ::google::protobuf::UnknownFieldSet;

enum WireType : std::uint32_t {
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5,
};

inline constexpr std::uint64_t kMaxFieldNumber = (1u << 29) - 1;

inline std::size_t VarintSize(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

inline WireType ValueWireType(const FieldDescriptor* f) {
    switch (f->type()) {
        case FieldDescriptor::TYPE_DOUBLE:
        case FieldDescriptor::TYPE_FIXED64:
        case FieldDescriptor::TYPE_SFIXED64: return kFixed64;
        case FieldDescriptor::TYPE_FLOAT:
        case FieldDescriptor::TYPE_FIXED32:
        case FieldDescriptor::TYPE_SFIXED32: return kFixed32;
        case FieldDescriptor::TYPE_STRING:
        case FieldDescriptor::TYPE_BYTES:
        case FieldDescriptor::TYPE_MESSAGE: return kLengthDelimited;
        case FieldDescriptor::TYPE_GROUP: return kStartGroup;
        default: return kVarint;
    }
}

inline bool IsPackable(const FieldDescriptor* f) {
    const auto wt = ValueWireType(f);
    return wt == kVarint || wt == kFixed32 || wt == kFixed64;
}

inline std::uint64_t ZigZag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }

// The payload bits of a numeric, boolean or enumeration value: the varint value or the fixed bits.
// `index` < 0 reads the singular field.
inline std::uint64_t ScalarBits(const Reflection* r, const ::google::protobuf::Message& m, const FieldDescriptor* f,
                         int index) {
    const bool rep = index >= 0;
    switch (f->type()) {
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_SFIXED32: {
            const std::int32_t v = rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f);
            return f->type() == FieldDescriptor::TYPE_INT32 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                                                            : static_cast<std::uint32_t>(v);
        }
        case FieldDescriptor::TYPE_SINT32:
            return ZigZag(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)) & 0xFFFFFFFFu;
        case FieldDescriptor::TYPE_INT64:
        case FieldDescriptor::TYPE_SFIXED64:
            return static_cast<std::uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
        case FieldDescriptor::TYPE_SINT64: return ZigZag(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
        case FieldDescriptor::TYPE_UINT32:
        case FieldDescriptor::TYPE_FIXED32: return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
        case FieldDescriptor::TYPE_UINT64:
        case FieldDescriptor::TYPE_FIXED64: return rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f);
        case FieldDescriptor::TYPE_BOOL: return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1 : 0;
        case FieldDescriptor::TYPE_ENUM:
            return static_cast<std::uint64_t>(
                static_cast<std::int64_t>(rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f)));
        case FieldDescriptor::TYPE_FLOAT:
            return std::bit_cast<std::uint32_t>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
        case FieldDescriptor::TYPE_DOUBLE:
            return std::bit_cast<std::uint64_t>(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
        default: return 0;
    }
}

// True when a singular scalar is at its default and so is not written: zero for numbers (a float
// or double that compares equal to zero, so -0.0 too; a NaN is not zero), false, empty text.
inline bool IsDefaultScalar(const Reflection* r, const ::google::protobuf::Message& m, const FieldDescriptor* f) {
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_FLOAT: return r->GetFloat(m, f) == 0.0f;
        case FieldDescriptor::CPPTYPE_DOUBLE: return r->GetDouble(m, f) == 0.0;
        case FieldDescriptor::CPPTYPE_STRING: {
            std::string scratch;
            return r->GetStringReference(m, f, &scratch).empty();
        }
        case FieldDescriptor::CPPTYPE_MESSAGE: return !r->HasField(m, f);
        default: return ScalarBits(r, m, f, -1) == 0;
    }
}

}  // namespace robot::middleware::contract::detail::wire
