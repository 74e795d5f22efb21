/*
 * Formats time points as local date and time with milliseconds.
 */
#include "orvanta/core/local_time.h"

#include <ctime>

#include <fmt/format.h>

namespace Quorvel::OrvantaBot::SDK::Core {

std::string LocalTimeText(std::chrono::system_clock::time_point time) {
    // Rounds down, not towards zero, so the milliseconds stay within 0 to 999 before 1970 too:
    // -0.25 s becomes second -1 and 750 ms.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time - seconds).count();
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    std::tm local{};
    // Fills the caller's own struct, so threads formatting at once share no buffer.
    localtime_r(&t, &local);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
}

std::string LocalTimeNowText() { return LocalTimeText(std::chrono::system_clock::now()); }

}  // namespace Quorvel::OrvantaBot::SDK::Core
