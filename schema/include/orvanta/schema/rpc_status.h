#pragma once
// How a failed call of the middleware service reads: its status code's name ("Unavailable",
// "DeadlineExceeded", "Unimplemented", ...), the text form
// "Status(StatusCode=<Name>, Detail=\"<detail>\")", and the SDK error that carries it.

#include <string>

#include <grpcpp/support/status.h>

#include "orvanta/core/error.h"

namespace robot::middleware {

/// The name of a gRPC status code, e.g. "DeadlineExceeded" for 4; "Unknown" for a number outside
/// the list.
const char* StatusCodeName(grpc::StatusCode code);

/// "Status(StatusCode=Unavailable, Detail=\"failed to connect\")".
std::string StatusText(const grpc::Status& status);

/// The SDK error of a failed call: kind Cancelled for status 1, Timeout for 4 and Rpc for every
/// other code; it always carries the code (rpcCode), the detail (rpcDetail) and, as its message,
/// StatusText. Only meaningful for a status that is not OK.
::Quorvel::OrvantaBot::SDK::Core::Error ToError(const grpc::Status& status);

}  // namespace robot::middleware
