#pragma once
// The facade's one timer thread: the bounded waits of a start and the Wi-Fi scan's pause, so no
// wait holds a pool thread.

#include "orvanta/core/timer_queue.h"

namespace Quorvel::OrvantaBot::SDK::API::detail {

/// Process-wide; its thread starts with the first timer and is joined at exit.
Core::TimerQueue& ApiTimers();

}  // namespace Quorvel::OrvantaBot::SDK::API::detail
