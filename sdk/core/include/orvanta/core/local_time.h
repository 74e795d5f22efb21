#pragma once
// The local-time text of the SDK's logs and records: "yyyy-MM-dd HH:mm:ss.fff", e.g.
// "2026-03-04 05:06:07.089", in the process's time zone. Thread-safe.

#include <chrono>
#include <string>

namespace Quorvel::OrvantaBot::SDK::Core {

/// `time` as local "yyyy-MM-dd HH:mm:ss.fff" (milliseconds truncated).
std::string LocalTimeText(std::chrono::system_clock::time_point time);
/// The current local time as "yyyy-MM-dd HH:mm:ss.fff".
std::string LocalTimeNowText();

}  // namespace Quorvel::OrvantaBot::SDK::Core
