#include "orvanta/schema/rpc_status.h"

#include <array>

#include <fmt/format.h>

namespace robot::middleware {

namespace Core = ::Quorvel::OrvantaBot::SDK::Core;

const char* StatusCodeName(grpc::StatusCode code) {
    static constexpr std::array<const char*, 17> kNames = {
        "OK",       "Cancelled",         "Unknown",  "InvalidArgument", "DeadlineExceeded", "NotFound",
        "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted",
        "OutOfRange", "Unimplemented",   "Internal", "Unavailable",     "DataLoss",         "Unauthenticated"};
    const auto index = static_cast<std::size_t>(code);
    return index < kNames.size() ? kNames[index] : "Unknown";
}

std::string StatusText(const grpc::Status& status) {
    return fmt::format("Status(StatusCode={}, Detail=\"{}\")", StatusCodeName(status.error_code()),
                       status.error_message());
}

Core::Error ToError(const grpc::Status& status) {
    Core::Error error = Core::Error::Rpc(static_cast<int>(status.error_code()), status.error_message(),
                                         StatusText(status));
    if (status.error_code() == grpc::StatusCode::CANCELLED) error.kind = Core::ErrorKind::Cancelled;
    if (status.error_code() == grpc::StatusCode::DEADLINE_EXCEEDED) error.kind = Core::ErrorKind::Timeout;
    return error;
}

}  // namespace robot::middleware
