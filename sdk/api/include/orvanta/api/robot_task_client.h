#pragma once
// RobotTaskClient: script tasks on the robot's perception computer (create, execute, query, pause,
// resume, stop, delete, list) and the task-status and script-output callbacks.
//
//   auto tasks = RobotSDKManager::Instance()->CreateRobotTaskClient();
//   auto created = tasks->CreateTask("patrol", script);    // blocks up to 5000 ms
//   if (!created.success) show(created.message.value_or(""));
//
// Every operation writes one line to the SDK log (tag "RobotTaskClient") and answers a response,
// never an absent one: the adapter's, (false, "Adapter not available") without an adapter, or
// (false, "Exception: " + message) after an error. No argument is checked.
//
// Threads: operations run on the caller's thread and block it up to `timeoutMs`. The callbacks run
// on the perception link's receive thread, where an operation of this client fails at once and
// sends nothing; after the unregistration has returned, the callback it removed is not called
// again. One task-status callback is held below the clients: a registration here replaces the
// navigation client's, and the other way round.

#include <cstdint>
#include <optional>
#include <string>

#include "orvanta/adapters/robot_task_operation_response.h"
#include "orvanta/api/callback_gate.h"
#include "orvanta/api/perception_client.h"

namespace Quorvel::OrvantaBot::SDK::API {

class RobotTaskClient : public PerceptionClientSingleton<RobotTaskClient> {
public:
    static constexpr const char* TAG = "RobotTaskClient";
    using PayloadCallback = Protocal::Interface::PayloadCallback;  // raw JSON of the report's "msg"

    RobotTaskOperationResponse CreateTask(std::string taskId, std::string scriptContent, std::int32_t id = 301,
                                          std::int32_t timeoutMs = 5000);
    RobotTaskOperationResponse ExecuteTask(std::string taskId, std::optional<std::string> scriptContent = std::nullopt,
                                           std::int32_t id = 302, std::int32_t timeoutMs = 5000);
    /// The answer's `status` holds the task's state.
    RobotTaskOperationResponse QueryTaskStatus(std::string taskId, std::int32_t id = 303, std::int32_t timeoutMs = 5000);
    RobotTaskOperationResponse PauseTask(std::string taskId, std::int32_t id = 304, std::int32_t timeoutMs = 5000);
    RobotTaskOperationResponse ResumeTask(std::string taskId, std::int32_t id = 305, std::int32_t timeoutMs = 5000);
    RobotTaskOperationResponse StopTask(std::string taskId, std::int32_t id = 306, std::int32_t timeoutMs = 5000);
    RobotTaskOperationResponse DeleteTask(std::string taskId, std::int32_t id = 307, std::int32_t timeoutMs = 5000);
    /// The answer's `taskIds` lists the tasks.
    RobotTaskOperationResponse GetAllTasks(std::int32_t id = 308, std::int32_t timeoutMs = 5000);

    /// The adapter's flag (an absent callback is passed on); false without an adapter or on error.
    bool RegisterTaskStatusCallback(PayloadCallback callback);
    bool UnregisterTaskStatusCallback();
    bool RegisterScriptOutputCallback(PayloadCallback callback);
    bool UnregisterScriptOutputCallback();

    /// Lets go of every application callback this client holds (the release of the SDK calls it);
    /// returns once none of them runs on another thread. Registrations below are not touched.
    void DropApplicationCallbacks();

private:
    friend class ClientSingleton<RobotTaskClient, Protocal::Adapter::IRobotPerceptionAdapter>;
    explicit RobotTaskClient(PerceptionAdapterPtr robotAdapter);

    CallbackGate<const std::string&> _taskStatus{"TaskStatusCallback"};
    CallbackGate<const std::string&> _scriptOutput{"ScriptOutputCallback"};
};

}  // namespace Quorvel::OrvantaBot::SDK::API
