#pragma once
// A perception engine of the fuzz targets' own: never connected (whatever it would send is refused
// as not sendable), made once per process with a quiet console.

#include <memory>
#include <string_view>

#include "fuzz_support.h"
#include "orvanta/perception_link/web_socket_engine.h"

namespace Quorvel::OrvantaBot::Fuzz {

class FuzzEngine : public SDK::Protocal::Engine::WebSocketEngine {
public:
    FuzzEngine() = default;
};

inline std::shared_ptr<FuzzEngine> MakeEngine(std::string_view name) {
    QuietProcess(name);
    return std::make_shared<FuzzEngine>();
}

}  // namespace Quorvel::OrvantaBot::Fuzz
