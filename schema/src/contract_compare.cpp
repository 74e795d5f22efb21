// Value equality and hash of the wire contract (see contract.h).

#include <bit>
#include <functional>
#include <string>
#include <unordered_map>

#include <google/protobuf/descriptor.h>

#include "contract_internal.h"
#include "orvanta/schema/contract.h"

namespace robot::middleware::contract {
namespace {

using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::Reflection;

// A scalar, text or enumeration value as comparable bits: floating point by bit pattern.
struct Value {
    std::uint64_t bits = 0;
    std::string text;
    bool operator==(const Value&) const = default;
};

Value Read(const Reflection* r, const Message& m, const FieldDescriptor* f, int index) {
    const bool rep = index >= 0;
    Value v;
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            v.bits = static_cast<std::uint32_t>(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            v.bits = static_cast<std::uint64_t>(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
            break;
        case FieldDescriptor::CPPTYPE_UINT32: v.bits = rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f); break;
        case FieldDescriptor::CPPTYPE_UINT64: v.bits = rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f); break;
        case FieldDescriptor::CPPTYPE_BOOL: v.bits = (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? 1 : 0; break;
        case FieldDescriptor::CPPTYPE_ENUM:
            v.bits = static_cast<std::uint32_t>(rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f));
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            v.bits = std::bit_cast<std::uint32_t>(rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            v.bits = std::bit_cast<std::uint64_t>(rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
            break;
        case FieldDescriptor::CPPTYPE_STRING:
            v.text = rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
            break;
        default: break;
    }
    return v;
}

bool IsMessage(const FieldDescriptor* f) { return f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE; }

bool SameElement(const Reflection* r, const Message& a, const Message& b, const FieldDescriptor* f, int i) {
    if (IsMessage(f)) return Equals(r->GetRepeatedMessage(a, f, i), r->GetRepeatedMessage(b, f, i));
    return Read(r, a, f, i) == Read(r, b, f, i);
}

// Map entries keyed by their key's text (or bits).
std::unordered_map<std::string, const Message*> EntriesByKey(const Reflection* r, const Message& m,
                                                            const FieldDescriptor* f) {
    std::unordered_map<std::string, const Message*> out;
    const int n = r->FieldSize(m, f);
    for (int i = 0; i < n; ++i) {
        const Message& entry = r->GetRepeatedMessage(m, f, i);
        const FieldDescriptor* key = entry.GetDescriptor()->map_key();
        const Value k = Read(entry.GetReflection(), entry, key, -1);
        out[k.text + '\0' + std::to_string(k.bits)] = &entry;
    }
    return out;
}

bool SameMapValue(const Message& x, const Message& y) {
    const FieldDescriptor* value = x.GetDescriptor()->map_value();
    const Reflection* r = x.GetReflection();
    if (IsMessage(value)) return Equals(r->GetMessage(x, value), r->GetMessage(y, value));
    return Read(r, x, value, -1) == Read(r, y, value, -1);
}

bool SameField(const Reflection* r, const Message& a, const Message& b, const FieldDescriptor* f) {
    if (f->is_map()) {
        if (r->FieldSize(a, f) != r->FieldSize(b, f)) return false;
        const auto left = EntriesByKey(r, a, f);
        const auto right = EntriesByKey(r, b, f);
        if (left.size() != right.size()) return false;
        for (const auto& [key, entry] : left) {
            const auto it = right.find(key);
            if (it == right.end() || !SameMapValue(*entry, *it->second)) return false;
        }
        return true;
    }
    if (f->is_repeated()) {
        const int n = r->FieldSize(a, f);
        if (n != r->FieldSize(b, f)) return false;
        for (int i = 0; i < n; ++i)
            if (!SameElement(r, a, b, f, i)) return false;
        return true;
    }
    if (IsMessage(f)) {
        const bool ha = r->HasField(a, f), hb = r->HasField(b, f);
        if (ha != hb) return false;
        return !ha || Equals(r->GetMessage(a, f), r->GetMessage(b, f));
    }
    if (f->has_presence() && r->HasField(a, f) != r->HasField(b, f)) return false;
    return Read(r, a, f, -1) == Read(r, b, f, -1);
}

std::uint32_t Mix(std::uint32_t h, std::uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return (h ^ static_cast<std::uint32_t>(v ^ (v >> 32))) * 16777619u + 0x9e3779b9u;
}

std::uint64_t HashValue(const Value& v) { return v.bits ^ std::hash<std::string>{}(v.text); }

std::uint32_t HashElement(const Reflection* r, const Message& m, const FieldDescriptor* f, int i) {
    if (IsMessage(f)) return Hash(i >= 0 ? r->GetRepeatedMessage(m, f, i) : r->GetMessage(m, f));
    return static_cast<std::uint32_t>(Mix(0, HashValue(Read(r, m, f, i))));
}

}  // namespace

bool Equals(const Message& a, const Message& b) {
    if (&a == &b) return true;
    if (a.GetDescriptor() != b.GetDescriptor()) return false;
    const auto* d = a.GetDescriptor();
    const Reflection* r = a.GetReflection();
    for (int i = 0; i < d->oneof_decl_count(); ++i) {
        const auto* oneof = d->oneof_decl(i);
        if (oneof->is_synthetic()) continue;
        const FieldDescriptor* ca = r->GetOneofFieldDescriptor(a, oneof);
        if (ca != r->GetOneofFieldDescriptor(b, oneof)) return false;
        if (ca != nullptr && !SameField(r, a, b, ca)) return false;
    }
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->real_containing_oneof() != nullptr) continue;
        if (!SameField(r, a, b, f)) return false;
    }
    const auto& ua = r->GetUnknownFields(a);
    const auto& ub = r->GetUnknownFields(b);
    if (ua.empty() != ub.empty()) return false;
    return ua.empty() || detail::EncodeUnknownFields(ua) == detail::EncodeUnknownFields(ub);
}

std::uint32_t Hash(const Message& message) {
    const auto* d = message.GetDescriptor();
    const Reflection* r = message.GetReflection();
    std::uint32_t h = 1;
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->is_map()) {
            // Entry order carries no meaning: combine the entries commutatively.
            std::uint32_t sum = 0;
            const int n = r->FieldSize(message, f);
            for (int k = 0; k < n; ++k) {
                const Message& entry = r->GetRepeatedMessage(message, f, k);
                const Reflection* er = entry.GetReflection();
                const auto* ed = entry.GetDescriptor();
                sum += Mix(HashElement(er, entry, ed->map_key(), -1), HashElement(er, entry, ed->map_value(), -1));
            }
            h = Mix(Mix(h, static_cast<std::uint64_t>(f->number())), sum);
        } else if (f->is_repeated()) {
            const int n = r->FieldSize(message, f);
            h = Mix(Mix(h, static_cast<std::uint64_t>(f->number())), static_cast<std::uint64_t>(n));
            for (int k = 0; k < n; ++k) h = Mix(h, HashElement(r, message, f, k));
        } else if (f->real_containing_oneof() != nullptr) {
            if (r->GetOneofFieldDescriptor(message, f->real_containing_oneof()) == f)
                h = Mix(Mix(h, static_cast<std::uint64_t>(f->number())), HashElement(r, message, f, -1));
        } else if (IsMessage(f)) {
            if (r->HasField(message, f)) h = Mix(Mix(h, static_cast<std::uint64_t>(f->number())), HashElement(r, message, f, -1));
        } else {
            const Value v = Read(r, message, f, -1);
            if (v.bits != 0 || !v.text.empty()) h = Mix(Mix(h, static_cast<std::uint64_t>(f->number())), HashValue(v));
        }
    }
    const auto& unknown = r->GetUnknownFields(message);
    if (!unknown.empty()) h = Mix(h, std::hash<std::string>{}(detail::EncodeUnknownFields(unknown)));
    return h;
}

}  // namespace robot::middleware::contract
