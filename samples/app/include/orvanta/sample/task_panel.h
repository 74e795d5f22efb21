#pragma once
// The perception screen's task panel: script tasks on the robot through RobotTaskClient with the
// fixed test task "test_task_5" and the test script of the application's data folder, the task list,
// two timed test sequences (a full workflow and a trial run) and the robot's task-status and
// script-output messages.
//
// Threads: the buttons, the task calls (each blocks the UI thread up to 5000 ms) and the sequences
// (timed routines of the screen) run on the UI thread. The status and output callbacks run on the
// perception link's receive thread: they build their text there and queue only the label write
// through the screen's link.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "orvanta/api/robot_task_client.h"
#include "orvanta/scene/routine.h"

namespace Quorvel::OrvantaBot::Sample {

namespace API = SDK::API;

class PerceptionSDKSample;
class PerceptionLink;

class TaskPanel {
public:
    /// The test script, under the application's read-only data folder.
    static constexpr const char* kTestScriptPath =
        "Quorvel Orvanta Robot SDK/Samples/hello_orvanta_robot/Scripts/Common/test_task.py";
    static constexpr const char* kStatusLabel = "task_status_info";
    static constexpr const char* kScriptLabel = "task_script_info";

    /// The local time used for the sequences' task ids ("HHmmss"); the system clock by default.
    using LocalClock = std::function<std::chrono::system_clock::time_point()>;

    explicit TaskPanel(PerceptionSDKSample& screen);

    /// Wires the buttons and registers both callbacks (the first time the panel is shown).
    void Setup();

    void CreateTask(const std::string& taskId, const std::string& script);
    void ExecuteTask(const std::string& taskId);
    void ExecuteTaskWithScript(const std::string& taskId, const std::string& script);
    void QueryTaskStatus(const std::string& taskId);
    void PauseTask(const std::string& taskId);
    void ResumeTask(const std::string& taskId);
    void StopTask(const std::string& taskId);
    void DeleteTask(const std::string& taskId);
    void GetAllTasks();
    void RegisterStatusCallback();
    void UnregisterStatusCallback();
    void RegisterOutputCallback();
    void UnregisterOutputCallback();

    /// The test script's text, or "" (with a console error) when the file is missing.
    std::string GetTestScriptContent() const;
    static std::filesystem::path TestScriptPath();

    /// The texts of one task-status / script-output message (raw JSON text of the report).
    static std::string TaskStatusText(const std::optional<std::string>& payload);
    static std::string ScriptOutputText(const std::optional<std::string>& payload);

    /// Label writes of the panel (UI thread); a missing label falls back to "nav_result_info".
    void UpdateTaskStatusText(const std::string& text);
    void UpdateTaskScriptInfoText(const std::string& text);

    Scene::Routine TaskWorkflowTest();
    Scene::Routine TaskTrialRunTest();

    LocalClock localClock = [] { return std::chrono::system_clock::now(); };

private:
    using Call = std::function<API::RobotTaskOperationResponse(API::RobotTaskClient&)>;
    struct OperationTexts;
    void RunOperation(const OperationTexts& texts, const std::string& taskId, const Call& call);
    void WriteLabel(const char* label, const char* what, const std::string& text);
    std::string StampedId(const char* prefix) const;

    PerceptionSDKSample& _screen;
};

}  // namespace Quorvel::OrvantaBot::Sample
