#include "api_timers.h"

#include "orvanta/core/executor.h"

namespace Quorvel::OrvantaBot::SDK::API::detail {

Core::TimerQueue& ApiTimers() {
    Core::BackgroundPool();  // made first, so it is stopped after the timers at exit
    static Core::TimerQueue timers("orvanta-api-timers");
    return timers;
}

}  // namespace Quorvel::OrvantaBot::SDK::API::detail
