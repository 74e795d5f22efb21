#include "perception_workers.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

Core::ThreadPool& DigestPool() {
    static Core::ThreadPool pool(kDigestThreads, "ws-digest");
    return pool;
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
