#pragma once
// The speech records: audio generation and voice control, and their reply.

#include <cstdint>
#include <optional>
#include <string>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct GenerateAudioArgs {
    std::string text;
    std::int32_t sid = 0;
    float speed = 0;
    ORVANTA_JSON_RECORD(GenerateAudioArgs, text, sid, speed)
};

struct VoiceControlArgs {
    std::string type;
    std::int32_t value = 0;
    ORVANTA_JSON_RECORD(VoiceControlArgs, type, value)
};

struct VoiceControlResult {
    bool success = false;
    Text message;
    ORVANTA_JSON_RECORD(VoiceControlResult, success, message)
};

struct VoiceControlResponse {
    Text op;
    Text service;
    Text id;
    Text timestamp;
    std::optional<VoiceControlResult> values;
    ORVANTA_JSON_RECORD(VoiceControlResponse, op, service, id, timestamp, values)
};

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
