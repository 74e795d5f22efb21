/*
 * Connects the task buttons of the perception screen to the robot task client and reports each
 * outcome on the console and in a label. Setup binds the buttons and registers two callbacks;
 * single operations share RunOperation, and two coroutines chain operations into timed
 * demonstrations. The client is fetched from the screen at every use and may be null, which is
 * reported instead of treated as fatal. Client callbacks do not touch the labels directly: they
 * post their text through the screen's PerceptionLink, which hands the screen back to the posted
 * function.
 */
#include "orvanta/sample/task_panel.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {

namespace Console = Platform::Console;
using API::RobotTaskClient;
using API::RobotTaskOperationResponse;

namespace {
constexpr const char* kNoClient = "Task client is null";
constexpr const char* kNoClientText = "任务客户端未初始化";
}  // namespace

/// The texts of one single task operation.
struct TaskPanel::OperationTexts {
    // The initialisers in the operations below are positional, so the order of these fields must
    // not change. The Line texts and startLine go to the console, while progress and the prefixes
    // go to the status label.
    const char* startLine;
    const char* progress;
    const char* successLine;
    const char* successPrefix;
    const char* failureLine;
    const char* failurePrefix;
    bool statusReplacesId = false;  // a successful query shows the task's state in place of its id
};

// Keeps a reference, so the screen must outlive the panel.
TaskPanel::TaskPanel(PerceptionSDKSample& screen) : _screen(screen) {}

// Binds each button to its handler, then starts both listeners, so status reports and script
// output show up without a click. If the client is still null at this point, the registrations
// only report that, and the register buttons can repeat them later.
void TaskPanel::Setup() {
    Console::Log("Initializing Task UI...");
    // Captured by copy in the handlers, because they run long after this local is gone.
    const std::string id = PerceptionSDKSample::testTaskScriptName;
    const std::pair<const char*, std::function<void()>> buttons[] = {
        {"task_create", [this, id] { CreateTask(id, GetTestScriptContent()); }},
        {"task_execute", [this, id] { ExecuteTask(id); }},
        {"task_pause", [this, id] { PauseTask(id); }},
        {"task_resume", [this, id] { ResumeTask(id); }},
        {"task_stop", [this, id] { StopTask(id); }},
        {"task_delete", [this, id] { DeleteTask(id); }},
        {"task_query_status", [this, id] { QueryTaskStatus(id); }},
        {"task_get_all", [this] { GetAllTasks(); }},
        {"task_workflow_test", [this] { _screen.StartRoutine(TaskWorkflowTest()); }},
        {"task_trial_run_test", [this] { _screen.StartRoutine(TaskTrialRunTest()); }},
        {"task_execute_script", [this] { ExecuteTaskWithScript("", GetTestScriptContent()); }},
        {"task_register_status_callback", [this] { RegisterStatusCallback(); }},
        {"task_unregister_status_callback", [this] { UnregisterStatusCallback(); }},
        {"task_register_output_callback", [this] { RegisterOutputCallback(); }},
        {"task_unregister_output_callback", [this] { UnregisterOutputCallback(); }},
    };
    // The screen does the binding; this method neither looks up the buttons nor learns whether
    // they exist.
    for (const auto& [name, handler] : buttons) _screen.BindClick(name, handler);
    Console::Log("Task control buttons initialized");
    RegisterStatusCallback();
    RegisterOutputCallback();
}

// ---- the script -------------------------------------------------------------------------------------

std::filesystem::path TaskPanel::TestScriptPath() { return Platform::ReadOnlyDataPath() / kTestScriptPath; }

// Reads the file anew on each call, so a changed script is used at the next click. An unreadable
// file is logged and gives an empty string, which callers pass on as the script without a check.
std::string TaskPanel::GetTestScriptContent() const {
    const auto path = TestScriptPath();
    // Binary mode passes the script on byte for byte, with no translation of line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Console::LogError("Test script file not found at: " + path.string());
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- operations ---------------------------------------------------------------------------------------

void TaskPanel::RunOperation(const OperationTexts& t, const std::string& taskId, const Call& call) {
    // Shared path of the single-task operations: check the client, show progress, make the call,
    // then write the outcome to the console and the status label. It returns nothing, so a caller
    // such as TaskWorkflowTest cannot tell whether the operation succeeded.
    const auto& client = _screen.TaskClient();
    if (!client) {
        Console::LogError(kNoClient);
        UpdateTaskStatusText(kNoClientText);
        return;
    }
    Console::Log(t.startLine + taskId);
    UpdateTaskStatusText(t.progress + taskId + "...");
    // The call returns the finished response, so this method blocks until the client answers, and
    // the calling thread with it.
    const RobotTaskOperationResponse r = call(*client);
    // The message is optional in the response; an absent one becomes empty text.
    const std::string message = r.message.value_or("");
    if (r.success) {
        // For a query with status "running" and message "ok" the console shows "✓ Task status:
        // running, Message: ok". Other operations print just their success line and the message.
        Console::Log(t.statusReplacesId ? fmt::format("{}{}, Message: {}", t.successLine, r.status.value_or(""), message)
                                        : t.successLine + message);
        // The label's first line ends with the task's state for a query and with its id otherwise;
        // the message follows on the second line.
        UpdateTaskStatusText(t.successPrefix + (t.statusReplacesId ? r.status.value_or("") : taskId) + "\n" + message);
    } else {
        Console::LogError(t.failureLine + message);
        UpdateTaskStatusText(t.failurePrefix + taskId + "\n" + message);
    }
}

void TaskPanel::CreateTask(const std::string& taskId, const std::string& script) {
    // The lambda may capture by reference because RunOperation calls it before returning; the same
    // holds for the operations below.
    RunOperation({"Creating task: ", "正在创建任务: ", "✓ Task created successfully: ", "✓ 任务创建成功: ",
                  "✗ Task creation failed: ", "✗ 任务创建失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.CreateTask(taskId, script, 301, 5000); });
}
void TaskPanel::ExecuteTask(const std::string& taskId) {
    // Passes no script, so the client gets only the id of the task to run.
    RunOperation({"Executing task: ", "正在执行任务: ", "✓ Task execution started: ", "✓ 任务执行已启动: ",
                  "✗ Task execution failed: ", "✗ 任务执行失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.ExecuteTask(taskId, std::nullopt, 302, 5000); });
}
// Runs a script handed over with the call instead of one stored by CreateTask. The
// task_execute_script button passes an empty id, so its progress and result texts show nothing
// where the id would stand.
void TaskPanel::ExecuteTaskWithScript(const std::string& taskId, const std::string& script) {
    RunOperation({"Executing task with script (Trial Run): ", "正在试运行任务: ", "✓ Task trial run started: ",
                  "✓ 任务试运行已启动: ", "✗ Task trial run failed: ", "✗ 任务试运行失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.ExecuteTask(taskId, script, 302, 5000); });
}
void TaskPanel::QueryTaskStatus(const std::string& taskId) {
    // The only operation that sets statusReplacesId, the trailing true, because the state is the
    // answer the user asked for.
    RunOperation({"Querying task status: ", "正在查询任务状态: ", "✓ Task status: ", "✓ 任务状态: ",
                  "✗ Failed to query task status: ", "✗ 查询任务状态失败: ", true},
                 taskId, [&](RobotTaskClient& c) { return c.QueryTaskStatus(taskId, 303, 5000); });
}
void TaskPanel::PauseTask(const std::string& taskId) {
    RunOperation({"Pausing task: ", "正在暂停任务: ", "✓ Task paused: ", "✓ 任务已暂停: ", "✗ Failed to pause task: ",
                  "✗ 暂停任务失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.PauseTask(taskId, 304, 5000); });
}
void TaskPanel::ResumeTask(const std::string& taskId) {
    RunOperation({"Resuming task: ", "正在恢复任务: ", "✓ Task resumed: ", "✓ 任务已恢复: ", "✗ Failed to resume task: ",
                  "✗ 恢复任务失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.ResumeTask(taskId, 305, 5000); });
}
void TaskPanel::StopTask(const std::string& taskId) {
    RunOperation({"Stopping task: ", "正在停止任务: ", "✓ Task stopped: ", "✓ 任务已停止: ", "✗ Failed to stop task: ",
                  "✗ 停止任务失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.StopTask(taskId, 306, 5000); });
}
void TaskPanel::DeleteTask(const std::string& taskId) {
    RunOperation({"Deleting task: ", "正在删除任务: ", "✓ Task deleted: ", "✓ 任务已删除: ", "✗ Failed to delete task: ",
                  "✗ 删除任务失败: "},
                 taskId, [&](RobotTaskClient& c) { return c.DeleteTask(taskId, 307, 5000); });
}

// Kept apart from RunOperation because it concerns no single task and shows a list instead of an
// id. The client check and the message handling follow the same pattern.
void TaskPanel::GetAllTasks() {
    const auto& client = _screen.TaskClient();
    if (!client) {
        Console::LogError(kNoClient);
        UpdateTaskStatusText(kNoClientText);
        return;
    }
    Console::Log("Getting all tasks...");
    UpdateTaskStatusText("正在获取所有任务...");
    const RobotTaskOperationResponse r = client->GetAllTasks(308, 5000);
    const std::string message = r.message.value_or("");
    if (!r.success) {
        Console::LogError("✗ Failed to get all tasks: " + message);
        UpdateTaskStatusText("✗ 获取任务列表失败\n" + message);
        return;
    }
    std::string list = "任务列表:\n";
    // A successful answer without a list and one with an empty list are shown alike, as "no
    // tasks".
    if (!r.taskIds || r.taskIds->empty()) {
        list += "无任务";
    } else {
        // Numbers the ids from 1: ids a and b become "1. a" and "2. b" on separate lines.
        for (std::size_t i = 0; i < r.taskIds->size(); ++i) list += fmt::format("{}. {}\n", i + 1, (*r.taskIds)[i]);
    }
    Console::Log("✓ Got all tasks: " + message);
    UpdateTaskStatusText("✓ 获取任务列表成功\n" + list);
}

// ---- callbacks ------------------------------------------------------------------------------------------

namespace {

// The callbacks hold the link weakly: the link is shared with the SDK, the screen owns it.
template <class Build>
API::RobotTaskClient::PayloadCallback Relay(const std::shared_ptr<PerceptionLink>& link, const char* label,
                                            const char* line, const char* errorLine, Build build) {
    // Makes the client's callback. A strong pointer here could keep the link alive for as long as
    // the client keeps the callback.
    std::weak_ptr<PerceptionLink> weak = link;
    return [weak, label, line, errorLine, build](const std::string& payload) {
        try {
            // The template is only known at run time, hence fmt::runtime, and it must hold a
            // single {}. The payload goes in as an argument, so braces in its JSON are not taken
            // for placeholders.
            Console::Log(fmt::format(fmt::runtime(line), payload));
            // The text is built before posting, so the posted function owns a finished string and
            // does not refer to the payload, which may be gone by then.
            std::string text = build(std::optional<std::string>(payload));
            // If the link no longer exists the update is dropped; the console line above has been
            // written by then.
            if (auto l = weak.lock()) l->Post([label, text = std::move(text)](PerceptionSDKSample& screen) {
                // Compares the characters, not the pointers, since equal constants need not share
                // an address.
                if (std::string_view(label) == TaskPanel::kStatusLabel)
                    screen.Tasks().UpdateTaskStatusText(text);
                else
                    screen.Tasks().UpdateTaskScriptInfoText(text);
            });
        } catch (const std::exception& e) {
            // Exceptions end here, so they do not travel into the client code that made the call.
            Console::LogError(std::string(errorLine) + e.what() + "\n");
        }
    };
}


}  // namespace

// Handed to Relay as the text builder. Relay always supplies a payload, so the branch for a
// missing one serves direct callers only.
std::string TaskPanel::TaskStatusText(const std::optional<std::string>& payload) {
    std::string text = "【任务状态更新】\n";
    if (!payload) return text + "状态数据为空";
    // The client hands over the report's raw JSON text: a text payload carries no field lines.
    return text + "数据类型: String\n" + "详细信息: " + *payload + "\n";
}

// The counterpart of TaskStatusText for script output, with the same layout under another heading.
std::string TaskPanel::ScriptOutputText(const std::optional<std::string>& payload) {
    std::string text = "【脚本输出】\n";
    if (!payload) return text + "输出数据为空";
    return text + "数据类型: String\n" + "详细信息: " + *payload + "\n";
}

void TaskPanel::RegisterStatusCallback() {
    const auto& client = _screen.TaskClient();
    if (!client) {
        Console::LogError(kNoClient);
        return UpdateTaskStatusText("任务客户端未初始化，无法注册状态监听");
    }
    // Relay binds the callback to the status label and to its text builder. The two must fit
    // together: the label decides which update method runs on the screen.
    if (client->RegisterTaskStatusCallback(Relay(_screen.Link(), kStatusLabel,
                                                 "[TaskStatusCallback] Received task status update: {}",
                                                 "Error in OnTaskStatusUpdate: ", &TaskPanel::TaskStatusText))) {
        Console::Log("✓ Task status callback registered successfully");
        UpdateTaskStatusText("✓ 任务状态监听已启动\n等待接收任务状态更新...");
    } else {
        Console::LogError("✗ Failed to register task status callback");
        UpdateTaskStatusText("✗ 任务状态监听启动失败");
    }
}

// Affects the status listener only; script output keeps arriving until UnregisterOutputCallback is
// called.
void TaskPanel::UnregisterStatusCallback() {
    const auto& client = _screen.TaskClient();
    if (!client) {
        Console::LogError(kNoClient);
        return UpdateTaskStatusText(kNoClientText);
    }
    if (client->UnregisterTaskStatusCallback()) {
        Console::Log("✓ Task status callback unregistered successfully");
        UpdateTaskStatusText("✓ 任务状态监听已停止");
    } else {
        Console::LogError("✗ Failed to unregister task status callback");
        UpdateTaskStatusText("✗ 停止任务状态监听失败");
    }
}

// Mirrors RegisterStatusCallback, but every message, including that of a missing client, goes to
// the script label, so the two listeners do not overwrite each other's text.
void TaskPanel::RegisterOutputCallback() {
    const auto& client = _screen.TaskClient();
    if (!client) {
        Console::LogError(kNoClient);
        return UpdateTaskScriptInfoText("任务客户端未初始化，无法注册脚本输出监听");
    }
    if (client->RegisterScriptOutputCallback(Relay(_screen.Link(), kScriptLabel,
                                                   "[ScriptOutputCallback] Received script output: {}",
                                                   "Error in OnScriptOutput: ", &TaskPanel::ScriptOutputText))) {
        Console::Log("✓ Script output callback registered successfully");
        UpdateTaskScriptInfoText("✓ 脚本输出监听已启动\n等待接收脚本输出...");
    } else {
        Console::LogError("✗ Failed to register script output callback");
        UpdateTaskScriptInfoText("✗ 脚本输出监听启动失败");
    }
}

void TaskPanel::UnregisterOutputCallback() {
    const auto& client = _screen.TaskClient();
    if (!client) {
        Console::LogError(kNoClient);
        return UpdateTaskScriptInfoText(kNoClientText);
    }
    if (client->UnregisterScriptOutputCallback()) {
        Console::Log("✓ Script output callback unregistered successfully");
        UpdateTaskScriptInfoText("✓ 脚本输出监听已停止");
    } else {
        Console::LogError("✗ Failed to unregister script output callback");
        UpdateTaskScriptInfoText("✗ 停止脚本输出监听失败");
    }
}

// ---- labels ------------------------------------------------------------------------------------------------

void TaskPanel::WriteLabel(const char* label, const char* what, const std::string& text) {
    // Writes to the named label, or to nav_result_info when the screen has no such object.
    // Standard exceptions are logged and go no further, so a failed label update does not
    // interrupt the operation being reported.
    try {
        Scene::Stage& stage = _screen.GetStage();
        if (Scene::SceneObject* object = stage.Find(label)) {
            if (Scene::Label* l = object->GetLabel()) {
                l->text = text;
                Console::Log(std::string("Updated ") + label + " text: " + text);
            } else {
                Console::LogWarning(std::string(label) + " has no text component");
            }
            // Returns even when the object has no label: the fallback is for a missing object, not
            // for one of the wrong kind.
            return;
        }
        Scene::SceneObject* fallback = stage.Find("nav_result_info");
        if (Scene::Label* l = fallback ? fallback->GetLabel() : nullptr) {
            // The mark tells task text apart from whatever else this borrowed label shows.
            l->text = "[Task] " + text;
            return;
        }
        // With no label to write to, the text itself goes into the warning, so it is not lost.
        Console::LogWarning(std::string(label) + " not found and nav_result_info not available: " + text);
    } catch (const std::exception& e) {
        Console::LogError(std::string("Failed to update ") + what + " text: " + e.what());
    }
}

void TaskPanel::UpdateTaskStatusText(const std::string& text) { WriteLabel(kStatusLabel, "task status", text); }
void TaskPanel::UpdateTaskScriptInfoText(const std::string& text) { WriteLabel(kScriptLabel, "task script info", text); }

// ---- sequences --------------------------------------------------------------------------------------------

std::string TaskPanel::StampedId(const char* prefix) const {
    // The time comes from the panel's localClock, so the id follows whatever clock is set there.
    const std::time_t t = std::chrono::system_clock::to_time_t(localClock());
    std::tm local{};
    // The reentrant form fills a local struct; plain localtime would return a shared one that
    // other threads can overwrite.
    localtime_r(&t, &local);
    // At 14:05:09 the prefix "test_task_" gives "test_task_140509". The stamp holds the time of
    // day without the date.
    return fmt::format("{}{:%H%M%S}", prefix, local);
}

// Takes one task through its whole life: create, list, execute, query, pause, resume, stop,
// delete. The order matters, as each step acts on the state left by the one before. The routine
// uses this panel after every wait, so the panel must outlive it.
Scene::Routine TaskPanel::TaskWorkflowTest() {
    const std::string id = StampedId("test_task_");
    // Read once before the first wait, so the file is not opened again during the run.
    const std::string script = GetTestScriptContent();
    Console::Log("=== Task Workflow Test Started ===");
    UpdateTaskStatusText("【任务流程测试】\n准备开始...");
    co_await Scene::WaitSeconds(1.0);
    CreateTask(id, script);
    // The waits leave each result on the label long enough to read and give the robot time between
    // commands. They suspend only this routine, whereas the operations themselves block.
    co_await Scene::WaitSeconds(2.0);
    GetAllTasks();
    co_await Scene::WaitSeconds(2.0);
    ExecuteTask(id);
    co_await Scene::WaitSeconds(2.0);
    QueryTaskStatus(id);
    co_await Scene::WaitSeconds(2.0);
    PauseTask(id);
    co_await Scene::WaitSeconds(2.0);
    ResumeTask(id);
    co_await Scene::WaitSeconds(2.0);
    StopTask(id);
    co_await Scene::WaitSeconds(2.0);
    // Removes the task created above. Failed steps do not end the sequence, so this is reached
    // even when an earlier operation was refused.
    DeleteTask(id);
    co_await Scene::WaitSeconds(1.0);
    // Shown whatever the outcomes were: it says that the sequence has ended, not that each step
    // succeeded.
    UpdateTaskStatusText("【任务流程测试】\n测试完成！");
    Console::Log("=== Task Workflow Test Completed ===");
}

// The shorter sequence for a script that is not stored first: there is no CreateTask, hence no
// DeleteTask at the end. The id made here ties the query and the stop to the trial run.
Scene::Routine TaskPanel::TaskTrialRunTest() {
    const std::string id = StampedId("trial_task_");
    const std::string script = GetTestScriptContent();
    Console::Log("=== Task Trial Run Test Started ===");
    UpdateTaskStatusText("【任务试运行测试】\n准备开始...");
    co_await Scene::WaitSeconds(1.0);
    ExecuteTaskWithScript(id, script);
    co_await Scene::WaitSeconds(3.0);
    QueryTaskStatus(id);
    co_await Scene::WaitSeconds(2.0);
    // Sent without looking at the queried state, so a script that has already finished is sent a
    // stop as well.
    StopTask(id);
    co_await Scene::WaitSeconds(2.0);
    UpdateTaskStatusText("【任务试运行测试】\n测试完成！");
    Console::Log("=== Task Trial Run Test Completed ===");
}

}  // namespace Quorvel::OrvantaBot::Sample
