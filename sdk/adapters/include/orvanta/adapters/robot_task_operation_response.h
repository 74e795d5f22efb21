#pragma once
// RobotTaskOperationResponse: the answer of every script-task operation. A new object per call,
// owned by the caller. A failure has success false and a message; the fields a reply does not carry
// stay absent.

#include <optional>
#include <string>
#include <vector>

namespace Quorvel::OrvantaBot::SDK::API {

struct RobotTaskOperationResponse {
    bool success = false;
    std::optional<std::string> message;
    std::optional<std::string> status;                  // only the status query: the task's state
    std::optional<std::vector<std::string>> taskIds;    // only the task list

    friend bool operator==(const RobotTaskOperationResponse&, const RobotTaskOperationResponse&) = default;
};

}  // namespace Quorvel::OrvantaBot::SDK::API
