// The perception screen and its task panel against the simulated robot (both links, on a loopback
// segment of each test's own): the start, the switching, the teardown with its unregistrations and
// its second release, the shared text helpers, and the task panel's table of buttons checked on what
// the perception computer received and on the texts shown.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orvanta/api/robot_sdk_manager.h"
#include "orvanta/core/settings.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/main_thread_dispatcher.h"
#include "orvanta/sample/motion_panel.h"
#include "orvanta/sample/motion_scenes.h"
#include "orvanta/sample/perception_sample.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/sample/sample_settings.h"
#include "orvanta/sample/task_panel.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/schema/messages.h"
#include "orvanta/test/support.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"

namespace {

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;
namespace Platform = Quorvel::OrvantaBot::Platform;
namespace Testing = Quorvel::OrvantaBot::Testing;
namespace SDK = Quorvel::OrvantaBot::SDK;
namespace mcs = ::robot::middleware::mcs;
using namespace std::chrono_literals;
using Sample::PerceptionSDKSample;

std::string TestSegment() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::size_t h = std::hash<std::string>{}(std::string("perception.") + info->test_suite_name() + "." + info->name());
    return "127." + std::to_string(40 + h % 200) + "." + std::to_string((h / 200) % 256);
}

// ---- helpers without a robot ----------------------------------------------------------------------

TEST(PerceptionTexts, FormatBytesAtItsBoundaries) {
    const std::pair<std::int64_t, const char*> rows[] = {
        {-5, "-5 B"},          {0, "0 B"},           {1023, "1023 B"},         {1024, "1.00 KB"},
        {1536, "1.50 KB"},     {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"}, {5LL << 40, "5120.00 GB"}};
    for (const auto& [bytes, text] : rows) EXPECT_EQ(PerceptionSDKSample::FormatBytes(bytes), text) << bytes;
}

TEST(PerceptionTexts, EnvironmentSensorLineNamesTheTypeAndPadsTheNanoseconds) {
    SDK::Protocal::Engine::EnvironmentSensorData d;
    d.type = SDK::Protocal::Engine::EnvironmentSensorType::Temperature;
    d.value = "23.5";
    d.unit = "C";
    d.timestamp = {12, 5};
    EXPECT_EQ(PerceptionSDKSample::EnvironmentSensorLine(d),
              "[EnvSensor] Type=Temperature(1), Value=23.5 C, Timestamp=12.000000005");
    d.type = static_cast<SDK::Protocal::Engine::EnvironmentSensorType>(99);
    EXPECT_NE(PerceptionSDKSample::EnvironmentSensorLine(d).find("Type=99(99)"), std::string::npos);
}

TEST(PerceptionTexts, Utf8PrefixNeverCutsACharacter) {
    const std::tuple<std::string, std::size_t, std::string> rows[] = {
        {"abcdef", 3, "abc"},
        {"任务状态", 2, "任务"},          // three bytes each
        {"a任b", 2, "a任"},
        {"😀x", 1, "😀"},                // four bytes
        {"ab", 10, "ab"},
        {"\xE4\xBB", 1, "\xE4"},         // cut short: one byte counts as one character
        {"", 3, ""}};
    for (const auto& [text, n, want] : rows) EXPECT_EQ(Sample::Utf8Prefix(text, n), want) << text << " " << n;
}

// ---- against the simulated robot -----------------------------------------------------------------

class PerceptionScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform.PersistentData(dataDir.path()).ReadOnlyData(dataDir.path() / "app");
        Sample::SampleSettings::Set({});
        Sample::SampleLaunchParams::RobotIpSegment = segment;
        auto& m = robot.Motion();
        Testing::InstallDemoBehaviour(m);
        mcs::RobotTypeReply type;
        type.set_robot_type("2");
        m.On("GetRobotType").Reply(type);
        robot.Start();
    }
    void TearDown() override { stage.reset(); }

    /// The robot screen started, its buttons wired, and the perception host shown and started.
    void OpenPerception() {
        stage = std::make_unique<Scene::Stage>(clock);
        driver = std::make_unique<Scene::SceneDriver>(*stage, &clock, Scene::Duration(0));
        Sample::MainThreadDispatcher::Instance();
        Sample::RegisterMotionScenes(*stage);
        ASSERT_TRUE(stage->LoadSceneNow(Sample::kRobotScene));
        ASSERT_TRUE(Pump([&] { return Motion() && Motion()->Link() && Label("startStatusText") == "SDK 已启动 - SDK started"; }));
        ASSERT_TRUE(perception.WaitForOpenConnections(1));
        ASSERT_TRUE(Pump([&] { return Label("PerceptionConnectState") == "感知连接状态：已连接"; }));
        clock.Advance(2s);
        stage->Frame();
        ASSERT_TRUE(Motion()->Wired());
        Click("perceptionEnterBtn");
        ASSERT_TRUE(Pump([&] { return Screen() && Screen()->Started(); }));
    }

    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            stage->Frame();
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    void Click(const std::string& name) {
        ASSERT_TRUE(driver->Click(name)) << name;
        stage->Frame();
    }
    bool Shown(const std::string& name) const {
        Scene::SceneObject* object = stage->FindAnywhere(name);
        return object && object->ActiveInHierarchy();
    }
    std::string Label(const std::string& name) const {
        Scene::SceneObject* object = stage->FindAnywhere(name);
        return object && object->GetLabel() ? object->GetLabel()->text : std::string("<no label " + name + ">");
    }
    Sample::MotionPanelBase* Motion() const {
        Scene::SceneObject* host = stage->FindAnywhere("MotionHost");
        return host ? host->GetBehaviour<Sample::MotionPanelBase>() : nullptr;
    }
    PerceptionSDKSample* Screen() const {
        Scene::SceneObject* host = stage ? stage->FindAnywhere("PerceptionHost") : nullptr;
        return host ? host->GetBehaviour<PerceptionSDKSample>() : nullptr;
    }
    std::size_t CountOf(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& e : console.Entries()) n += e.text == text;
        return n;
    }
    std::size_t IndexOf(const std::string& text) const {
        const auto entries = console.Entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].text == text) return i;
        return entries.size();
    }
    std::vector<Testing::SimServiceCall> CallsOf(const std::string& service) const {
        std::vector<Testing::SimServiceCall> out;
        for (const auto& e : perception.Envelopes("call_service"))
            if (e.value("service", "") == service)
                out.push_back({service, e.value("id", ""), e.value("args", nlohmann::json::object()), e, 0});
        return out;
    }

    SDK::Core::ScopedSettings fast{[](SDK::Core::Settings& s) {
        s.motion.connectRetryDelay = 20ms;
        s.motion.callDeadline = 3000ms;
    }};
    Quorvel::OrvantaBot::Test::TempDir dataDir;
    Platform::ScopedPlatform platform;
    Platform::ConsoleCapture console;
    const std::string segment = TestSegment();
    Testing::SimRobot robot{{.motionHost = segment + ".103", .motionPort = 50051}};
    Testing::SimPerceptionServer perception{{segment + ".105", 5252}};
    Scene::ManualClock clock;
    std::unique_ptr<Scene::Stage> stage;
    std::unique_ptr<Scene::SceneDriver> driver;
};

TEST_F(PerceptionScreenTest, StartTakesTheClientsSubscribesTheSensorsAndBindsTheButtons) {
    OpenPerception();
    EXPECT_TRUE(Screen()->NavigationClient() && Screen()->TaskClient() && Screen()->MediaClient() &&
                Screen()->SensorClient() && Screen()->PerceptionClient());
    EXPECT_TRUE(console.Contains("Device SN"));
    EXPECT_EQ(CountOf("Environment sensor subscription registered (PerceptionSDKSample)"), 1u);
    for (const char* line : {"Nav feature button initialized", "PTZ feature button initialized",
                             "Task feature button initialized", "Voice feature button initialized", "Back button initialized"})
        EXPECT_EQ(CountOf(line), 1u) << line;
    EXPECT_FALSE(Shown("MotionHost"));

    // A sample of the topic becomes one console line.
    perception.Publish("/sensor/environment_sensor_data",
                       {{"type", 1}, {"value", "23.5"}, {"unit", "C"}, {"timestamp", {{"sec", 12}, {"nanosec", 5}}}});
    EXPECT_TRUE(Pump([&] { return CountOf("[EnvSensor] Type=Temperature(1), Value=23.5 C, Timestamp=12.000000005") == 1; }));
}

TEST_F(PerceptionScreenTest, PanelsSwitchAndTheBackButtonReturnsStepByStep) {
    OpenPerception();
    Click("taskFeature");
    EXPECT_TRUE(Shown("taskPanel"));
    EXPECT_FALSE(Shown("navFeature"));
    EXPECT_EQ(CountOf("Task UI and events initialized"), 1u);

    Click("ptzbackBtn");  // a panel is open: back to the main interface
    EXPECT_FALSE(Shown("taskPanel"));
    EXPECT_TRUE(Shown("navFeature") && Shown("taskFeature") && Shown("PerceptionHost"));
    EXPECT_EQ(CountOf("Returned to Perception main interface"), 1u);

    Click("taskFeature");  // the set-up runs once
    EXPECT_EQ(CountOf("Task UI and events initialized"), 1u);
    EXPECT_EQ(CountOf("Task panel activated"), 2u);
    Click("ptzbackBtn");

    Click("ptzbackBtn");  // no panel open: back to the motion host
    EXPECT_TRUE(Shown("MotionHost") && Shown("perceptionEnterBtn") && Shown("TKBackToMainScene"));
    EXPECT_FALSE(Shown("PerceptionHost"));

    Click("perceptionEnterBtn");  // shown again as it was left, without a second start
    stage->Frame();
    EXPECT_TRUE(Shown("PerceptionHost"));
    EXPECT_EQ(CountOf("Environment sensor subscription registered (PerceptionSDKSample)"), 1u);
}

TEST_F(PerceptionScreenTest, LeavingTheRobotScreenUnregistersEverythingAndReleasesTwice) {
    OpenPerception();
    Click("taskFeature");
    // Callbacks registered on the process-wide navigation client while the screen lived are not
    // called after it is gone (also not in a later start over the same client).
    auto nav = Screen()->NavigationClient();
    auto fetched = std::make_shared<std::atomic<int>>(0);
    nav->RegisterFetchAssetResponseCallback([fetched](const auto&) { ++*fetched; });
    nav->RegisterNarrowRoadInfoCallback([fetched](const auto&) { ++*fetched; });

    Click("ptzbackBtn");  // the task panel, then the main interface
    Click("ptzbackBtn");
    Click("TKBackToMainScene");
    ASSERT_TRUE(Pump([&] { return driver->ActiveSceneName() == Sample::kMenuScene; }));
    const char* order[] = {"Task status callback unregistered on destroy", "Script output callback unregistered on destroy",
                           "Environment sensor subscription unregistered (PerceptionSDKSample)",
                           "Navigation client resources cleaned up", "Disconnecting perception WebSocket connections...",
                           "Perception connections disconnected successfully", "PerceptionSDKSample resources cleaned up"};
    std::size_t last = 0;
    for (const char* line : order) {
        const std::size_t at = IndexOf(line);
        ASSERT_LT(at, console.Entries().size()) << line;
        EXPECT_GE(at, last) << line;
        last = at;
    }
    EXPECT_FALSE(console.Contains("Error during cleanup"));
    EXPECT_EQ(SDK::API::RobotSDKManager::Instance()->RobotPerceptionAdapter(), nullptr);

    // A second start over the same process-wide clients: the old screen's callbacks are gone.
    auto again = SDK::API::RobotSDKManager::Instance();
    auto start = again->InitialRobot(segment);
    ASSERT_TRUE(start.WaitFor(20s));
    ASSERT_TRUE(start.Wait());
    auto nav2 = SDK::API::RobotNavigationClient::Bind(again->RobotPerceptionAdapter());
    ASSERT_TRUE(perception.WaitForOpenConnections(1));
    ASSERT_TRUE(perception.WaitForConnections(2));
    nav2->DownloadMap("test_map_2", 777);
    perception.Publish("/perception/narrow_road_info", nlohmann::json::object());
    nav2->GetAvailableLocations();  // a round trip after both
    EXPECT_EQ(fetched->load(), 0);
    again->ReleaseSDK();
}

// ---- the task panel ---------------------------------------------------------------------------------

class TaskPanelTest : public PerceptionScreenTest {
protected:
    void OpenTasks(bool withScript = true) {
        if (withScript) {
            const auto path = Sample::TaskPanel::TestScriptPath();
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path) << kScript;
        }
        OpenPerception();
        Click("taskFeature");
    }
    static constexpr const char* kScript = "print('hello orvanta')\n";
};

TEST_F(TaskPanelTest, EachButtonMakesItsCallAndShowsTheRepliesText) {
    struct Row {
        const char* button;
        const char* service;
        nlohmann::json values;
        const char* id;
        const char* taskId;
        bool sendsScript;
        const char* shown;
    };
    const Row rows[] = {
        {"task_create", "/sdk/create_task", {{"success", true}, {"message", "created"}}, "301", "test_task_5", true,
         "✓ 任务创建成功: test_task_5\ncreated"},
        {"task_execute", "/sdk/execute_task", {{"success", false}, {"message", "busy"}}, "302", "test_task_5", false,
         "✗ 任务执行失败: test_task_5\nbusy"},
        {"task_query_status", "/sdk/query_status", {{"success", true}, {"status", "running"}, {"message", "ok"}}, "303",
         "test_task_5", false, "✓ 任务状态: running\nok"},
        {"task_pause", "/sdk/pause_task", {{"success", true}, {"message", "paused"}}, "304", "test_task_5", false,
         "✓ 任务已暂停: test_task_5\npaused"},
        {"task_resume", "/sdk/resume_task", {{"success", false}, {"message", "not paused"}}, "305", "test_task_5", false,
         "✗ 恢复任务失败: test_task_5\nnot paused"},
        {"task_stop", "/sdk/stop_task", {{"success", true}, {"message", "stopped"}}, "306", "test_task_5", false,
         "✓ 任务已停止: test_task_5\nstopped"},
        {"task_delete", "/sdk/delete_task", {{"success", false}, {"message", "unknown task"}}, "307", "test_task_5", false,
         "✗ 删除任务失败: test_task_5\nunknown task"},
        {"task_get_all", "/sdk/get_all_tasks", {{"success", true}, {"task_ids", {"a", "b"}}, {"message", "2"}}, "308", nullptr,
         false, "✓ 获取任务列表成功\n任务列表:\n1. a\n2. b\n"},
        {"task_execute_script", "/sdk/execute_task", {{"success", true}, {"message", "trial"}}, "302", "", true,
         "✓ 任务试运行已启动: \ntrial"},
    };
    OpenTasks();
    EXPECT_EQ(Label("task_script_info"), "✓ 脚本输出监听已启动\n等待接收脚本输出...");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        perception.OnService(row.service, Testing::ServiceScript().Values(row.values));
        perception.ClearReceived();
        Click(row.button);
        EXPECT_EQ(Label("task_status_info"), row.shown);
        const auto calls = CallsOf(row.service);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, row.id);
        if (row.taskId) {
            EXPECT_EQ(calls[0].args.value("task_id", "?"), row.taskId);
        }
        if (row.sendsScript) {
            EXPECT_EQ(calls[0].args.value("script_content", "?"), kScript);
        } else {
            EXPECT_TRUE(!calls[0].args.contains("script_content") || calls[0].args["script_content"].is_null());
        }
    }
    // An empty list.
    perception.OnService("/sdk/get_all_tasks", Testing::ServiceScript().Values({{"success", true}, {"message", ""}}));
    Click("task_get_all");
    EXPECT_EQ(Label("task_status_info"), "✓ 获取任务列表成功\n任务列表:\n无任务");
}

TEST_F(TaskPanelTest, AMissingScriptIsLoggedAndAnEmptyScriptSent) {
    OpenTasks(/*withScript=*/false);
    Click("task_create");
    EXPECT_TRUE(console.Contains("Test script file not found at: " + Sample::TaskPanel::TestScriptPath().string()));
    const auto calls = CallsOf("/sdk/create_task");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args.value("script_content", "?"), "");
}

TEST_F(TaskPanelTest, StatusAndOutputReportsReachTheirLabelsUntilUnregistered) {
    OpenTasks();
    perception.Publish("/sdk/task_status", {{"task_id", "t1"}, {"status", "running"}});
    ASSERT_TRUE(Pump([&] { return Label("task_status_info").rfind("【任务状态更新】\n数据类型: String\n详细信息: ", 0) == 0; }))
        << Label("task_status_info");
    EXPECT_NE(Label("task_status_info").find("running"), std::string::npos);
    perception.Publish("/sdk/script_output", {{"output", "hello"}});
    ASSERT_TRUE(Pump([&] { return Label("task_script_info").rfind("【脚本输出】\n数据类型: String\n详细信息: ", 0) == 0; }));

    Click("task_unregister_status_callback");
    EXPECT_EQ(Label("task_status_info"), "✓ 任务状态监听已停止");
    perception.Publish("/sdk/task_status", {{"status", "late"}});
    perception.OnService("/sdk/get_all_tasks", Testing::ServiceScript().Values({{"success", false}, {"message", "x"}}));
    Click("task_get_all");  // a round trip after the publish
    for (int i = 0; i < 5; ++i) stage->Frame();
    EXPECT_EQ(Label("task_status_info"), "✗ 获取任务列表失败\nx");
}

TEST_F(TaskPanelTest, TheWorkflowRunsItsStepsWithATimeStampedIdAndTheirWaits) {
    OpenTasks();
    std::tm local{};
    local.tm_year = 124, local.tm_mon = 4, local.tm_mday = 2, local.tm_hour = 9, local.tm_min = 30, local.tm_sec = 5;
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    Screen()->Tasks().localClock = [at] { return at; };
    perception.ClearReceived();
    Click("task_workflow_test");
    EXPECT_EQ(Label("task_status_info"), "【任务流程测试】\n准备开始...");
    const char* steps[] = {"/sdk/create_task", "/sdk/get_all_tasks", "/sdk/execute_task", "/sdk/query_status",
                           "/sdk/pause_task",  "/sdk/resume_task",   "/sdk/stop_task",    "/sdk/delete_task"};
    const double waits[] = {1, 2, 2, 2, 2, 2, 2, 2};
    for (int i = 0; i < 8; ++i) {
        clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(waits[i])) - 1ms);
        stage->Frame();
        EXPECT_TRUE(CallsOf(steps[i]).empty()) << steps[i] << " came early";
        clock.Advance(1ms);
        stage->Frame();
        const auto calls = CallsOf(steps[i]);
        ASSERT_EQ(calls.size(), 1u) << steps[i];
        if (i != 1) EXPECT_EQ(calls[0].args.value("task_id", ""), "test_task_093005") << steps[i];
    }
    clock.Advance(1s);
    stage->Frame();
    EXPECT_EQ(Label("task_status_info"), "【任务流程测试】\n测试完成！");
    EXPECT_TRUE(console.Contains("=== Task Workflow Test Completed ==="));
}

TEST_F(TaskPanelTest, TheTrialRunSendsTheScriptThenQueriesAndStops) {
    OpenTasks();
    perception.ClearReceived();
    Click("task_trial_run_test");
    for (double wait : {1.0, 3.0, 2.0, 2.0}) {
        clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(wait)));
        stage->Frame();
    }
    const auto run = CallsOf("/sdk/execute_task");
    ASSERT_EQ(run.size(), 1u);
    const std::string id = run[0].args.value("task_id", "");
    EXPECT_EQ(id.rfind("trial_task_", 0), 0u);
    EXPECT_EQ(id.size(), std::string("trial_task_").size() + 6);
    EXPECT_EQ(run[0].args.value("script_content", ""), kScript);
    ASSERT_EQ(CallsOf("/sdk/query_status").size(), 1u);
    ASSERT_EQ(CallsOf("/sdk/stop_task").size(), 1u);
    EXPECT_EQ(CallsOf("/sdk/stop_task")[0].args.value("task_id", ""), id);
    EXPECT_EQ(Label("task_status_info"), "【任务试运行测试】\n测试完成！");
}

}  // namespace
