#pragma once
// The task records: creating, running and controlling scripted tasks, and their reply.

#include <string>

#include "orvanta/perception_link/records/common.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {

struct CreateTaskArgs {
    std::string task_id;
    std::string script_content;
    ORVANTA_JSON_RECORD(CreateTaskArgs, task_id, script_content)
};

/// Without a script the task created earlier runs; "script_content" is then written as null.
struct ExecuteTaskArgs {
    std::string task_id;
    Text script_content;
    ORVANTA_JSON_RECORD(ExecuteTaskArgs, task_id, script_content)
};

struct TaskControlArgs {
    std::string task_id;
    ORVANTA_JSON_RECORD(TaskControlArgs, task_id)
};

struct GetAllTasksArgs {
    ORVANTA_JSON_EMPTY_RECORD(GetAllTasksArgs)
};

struct TaskOperationResult {
    bool success = false;
    Text message;
    Text status;
    List<std::string> task_ids;
    ORVANTA_JSON_RECORD(TaskOperationResult, success, message, status, task_ids)
};
using TaskOperationResponse = ServiceReply<TaskOperationResult>;

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
