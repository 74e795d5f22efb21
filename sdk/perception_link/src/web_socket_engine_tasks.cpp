// Task operations: each one call on a path of category "task", answered by a TaskOperationResponse.

#include "orvanta/perception_link/web_socket_engine.h"
#include "orvanta/perception_link/records/tasks.h"

namespace Quorvel::OrvantaBot::SDK::Protocal::Engine {
namespace {

using Interface::OperationPair;
constexpr const char* kNoReply = "No response received";

// (values.success, values.message) of a pair operation; a missing message is given as empty text.
OperationPair Pair(const std::optional<TaskOperationResult>& values) {
    if (!values) return {false, kNoReply};
    return {values->success, values->message.value_or("")};
}

}  // namespace

std::optional<TaskOperationResult> WebSocketEngine::TaskCall(const char* key, const std::string& args,
                                                             const std::string& line, std::int32_t id,
                                                             std::int32_t timeoutMs) {
    LogInfo(line);
    auto reply = CallSync<TaskOperationResponse>("task", key, args, id, timeoutMs);
    if (!reply) return std::nullopt;
    return std::move(reply->values);
}

OperationPair WebSocketEngine::CreateTask(std::string taskId, std::string scriptContent, std::int32_t id,
                                          std::int32_t timeoutMs) {
    return Pair(TaskCall("create_task", Json::ToJson(CreateTaskArgs{taskId, std::move(scriptContent)}),
                         "Creating task: " + taskId, id, timeoutMs));
}

OperationPair WebSocketEngine::ExecuteTask(std::string taskId, std::optional<std::string> scriptContent,
                                           std::int32_t id, std::int32_t timeoutMs) {
    return Pair(TaskCall("execute_task", Json::ToJson(ExecuteTaskArgs{taskId, std::move(scriptContent)}),
                         "Executing task: " + taskId, id, timeoutMs));
}

OperationPair WebSocketEngine::PauseTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return Pair(TaskCall("pause_task", Json::ToJson(TaskControlArgs{taskId}), "Pausing task: " + taskId, id,
                         timeoutMs));
}

OperationPair WebSocketEngine::ResumeTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return Pair(TaskCall("resume_task", Json::ToJson(TaskControlArgs{taskId}), "Resuming task: " + taskId, id,
                         timeoutMs));
}

OperationPair WebSocketEngine::StopTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return Pair(TaskCall("stop_task", Json::ToJson(TaskControlArgs{taskId}), "Stopping task: " + taskId, id,
                         timeoutMs));
}

OperationPair WebSocketEngine::DeleteTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return Pair(TaskCall("delete_task", Json::ToJson(TaskControlArgs{taskId}), "Deleting task: " + taskId, id,
                         timeoutMs));
}

std::tuple<bool, std::string, std::string> WebSocketEngine::QueryTaskStatus(std::string taskId,
                                                                            std::int32_t id,
                                                                            std::int32_t timeoutMs) {
    const auto v = TaskCall("query_status", Json::ToJson(TaskControlArgs{taskId}),
                            "Querying task status: " + taskId, id, timeoutMs);
    if (!v) return {false, "unknown", kNoReply};
    return {v->success, v->status.value_or(""), v->message.value_or("")};
}

std::tuple<bool, std::optional<std::vector<std::string>>, std::string> WebSocketEngine::GetAllTasks(
    std::int32_t id, std::int32_t timeoutMs) {
    const auto v = TaskCall("get_all_tasks", "{}", "Getting all tasks", id, timeoutMs);
    if (!v) return {false, std::nullopt, kNoReply};
    return {v->success, v->task_ids, v->message.value_or("")};
}

}  // namespace Quorvel::OrvantaBot::SDK::Protocal::Engine
