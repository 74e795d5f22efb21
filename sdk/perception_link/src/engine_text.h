#pragma once
// How the perception engine writes values into its log lines: numbers in their shortest form with a
// point whatever the locale, booleans as "True" / "False", CRC-32 values as eight upper-case hex
// digits.

#include <cstdint>
#include <cstdio>
#include <string>

#include "orvanta/perception_link/json_record.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::LogText {

inline std::string Num(float value) {
    std::string out;
    Json::AppendFloat(out, value, true);
    return out;
}

inline std::string Num(double value) {
    std::string out;
    Json::AppendFloat(out, value, false);
    return out;
}

inline const char* Flag(bool value) { return value ? "True" : "False"; }

inline std::string Hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::LogText
