// Encoding and parsing of the wire contract (see contract.h), driven by the message descriptors.

#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "contract_internal.h"
#include "orvanta/schema/contract.h"
#include "robot_service.pb.h"

namespace robot::middleware::contract {
namespace {

using ::google::protobuf::Descriptor;
using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::Reflection;
using ::google::protobuf::UnknownField;
using ::google::protobuf::UnknownFieldSet;

// Turns protobuf messages into the bytes of the wire contract and back, walking each message by
// its descriptor and reflection. The Emit templates run twice over the same message: a Counter
// measures and notes nested lengths in a SizeCache, then a Writer fills a buffer of that size, so
// both passes must meet the same fields in the same order. EncodeAppend and EncodedSize first ask
// SameAsGeneratedEncoding whether libprotobuf's own serializer can do the work. Parsing moves one
// cursor through recursive calls, each bounded by the end of its own payload. MergeFrom parses
// onto a copy, so a failure leaves its target as it was, while ParseFresh writes straight into the
// message it is given.
enum WireType : std::uint32_t {
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5,
};

// The largest field number a key may carry, 536870911. ReadTag enforces it on the 64-bit value, so
// the later casts of a field number to int lose nothing.
constexpr std::uint64_t kMaxFieldNumber = (1u << 29) - 1;

// Counts the 7-bit groups of the value, with at least one byte even for 0. For 300 the loop runs
// once (300 >> 7 is 2), giving 2 bytes. It must agree with Writer::Varint, or the measured buffer
// would not fit what is written.
std::size_t VarintSize(std::uint64_t v) {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// The wire type of a single value of the field, whatever its packing. The default branch covers
// the varint kinds: the integers that are not fixed, bool and enum.
WireType ValueWireType(const FieldDescriptor* f) {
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

// Text, bytes, messages and groups cannot be packed, since their values need their own length or
// end key. The answer depends on the type alone and ignores the field's packed option.
bool IsPackable(const FieldDescriptor* f) {
    const auto wt = ValueWireType(f);
    return wt == kVarint || wt == kFixed32 || wt == kFixed64;
}

// Maps small negative numbers to small varints: 0 gives 0, -1 gives 1, 1 gives 2, -2 gives 3. The
// shift of the signed value yields all ones for a negative number and zero otherwise, and the XOR
// then flips the bits.
std::uint64_t ZigZag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }

// The payload bits of a numeric, boolean or enumeration value: the varint value or the fixed bits.
// `index` < 0 reads the singular field.
std::uint64_t ScalarBits(const Reflection* r, const ::google::protobuf::Message& m, const FieldDescriptor* f,
                         int index) {
    const bool rep = index >= 0;
    switch (f->type()) {
        case FieldDescriptor::TYPE_INT32:
        case FieldDescriptor::TYPE_SFIXED32: {
            const std::int32_t v = rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f);
            // A negative int32 is widened with its sign, so -1 becomes 64 one bits and takes ten
            // varint bytes. A sfixed32 keeps just its 32 bits, because its payload is four bytes
            // wide.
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
            // Enumeration numbers are sign-extended like int32, so a negative one also takes ten
            // bytes.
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
bool IsDefaultScalar(const Reflection* r, const ::google::protobuf::Message& m, const FieldDescriptor* f) {
    // Text and messages have no scalar bits, so they are tested in their own cases. Floats are
    // compared as numbers rather than through ScalarBits, where the sign bit of -0.0 would make
    // the value look set.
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

// Sizes of the length-delimited parts, measured in one pass and consumed in the same order by the
// writing pass.
struct SizeCache {
    std::vector<std::size_t> sizes;
    // Index of the next size the Writer will take. It starts at 0 and moves forward only, so one
    // cache serves one counting pass followed by one writing pass.
    std::size_t cursor = 0;
};

// The measuring side of the Emit templates. It has the same operations as Writer but only adds up
// lengths, so one template body serves both passes and the two cannot drift apart.
class Counter {
public:
    explicit Counter(SizeCache& cache) : _cache(cache) {}
    void Varint(std::uint64_t v) { _n += VarintSize(v); }
    void Fixed32(std::uint32_t) { _n += 4; }
    void Fixed64(std::uint64_t) { _n += 8; }
    void Bytes(std::string_view b) { _n += b.size(); }
    // Measures a length-delimited body and adds its length prefix. With 5 bytes counted so far and
    // a body of 300, the total becomes 5 + 2 + 300 = 307; the key was already counted by Tag.
    template <class Body>
    void Nested(Body body) {
        // The slot is reserved before the body runs, so an outer size comes ahead of the sizes
        // nested in it, which is the order in which the Writer needs them. It is kept as an index
        // because nested calls may grow the vector and move its elements.
        const std::size_t slot = _cache.sizes.size();
        _cache.sizes.push_back(0);
        const std::size_t outer = _n;
        _n = 0;
        body();
        _cache.sizes[slot] = _n;
        _n = outer + VarintSize(_cache.sizes[slot]) + _cache.sizes[slot];
    }
    std::size_t Count() const { return _n; }

private:
    SizeCache& _cache;
    std::size_t _n = 0;
};

// Writes into memory the caller has already sized with a Counter. It makes no bounds checks of its
// own, so the message must not change between the two passes.
class Writer {
public:
    Writer(SizeCache& cache, char* out) : _cache(cache), _p(out) {}
    void Varint(std::uint64_t v) {
        while (v >= 0x80) {
            *_p++ = static_cast<char>((v & 0x7F) | 0x80);
            v >>= 7;
        }
        *_p++ = static_cast<char>(v);
    }
    // Shifts the bytes out lowest first, which gives little-endian output on a host of either byte
    // order. The float 1.0 has the bits 0x3F800000 and is written as 00 00 80 3F.
    void Fixed32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) *_p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Fixed64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) *_p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Bytes(std::string_view b) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!b.empty()) std::memcpy(_p, b.data(), b.size());
        _p += b.size();
    }
    // Takes the measured length of this body and steps the cursor before the body runs, so that
    // bodies nested inside find their own sizes next. Any Nested call made in one pass but not in
    // the other would shift every later length.
    template <class Body>
    void Nested(Body body) {
        Varint(_cache.sizes[_cache.cursor++]);
        body();
    }
    const char* End() const { return _p; }

private:
    SizeCache& _cache;
    char* _p;
};

// A key is the field number shifted left by three with the wire type in the low bits. Field 1 with
// length-delimited data gives 0x0A; from field 16 on, the key needs two bytes.
template <class Out>
void Tag(Out& out, std::uint64_t number, WireType wt) {
    out.Varint((number << 3) | wt);
}

// Writes one value without its key, so it serves single fields and the elements of a packed list
// alike. The bits must come from ScalarBits for the same field, since the field's type decides
// here how many of them are written.
template <class Out>
void Payload(Out& out, const FieldDescriptor* f, std::uint64_t bits) {
    switch (ValueWireType(f)) {
        case kFixed32: out.Fixed32(static_cast<std::uint32_t>(bits)); break;
        case kFixed64: out.Fixed64(bits); break;
        default: out.Varint(bits); break;
    }
}

// Declared ahead because groups make the two functions recursive: a group's content is itself a
// set of unknown fields.
template <class Out>
void EmitUnknown(const UnknownFieldSet& set, Out& out);

template <class Out>
void EmitUnknownField(const UnknownField& u, Out& out) {
    switch (u.type()) {
        case UnknownField::TYPE_VARINT: Tag(out, u.number(), kVarint); out.Varint(u.varint()); break;
        case UnknownField::TYPE_FIXED32: Tag(out, u.number(), kFixed32); out.Fixed32(u.fixed32()); break;
        case UnknownField::TYPE_FIXED64: Tag(out, u.number(), kFixed64); out.Fixed64(u.fixed64()); break;
        // The bytes are at hand, so their length is written directly and takes no slot in the
        // SizeCache.
        case UnknownField::TYPE_LENGTH_DELIMITED:
            Tag(out, u.number(), kLengthDelimited);
            out.Varint(u.length_delimited().size());
            out.Bytes(u.length_delimited());
            break;
        // A group has no length prefix. The end key with the same number closes it, so nothing has
        // to be measured first.
        case UnknownField::TYPE_GROUP:
            Tag(out, u.number(), kStartGroup);
            EmitUnknown(u.group(), out);
            Tag(out, u.number(), kEndGroup);
            break;
    }
}

// Grouped by field number in first-arrival order; per number by kind; each kind in arrival order.
template <class Out>
void EmitUnknown(const UnknownFieldSet& set, Out& out) {
    // The order of this list is part of the encoding: within one field number, varints come first
    // and groups last.
    static constexpr UnknownField::Type kKinds[] = {UnknownField::TYPE_VARINT, UnknownField::TYPE_FIXED32,
                                                    UnknownField::TYPE_FIXED64, UnknownField::TYPE_LENGTH_DELIMITED,
                                                    UnknownField::TYPE_GROUP};
    const int count = set.field_count();
    // Collects the distinct field numbers in the order they first appear. The linear search suits
    // sets with few different numbers.
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) {
        const int n = set.field(i).number();
        bool seen = false;
        for (int k : numbers) seen = seen || k == n;
        if (!seen) numbers.push_back(n);
    }
    // Arrivals 7 (varint), 5 (varint), 7 (bytes), 7 (varint) come out as both varints of 7, then
    // the bytes of 7, then 5. The set is scanned once per number and kind, so the cost grows with
    // the distinct numbers times the number of fields.
    for (int n : numbers)
        for (auto kind : kKinds)
            for (int i = 0; i < count; ++i)
                if (set.field(i).number() == n && set.field(i).type() == kind) EmitUnknownField(set.field(i), out);
}

// Declared ahead because sub-messages and map entries lead back to it.
template <class Out>
void EmitFields(const ::google::protobuf::Message& m, Out& out);

// Serves text and bytes fields alike. The content is copied as it is, with no UTF-8 check.
template <class Out>
void EmitString(Out& out, int number, const std::string& s) {
    Tag(out, number, kLengthDelimited);
    out.Varint(s.size());
    out.Bytes(s);
}

// An empty sub-message is still written, as a key and length 0, because its presence carries
// meaning. The group form needs no measured length and so bypasses Nested.
template <class Out>
void EmitSubMessage(Out& out, int number, const ::google::protobuf::Message& sub, bool group) {
    if (group) {
        Tag(out, number, kStartGroup);
        EmitFields(sub, out);
        Tag(out, number, kEndGroup);
        return;
    }
    Tag(out, number, kLengthDelimited);
    out.Nested([&] { EmitFields(sub, out); });
}

// A map entry: key and scalar value only when not at their default, a message value always.
template <class Out>
void EmitMapEntry(const ::google::protobuf::Message& entry, Out& out) {
    const Descriptor* d = entry.GetDescriptor();
    const Reflection* r = entry.GetReflection();
    // The key goes before the value. An integer entry 0 -> 0 in map field 3 leaves nothing inside
    // and is written as 1A 00, a key and an empty body; the parser reads the missing parts back as
    // defaults.
    for (const FieldDescriptor* f : {d->map_key(), d->map_value()}) {
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            EmitSubMessage(out, f->number(), r->GetMessage(entry, f), false);
        } else if (!IsDefaultScalar(r, entry, f)) {
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
                std::string scratch;
                EmitString(out, f->number(), r->GetStringReference(entry, f, &scratch));
            } else {
                Tag(out, f->number(), ValueWireType(f));
                Payload(out, f, ScalarBits(r, entry, f, -1));
            }
        }
    }
}

// Writes the known fields by number and then the unknown ones, at every level of nesting. The
// output has no length of its own; a caller that needs one wraps the call in Nested.
template <class Out>
void EmitFields(const ::google::protobuf::Message& m, Out& out) {
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);  // set fields, in field-number order
    // Reflection may build a string here and return a reference to it. One buffer is enough
    // because each string is emitted before the next is fetched.
    std::string scratch;
    for (const FieldDescriptor* f : fields) {
        const int number = f->number();
        const bool group = f->type() == FieldDescriptor::TYPE_GROUP;
        // Must be tested before is_repeated, since a map field also counts as repeated and would
        // otherwise skip the default rules of EmitMapEntry.
        if (f->is_map()) {
            const int n = r->FieldSize(m, f);
            for (int i = 0; i < n; ++i) {
                const auto& entry = r->GetRepeatedMessage(m, f, i);
                Tag(out, number, kLengthDelimited);
                out.Nested([&] { EmitMapEntry(entry, out); });
            }
        } else if (f->is_repeated()) {
            const int n = r->FieldSize(m, f);
            if (n == 0) continue;
            // Numeric lists go out packed whatever the field's declaration says. The list 1, 300
            // in int32 field 4 becomes 22 03 01 AC 02: key, body length 3, then the two varints.
            if (IsPackable(f)) {
                Tag(out, number, kLengthDelimited);
                out.Nested([&] {
                    for (int i = 0; i < n; ++i) Payload(out, f, ScalarBits(r, m, f, i));
                });
            } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
                for (int i = 0; i < n; ++i) EmitString(out, number, r->GetRepeatedStringReference(m, f, i, &scratch));
            } else {
                for (int i = 0; i < n; ++i) EmitSubMessage(out, number, r->GetRepeatedMessage(m, f, i), group);
            }
        } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            EmitSubMessage(out, number, r->GetMessage(m, f), group);
        } else {
            // A set oneof member is written even at its default.
            if (f->real_containing_oneof() == nullptr && IsDefaultScalar(r, m, f)) continue;
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
                EmitString(out, number, r->GetStringReference(m, f, &scratch));
            } else {
                Tag(out, number, ValueWireType(f));
                Payload(out, f, ScalarBits(r, m, f, -1));
            }
        }
    }
    // Unknown fields follow all known ones, even when their numbers are lower.
    EmitUnknown(r->GetUnknownFields(m), out);
}

// ---------------------------------------------------------------------------------------------
// Parsing

class Parser {
public:
    // The offsets in error texts count from `begin`. The reading methods share one cursor and take
    // the end of the payload they may read as an argument.
    Parser(const char* begin, const char* end)
        : _begin(reinterpret_cast<const std::uint8_t*>(begin)), _p(_begin),
          _end(reinterpret_cast<const std::uint8_t*>(end)) {}

    // Reads fields until the cursor reaches `end`; an empty payload is therefore a valid message
    // with nothing set. On failure it returns false and leaves in `m` whatever was stored before
    // the bad byte, so callers that need all or nothing must parse onto a copy.
    bool ParseMessage(::google::protobuf::Message& m, const std::uint8_t* end, int depth) {
        const Descriptor* d = m.GetDescriptor();
        const Reflection* r = m.GetReflection();
        const bool mapEntry = d->options().map_entry();
        while (_p < end) {
            std::uint64_t number = 0;
            WireType wt{};
            if (!ReadTag(end, number, wt)) return false;
            // Groups are read by ParseGroupMessage or ParseUnknown, which consume their own end
            // key, so one that turns up here has no partner.
            if (wt == kEndGroup) return Fail("end-group key without a start group");
            const FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(number));
            // A known number with a wire type the field cannot take is not an error. It falls
            // through to the unknown-field path below and, outside map entries, is kept there.
            if (f != nullptr && Accepts(f, wt)) {
                if (!ParseField(m, r, f, wt, end, depth)) return false;
                continue;
            }
            // Inside a map entry anything but key and value is skipped, not kept.
            UnknownFieldSet* unknown = mapEntry ? nullptr : r->MutableUnknownFields(&m);
            if (!ParseUnknown(unknown, static_cast<int>(number), wt, end, depth)) return false;
        }
        return true;
    }

    const std::string& Error() const { return _error; }
    const std::uint8_t* Position() const { return _p; }

private:
    // Keeps the first error only, so the innermost cause survives while the callers unwind. It
    // returns false so that a caller can write `return Fail(...)`. The offset is the cursor's
    // place after the bytes already read: a zero key as the first byte reports byte 1.
    bool Fail(std::string what) {
        if (_error.empty()) _error = fmt::format("{} at byte {}", what, _p - _begin);
        return false;
    }

    bool ReadVarint(const std::uint8_t* end, std::uint64_t& value) {
        value = 0;
        // Ten groups of seven bits cover 64 bits. The tenth byte lands at shift 63, so only its
        // lowest bit counts and the higher ones drop out. Longer forms than needed are accepted:
        // 80 00 reads as 0. Checking `end` for each byte keeps a nested value from reading into
        // its parent's bytes.
        for (int i = 0; i < 10; ++i) {
            if (_p >= end) return Fail("input ends inside a field");
            const std::uint8_t b = *_p++;
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return true;
        }
        return Fail("varint longer than ten bytes");
    }

    // Splits a key into number and wire type, so 0x0A gives field 1, type 2. The checks run on the
    // 64-bit number before anything narrows it, and wire types 6 and 7 are refused, so `wt` leaves
    // here as one of the enum's values.
    bool ReadTag(const std::uint8_t* end, std::uint64_t& number, WireType& wt) {
        std::uint64_t tag = 0;
        if (!ReadVarint(end, tag)) return false;
        number = tag >> 3;
        const auto type = static_cast<std::uint32_t>(tag & 7);
        if (number == 0) return Fail("key with field number 0");
        if (number > kMaxFieldNumber) return Fail(fmt::format("field number {} out of range", number));
        if (type == 6 || type == 7) return Fail(fmt::format("invalid wire type {}", type));
        wt = static_cast<WireType>(type);
        return true;
    }

    bool ReadFixed(const std::uint8_t* end, int bytes, std::uint64_t& value) {
        // Compares with the bytes that remain, so nothing is read and the cursor stays put when
        // the value is cut short.
        if (end - _p < bytes) return Fail("input ends inside a field");
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(_p[i]) << (8 * i);
        _p += bytes;
        return true;
    }

    bool ReadScalar(const std::uint8_t* end, WireType wt, std::uint64_t& value) {
        switch (wt) {
            case kFixed32: return ReadFixed(end, 4, value);
            case kFixed64: return ReadFixed(end, 8, value);
            default: return ReadVarint(end, value);
        }
    }

    // The end of a length-delimited payload that begins at the current position.
    bool ReadLength(const std::uint8_t* end, const std::uint8_t*& payloadEnd) {
        std::uint64_t length = 0;
        if (!ReadVarint(end, length)) return false;
        // The length is limited to the positive range of a signed 32-bit number, hence the wording
        // of the error.
        if (length > 0x7FFFFFFFu) return Fail("negative length");
        // Tested against the remaining bytes before the pointer is formed, so `payloadEnd` cannot
        // pass `end`. A nested payload therefore stays inside its parent, and the cursor is left
        // at the payload's first byte for the caller to consume.
        if (length > static_cast<std::uint64_t>(end - _p)) return Fail("length runs past the end of its input");
        payloadEnd = _p + length;
        return true;
    }

    // `depth` is the level of the message being read, 0 for the outermost. The check comes before
    // each descent, into known messages and unknown groups alike, and so bounds the recursion on
    // the stack.
    bool Deeper(int depth) {
        if (depth + 1 > kMaxNesting) return Fail(fmt::format("messages nested deeper than {} levels", kMaxNesting));
        return true;
    }

    static bool Accepts(const FieldDescriptor* f, WireType wt) {
        const WireType expected = ValueWireType(f);
        // A repeated numeric field is accepted both packed and one value per key, and the two
        // forms may be mixed in one input. A length-delimited value for a singular number is not
        // accepted and becomes an unknown field.
        return wt == expected || (f->is_repeated() && IsPackable(f) && wt == kLengthDelimited);
    }

    // The reverse of ScalarBits: turns raw payload bits into a value of the field's type. Repeated
    // fields append; singular ones are overwritten, so the last occurrence in the input wins.
    static void Store(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f,
                      std::uint64_t raw) {
        const bool add = f->is_repeated();
        switch (f->type()) {
            case FieldDescriptor::TYPE_INT32:
            case FieldDescriptor::TYPE_SFIXED32: {
                // Only the low 32 bits count. The ten-byte varint of -1 becomes 0xFFFFFFFF and
                // then -1, and a varint of 2^32 + 5 is stored as 5.
                const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
                add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_SINT32: {
                const auto u = static_cast<std::uint32_t>(raw);
                // Undoes ZigZag: the low bit selects a mask of all ones or zero. For u = 3, 1 ^
                // 0xFFFFFFFF gives -2; for u = 4, 2 ^ 0 gives 2.
                const auto v = static_cast<std::int32_t>((u >> 1) ^ (~(u & 1) + 1));
                add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_INT64:
            case FieldDescriptor::TYPE_SFIXED64: {
                const auto v = static_cast<std::int64_t>(raw);
                add ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_SINT64: {
                const auto v = static_cast<std::int64_t>((raw >> 1) ^ (~(raw & 1) + 1));
                add ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_UINT32:
            case FieldDescriptor::TYPE_FIXED32: {
                const auto v = static_cast<std::uint32_t>(raw);
                add ? r->AddUInt32(&m, f, v) : r->SetUInt32(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_UINT64:
            case FieldDescriptor::TYPE_FIXED64: add ? r->AddUInt64(&m, f, raw) : r->SetUInt64(&m, f, raw); break;
            // Any nonzero varint counts as true, not just 1.
            case FieldDescriptor::TYPE_BOOL: add ? r->AddBool(&m, f, raw != 0) : r->SetBool(&m, f, raw != 0); break;
            case FieldDescriptor::TYPE_ENUM: {
                const auto v = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(raw)));
                add ? r->AddEnumValue(&m, f, v) : r->SetEnumValue(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_FLOAT: {
                const auto v = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
                add ? r->AddFloat(&m, f, v) : r->SetFloat(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_DOUBLE: {
                const auto v = std::bit_cast<double>(raw);
                add ? r->AddDouble(&m, f, v) : r->SetDouble(&m, f, v);
                break;
            }
            default: break;
        }
    }

    // Keeps the keys of a map unique: the entry just added replaces an earlier one with its key.
    static void DeduplicateLastMapEntry(::google::protobuf::Message& m, const Reflection* r,
                                        const FieldDescriptor* f) {
        // The entry to check is the one ParseField has just added, so the list is not empty here.
        const int last = r->FieldSize(m, f) - 1;
        const auto& added = r->GetRepeatedMessage(m, f, last);
        const FieldDescriptor* key = added.GetDescriptor()->map_key();
        const Reflection* er = added.GetReflection();
        // Two buffers, because both keys are referenced at the same time in one comparison.
        std::string a, b;
        for (int i = 0; i < last; ++i) {
            const auto& entry = r->GetRepeatedMessage(m, f, i);
            const bool same = key->cpp_type() == FieldDescriptor::CPPTYPE_STRING
                                  ? er->GetStringReference(entry, key, &a) == er->GetStringReference(added, key, &b)
                                  : ScalarBits(er, entry, key, -1) == ScalarBits(er, added, key, -1);
            if (same) {
                // The swap puts the new entry in the old one's place and leaves the old one last,
                // where it can be dropped. With keys a, b, c and a second b, the list stays a, b,
                // c with the new value for b. The earlier keys are already unique, so the first
                // match is the only one.
                r->SwapElements(&m, f, i, last);
                r->RemoveLast(&m, f);
                return;
            }
        }
    }

    // Expects the key to be consumed already and `wt` to have passed Accepts for this field; the
    // branches below rely on that pairing.
    bool ParseField(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f, WireType wt,
                    const std::uint8_t* end, int depth) {
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (!Deeper(depth)) return false;
            if (wt == kStartGroup) {
                auto* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
                return ParseGroupMessage(*sub, f->number(), end, depth + 1);
            }
            const std::uint8_t* subEnd = nullptr;
            if (!ReadLength(end, subEnd)) return false;
            // The length is read first, so a bad one adds no empty element. A singular message met
            // again is parsed onto the existing one, which merges the two instead of replacing the
            // first.
            auto* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
            if (!ParseMessage(*sub, subEnd, depth + 1)) return false;
            // Has to wait until the entry is parsed, because its key is not known before.
            if (f->is_map()) DeduplicateLastMapEntry(m, r, f);
            return true;
        }
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
            const std::uint8_t* valueEnd = nullptr;
            if (!ReadLength(end, valueEnd)) return false;
            // The bytes are stored unchecked, so text that is not valid UTF-8 gets through as the
            // contract allows.
            std::string value(reinterpret_cast<const char*>(_p), static_cast<std::size_t>(valueEnd - _p));
            _p = valueEnd;
            f->is_repeated() ? r->AddString(&m, f, std::move(value)) : r->SetString(&m, f, std::move(value));
            return true;
        }
        if (f->is_repeated() && wt == kLengthDelimited) {  // packed list
            const std::uint8_t* listEnd = nullptr;
            if (!ReadLength(end, listEnd)) return false;
            const WireType element = ValueWireType(f);
            // Each element is bounded by the list's end, so a value that would run past it fails
            // instead of borrowing bytes from the next field. An empty list adds nothing.
            while (_p < listEnd) {
                std::uint64_t raw = 0;
                if (!ReadScalar(listEnd, element, raw)) return false;
                Store(m, r, f, raw);
            }
            return true;
        }
        std::uint64_t raw = 0;
        if (!ReadScalar(end, wt, raw)) return false;
        Store(m, r, f, raw);
        return true;
    }

    // A message field sent as a group: fields up to the matching end-group key.
    bool ParseGroupMessage(::google::protobuf::Message& m, int number, const std::uint8_t* end, int depth) {
        const Descriptor* d = m.GetDescriptor();
        const Reflection* r = m.GetReflection();
        // Running out of input is a failure here, unlike in ParseMessage, because a group ends
        // only at its end key. The cursor already stands behind the start key.
        while (_p < end) {
            std::uint64_t n = 0;
            WireType wt{};
            if (!ReadTag(end, n, wt)) return false;
            if (wt == kEndGroup) {
                // Start and end keys must carry the same number, so groups have to close in the
                // reverse of the order in which they were opened.
                if (static_cast<int>(n) != number) return Fail("end-group key does not match its start group");
                return true;
            }
            const FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(n));
            if (f != nullptr && Accepts(f, wt)) {
                if (!ParseField(m, r, f, wt, end, depth)) return false;
            } else if (!ParseUnknown(r->MutableUnknownFields(&m), static_cast<int>(n), wt, end, depth)) {
                return false;
            }
        }
        return Fail("input ends inside a group");
    }

    // Stores one unknown value in `set` (or skips it when `set` is null).
    bool ParseUnknown(UnknownFieldSet* set, int number, WireType wt, const std::uint8_t* end, int depth) {
        // Skipped values go through the same reads as kept ones, so malformed data inside a map
        // entry's unknown fields still fails the parse.
        std::uint64_t raw = 0;
        switch (wt) {
            case kVarint:
                if (!ReadVarint(end, raw)) return false;
                if (set) set->AddVarint(number, raw);
                return true;
            case kFixed32:
                if (!ReadFixed(end, 4, raw)) return false;
                if (set) set->AddFixed32(number, static_cast<std::uint32_t>(raw));
                return true;
            case kFixed64:
                if (!ReadFixed(end, 8, raw)) return false;
                if (set) set->AddFixed64(number, raw);
                return true;
            case kLengthDelimited: {
                const std::uint8_t* valueEnd = nullptr;
                if (!ReadLength(end, valueEnd)) return false;
                if (set)
                    set->AddLengthDelimited(number, std::string(reinterpret_cast<const char*>(_p),
                                                                static_cast<std::size_t>(valueEnd - _p)));
                _p = valueEnd;
                return true;
            }
            case kStartGroup: {
                if (!Deeper(depth)) return false;
                // A null set is passed on to the nested levels, so a skipped group is walked to
                // its end key without storing any of it.
                UnknownFieldSet* group = set ? set->AddGroup(number) : nullptr;
                while (_p < end) {
                    std::uint64_t n = 0;
                    WireType inner{};
                    if (!ReadTag(end, n, inner)) return false;
                    if (inner == kEndGroup) {
                        if (static_cast<int>(n) != number) return Fail("end-group key does not match its start group");
                        return true;
                    }
                    if (!ParseUnknown(group, static_cast<int>(n), inner, end, depth + 1)) return false;
                }
                return Fail("input ends inside a group");
            }
            default: return Fail("end-group key without a start group");
        }
    }

    const std::uint8_t* _begin;
    const std::uint8_t* _p;
    const std::uint8_t* _end;
    // Empty until the first failure.
    std::string _error;
};

// What a message type needs checked before libprotobuf's generated serializer may stand in for the
// contract encoder: the two differ only on a singular float or double holding -0.0, on map entries
// and on the order of unknown fields; and libprotobuf complains in its log about text fields that
// are not UTF-8, which the contract carries as they are.
struct FastPathPlan {
    bool never = false;  // the type (or a type below it) has a map field
    // Repeated floats and oneof members are left out because both encoders write them even when
    // they hold -0.0.
    std::vector<const FieldDescriptor*> floats;     // singular float/double outside oneofs
    // Bytes fields are not listed, as no UTF-8 rule applies to them.
    std::vector<const FieldDescriptor*> texts;      // string fields, singular or repeated
    std::vector<const FieldDescriptor*> messages;   // message fields, singular or repeated
};

// Built on the first call and only read afterwards. Initialization of a local static is
// thread-safe in C++, so concurrent encoders need no lock.
const std::unordered_map<const Descriptor*, FastPathPlan>& FastPathPlans() {
    static const auto plans = [] {
        std::unordered_map<const Descriptor*, FastPathPlan> out;
        std::vector<const Descriptor*> pending;
        const auto* root = ::robot::middleware::ClientInfoRequest::descriptor()->file();
        std::vector<const ::google::protobuf::FileDescriptor*> files = {root};
        for (int i = 0; i < root->dependency_count(); ++i) files.push_back(root->dependency(i));
        // Collects the top-level message types of the service's file and of its direct imports. A
        // type found nowhere here has no plan, and both users of the table then refuse the fast
        // path.
        for (const auto* f : files)
            for (int i = 0; i < f->message_type_count(); ++i) pending.push_back(f->message_type(i));
        for (const Descriptor* d : pending) {
            FastPathPlan plan;
            for (int i = 0; i < d->field_count(); ++i) {
                const FieldDescriptor* f = d->field(i);
                if (f->is_map()) plan.never = true;
                else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) plan.messages.push_back(f);
                else if (f->type() == FieldDescriptor::TYPE_STRING) plan.texts.push_back(f);
                else if (!f->is_repeated() && f->real_containing_oneof() == nullptr &&
                         (f->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT || f->cpp_type() == FieldDescriptor::CPPTYPE_DOUBLE))
                    plan.floats.push_back(f);
            }
            out.emplace(d, std::move(plan));
        }
        // A type that contains a map-carrying type can never take the fast path either.
        for (bool changed = true; changed;) {
            // Repeats until a full pass changes nothing, since the map's order is arbitrary. If A
            // holds B and B holds a map, A may be visited before B is marked and then needs
            // another pass. Flags only go from false to true, so this ends even for types that
            // contain themselves.
            changed = false;
            for (auto& [d, plan] : out) {
                if (plan.never) continue;
                for (const auto* f : plan.messages) {
                    const auto it = out.find(f->message_type());
                    // A type without a plan counts as unfit: the contract encoder is correct for
                    // any message, so refusing costs only speed.
                    if (it == out.end() || it->second.never) {
                        plan.never = true;
                        changed = true;
                        break;
                    }
                }
            }
        }
        return out;
    }();
    return plans;
}

// True when libprotobuf's generated serializer writes exactly the contract encoding of `m`.
bool SameAsGeneratedEncoding(const Message& m) {
    const auto& plans = FastPathPlans();
    const auto it = plans.find(m.GetDescriptor());
    if (it == plans.end() || it->second.never) return false;
    const Reflection* r = m.GetReflection();
    // One unknown field is enough to refuse, without looking at whether the order would have
    // matched.
    if (!r->GetUnknownFields(m).empty()) return false;
    for (const FieldDescriptor* f : it->second.floats) {
        // Compares the bits because -0.0 == 0.0 is true. Only the pattern with nothing but the
        // sign bit set counts.
        const bool negativeZero = f->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT
                                      ? std::bit_cast<std::uint32_t>(r->GetFloat(m, f)) == 0x80000000u
                                      : std::bit_cast<std::uint64_t>(r->GetDouble(m, f)) == 0x8000000000000000ull;
        if (negativeZero) return false;
    }
    std::string scratch;
    for (const FieldDescriptor* f : it->second.texts) {
        if (f->is_repeated()) {
            const int n = r->FieldSize(m, f);
            for (int i = 0; i < n; ++i)
                if (!detail::IsValidUtf8(r->GetRepeatedStringReference(m, f, i, &scratch))) return false;
        } else if (!detail::IsValidUtf8(r->GetStringReference(m, f, &scratch))) {
            return false;
        }
    }
    // A single unfit message at any depth sends the whole outer message to the contract encoder.
    // An unset sub-message writes nothing and is not examined.
    for (const FieldDescriptor* f : it->second.messages) {
        if (f->is_repeated()) {
            const int n = r->FieldSize(m, f);
            for (int i = 0; i < n; ++i)
                if (!SameAsGeneratedEncoding(r->GetRepeatedMessage(m, f, i))) return false;
        } else if (r->HasField(m, f) && !SameAsGeneratedEncoding(r->GetMessage(m, f))) {
            return false;
        }
    }
    return true;
}

// Parses directly onto `m`, merging with what it holds, and names the message type in the error.
// After a failure `m` may be partly changed.
Core::Outcome<void> ParseOnto(Message& m, std::string_view bytes) {
    Parser parser(bytes.data(), bytes.data() + bytes.size());
    if (!parser.ParseMessage(m, reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size()), 0))
        return Core::Error::Protocol(
            fmt::format("Failed to parse {}: {}", m.GetDescriptor()->full_name(), parser.Error()));
    return {};
}

}  // namespace

namespace detail {
// Length of the UTF-8 sequence starting at `i`, or 0 when it is malformed or cut short. `i` must
// lie inside `s`, as the first byte is read without a check.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    // Lead bytes 0x80 to 0xC1 give 0: up to 0xBF they are continuation bytes, and C0 and C1 could
    // only start overlong forms of ASCII.
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c >= 0xF5 || i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    // The second byte rules out overlong three-byte forms after E0 and the surrogates after ED: ED
    // A0 80 would be U+D800.
    if (len == 3 && ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))) return 0;
    // After F0 this refuses overlong forms of code points below U+10000, and after F4 anything
    // above U+10FFFF.
    if (len == 4 && ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))) return 0;
    return len;
}

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = Utf8SequenceLength(s, i);
        // Stopping at 0 also keeps the loop moving, since each step advances by at least one byte.
        // Empty text is valid.
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Uses the same count-then-write passes as a whole message, but for a bare set of unknown fields,
// so the grouping order of EmitUnknown applies.
std::string EncodeUnknownFields(const UnknownFieldSet& fields) {
    SizeCache cache;
    Counter counter(cache);
    EmitUnknown(fields, counter);
    std::string out(counter.Count(), '\0');
    Writer writer(cache, out.data());
    EmitUnknown(fields, writer);
    return out;
}

// Skips the scratch copy that MergeFrom makes. After an error the message may be half filled and
// should be discarded.
Core::Outcome<void> ParseFresh(Message& empty, std::string_view bytes) { return ParseOnto(empty, bytes); }
}  // namespace detail

// Adds the encoding behind whatever `out` already holds and leaves those bytes alone.
void EncodeAppend(const Message& message, std::string& out) {
    if (SameAsGeneratedEncoding(message)) {
        message.AppendToString(&out);
        return;
    }
    SizeCache cache;
    Counter counter(cache);
    EmitFields(message, counter);
    const std::size_t start = out.size();
    out.resize(start + counter.Count());
    // The pointer is taken after the resize, which may move the string's storage.
    Writer writer(cache, out.data() + start);
    EmitFields(message, writer);
}

std::string Encode(const Message& message) {
    std::string out;
    EncodeAppend(message, out);
    return out;
}

// Makes the same choice of encoder as EncodeAppend, so the result equals the number of bytes that
// one would add. It still walks the whole message.
std::size_t EncodedSize(const Message& message) {
    if (SameAsGeneratedEncoding(message)) return message.ByteSizeLong();
    SizeCache cache;
    Counter counter(cache);
    EmitFields(message, counter);
    return counter.Count();
}

Core::Outcome<void> MergeFrom(Message& target, std::string_view bytes) {
    // The work happens on a copy of the target's own type, so bytes that fail halfway leave the
    // target unchanged. The price is a full copy on each call.
    std::unique_ptr<Message> scratch(target.New());
    scratch->CopyFrom(target);
    auto parsed = ParseOnto(*scratch, bytes);
    if (!parsed) return parsed;
    // Reached only after a complete parse; the old content goes to the scratch message and is
    // freed with it.
    target.GetReflection()->Swap(&target, scratch.get());
    return {};
}

void Merge(Message& target, const Message* source) {
    // A null source is a merge of nothing, not an error.
    if (source == nullptr) return;
    // Types are compared by descriptor before any encoding, because bytes of another type could
    // parse without an error into the wrong fields.
    if (source->GetDescriptor() != target.GetDescriptor())
        throw Core::SdkException(Core::Error::InvalidArgument(fmt::format(
            "Cannot merge {} into {}", source->GetDescriptor()->full_name(), target.GetDescriptor()->full_name())));
    // Merging a message is parsing its encoding onto the target; only a source nested deeper than
    // the parse limit (built in memory) takes the runtime's own merge.
    if (!MergeFrom(target, Encode(*source))) target.MergeFrom(*source);
}

}  // namespace robot::middleware::contract
