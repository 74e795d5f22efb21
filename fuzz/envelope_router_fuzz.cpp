// The perception engine's router on one received text, as the robot's perception computer could
// send it: every envelope kind, its replies, publishes, server calls and pings.

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace {

namespace Engine = Quorvel::OrvantaBot::SDK::Protocal::Engine;

// An engine of its own, never connected (what it would send is refused as not sendable).
class FuzzEngine : public Engine::WebSocketEngine {
public:
    FuzzEngine() = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Quorvel::OrvantaBot::Fuzz::QuietProcess("envelope_router");
    static const auto engine = std::make_shared<FuzzEngine>();
    engine->OnMessageReceived(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
