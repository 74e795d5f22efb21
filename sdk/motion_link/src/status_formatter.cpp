#include "orvanta/motion_link/status_formatter.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>
#include <google/protobuf/util/json_util.h>

#include "engine_operations.h"
#include "orvanta/core/sdk_logger.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::SDK::Utilities {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;
using Protocal::Engine::CapitalisedWords;
namespace mcs = robot::middleware::mcs;

constexpr std::size_t kMaxFieldLines = 150;
constexpr int kMaxCollectionItems = 10;
constexpr std::size_t kMaxObjectProperties = 5;
constexpr std::size_t kMaxBasicLines = 50;
constexpr int kMaxBasicItems = 20;

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Json(const Message& m) {
    std::string out;
    if (!google::protobuf::util::MessageToJsonString(m, &out).ok()) throw std::runtime_error("not printable as JSON");
    return out;
}

// Throws unless `field` is one of `message`'s fields.
void RequireField(const Message& message, const FieldDescriptor* field) {
    if (!field || field->containing_type() != message.GetDescriptor())
        throw std::invalid_argument("not a field of the message");
}

// Throws unless `index` picks one value of `field`: the field itself (index < 0, singular field) or
// an item of a repeated field.
void RequireValue(const Message& message, const FieldDescriptor* field, int index) {
    RequireField(message, field);
    const bool fits =
        index < 0 ? !field->is_repeated()
                  : field->is_repeated() && index < message.GetReflection()->FieldSize(message, field);
    if (!fits) throw std::out_of_range("no such value");
}

// The enumerator's name in capitalised words (empty when the schema names none) and its number. By
// number: the runtime's own lookup invents a name for a value the schema does not list.
std::pair<std::string, int> Enumerator(const Message& m, const FieldDescriptor* f, int index) {
    const Reflection* r = m.GetReflection();
    const int number = index >= 0 ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
    const auto* v = f->enum_type()->FindValueByNumber(number);
    return {v ? CapitalisedWords(v->name()) : std::string(), number};
}

// A value of a simple kind or an enumeration (an item when index >= 0): `plain` gives the basic
// listing's forms (text unquoted, floats in their shortest form), otherwise the generic listing's.
std::string SimpleText(const Message& m, const FieldDescriptor* f, int index, bool plain) {
    const Reflection* r = m.GetReflection();
    const bool rep = index >= 0;
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: return std::to_string(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
        case FieldDescriptor::CPPTYPE_INT64: return std::to_string(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f));
        case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
        case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
        case FieldDescriptor::CPPTYPE_FLOAT: {
            const float v = rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f);
            return plain ? fmt::format("{}", v) : fmt::format("{:.3f}", v);
        }
        case FieldDescriptor::CPPTYPE_DOUBLE: {
            const double v = rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f);
            return plain ? fmt::format("{}", v) : fmt::format("{:.3f}", v);
        }
        case FieldDescriptor::CPPTYPE_BOOL: return (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "True" : "False";
        case FieldDescriptor::CPPTYPE_STRING: {
            const std::string v = rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
            return plain ? v : "\"" + v + "\"";
        }
        case FieldDescriptor::CPPTYPE_ENUM: {
            const auto [name, number] = Enumerator(m, f, index);
            return name.empty() ? std::to_string(number) : name;
        }
        case FieldDescriptor::CPPTYPE_MESSAGE:
            break;
    }
    throw std::invalid_argument("not a simple value");
}

}  // namespace

void CommonStatusFormatter::LOGD_COMMONSTATUS(std::string_view tag, const mcs::CommonStatusReply* status) {
    if (!SDKLogger::debug_log_enable.load()) return;
    Platform::Console::Log(SDKLogger::Entry(SDKLogger::LOGD_WORD, tag, FormatCommonStatus(status)));
}

std::string CommonStatusFormatter::FormatCommonStatus(const mcs::CommonStatusReply* status) {
    if (!status) return "Status is null";
    try {
        return GetAutoFormattedStatus(*status);
    } catch (const std::exception& e) {
        SDKLogger::LOGI(SDKLogger::TAG, std::string("FormatCommonStatus exception: ") + e.what());
        return GetSafeFormattedStatus(*status);
    }
}

std::string CommonStatusFormatter::GetAutoFormattedStatus(const mcs::CommonStatusReply& status) {
    const auto* d = status.GetDescriptor();
    std::vector<std::pair<std::string, const FieldDescriptor*>> fields;
    for (int i = 0; i < d->field_count(); ++i) fields.emplace_back(CapitalisedWords(d->field(i)->name()), d->field(i));
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return Lower(a.first) < Lower(b.first); });
    std::string out = "CommonStatusReply (39 fields):\n";
    std::size_t written = 0;
    for (const auto& [name, field] : fields) {
        if (written == kMaxFieldLines) {
            out += fmt::format("  ... (truncated, showing {} of {} properties)\n", written, fields.size());
            break;
        }
        out += "  " + name + ": " + FormatValueSafely(status, field) + "\n";
        ++written;
    }
    out += fmt::format("Total properties processed: {}\n", written);
    return out;
}

std::string CommonStatusFormatter::GetSafeFormattedStatus(const mcs::CommonStatusReply& s) {
    try {
        const auto b = [](bool v) { return std::string(v ? "True" : "False"); };
        const auto f3 = [](float v) { return fmt::format("{:.3f}", v); };
        using Protocal::Engine::NameOf;
        const std::vector<std::pair<const char*, std::function<std::string()>>> lines = {
            {"Network", [&] { return std::to_string(s.network()); }},
            {"BelieOrStand", [&] { return NameOf(s.belie_or_stand()); }},
            {"Emergency", [&] { return b(s.emergency()); }},
            {"Avoidance", [&] { return b(s.avoidance()); }},
            {"Heartbeat", [&] { return std::to_string(s.heartbeat()); }},
            {"CurSpeed", [&] { return f3(s.cur_speed()); }},
            {"CurHeight", [&] { return f3(s.cur_height()); }},
            {"MaxSpeed", [&] { return f3(s.max_speed()); }},
            {"MaxHeight", [&] { return f3(s.max_height()); }},
            {"CurScene", [&] { return NameOf(s.cur_scene()); }},
            {"DriverEnableState", [&] { return NameOf(s.driver_enable_state()); }},
            {"ErrorCode", [&] { return std::to_string(s.error_code()); }},
            {"JoyMode", [&] { return NameOf(s.joy_mode()); }},
            {"GuardianSwitch", [&] { return b(s.guardian_switch()); }},
            {"VisualFootholdSwitch", [&] { return b(s.visual_foothold_switch()); }},
            {"HasError", [&] { return b(s.has_error()); }},
            {"UwbState", [&] { return b(s.uwb_state()); }},
            {"WeightLoadSwitch", [&] { return b(s.weight_load_switch()); }},
            {"ExceedingWeightLoad", [&] { return b(s.exceeding_weight_load()); }},
        };
        std::string out = "CommonStatusReply (Safe Mode):\n";
        for (const auto& [name, value] : lines) {
            try {
                out += std::string("  ") + name + ": " + value() + "\n";
            } catch (const std::exception&) {
                out += std::string("  ") + name + ": <error>\n";
            }
        }
        return out + "Note: Safe mode due to reflection restrictions\n";
    } catch (const std::exception&) {
        return "CommonStatusReply - All parsing methods failed";
    }
}

std::string CommonStatusFormatter::GetCommonStatusBasicInfo(const mcs::CommonStatusReply& status) {
    const auto* d = status.GetDescriptor();
    try {
        std::string out = "CommonStatusReply [Type: " + d->name() + "]\n";
        const auto count = static_cast<std::size_t>(d->field_count());
        for (std::size_t i = 0; i < std::min(count, kMaxBasicLines); ++i) {
            const auto* f = d->field(static_cast<int>(i));
            out += "  " + CapitalisedWords(f->name()) + ": " + GetSafeValueString(status, f) + "\n";
        }
        if (count > kMaxBasicLines) out += fmt::format("  ... ({} more properties truncated)\n", count - kMaxBasicLines);
        return out;
    } catch (const std::exception&) {
        return "CommonStatusReply [Type: " + d->name() + "] - Details unavailable";
    }
}

std::string CommonStatusFormatter::FormatValueSafely(const Message& message, const FieldDescriptor* field) {
    try {
        RequireField(message, field);
        if (IsCollectionType(field)) return FormatCollectionSafely(message, field);
        if (IsSimpleType(field->cpp_type())) return FormatSimpleValue(message, field);
        if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
            const auto [name, number] = Enumerator(message, field, -1);
            return name.empty() ? std::to_string(number) : fmt::format("{} ({})", name, number);
        }
        const Reflection* r = message.GetReflection();
        return FormatComplexObjectSafely(r->HasField(message, field) ? &r->GetMessage(message, field)
                                                                     : nullptr);
    } catch (const std::exception& e) {
        return std::string("<FormatError: ") + typeid(e).name() + ">";
    }
}

bool CommonStatusFormatter::IsSimpleType(FieldDescriptor::CppType kind) {
    switch (kind) {
        case FieldDescriptor::CPPTYPE_INT32:
        case FieldDescriptor::CPPTYPE_INT64:
        case FieldDescriptor::CPPTYPE_UINT32:
        case FieldDescriptor::CPPTYPE_UINT64:
        case FieldDescriptor::CPPTYPE_FLOAT:
        case FieldDescriptor::CPPTYPE_DOUBLE:
        case FieldDescriptor::CPPTYPE_BOOL:
        case FieldDescriptor::CPPTYPE_STRING:
            return true;
        case FieldDescriptor::CPPTYPE_ENUM:
        case FieldDescriptor::CPPTYPE_MESSAGE:
            return false;
    }
    return false;
}

std::string CommonStatusFormatter::FormatSimpleValue(const Message& message, const FieldDescriptor* field,
                                                     int index) {
    try {
        RequireValue(message, field, index);
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            return SimpleText(message, field, index, false);
        const Reflection* r = message.GetReflection();
        if (index >= 0) return FormatComplexObjectSafely(&r->GetRepeatedMessage(message, field, index));
        return FormatComplexObjectSafely(r->HasField(message, field) ? &r->GetMessage(message, field)
                                                                     : nullptr);
    } catch (const std::exception&) {
        return "<error>";
    }
}

bool CommonStatusFormatter::IsCollectionType(const FieldDescriptor* field) {
    return field && field->is_repeated();
}

std::string CommonStatusFormatter::FormatCollectionSafely(const Message& message,
                                                          const FieldDescriptor* field) {
    try {
        RequireField(message, field);
        if (!field->is_repeated()) throw std::invalid_argument("not a repeated field");
        const int size = message.GetReflection()->FieldSize(message, field);
        const int shown = std::min(size, kMaxCollectionItems);
        std::string items;
        for (int i = 0; i < shown; ++i) {
            if (i) items += ", ";
            if (IsSimpleType(field->cpp_type())) {
                items += FormatSimpleValue(message, field, i);
            } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
                const auto [name, number] = Enumerator(message, field, i);
                items += name.empty() ? std::to_string(number) : fmt::format("{}({})", name, number);
            } else {
                items += "[" + field->message_type()->name() + "]";
            }
        }
        if (size > shown) items += ", ...";
        return fmt::format("[{}] (Count: {})", items, shown);
    } catch (const std::exception&) {
        return "[Collection - Error]";
    }
}

std::string CommonStatusFormatter::FormatComplexObjectSafely(const Message* object) {
    if (!object) return "null";
    const auto* d = object->GetDescriptor();
    try {
        std::string json;
        if (google::protobuf::util::MessageToJsonString(*object, &json).ok() && !json.empty() &&
            json != d->name())
            return json;
        std::vector<std::string> items;
        for (int i = 0; i < d->field_count() && items.size() < kMaxObjectProperties; ++i) {
            const auto* f = d->field(i);
            if (f->is_repeated() || f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) continue;
            items.push_back(CapitalisedWords(f->name()) + ": " + FormatSimpleValue(*object, f));
        }
        if (items.empty()) return "[" + d->name() + "]";
        return fmt::format("{} {{ {} }}", d->name(), fmt::join(items, ", "));
    } catch (const std::exception&) {
        return "[" + d->name() + " - Error]";
    }
}

std::string CommonStatusFormatter::GetSafeValueString(const Message& message, const FieldDescriptor* field,
                                                      int index) {
    try {
        RequireField(message, field);
        if (index < 0 && field->is_repeated()) {
            const int size = message.GetReflection()->FieldSize(message, field);
            const int shown = std::min(size, kMaxBasicItems);
            std::string items;
            for (int i = 0; i < shown; ++i) items += (i ? ", " : "") + GetSafeValueString(message, field, i);
            if (size > shown) return fmt::format("[{}, ...] (showing {} of {}+ items)", items, shown, shown);
            return "[" + items + "]";
        }
        RequireValue(message, field, index);
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
            return SimpleText(message, field, index, true);
        if (index >= 0) return field->message_type()->name();
        const Reflection* r = message.GetReflection();
        return r->HasField(message, field) ? Json(r->GetMessage(message, field)) : "null";
    } catch (const std::exception&) {
        return "[Unknown]";
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Utilities
