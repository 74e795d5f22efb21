#pragma once
// One bounded TCP connect, closed at once: whether a host answers on a port.

#include <string>

#include "orvanta/core/settings.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::detail {

struct TcpProbeResult {
    enum class Kind { Reachable, TimedOut, Failed } kind = Kind::Failed;
    std::string failure;  // Failed: why (refused, unreachable, a name that cannot be resolved)
};

/// Connects to host:port and waits at most `timeout` for the attempt to end; blocks the caller.
TcpProbeResult ProbeTcp(const std::string& host, int port, Core::Millis timeout);

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine::detail
