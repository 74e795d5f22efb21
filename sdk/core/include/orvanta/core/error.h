#pragma once
// The SDK's error value. Errors inside the SDK are values that keep their cause: a failed gRPC call
// keeps its status code and detail until the layer that turns it into its own failure value.

#include <stdexcept>
#include <string>

namespace Quorvel::OrvantaBot::SDK::Core {

enum class ErrorKind {
    Failed,           // any other failure; see the message
    Cancelled,        // the operation was cancelled through its stop token
    Timeout,          // a deadline or time-out ran out
    NotImplemented,   // the operation is not implemented by this engine or robot type
    InvalidArgument,  // the caller's input was refused before anything was sent
    NotConnected,     // the link needed for the operation is not up
    Rpc,              // a gRPC call ended with a status other than OK (see rpcCode, rpcDetail)
    Io,               // local file or socket failure
    Protocol,         // the peer sent something that cannot be read
    BrokenPromise,    // the producer of a result went away without settling it
};

/// Name of an error kind, e.g. "Timeout".
const char* ErrorKindName(ErrorKind kind);

struct Error {
    Error() = default;
    Error(ErrorKind kind, std::string message) : kind(kind), message(std::move(message)) {}

    ErrorKind kind = ErrorKind::Failed;
    std::string message;
    int rpcCode = 0;         // gRPC status code when kind == Rpc (also Cancelled/Timeout from gRPC)
    std::string rpcDetail;   // gRPC status detail

    static Error Failed(std::string message) { return {ErrorKind::Failed, std::move(message)}; }
    static Error Cancelled(std::string message = "The operation was canceled.") {
        return {ErrorKind::Cancelled, std::move(message)};
    }
    static Error Timeout(std::string message) { return {ErrorKind::Timeout, std::move(message)}; }
    static Error NotImplemented(std::string message = "The method or operation is not implemented.") {
        return {ErrorKind::NotImplemented, std::move(message)};
    }
    static Error InvalidArgument(std::string message) { return {ErrorKind::InvalidArgument, std::move(message)}; }
    static Error NotConnected(std::string message) { return {ErrorKind::NotConnected, std::move(message)}; }
    static Error Io(std::string message) { return {ErrorKind::Io, std::move(message)}; }
    static Error Protocol(std::string message) { return {ErrorKind::Protocol, std::move(message)}; }
    /// A failed gRPC call; `message` is its text form, e.g.
    /// "Status(StatusCode=Unavailable, Detail=\"...\")" as built by the motion link.
    static Error Rpc(int code, std::string detail, std::string message) {
        Error e{ErrorKind::Rpc, std::move(message)};
        e.rpcCode = code;
        e.rpcDetail = std::move(detail);
        return e;
    }

    bool operator==(const Error&) const = default;
};

/// Thrown by the blocking accessors of Task (Task::Get) and by operations whose contract is to
/// raise (the not-implemented operations, the motion connect's final failure).
class SdkException : public std::runtime_error {
public:
    explicit SdkException(Error error) : std::runtime_error(error.message), _error(std::move(error)) {}
    const Error& error() const noexcept { return _error; }

private:
    Error _error;
};

/// The Error a caught exception stands for: an SdkException's own Error, otherwise Failed with the
/// exception's text. The one mapping every layer uses where it turns an exception into a value.
Error ErrorFromException(const std::exception& exception);
/// The same for the exception being handled (inside a catch block); an exception that is not a
/// std::exception gives Failed "Unknown exception".
Error ErrorFromCurrentException();

}  // namespace Quorvel::OrvantaBot::SDK::Core
