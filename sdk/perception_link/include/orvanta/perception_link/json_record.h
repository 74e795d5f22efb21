#pragma once
// JSON form of the perception link's records and envelopes.
//
// A record names its fields once with ORVANTA_JSON_RECORD; one writer and one reader serve every
// record from that list:
//
//   struct DeleteLocationArgs {
//       std::string location_name;
//       ORVANTA_JSON_RECORD(DeleteLocationArgs, location_name)
//   };
//   std::string args = Json::ToJson(DeleteLocationArgs{"dock"});   // {"location_name":"dock"}
//   auto reply = Json::FromJson<DeleteLocationResponse>(text);       // Outcome<DeleteLocationResponse>
//
// Writing: one member per field, named like the field, in declaration order, no white space. Texts
// are JSON strings with '"', '\' and control characters escaped (any other byte is copied as it is,
// so plain text comes out unchanged). Integers in decimal; floating fields in their shortest
// round-trip form with a point as the decimal separator whatever the locale (non-finite values as
// null); an absent optional as null; RawJson as its text unchanged (null when empty).
//
// Reading: members are matched to fields by exact name at every level; unknown members are ignored;
// a missing or null member leaves the field at its default (absent for an optional). A member of
// the wrong kind fails the read (an object where a number belongs, for instance); a number or a
// bool read into a text field gives its JSON text, a numeric text read into a number field its value.
//
// JsonObjectWriter builds an envelope member by member with the same escaping.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanta/core/task.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::Json {

/// A JSON value kept as its text: "any" payloads, argument objects placed into envelopes.
struct RawJson {
    std::string text;
    bool operator==(const RawJson&) const = default;
};

template <class T, class M>
struct Field {
    const char* name;
    M T::*member;
};

/// The field list of a record: its own JsonFields(), or a specialisation for a type declared
/// elsewhere (ORVANTA_JSON_EXTERNAL_RECORD).
template <class T, class = void>
struct RecordFields {};
template <class T>
struct RecordFields<T, std::void_t<decltype(T::JsonFields())>> {
    static constexpr auto Get() { return T::JsonFields(); }
};

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(RecordFields<T>::Get())>> : std::true_type {};

/// Calls `visit(name, member)` for every field of `record`, in declaration order.
template <class T, class Visit>
void ForEachField(T& record, Visit&& visit) {
    using Plain = std::remove_const_t<T>;
    std::apply([&](const auto&... field) { (visit(field.name, record.*(field.member)), ...); },
               RecordFields<Plain>::Get());
}

// ---- writing -------------------------------------------------------------------------------

/// Appends `text` as a JSON string (quotes included).
void AppendString(std::string& out, std::string_view text);
/// Appends the shortest round-trip form of a floating number; null when it is not finite.
void AppendFloat(std::string& out, double value, bool singlePrecision);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
void Append(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        Append(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        out.append(buf, r.ptr);
    } else if constexpr (std::is_floating_point_v<T>) {
        AppendFloat(out, static_cast<double>(value), std::is_same_v<T, float>);
    } else if constexpr (std::is_same_v<T, std::string>) {
        AppendString(out, value);
    } else if constexpr (std::is_same_v<T, RawJson>) {
        out += value.text.empty() ? std::string_view("null") : std::string_view(value.text);
    } else if constexpr (IsOptional<T>::value) {
        if (value) Append(out, *value); else out += "null";
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& v : value) {
            if (!first) out += ',';
            first = false;
            Append(out, v);
        }
        out += ']';
    } else {
        static_assert(IsRecord<T>::value, "no JSON form for this type");
        out += '{';
        bool first = true;
        ForEachField(value, [&](const char* name, const auto& member) {
            if (!first) out += ',';
            first = false;
            out += '"';
            out += name;
            out += "\":";
            Append(out, member);
        });
        out += '}';
    }
}

/// The JSON text of a record (or of any value the writer knows).
template <class T>
std::string ToJson(const T& value) {
    std::string out;
    Append(out, value);
    return out;
}

/// One envelope, member by member, written without white space in the order of the calls.
class JsonObjectWriter {
public:
    JsonObjectWriter() { _out.reserve(128); _out += '{'; }
    JsonObjectWriter& String(std::string_view key, std::string_view value) {
        Key(key);
        AppendString(_out, value);
        return *this;
    }
    /// A JSON text placed unchanged (the caller guarantees it is one JSON value).
    JsonObjectWriter& Raw(std::string_view key, std::string_view json) {
        Key(key);
        _out += json;
        return *this;
    }
    JsonObjectWriter& Bool(std::string_view key, bool value) {
        Key(key);
        _out += value ? "true" : "false";
        return *this;
    }
    template <class T>
    JsonObjectWriter& Value(std::string_view key, const T& value) {
        Key(key);
        Append(_out, value);
        return *this;
    }
    /// The finished object; the writer is empty afterwards.
    std::string Finish() {
        _out += '}';
        return std::move(_out);
    }

private:
    void Key(std::string_view key) {
        if (_out.size() > 1) _out += ',';
        AppendString(_out, key);
        _out += ':';
    }
    std::string _out;
};

// ---- reading -------------------------------------------------------------------------------

/// Raised inside the reader for a member of the wrong kind; FromJson turns it into an Error.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace detail {
template <class T>
void Read(const nlohmann::json& j, T& out, const char* name);

template <class N>
N ReadNumber(const nlohmann::json& j, const char* name) {
    if constexpr (std::is_integral_v<N>) {
        if (j.is_number_integer()) {
            if (j.is_number_unsigned()) {
                const auto v = j.get<std::uint64_t>();
                if (v <= static_cast<std::uint64_t>(std::numeric_limits<N>::max())) return static_cast<N>(v);
            } else {
                const auto v = j.get<std::int64_t>();
                if (v >= static_cast<std::int64_t>(std::numeric_limits<N>::min()) &&
                    (v < 0 || static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<N>::max())))
                    return static_cast<N>(v);
            }
            throw ReadError(std::string("value out of range for member \"") + name + "\"");
        }
        if (j.is_number_float()) {
            // N holds [min, 2^digits): both bounds are powers of two (or 0), exact as doubles, where
            // (double)max rounds up to 2^digits and would let a value past the range through.
            const double d = j.get<double>();
            const double upper = std::ldexp(1.0, std::numeric_limits<N>::digits);
            if (std::trunc(d) == d && d >= static_cast<double>(std::numeric_limits<N>::min()) && d < upper)
                return static_cast<N>(d);
            if (std::trunc(d) == d) throw ReadError(std::string("value out of range for member \"") + name + "\"");
        }
        if (j.is_string()) {
            const auto& s = j.get_ref<const std::string&>();
            N v{};
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
        }
    } else {
        if (j.is_number()) return static_cast<N>(j.get<double>());
        if (j.is_string()) {
            const auto& s = j.get_ref<const std::string&>();
            double v = 0;
            auto r = std::from_chars(s.data(), s.data() + s.size(), v);
            if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return static_cast<N>(v);
        }
    }
    throw ReadError(std::string("member \"") + name + "\" is not a number");
}

template <class T>
void Read(const nlohmann::json& j, T& out, const char* name) {
    if (j.is_null()) return;  // absent: keep the default
    if constexpr (std::is_same_v<T, bool>) {
        if (!j.is_boolean()) throw ReadError(std::string("member \"") + name + "\" is not a bool");
        out = j.get<bool>();
    } else if constexpr (std::is_enum_v<T>) {
        out = static_cast<T>(ReadNumber<std::underlying_type_t<T>>(j, name));
    } else if constexpr (std::is_arithmetic_v<T>) {
        out = ReadNumber<T>(j, name);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (j.is_string()) out = j.get<std::string>();
        else if (j.is_primitive()) out = j.dump();
        else throw ReadError(std::string("member \"") + name + "\" is not a text");
    } else if constexpr (std::is_same_v<T, RawJson>) {
        out.text = j.dump();
    } else if constexpr (IsOptional<T>::value) {
        typename T::value_type v{};
        Read(j, v, name);
        out = std::move(v);
    } else if constexpr (IsVector<T>::value) {
        if (!j.is_array()) throw ReadError(std::string("member \"") + name + "\" is not an array");
        T result;
        result.reserve(j.size());
        for (const auto& e : j) {
            typename T::value_type v{};
            Read(e, v, name);
            result.push_back(std::move(v));
        }
        out = std::move(result);
    } else {
        static_assert(IsRecord<T>::value, "no JSON form for this type");
        if (!j.is_object()) throw ReadError(std::string("member \"") + name + "\" is not an object");
        ForEachField(out, [&](const char* field, auto& member) {
            auto it = j.find(field);
            if (it != j.end()) Read(*it, member, field);
        });
    }
}
}  // namespace detail

/// Reads a record from a parsed document; an Error (kind Protocol) when a member has the wrong kind.
template <class T>
Core::Outcome<T> FromDocument(const nlohmann::json& doc) {
    try {
        T value{};
        if constexpr (IsRecord<T>::value) {
            if (!doc.is_object()) return Core::Error::Protocol("the JSON text is not an object");
        }
        detail::Read(doc, value, "(top level)");
        return value;
    } catch (const ReadError& e) {
        return Core::Error::Protocol(e.what());
    } catch (const nlohmann::json::exception& e) {
        return Core::Error::Protocol(e.what());
    }
}

/// Parses `text` and reads it as T; an Error (kind Protocol) when it is not JSON or not a T.
template <class T>
Core::Outcome<T> FromJson(std::string_view text) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return Core::Error::Protocol("the text is not valid JSON");
    return FromDocument<T>(doc);
}

/// True when `text` is exactly one JSON value (white space around it allowed).
bool IsJsonValue(std::string_view text);

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::Json

// ---- the field list ---------------------------------------------------------------------------

#define ORVANTA_JSON_F(T, m) ::Quorvel::OrvantaBot::SDK::Protocal::Engine::Json::Field<T, decltype(T::m)>{#m, &T::m}
#define ORVANTA_JSON_E1(T, a) ORVANTA_JSON_F(T, a)
#define ORVANTA_JSON_E2(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E1(T, __VA_ARGS__)
#define ORVANTA_JSON_E3(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E2(T, __VA_ARGS__)
#define ORVANTA_JSON_E4(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E3(T, __VA_ARGS__)
#define ORVANTA_JSON_E5(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E4(T, __VA_ARGS__)
#define ORVANTA_JSON_E6(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E5(T, __VA_ARGS__)
#define ORVANTA_JSON_E7(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E6(T, __VA_ARGS__)
#define ORVANTA_JSON_E8(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E7(T, __VA_ARGS__)
#define ORVANTA_JSON_E9(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E8(T, __VA_ARGS__)
#define ORVANTA_JSON_E10(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E9(T, __VA_ARGS__)
#define ORVANTA_JSON_E11(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E10(T, __VA_ARGS__)
#define ORVANTA_JSON_E12(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E11(T, __VA_ARGS__)
#define ORVANTA_JSON_E13(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E12(T, __VA_ARGS__)
#define ORVANTA_JSON_E14(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E13(T, __VA_ARGS__)
#define ORVANTA_JSON_E15(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E14(T, __VA_ARGS__)
#define ORVANTA_JSON_E16(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E15(T, __VA_ARGS__)
#define ORVANTA_JSON_E17(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E16(T, __VA_ARGS__)
#define ORVANTA_JSON_E18(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E17(T, __VA_ARGS__)
#define ORVANTA_JSON_E19(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E18(T, __VA_ARGS__)
#define ORVANTA_JSON_E20(T, a, ...) ORVANTA_JSON_F(T, a), ORVANTA_JSON_E19(T, __VA_ARGS__)
#define ORVANTA_JSON_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, \
                          _20, NAME, ...)                                                                       \
    NAME
#define ORVANTA_JSON_FIELDS(T, ...)                                                                              \
    ORVANTA_JSON_PICK(__VA_ARGS__, ORVANTA_JSON_E20, ORVANTA_JSON_E19, ORVANTA_JSON_E18, ORVANTA_JSON_E17,      \
                      ORVANTA_JSON_E16, ORVANTA_JSON_E15, ORVANTA_JSON_E14, ORVANTA_JSON_E13, ORVANTA_JSON_E12, \
                      ORVANTA_JSON_E11, ORVANTA_JSON_E10, ORVANTA_JSON_E9, ORVANTA_JSON_E8, ORVANTA_JSON_E7,    \
                      ORVANTA_JSON_E6, ORVANTA_JSON_E5, ORVANTA_JSON_E4, ORVANTA_JSON_E3, ORVANTA_JSON_E2,      \
                      ORVANTA_JSON_E1)                                                                          \
    (T, __VA_ARGS__)

/// Inside a record: its JSON fields, in declaration order (their names are the member names).
#define ORVANTA_JSON_RECORD(T, ...) \
    static constexpr auto JsonFields() { return std::make_tuple(ORVANTA_JSON_FIELDS(T, __VA_ARGS__)); }
/// Inside a record without fields (written as {}).
#define ORVANTA_JSON_EMPTY_RECORD(T) \
    static constexpr auto JsonFields() { return std::tuple<>(); }
/// At namespace scope: the JSON fields of a record declared elsewhere (a type of the core).
#define ORVANTA_JSON_EXTERNAL_RECORD(T, ...)                                          \
    template <>                                                                       \
    struct Quorvel::OrvantaBot::SDK::Protocal::Engine::Json::RecordFields<T, void> {  \
        static constexpr auto Get() { return std::make_tuple(ORVANTA_JSON_FIELDS(T, __VA_ARGS__)); } \
    };
