// The text form of the wire contract: the proto3 JSON mapping on one line (see contract.h).

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include <google/protobuf/descriptor.h>

#include "contract_internal.h"
#include "orvanta/core/json_escape.h"
#include "orvanta/schema/contract.h"

namespace robot::middleware::contract {
namespace {

using ::google::protobuf::FieldDescriptor;
using ::google::protobuf::Reflection;

void AppendEscaped(std::string& out, const std::string& s) {
    namespace Core = ::Quorvel::OrvantaBot::SDK::Core;
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (Core::NeedsJsonEscape(c)) {
                Core::AppendJsonEscape(out, c);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence is copied; any other byte becomes U+FFFD.
        const std::size_t len = detail::Utf8SequenceLength(s, i);
        const bool ok = len != 0;
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

void AppendBase64(std::string& out, const std::string& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out += '"';
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    out += '"';
}

template <class F>
void AppendFloating(std::string& out, F v) {
    if (std::isnan(v)) {
        out += "\"NaN\"";
    } else if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back
        out.append(buf, r.ptr);
    }
}

void AppendMessage(std::string& out, const Message& m);

void AppendValue(std::string& out, const Reflection* r, const Message& m, const FieldDescriptor* f, int index,
                 bool asKey = false) {
    const bool rep = index >= 0;
    const auto quoted = [&](const std::string& s) { asKey ? (out += '"', out += s, out += '"') : out += s; };
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32:
            quoted(std::to_string(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f)));
            break;
        case FieldDescriptor::CPPTYPE_UINT32:
            quoted(std::to_string(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f)));
            break;
        case FieldDescriptor::CPPTYPE_INT64:
            out += '"' + std::to_string(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)) + '"';
            break;
        case FieldDescriptor::CPPTYPE_UINT64:
            out += '"' + std::to_string(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)) + '"';
            break;
        case FieldDescriptor::CPPTYPE_BOOL:
            quoted((rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false");
            break;
        case FieldDescriptor::CPPTYPE_FLOAT:
            AppendFloating(out, rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
            break;
        case FieldDescriptor::CPPTYPE_DOUBLE:
            AppendFloating(out, rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
            break;
        case FieldDescriptor::CPPTYPE_ENUM: {
            const int v = rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
            const auto* named = f->enum_type()->FindValueByNumber(v);
            named ? AppendEscaped(out, named->name()) : quoted(std::to_string(v));
            break;
        }
        case FieldDescriptor::CPPTYPE_STRING: {
            const std::string s = rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
            f->type() == FieldDescriptor::TYPE_BYTES ? AppendBase64(out, s) : AppendEscaped(out, s);
            break;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            AppendMessage(out, rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
            break;
    }
}

bool IsZero(const Reflection* r, const Message& m, const FieldDescriptor* f) {
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_FLOAT: return r->GetFloat(m, f) == 0.0f;
        case FieldDescriptor::CPPTYPE_DOUBLE: return r->GetDouble(m, f) == 0.0;
        default: return false;  // ListFields already left out the other defaults
    }
}

void AppendMessage(std::string& out, const Message& m) {
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields);
    out += '{';
    bool first = true;
    for (const FieldDescriptor* f : fields) {
        if (!f->is_repeated() && f->real_containing_oneof() == nullptr && IsZero(r, m, f)) continue;
        if (!first) out += ',';
        first = false;
        AppendEscaped(out, f->json_name());
        out += ':';
        if (f->is_map()) {
            out += '{';
            const int n = r->FieldSize(m, f);
            for (int i = 0; i < n; ++i) {
                const Message& entry = r->GetRepeatedMessage(m, f, i);
                const Reflection* er = entry.GetReflection();
                const auto* ed = entry.GetDescriptor();
                if (i > 0) out += ',';
                AppendValue(out, er, entry, ed->map_key(), -1, true);
                out += ':';
                AppendValue(out, er, entry, ed->map_value(), -1);
            }
            out += '}';
        } else if (f->is_repeated()) {
            out += '[';
            const int n = r->FieldSize(m, f);
            for (int i = 0; i < n; ++i) {
                if (i > 0) out += ',';
                AppendValue(out, r, m, f, i);
            }
            out += ']';
        } else {
            AppendValue(out, r, m, f, -1);
        }
    }
    out += '}';
}

}  // namespace

std::string ToText(const Message& message) {
    std::string out;
    AppendMessage(out, message);
    return out;
}

}  // namespace robot::middleware::contract
