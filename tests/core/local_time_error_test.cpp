// The core's local-time text and its exception-to-error mapping.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "orvanta/core/error.h"
#include "orvanta/core/local_time.h"

namespace Core = Quorvel::OrvantaBot::SDK::Core;
using namespace std::chrono_literals;

namespace {

TEST(LocalTimeText, MillisecondsAreTruncatedAndNeverNegative) {
    const char* saved = std::getenv("TZ");
    const std::string previous = saved ? saved : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::chrono::system_clock::time_point epoch{};
    const struct {
        std::chrono::system_clock::time_point time;
        const char* text;
    } cases[] = {
        {epoch + 1234567890s + 89ms, "2009-02-13 23:31:30.089"},
        {epoch + 1234567890s + 999999us, "2009-02-13 23:31:30.999"},
        {epoch - 500ms, "1969-12-31 23:59:59.500"},  // before the epoch: the second below, not "-500"
    };
    for (const auto& c : cases) EXPECT_EQ(Core::LocalTimeText(c.time), c.text);
    if (saved) ::setenv("TZ", previous.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

TEST(ErrorFromException, AnSdkExceptionKeepsItsErrorAnyOtherBecomesFailed) {
    const Core::Error timeout = Core::Error::Timeout("no answer");
    EXPECT_EQ(Core::ErrorFromException(Core::SdkException(timeout)), timeout);
    EXPECT_EQ(Core::ErrorFromException(std::runtime_error("boom")), Core::Error::Failed("boom"));

    const auto current = [](auto thrown) {
        try {
            throw thrown;
        } catch (...) {
            return Core::ErrorFromCurrentException();
        }
    };
    EXPECT_EQ(current(Core::SdkException(timeout)), timeout);
    EXPECT_EQ(current(std::logic_error("bad")), Core::Error::Failed("bad"));
    EXPECT_EQ(current(42), Core::Error::Failed("Unknown exception"));
}

}  // namespace
