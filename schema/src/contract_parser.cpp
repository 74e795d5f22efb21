// Parsing of the wire contract (see contract.h), driven by the message descriptors.

#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>

#include "contract_wire.h"
#include "orvanta/schema/contract.h"

namespace robot::middleware::contract {
namespace {

using namespace detail::wire;  // the wire vocabulary and the protobuf names it uses

// Decodes wire bytes into a message through descriptors and reflection, then builds
// replace-and-merge operations on that. One cursor moves forward through the whole buffer: a key
// is read, its field looked up, and the value either stored or kept as unknown, with nested
// messages recursing under a tighter end and a higher depth. Failure travels up as false, with the
// reason held in the parser. Map entries are appended like list elements and then made unique
// through a hash index that lives as long as the parser. A failed parse can leave its message half
// filled, so merging works on a copy and swaps it in on success.
class Parser {
public:
    // `begin` is also the origin for the byte offsets in error messages; the limit of each read
    // comes from the `end` passed to the method.
    Parser(const char* begin, const char* end)
        : _begin(reinterpret_cast<const std::uint8_t*>(begin)), _p(_begin) {}

    // `depth` is the nesting level of `m`, 0 for the outermost message. `end` bounds this message
    // alone, so for a nested one it lies before the end of the buffer.
    bool ParseMessage(::google::protobuf::Message& m, const std::uint8_t* end, int depth) {
        return ParseMessage(m, m.GetDescriptor(), m.GetReflection(), end, depth);
    }

    // `d` and `r` are m's descriptor and reflection (a caller that knows them saves the lookups,
    // which count on a map of many small entries).
    bool ParseMessage(::google::protobuf::Message& m, const Descriptor* d, const Reflection* r,
                      const std::uint8_t* end, int depth) {
        const bool mapEntry = d->options().map_entry();
        while (_p < end) {
            std::uint64_t number = 0;
            WireType wt{};
            if (!ReadTag(end, number, wt)) return false;
            // The loops that read a group consume its end key themselves, so an end key seen here
            // closes nothing that was opened at this level.
            if (wt == kEndGroup) return Fail("end-group key without a start group");
            const FieldDescriptor* f = d->FindFieldByNumber(static_cast<int>(number));
            // A known number with an unexpected wire type is no error: the value goes to the
            // unknown fields, as an undeclared number would.
            if (f != nullptr && Accepts(f, wt)) {
                if (!ParseField(m, r, f, wt, end, depth)) return false;
                continue;
            }
            // Inside a map entry anything but key and value is skipped, not kept.
            UnknownFieldSet* unknown = mapEntry ? nullptr : r->MutableUnknownFields(&m);
            if (!ParseUnknown(unknown, static_cast<int>(number), wt, end, depth)) return false;
        }
        // Every read is checked against `end`, so on success the cursor stands exactly on it and
        // the caller can go on with the next field without moving it.
        return true;
    }

    // Empty as long as nothing has failed; meant to be read after a parse method returned false.
    const std::string& Error() const { return _error; }
    const std::uint8_t* Position() const { return _p; }

private:
    bool Fail(std::string what) {
        // The first failure wins, so an outer level cannot hide the inner cause. The offset is
        // where the cursor stood when the problem was noticed, which for a bad key is just after
        // that key.
        if (_error.empty()) _error = fmt::format("{} at byte {}", what, _p - _begin);
        return false;
    }

    // Seven payload bits per byte, lowest group first, with the high bit meaning that more follow.
    // AC 02 gives 0x2C | (2 << 7) = 44 + 256 = 300.
    bool ReadVarint(const std::uint8_t* end, std::uint64_t& value) {
        value = 0;
        // Ten bytes are enough for 64 bits: the tenth is shifted by 63, so just its lowest bit
        // lands in the value and the rest falls away.
        for (int i = 0; i < 10; ++i) {
            if (_p >= end) return Fail("input ends inside a field");
            const std::uint8_t b = *_p++;
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return true;
        }
        return Fail("varint longer than ten bytes");
    }

    // Splits a key into the field number and the low three type bits: 0x1A is 26, so number 3 and
    // wire type 2.
    bool ReadTag(const std::uint8_t* end, std::uint64_t& number, WireType& wt) {
        std::uint64_t tag = 0;
        if (!ReadVarint(end, tag)) return false;
        number = tag >> 3;
        const auto type = static_cast<std::uint32_t>(tag & 7);
        if (number == 0) return Fail("key with field number 0");
        // The range is checked on the full 64-bit number, before callers narrow it to int;
        // otherwise a huge number could wrap onto a declared field.
        if (number > kMaxFieldNumber) return Fail(fmt::format("field number {} out of range", number));
        if (type == 6 || type == 7) return Fail(fmt::format("invalid wire type {}", type));
        wt = static_cast<WireType>(type);
        return true;
    }

    // Builds the value from little-endian bytes by shifting, so the result depends neither on the
    // host's byte order nor on alignment. 00 00 80 3F gives 0x3F800000, which Store turns into the
    // float 1.0. A short input fails before the cursor moves.
    bool ReadFixed(const std::uint8_t* end, int bytes, std::uint64_t& value) {
        if (end - _p < bytes) return Fail("input ends inside a field");
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(_p[i]) << (8 * i);
        _p += bytes;
        return true;
    }

    // Reads the raw bits of one number without interpreting them; Store does that by field type.
    // Anything but the two fixed types is read as a varint, so callers must not pass a
    // length-delimited or group type.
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
        // Lengths above 2^31 - 1 are refused even if that much input were present.
        if (length > 0x7FFFFFFFu) return Fail("negative length");
        // Compared as a count of remaining bytes before any pointer is formed, so an oversized
        // length cannot produce a pointer past the buffer. A length equal to what remains is
        // accepted.
        if (length > static_cast<std::uint64_t>(end - _p)) return Fail("length runs past the end of its input");
        payloadEnd = _p + length;
        return true;
    }

    // Asked with the depth of the enclosing message before going one level down. A child at
    // exactly kMaxNesting is still allowed; the check bounds the recursion, and so the stack, for
    // input that nests without end.
    bool Deeper(int depth) {
        if (depth + 1 > kMaxNesting) return Fail(fmt::format("messages nested deeper than {} levels", kMaxNesting));
        return true;
    }

    // A repeated number is taken in both forms, packed or one key per element, whichever the
    // schema declares, so writers using either form are understood.
    static bool Accepts(const FieldDescriptor* f, WireType wt) {
        const WireType expected = ValueWireType(f);
        return wt == expected || (f->is_repeated() && IsPackable(f) && wt == kLengthDelimited);
    }

    // Turns raw bits into the field's C++ type, appending for a repeated field and overwriting for
    // a singular one, so the last occurrence of a singular number wins.
    static void Store(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f,
                      std::uint64_t raw) {
        const bool add = f->is_repeated();
        switch (f->type()) {
            case FieldDescriptor::TYPE_INT32:
            case FieldDescriptor::TYPE_SFIXED32: {
                // A negative int32 may arrive as a ten-byte varint sign-extended to 64 bits;
                // keeping the low 32 bits restores it, so 0xFFFFFFFFFFFFFFFF becomes -1.
                const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
                add ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
                break;
            }
            case FieldDescriptor::TYPE_SINT32: {
                const auto u = static_cast<std::uint32_t>(raw);
                // Zigzag decoding: the lowest bit is the sign, and ~(u & 1) + 1 is all ones when
                // it is set, else 0. For u = 3 that is 1 ^ 0xFFFFFFFF = 0xFFFFFFFE, or -2; for u =
                // 4 it is 2 ^ 0 = 2.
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
                // Cut to 32 bits like an int32, so a sign-extended negative enum number survives.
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
            // Strings and messages do not get here, since ParseField handles them before it reads
            // a scalar.
            default: break;
        }
    }

    // The key of a map entry: the text of a string key (a view of the entry's own text), the
    // payload bits of any other.
    struct MapKey {
        std::string_view text;
        std::uint64_t bits = 0;
        bool operator==(const MapKey&) const = default;
    };
    // The returned text may point into `scratch` instead of the entry, so a key stays usable only
    // while both are left alone. Two keys compared with each other therefore need separate scratch
    // strings.
    static MapKey KeyOf(const ::google::protobuf::Message& entry, const FieldDescriptor* key, std::string& scratch) {
        const Reflection* er = entry.GetReflection();
        if (key->cpp_type() == FieldDescriptor::CPPTYPE_STRING) return {er->GetStringReference(entry, key, &scratch)};
        return {{}, ScalarBits(er, entry, key, -1)};
    }
    // A keyed hash (SipHash-1-3 under a key drawn once per process), so that a robot cannot choose
    // keys that all land on one probe run and turn the parse quadratic again.
    static std::uint32_t HashOf(const MapKey& k) {
        static const std::array<std::uint64_t, 2> secret = [] {
            std::random_device device;
            const auto draw = [&] { return (static_cast<std::uint64_t>(device()) << 32) | device(); };
            return std::array<std::uint64_t, 2>{draw(), draw()};
        }();
        const char* bytes = k.text.data();
        std::size_t length = k.text.size();
        char scalar[sizeof k.bits];
        // Only a scalar key has a null text pointer: a string key views a std::string, whose data
        // is non-null even when empty. So an empty string key hashes zero bytes, while a scalar
        // hashes its eight payload bytes.
        if (bytes == nullptr) {
            std::memcpy(scalar, &k.bits, sizeof scalar);
            bytes = scalar;
            length = sizeof scalar;
        }
        std::uint64_t v0 = secret[0] ^ 0x736f6d6570736575ULL, v1 = secret[1] ^ 0x646f72616e646f6dULL;
        std::uint64_t v2 = secret[0] ^ 0x6c7967656e657261ULL, v3 = secret[1] ^ 0x7465646279746573ULL;
        const auto round = [&] {
            v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
            v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
            v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
            v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
        };
        const auto word = [&](std::size_t at, std::size_t n) {
            std::uint64_t w = 0;
            for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
            return w;
        };
        // The length rounded down to a multiple of 8; an 11-byte key gives one whole word and a
        // tail of 3 bytes.
        const std::size_t whole = length & ~std::size_t{7};
        for (std::size_t at = 0; at < whole; at += 8) {
            const std::uint64_t m = word(at, 8);
            v3 ^= m, round(), v0 ^= m;
        }
        // The tail takes at most seven bytes, leaving the top byte free for the length (modulo
        // 256). This keeps keys apart that differ only in trailing zero bytes.
        const std::uint64_t last = (static_cast<std::uint64_t>(length) << 56) | word(whole, length - whole);
        v3 ^= last, round(), v0 ^= last;
        v2 ^= 0xff;
        round(), round(), round();
        return static_cast<std::uint32_t>((v0 ^ v1 ^ v2 ^ v3) >> 32);
    }

    // Where each key of one map field of one message sits among its entries: an open-addressing
    // table of (hash << 32 | position + 1), 0 for a free slot, at most half full. Keys are not
    // copied; a probe compares with the entry's own key.
    struct KeyIndex {
        // The size is a power of two, since probing wraps with a mask. Storing position + 1 keeps
        // an entry at position 0 with hash 0 distinct from a free slot.
        std::vector<std::uint64_t> slots;
        std::size_t used = 0;
        int entries = 0;  // the entries the index describes (0 .. entries-1)
    };

    // Inserts without comparing keys, so it suits only slots whose keys are known to be distinct,
    // as when moving them to a larger table. It needs a free slot to stop at.
    static void Place(KeyIndex& index, std::uint64_t slot) {
        const std::size_t mask = index.slots.size() - 1;
        std::size_t pos = (slot >> 32) & mask;
        while (index.slots[pos] != 0) pos = (pos + 1) & mask;
        index.slots[pos] = slot;
    }
    // Makes room for `wanted` keys at no more than half load and never shrinks: 9 wanted keys need
    // 18 slots, so the size goes from 16 to 32.
    static void Grow(KeyIndex& index, std::size_t wanted) {
        std::size_t size = 16;
        while (size < 2 * wanted) size *= 2;
        if (size <= index.slots.size()) return;
        std::vector<std::uint64_t> old(size, 0);
        // After the swap `old` holds the previous slots and the index an empty larger table. Each
        // slot must be placed afresh because the wider mask changes its home position; the stored
        // hash spares reading the keys again.
        old.swap(index.slots);
        for (const auto slot : old)
            if (slot != 0) Place(index, slot);
    }

    // The slot holding `k`, or the free slot where it belongs; -1 when the index names a position
    // at or past `limit` (it no longer describes the entries).
    static long Probe(const KeyIndex& index, const ::google::protobuf::Message& m, const Reflection* r,
                      const FieldDescriptor* f, const FieldDescriptor* key, const MapKey& k, std::uint32_t hash,
                      int limit, std::string& scratch) {
        const std::size_t mask = index.slots.size() - 1;
        // Ends because the table is at most half full, so a free slot always turns up. The table
        // must not be empty, or the mask would be meaningless.
        for (std::size_t pos = hash & mask;; pos = (pos + 1) & mask) {
            const std::uint64_t slot = index.slots[pos];
            if (slot == 0) return static_cast<long>(pos);
            // The stored hash rules out most other keys without touching their entries; equal
            // hashes still need the key comparison below, as 32 bits can collide.
            if ((slot >> 32) != hash) continue;
            const int at = static_cast<int>(slot & 0xFFFFFFFFu) - 1;
            if (at >= limit) return -1;
            if (KeyOf(r->GetRepeatedMessage(m, f, at), key, scratch) == k) return static_cast<long>(pos);
        }
    }

    // Describes entries 0 to entries - 1 from scratch, reading their keys from the message. If the
    // entries already hold a key twice, its slot ends up naming the later one.
    static void Rebuild(KeyIndex& index, const ::google::protobuf::Message& m, const Reflection* r,
                        const FieldDescriptor* f, const FieldDescriptor* key, int entries) {
        index.slots.assign(16, 0);
        index.used = 0;
        // One more than the present entries, so that the entry about to be added fits as well: 8
        // entries ask for 9 keys and get 32 slots.
        Grow(index, static_cast<std::size_t>(entries) + 1);
        std::string scratch, other;
        for (int i = 0; i < entries; ++i) {
            const MapKey k = KeyOf(r->GetRepeatedMessage(m, f, i), key, scratch);
            const std::uint32_t hash = HashOf(k);
            // The limit `i` exceeds each position stored so far, so the probe cannot return -1 and
            // the cast is sound.
            const auto pos = static_cast<std::size_t>(Probe(index, m, r, f, key, k, hash, i, other));
            if (index.slots[pos] == 0) ++index.used;
            // The position sits in the low half as i + 1 and the hash in the high half, the layout
            // that Probe and Place take apart.
            index.slots[pos] = (static_cast<std::uint64_t>(hash) << 32) | static_cast<std::uint32_t>(i + 1);
        }
        index.entries = entries;
    }

    // The reflection of a map entry type, asked of the runtime once per type in a row.
    const Reflection* EntryReflection(const Descriptor* d, const ::google::protobuf::Message& entry) {
        if (d != _entryType) {
            _entryType = d;
            _entryReflection = entry.GetReflection();
        }
        return _entryReflection;
    }

    // Entries of one map usually arrive in a row, so the last index is remembered to save a
    // lookup. The pointer survives later insertions because an unordered_map does not move its
    // elements when it rehashes.
    KeyIndex& IndexOf(const ::google::protobuf::Message& m, const FieldDescriptor* f) {
        const std::pair<const void*, const void*> slot{&m, f};
        if (_lastIndex == nullptr || _lastSlot != slot) {
            _lastIndex = &_maps[slot];
            _lastSlot = slot;
        }
        return *_lastIndex;
    }

    // Keeps the keys of a map unique: the entry just added replaces an earlier one with its key, in
    // that one's place. One hash probe per entry; the index of a map is made on its first entry of
    // this parse (from what the message already holds) and made again whenever it no longer matches
    // the entries (a message replaced in a oneof, say), so it never points past them.
    void DeduplicateLastMapEntry(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f,
                                 const ::google::protobuf::Message& entry) {
        // The new entry has already been appended, so it sits at `last` and the index should
        // describe exactly the `last` entries before it.
        const int last = r->FieldSize(m, f) - 1;
        const FieldDescriptor* key = f->message_type()->map_key();
        KeyIndex& index = IndexOf(m, f);
        if (index.entries != last || index.slots.empty()) Rebuild(index, m, r, f, key, last);
        std::string scratch, other;
        const MapKey added = KeyOf(entry, key, scratch);
        const std::uint32_t hash = HashOf(added);
        // Limited to the entries before the new one, so the new entry is not compared with itself.
        long pos = Probe(index, m, r, f, key, added, hash, last, other);
        if (pos < 0) {
            Rebuild(index, m, r, f, key, last);
            // The fresh index holds only positions below `last`, so this second probe does return
            // a slot.
            pos = Probe(index, m, r, f, key, added, hash, last, other);
        }
        const std::uint64_t slot = index.slots[static_cast<std::size_t>(pos)];
        if (slot == 0) {
            index.slots[static_cast<std::size_t>(pos)] =
                (static_cast<std::uint64_t>(hash) << 32) | static_cast<std::uint32_t>(last + 1);
            index.entries = last + 1;
            // Restores the half-load bound right after an insertion: with 16 slots the ninth key
            // gives 18 > 16 and the table grows to 32.
            if (++index.used * 2 > index.slots.size()) Grow(index, index.used + 1);
            return;
        }
        const int earlier = static_cast<int>(slot & 0xFFFFFFFFu) - 1;
        // With keys a, b and then a again, `last` is 2 and `earlier` is 0: the swap puts the new a
        // first and the old one last, where it is dropped. The slot for a still names position 0,
        // so the index needs no change. `entry` and `added` must not be used after this.
        r->SwapElements(&m, f, earlier, last);
        r->RemoveLast(&m, f);
        index.entries = last;
    }

    // Reads the value of a field whose key has been consumed and whose wire type Accepts has
    // admitted. `depth` is that of `m`, so a child message gets depth + 1.
    bool ParseField(::google::protobuf::Message& m, const Reflection* r, const FieldDescriptor* f, WireType wt,
                    const std::uint8_t* end, int depth) {
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            if (!Deeper(depth)) return false;
            if (wt == kStartGroup) {
                auto* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
                // A group carries no length, so the child gets the enclosing `end` and stops at
                // its own end key.
                return ParseGroupMessage(*sub, f->number(), end, depth + 1);
            }
            const std::uint8_t* subEnd = nullptr;
            if (!ReadLength(end, subEnd)) return false;
            // Created only once the length is known to fit, so a bad length adds no empty child.
            // For a singular field MutableMessage returns the child already there, so a second
            // occurrence merges into it.
            auto* sub = f->is_repeated() ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
            if (f->is_map()) {
                if (!ParseMessage(*sub, f->message_type(), EntryReflection(f->message_type(), *sub), subEnd, depth + 1)) return false;
                // Must follow the parse of the entry, since the key is known only then; key and
                // value may come in either order.
                DeduplicateLastMapEntry(m, r, f, *sub);
                return true;
            }
            if (!ParseMessage(*sub, subEnd, depth + 1)) return false;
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
            // Elements are bounded by the list, not by the message, so one that crosses the list's
            // end fails. The payload 01 AC 02 yields 1 and 300; an empty list adds nothing.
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
                // The null carries down into nested groups, so a skipped group is still walked and
                // its end keys checked, but nothing in it is stored.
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
    std::string _error;
    // The standard library has no hash for pairs, so the two addresses are combined here.
    struct SlotHash {
        std::size_t operator()(const std::pair<const void*, const void*>& s) const {
            return std::hash<const void*>{}(s.first) * 31 + std::hash<const void*>{}(s.second);
        }
    };
    // The key index of each map field of each message this parse has put entries into.
    std::unordered_map<std::pair<const void*, const void*>, KeyIndex, SlotHash> _maps;
    // Meaningful only while _lastIndex is non-null; the two are set together in IndexOf.
    std::pair<const void*, const void*> _lastSlot{};
    KeyIndex* _lastIndex = nullptr;
    const Descriptor* _entryType = nullptr;
    const Reflection* _entryReflection = nullptr;
};

// Adds to what `m` already holds: singular numbers and strings are overwritten, lists grow,
// messages merge. On error `m` keeps whatever was read before the bad byte, so callers that need
// all or nothing must parse into a copy.
Core::Outcome<void> ParseOnto(Message& m, std::string_view bytes) {
    Parser parser(bytes.data(), bytes.data() + bytes.size());
    if (!parser.ParseMessage(m, reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size()), 0))
        return Core::Error::Protocol(
            fmt::format("Failed to parse {}: {}", m.GetDescriptor()->full_name(), parser.Error()));
    return {};
}

}  // namespace

namespace detail {
// Parses straight into the given message, without the copy that MergeFrom makes; after an error
// its content is partial.
Core::Outcome<void> ParseFresh(Message& empty, std::string_view bytes) { return ParseOnto(empty, bytes); }
}  // namespace detail

// All or nothing: on an error `target` is left as it was.
Core::Outcome<void> MergeFrom(Message& target, std::string_view bytes) {
    std::unique_ptr<Message> scratch(target.New());
    // The copy starts from the target's present content, so fields missing from `bytes` survive
    // and lists are extended.
    scratch->CopyFrom(target);
    auto parsed = ParseOnto(*scratch, bytes);
    if (!parsed) return parsed;
    // Exchanges the contents, so the old ones are freed along with `scratch`.
    target.GetReflection()->Swap(&target, scratch.get());
    return {};
}

// A null source is a no-op, and a different message type throws instead of returning an error. The
// fallback below relies on MergeFrom leaving `target` untouched when it fails; otherwise list
// elements read before the failure would be added twice.
void Merge(Message& target, const Message* source) {
    if (source == nullptr) return;
    // Compares descriptor addresses, not names, so the same type loaded from two descriptor pools
    // counts as two types.
    if (source->GetDescriptor() != target.GetDescriptor())
        throw Core::SdkException(Core::Error::InvalidArgument(fmt::format(
            "Cannot merge {} into {}", source->GetDescriptor()->full_name(), target.GetDescriptor()->full_name())));
    // Merging a message is parsing its encoding onto the target; only a source nested deeper than
    // the parse limit (built in memory) takes the runtime's own merge.
    if (!MergeFrom(target, Encode(*source))) target.MergeFrom(*source);
}

}  // namespace robot::middleware::contract
