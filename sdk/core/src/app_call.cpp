/*
 * Turns the exception in flight into text and logs listener failures without letting a second
 * exception escape.
 */
#include "orvanta/core/app_call.h"

#include <exception>

#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::Core {

std::string CurrentExceptionText() {
    try {
        // Rethrows the exception being handled, so call this only from within a catch block; with
        // none active, it terminates the program.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void LogApplicationError(const char* tag, const std::string& what, const std::string& text) noexcept {
    try {
        Utilities::SDKLogger::LOGE(tag, what + " listener error : " + text);
    } catch (...) {
        // Nothing is left to tell it to.
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
