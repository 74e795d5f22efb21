/*
 * Turns error kinds into fixed names and C++ exceptions into Error values, so a catch-all handler
 * can pass on a result instead of the exception.
 */
#include "orvanta/core/error.h"

#include <exception>

namespace Quorvel::OrvantaBot::SDK::Core {

const char* ErrorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Failed: return "Failed";
        case ErrorKind::Cancelled: return "Cancelled";
        case ErrorKind::Timeout: return "Timeout";
        case ErrorKind::NotImplemented: return "NotImplemented";
        case ErrorKind::InvalidArgument: return "InvalidArgument";
        case ErrorKind::NotConnected: return "NotConnected";
        case ErrorKind::Rpc: return "Rpc";
        case ErrorKind::Io: return "Io";
        case ErrorKind::Protocol: return "Protocol";
        case ErrorKind::BrokenPromise: return "BrokenPromise";
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return "Failed";
}

Error ErrorFromException(const std::exception& exception) {
    // An SdkException hands back the Error it carries, kind included; other exceptions keep only
    // their text.
    if (const auto* sdk = dynamic_cast<const SdkException*>(&exception)) return sdk->error();
    return Error::Failed(exception.what());
}

Error ErrorFromCurrentException() {
    try {
        // Call this only inside a catch handler: a bare throw with no current exception ends the
        // process.
        throw;
    } catch (const std::exception& e) {
        return ErrorFromException(e);
    } catch (...) {
        return Error::Failed("Unknown exception");
    }
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
