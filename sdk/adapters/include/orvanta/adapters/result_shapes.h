#pragma once
// The result shapes of the blocking perception-side operations. A failure keeps the shape of the
// success answer, so an application tests one member instead of catching errors.

#include <string>
#include <utility>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::API {

/// Most blocking operations of the navigation and multimedia clients: (success, message).
struct OperationResult {
    bool success = false;
    std::string message;

    OperationResult() = default;
    OperationResult(bool ok, std::string text) : success(ok), message(std::move(text)) {}
    friend bool operator==(const OperationResult&, const OperationResult&) = default;
};

/// Map, asset and audio uploads: status is "success", "error" or the status text of the robot's
/// reply.
struct TransferResult {
    std::string status;
    std::string message;

    TransferResult() = default;
    TransferResult(std::string state, std::string text) : status(std::move(state)), message(std::move(text)) {}
    friend bool operator==(const TransferResult&, const TransferResult&) = default;
};

/// The image list and the map list.
struct NameListResult {
    bool success = false;
    std::vector<std::string> names;
    std::string message;

    NameListResult() = default;
    NameListResult(bool ok, std::vector<std::string> list, std::string text)
        : success(ok), names(std::move(list)), message(std::move(text)) {}
    friend bool operator==(const NameListResult&, const NameListResult&) = default;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
