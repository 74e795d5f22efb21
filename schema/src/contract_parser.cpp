// Parsing of the wire contract (see contract.h), driven by the message descriptors.

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "contract_wire.h"
#include "orvanta/schema/contract.h"

namespace robot::middleware::contract {
namespace {

using namespace detail::wire;
using ::google::protobuf::Descriptor;
using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::Reflection;
using ::google::protobuf::UnknownFieldSet;

class Parser {
public:
    Parser(const char* begin, const char* end)
        : _begin(reinterpret_cast<const std::uint8_t*>(begin)), _p(_begin),
          _end(reinterpret_cast<const std::uint8_t*>(end)) {}

    bool ParseMessage(::google::protobuf::Message& m, const std::uint8_t* end, int depth) {
        const Descriptor* d = m.GetDescriptor();
        const Reflection* r = m.GetReflection();
        const bool mapEntry = d->options().map_entry();
        while (_p < end) {
            std::uint64_t number = 0;
            WireType wt{};
            if (!ReadTag(end, number, wt)) return false;
            if (wt == kEndGroup) return Fail("end-group key without a start group");
            const FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(number));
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
    bool Fail(std::string what) {
        if (_error.empty()) _error = fmt::format("{} at byte {}", what, _p - _begin);
        return false;
    }

    bool ReadVarint(const std::uint8_t* end, std::uint64_t& value) {
        value = 0;
        for (int i = 0; i < 10; ++i) {
            if (_p >= end) return Fail("input ends inside a field");
            const std::uint8_t b = *_p++;
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return true;
        }
        return Fail("varint longer than ten bytes");
    }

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
        if (length > 0x7FFFFFFFu) return Fail("negative length");
        if (length > static_cast<std::uint64_t>(end - _p)) return Fail("length runs past the end of its input");
        payloadEnd = _p + length;
        return true;
    }

    bool Deeper(int depth) {
        if (depth + 1 > kMaxNesting) return Fail(fmt::format("messages nested deeper than {} levels", kMaxNesting));
        return true;
    }

    static bool Accepts(const FieldDescriptor* f, WireType wt) {
        const WireType expected = ValueWireType(f);
        return wt == expected || (f->is_repeated() && IsPackable(f) && wt == kLengthDelimited);
    }

    static void Store(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f,
                      std::uint64_t raw) {
        const bool add = f->is_repeated();
        switch (f->type()) {
            case FieldDescriptor::TYPE_INT32:
            case FieldDescriptor::TYPE_SFIXED32: {
                const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
                add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_SINT32: {
                const auto u = static_cast<std::uint32_t>(raw);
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

    // The key of a map entry as bytes: the text of a string key, the payload bits of any other.
    static std::string MapKey(const ::google::protobuf::Message& entry, const FieldDescriptor* key) {
        const Reflection* er = entry.GetReflection();
        if (key->cpp_type() == FieldDescriptor::CPPTYPE_STRING) return er->GetString(entry, key);
        const std::uint64_t bits = ScalarBits(er, entry, key, -1);
        std::string out(sizeof bits, '\0');
        std::memcpy(out.data(), &bits, sizeof bits);
        return out;
    }

    // Where each key of one map field of one message sits among its entries.
    struct KeyIndex {
        std::unordered_map<std::string, int> positions;
        int entries = 0;  // the entries the index describes (0 .. entries-1)
    };
    struct SlotHash {
        std::size_t operator()(const std::pair<const void*, const void*>& s) const {
            return std::hash<const void*>{}(s.first) * 31 + std::hash<const void*>{}(s.second);
        }
    };

    static void Rebuild(KeyIndex& index, const ::google::protobuf::Message& m, const Reflection* r,
                        const FieldDescriptor* f, const FieldDescriptor* key, int entries) {
        index.positions.clear();
        index.positions.reserve(static_cast<std::size_t>(entries));
        for (int i = 0; i < entries; ++i) index.positions[MapKey(r->GetRepeatedMessage(m, f, i), key)] = i;
        index.entries = entries;
    }

    // Keeps the keys of a map unique: the entry just added replaces an earlier one with its key, in
    // that one's place. One hash lookup per entry; the index of a map is made on its first entry of
    // this parse (from what the message already holds) and made again whenever it no longer matches
    // the entries (a message replaced in a oneof, say), so it can never point at the wrong entry.
    void DeduplicateLastMapEntry(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f) {
        const int last = r->FieldSize(m, f) - 1;
        const FieldDescriptor* key = f->message_type()->map_key();
        KeyIndex& index = _maps[{&m, f}];
        if (index.entries != last) Rebuild(index, m, r, f, key, last);
        std::string added = MapKey(r->GetRepeatedMessage(m, f, last), key);
        const auto it = index.positions.find(added);
        if (it == index.positions.end()) {
            index.positions.emplace(std::move(added), last);
            index.entries = last + 1;
            return;
        }
        int earlier = it->second;
        if (earlier >= last || MapKey(r->GetRepeatedMessage(m, f, earlier), key) != added) {
            Rebuild(index, m, r, f, key, last);
            const auto again = index.positions.find(added);
            if (again == index.positions.end()) {
                index.positions.emplace(std::move(added), last);
                index.entries = last + 1;
                return;
            }
            earlier = again->second;
        }
        r->SwapElements(&m, f, earlier, last);
        r->RemoveLast(&m, f);
        index.entries = last;
    }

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
            auto* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
            if (!ParseMessage(*sub, subEnd, depth + 1)) return false;
            if (f->is_map()) DeduplicateLastMapEntry(m, r, f);
            return true;
        }
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
            const std::uint8_t* valueEnd = nullptr;
            if (!ReadLength(end, valueEnd)) return false;
            std::string value(reinterpret_cast<const char*>(_p), static_cast<std::size_t>(valueEnd - _p));
            _p = valueEnd;
            f->is_repeated() ? r->AddString(&m, f, std::move(value)) : r->SetString(&m, f, std::move(value));
            return true;
        }
        if (f->is_repeated() && wt == kLengthDelimited) {  // packed list
            const std::uint8_t* listEnd = nullptr;
            if (!ReadLength(end, listEnd)) return false;
            const WireType element = ValueWireType(f);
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
        while (_p < end) {
            std::uint64_t n = 0;
            WireType wt{};
            if (!ReadTag(end, n, wt)) return false;
            if (wt == kEndGroup) {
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
    std::string _error;
    std::unordered_map<std::pair<const void*, const void*>, KeyIndex, SlotHash> _maps;
};

Core::Outcome<void> ParseOnto(Message& m, std::string_view bytes) {
    Parser parser(bytes.data(), bytes.data() + bytes.size());
    if (!parser.ParseMessage(m, reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size()), 0))
        return Core::Error::Protocol(
            fmt::format("Failed to parse {}: {}", m.GetDescriptor()->full_name(), parser.Error()));
    return {};
}

}  // namespace

namespace detail {
Core::Outcome<void> ParseFresh(Message& empty, std::string_view bytes) { return ParseOnto(empty, bytes); }
}  // namespace detail

Core::Outcome<void> MergeFrom(Message& target, std::string_view bytes) {
    std::unique_ptr<Message> scratch(target.New());
    scratch->CopyFrom(target);
    auto parsed = ParseOnto(*scratch, bytes);
    if (!parsed) return parsed;
    target.GetReflection()->Swap(&target, scratch.get());
    return {};
}

void Merge(Message& target, const Message* source) {
    if (source == nullptr) return;
    if (source->GetDescriptor() != target.GetDescriptor())
        throw Core::SdkException(Core::Error::InvalidArgument(fmt::format(
            "Cannot merge {} into {}", source->GetDescriptor()->full_name(), target.GetDescriptor()->full_name())));
    // Merging a message is parsing its encoding onto the target; only a source nested deeper than
    // the parse limit (built in memory) takes the runtime's own merge.
    if (!MergeFrom(target, Encode(*source))) target.MergeFrom(*source);
}

}  // namespace robot::middleware::contract
