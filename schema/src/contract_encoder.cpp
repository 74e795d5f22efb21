// Encoding of the wire contract (see contract.h), driven by the message descriptors.

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "contract_internal.h"
#include "contract_wire.h"
#include "orvanta/schema/contract.h"
#include "robot_service.pb.h"

namespace robot::middleware::contract {
namespace {

using namespace detail::wire;  // the wire vocabulary and the protobuf names it uses

// Sizes of the length-delimited parts, measured in one pass and consumed in the same order by the
// writing pass.
struct SizeCache {
    std::vector<std::size_t> sizes;
    std::size_t cursor = 0;
};

class Counter {
public:
    explicit Counter(SizeCache& cache) : _cache(cache) {}
    void Varint(std::uint64_t v) { _n += VarintSize(v); }
    void Fixed32(std::uint32_t) { _n += 4; }
    void Fixed64(std::uint64_t) { _n += 8; }
    void Bytes(std::string_view b) { _n += b.size(); }
    template <class Body>
    void Nested(Body body) {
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
    void Fixed32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) *_p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Fixed64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) *_p++ = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    void Bytes(std::string_view b) {
        if (!b.empty()) std::memcpy(_p, b.data(), b.size());
        _p += b.size();
    }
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

template <class Out>
void Tag(Out& out, std::uint64_t number, WireType wt) {
    out.Varint((number << 3) | wt);
}

template <class Out>
void Payload(Out& out, const FieldDescriptor* f, std::uint64_t bits) {
    switch (ValueWireType(f)) {
        case kFixed32: out.Fixed32(static_cast<std::uint32_t>(bits)); break;
        case kFixed64: out.Fixed64(bits); break;
        default: out.Varint(bits); break;
    }
}

std::uint64_t KindRank(UnknownField::Type type) {
    switch (type) {
        case UnknownField::TYPE_VARINT: return 0;
        case UnknownField::TYPE_FIXED32: return 1;
        case UnknownField::TYPE_FIXED64: return 2;
        case UnknownField::TYPE_LENGTH_DELIMITED: return 3;
        case UnknownField::TYPE_GROUP: return 4;
    }
    return 5;
}

template <class Out>
void EmitUnknown(const UnknownFieldSet& set, Out& out);

template <class Out>
void EmitUnknownField(const UnknownField& u, Out& out) {
    switch (u.type()) {
        case UnknownField::TYPE_VARINT: Tag(out, u.number(), kVarint); out.Varint(u.varint()); break;
        case UnknownField::TYPE_FIXED32: Tag(out, u.number(), kFixed32); out.Fixed32(u.fixed32()); break;
        case UnknownField::TYPE_FIXED64: Tag(out, u.number(), kFixed64); out.Fixed64(u.fixed64()); break;
        case UnknownField::TYPE_LENGTH_DELIMITED:
            Tag(out, u.number(), kLengthDelimited);
            out.Varint(u.length_delimited().size());
            out.Bytes(u.length_delimited());
            break;
        case UnknownField::TYPE_GROUP:
            Tag(out, u.number(), kStartGroup);
            EmitUnknown(u.group(), out);
            Tag(out, u.number(), kEndGroup);
            break;
    }
}

// The order unknown fields are written in: grouped by field number in first-arrival order, per
// number by kind (varint, 32-bit, 64-bit, length-delimited, group), each kind in arrival order.
std::vector<int> UnknownFieldOrder(const UnknownFieldSet& set) {
    const int count = set.field_count();
    std::unordered_map<int, int> firstArrival;  // field number -> rank of its first arrival
    firstArrival.reserve(static_cast<std::size_t>(count));
    std::vector<std::pair<std::uint64_t, int>> keyed;  // (rank << 3 | kind, index)
    keyed.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto rank = firstArrival.try_emplace(set.field(i).number(), static_cast<int>(firstArrival.size()))
                              .first->second;
        keyed.emplace_back((static_cast<std::uint64_t>(rank) << 3) | KindRank(set.field(i).type()), i);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> order;
    order.reserve(keyed.size());
    for (const auto& [key, index] : keyed) order.push_back(index);
    return order;
}

template <class Out>
void EmitUnknown(const UnknownFieldSet& set, Out& out) {
    if (set.empty()) return;
    for (const int i : UnknownFieldOrder(set)) EmitUnknownField(set.field(i), out);
}

template <class Out>
void EmitFields(const ::google::protobuf::Message& m, Out& out);

template <class Out>
void EmitString(Out& out, int number, const std::string& s) {
    Tag(out, number, kLengthDelimited);
    out.Varint(s.size());
    out.Bytes(s);
}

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

template <class Out>
void EmitFields(const ::google::protobuf::Message& m, Out& out) {
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);  // set fields, in field-number order
    std::string scratch;
    for (const FieldDescriptor* f : fields) {
        const int number = f->number();
        const bool group = f->type() == FieldDescriptor::TYPE_GROUP;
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
    EmitUnknown(r->GetUnknownFields(m), out);
}

// What a message type needs checked before libprotobuf's generated serializer may stand in for the
// contract encoder: the two differ only on a singular float or double holding -0.0, on map entries
// and on the order of unknown fields; and libprotobuf complains in its log about text fields that
// are not UTF-8, which the contract carries as they are.
struct FastPathPlan {
    bool never = false;  // the type (or a type below it) has a map field
    std::vector<const FieldDescriptor*> floats;     // singular float/double outside oneofs
    std::vector<const FieldDescriptor*> texts;      // string fields, singular or repeated
    std::vector<const FieldDescriptor*> messages;   // message fields, singular or repeated
};

const std::unordered_map<const Descriptor*, FastPathPlan>& FastPathPlans() {
    static const auto plans = [] {
        std::unordered_map<const Descriptor*, FastPathPlan> out;
        std::vector<const Descriptor*> pending;
        const auto* root = ::robot::middleware::ClientInfoRequest::descriptor()->file();
        std::vector<const ::google::protobuf::FileDescriptor*> files = {root};
        for (int i = 0; i < root->dependency_count(); ++i) files.push_back(root->dependency(i));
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
            changed = false;
            for (auto& [d, plan] : out) {
                if (plan.never) continue;
                for (const auto* f : plan.messages) {
                    const auto it = out.find(f->message_type());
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
    if (!r->GetUnknownFields(m).empty()) return false;
    for (const FieldDescriptor* f : it->second.floats) {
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

}  // namespace

namespace detail {
std::string EncodeUnknownFields(const UnknownFieldSet& fields) {
    SizeCache cache;
    Counter counter(cache);
    EmitUnknown(fields, counter);
    std::string out(counter.Count(), '\0');
    Writer writer(cache, out.data());
    EmitUnknown(fields, writer);
    return out;
}
}  // namespace detail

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
    Writer writer(cache, out.data() + start);
    EmitFields(message, writer);
}

std::string Encode(const Message& message) {
    std::string out;
    EncodeAppend(message, out);
    return out;
}

std::size_t EncodedSize(const Message& message) {
    if (SameAsGeneratedEncoding(message)) return message.ByteSizeLong();
    SizeCache cache;
    Counter counter(cache);
    EmitFields(message, counter);
    return counter.Count();
}

}  // namespace robot::middleware::contract
