// RobotTaskClient: script tasks and their callbacks.

#include "orvanta/api/robot_task_client.h"

#include "client_text.h"
#include "orvanta/core/sdk_logger.h"

namespace Quorvel::OrvantaBot::SDK::API {

using Utilities::SDKLogger;
using Text::Guard;

namespace {

RobotTaskOperationResponse Refused(std::string message) {
    RobotTaskOperationResponse response;
    response.success = false;
    response.message = std::move(message);
    return response;
}

/// One task operation: info line, the adapter's response or a failure of the client's own.
template <class Call>
RobotTaskOperationResponse TaskCall(const PerceptionAdapterPtr& adapter, const std::string& info,
                                    const char* errorPrefix, Call&& call) {
    return Guard(
        [&] {
            SDKLogger::LOGI(RobotTaskClient::TAG, info);
            if (!adapter) return Refused("Adapter not available");
            return call(*adapter);
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(RobotTaskClient::TAG, errorPrefix + message);
            return Refused("Exception: " + message);
        });
}

/// One callback operation: info line, the adapter's flag, false without one or on error.
template <class Call>
bool FlagCall(const PerceptionAdapterPtr& adapter, const char* info, const char* errorPrefix, Call&& call) {
    return Guard(
        [&] {
            SDKLogger::LOGI(RobotTaskClient::TAG, info);
            return adapter ? call(*adapter) : false;
        },
        [&](const std::string& message) {
            SDKLogger::LOGE(RobotTaskClient::TAG, errorPrefix + message);
            return false;
        });
}

}  // namespace

RobotTaskClient::RobotTaskClient(PerceptionAdapterPtr robotAdapter) : PerceptionClientSingleton(std::move(robotAdapter)) {
    SDKLogger::LOGI(TAG, "RobotTaskClient initialized");
}

RobotTaskOperationResponse RobotTaskClient::CreateTask(std::string taskId, std::string scriptContent, std::int32_t id,
                                                       std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Creating task: " + taskId, "Failed to create task: ",
                    [&](auto& a) { return a.AdapterCreateTask(taskId, std::move(scriptContent), id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::ExecuteTask(std::string taskId, std::optional<std::string> scriptContent,
                                                        std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Executing task: " + taskId, "Failed to execute task: ",
                    [&](auto& a) { return a.AdapterExecuteTask(taskId, std::move(scriptContent), id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::QueryTaskStatus(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Querying task status: " + taskId, "Failed to query task status: ",
                    [&](auto& a) { return a.AdapterQueryTaskStatus(taskId, id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::PauseTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Pausing task: " + taskId, "Failed to pause task: ",
                    [&](auto& a) { return a.AdapterPauseTask(taskId, id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::ResumeTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Resuming task: " + taskId, "Failed to resume task: ",
                    [&](auto& a) { return a.AdapterResumeTask(taskId, id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::StopTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Stopping task: " + taskId, "Failed to stop task: ",
                    [&](auto& a) { return a.AdapterStopTask(taskId, id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::DeleteTask(std::string taskId, std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Deleting task: " + taskId, "Failed to delete task: ",
                    [&](auto& a) { return a.AdapterDeleteTask(taskId, id, timeoutMs); });
}

RobotTaskOperationResponse RobotTaskClient::GetAllTasks(std::int32_t id, std::int32_t timeoutMs) {
    return TaskCall(Adapter(), "Getting all tasks", "Failed to get all tasks: ",
                    [&](auto& a) { return a.AdapterGetAllTasks(id, timeoutMs); });
}

bool RobotTaskClient::RegisterTaskStatusCallback(PayloadCallback callback) {
    return FlagCall(Adapter(), "Registering task status callback", "Failed to register task status callback: ",
                    [&](auto& a) { return a.AdapterRegisterTaskStatusCallback(_taskStatus.Open(std::move(callback))); });
}

bool RobotTaskClient::UnregisterTaskStatusCallback() {
    _taskStatus.Close();  // first: from here on the callback is not called, whatever is still delivered
    return FlagCall(Adapter(), "Unregistering task status callback", "Failed to unregister task status callback: ",
                    [&](auto& a) { return a.AdapterUnregisterTaskStatusCallback(); });
}

bool RobotTaskClient::RegisterScriptOutputCallback(PayloadCallback callback) {
    return FlagCall(Adapter(), "Registering script output callback", "Failed to register script output callback: ",
                    [&](auto& a) { return a.AdapterRegisterScriptOutputCallback(_scriptOutput.Open(std::move(callback))); });
}

bool RobotTaskClient::UnregisterScriptOutputCallback() {
    _scriptOutput.Close();
    return FlagCall(Adapter(), "Unregistering script output callback", "Failed to unregister script output callback: ",
                    [&](auto& a) { return a.AdapterUnregisterScriptOutputCallback(); });
}

void RobotTaskClient::DropApplicationCallbacks() {
    _taskStatus.Close();
    _scriptOutput.Close();
}

}  // namespace Quorvel::OrvantaBot::SDK::API
