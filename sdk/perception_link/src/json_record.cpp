#include "orvanta/perception_link/json_record.h"

#include "orvanta/core/json_escape.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::Json {

void AppendString(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!Core::NeedsJsonEscape(c)) continue;
        out.append(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        Core::AppendJsonEscape(out, c);
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
    out += '"';
}

void AppendFloat(std::string& out, double value, bool singlePrecision) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    // to_chars gives the shortest text that reads back to the same value, always with '.', never
    // dependent on the locale.
    auto r = singlePrecision ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value))
                             : std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

bool IsJsonValue(std::string_view text) { return nlohmann::json::accept(text); }

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::Json
