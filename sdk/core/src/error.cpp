#include "orvanta/core/error.h"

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
    return "Failed";
}

}  // namespace Quorvel::OrvantaBot::SDK::Core
