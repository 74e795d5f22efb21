// The perception engine's router on one received text, as the robot's perception computer could
// send it: every envelope kind, its replies, publishes, server calls and pings.

#include <cstdint>
#include <string>

#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto engine = Quorvel::OrvantaBot::Fuzz::MakeEngine("envelope_router");
    engine->OnMessageReceived(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
