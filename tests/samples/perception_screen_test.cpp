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
#include "orvanta/sample/mapping_panel.h"
#include "orvanta/sample/navigation_panel.h"
#include "orvanta/sample/task_panel.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/schema/messages.h"
#include "orvanta/test/support.h"
#include "orvanta/testing/sim_perception_server.h"
#include "orvanta/testing/sim_robot.h"
#include "panel_test_harness.h"
#include "perception_test_fixture.h"

namespace {

using namespace PerceptionTests;

// ---- helpers without a robot ----------------------------------------------------------------------

TEST(PerceptionTexts, FormatBytesAtItsBoundaries) {
    // Whole bytes are printed below 1024; from there on two decimals are shown. The unit is picked
    // from the byte count before rounding, so 1048575, one byte short of a megabyte, is 1023.999
    // KB and prints as "1024.00 KB". Gigabytes are the largest unit these rows know: 5 << 40 bytes
    // stay "5120.00 GB". A negative count falls through to plain bytes.
    const std::pair<std::int64_t, const char*> rows[] = {
        {-5, "-5 B"},          {0, "0 B"},           {1023, "1023 B"},         {1024, "1.00 KB"},
        {1536, "1.50 KB"},     {1048575, "1024.00 KB"}, {1048576, "1.00 MB"}, {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"}, {5LL << 40, "5120.00 GB"}};
    for (const auto& [bytes, text] : rows) EXPECT_EQ(PerceptionSDKSample::FormatBytes(bytes), text) << bytes;
}

TEST(PerceptionTexts, EnvironmentSensorLineNamesTheTypeAndPadsTheNanoseconds) {
    // The fraction has to be padded to nine digits: 12 seconds and 5 nanoseconds must read
    // 12.000000005. Without the padding the line would say 12.5, half a second later than the
    // sample.
    SDK::Protocal::Engine::EnvironmentSensorData d;
    d.type = SDK::Protocal::Engine::EnvironmentSensorType::Temperature;
    d.value = "23.5";
    d.unit = "C";
    d.timestamp = {12, 5};
    EXPECT_EQ(PerceptionSDKSample::EnvironmentSensorLine(d),
              "[EnvSensor] Type=Temperature(1), Value=23.5 C, Timestamp=12.000000005");
    // A number outside the named sensor types, as a newer robot might send, is printed in the
    // place of the name, so the line keeps its form and the unknown value can still be read from
    // the console.
    d.type = static_cast<SDK::Protocal::Engine::EnvironmentSensorType>(99);
    EXPECT_NE(PerceptionSDKSample::EnvironmentSensorLine(d).find("Type=99(99)"), std::string::npos);
}

TEST(PerceptionTexts, Utf8PrefixNeverCutsACharacter) {
    // The count is in characters, not bytes: 2 characters of the Chinese row are 6 bytes, and 1
    // character of the emoji row is 4. A count beyond the end returns the whole text. In the
    // malformed row the lead byte announces three bytes but two are there, so the helper takes
    // that single byte and must not read past the end.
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


TEST_F(PerceptionScreenTest, StartTakesTheClientsSubscribesTheSensorsAndBindsTheButtons) {
    OpenPerception();
    // The tests below call these clients directly, so each of the five has to exist once the start
    // has completed.
    EXPECT_TRUE(Screen()->NavigationClient() && Screen()->TaskClient() && Screen()->MediaClient() &&
                Screen()->SensorClient() && Screen()->PerceptionClient());
    EXPECT_TRUE(console.Contains("Device SN"));
    // An exact count, not a mere presence check: a second subscription would write each sample to
    // the console twice.
    EXPECT_EQ(CountOf("Environment sensor subscription registered (PerceptionSDKSample)"), 1u);
    for (const char* line : {"Nav feature button initialized", "PTZ feature button initialized",
                             "Task feature button initialized", "Voice feature button initialized", "Back button initialized"})
        EXPECT_EQ(CountOf(line), 1u) << line;
    // The two hosts take turns on the stage: while the perception screen shows, the motion host is
    // hidden, and the back button brings it up again.
    EXPECT_FALSE(Shown("MotionHost"));

    // A sample of the topic becomes one console line.
    perception.Publish("/sensor/environment_sensor_data",
                       {{"type", 1}, {"value", "23.5"}, {"unit", "C"}, {"timestamp", {{"sec", 12}, {"nanosec", 5}}}});
    // The sample crosses the loopback link and is logged at some later moment, so frames are run
    // until the line appears. The published fields are those of the text test above, which gives
    // the same expected line.
    EXPECT_TRUE(Pump([&] { return CountOf("[EnvSensor] Type=Temperature(1), Value=23.5 C, Timestamp=12.000000005") == 1; }));
}

TEST_F(PerceptionScreenTest, PanelsSwitchAndTheBackButtonReturnsStepByStep) {
    OpenPerception();
    // Click runs one frame after the press, so the change of panels can be checked at once,
    // without pumping.
    Click("taskFeature");
    EXPECT_TRUE(Shown("taskPanel"));
    EXPECT_FALSE(Shown("navFeature"));
    EXPECT_EQ(CountOf("Task UI and events initialized"), 1u);

    Click("ptzbackBtn");  // a panel is open: back to the main interface
    EXPECT_FALSE(Shown("taskPanel"));
    EXPECT_TRUE(Shown("navFeature") && Shown("taskFeature") && Shown("PerceptionHost"));
    EXPECT_EQ(CountOf("Returned to Perception main interface"), 1u);

    Click("taskFeature");  // the set-up runs once
    // The two counts tell set-up and display apart. After the second visit the set-up line still
    // stands at 1 while the activation line has risen to 2. A repeated set-up could bind the
    // buttons twice, and one click would then make two calls.
    EXPECT_EQ(CountOf("Task UI and events initialized"), 1u);
    EXPECT_EQ(CountOf("Task panel activated"), 2u);
    Click("ptzbackBtn");

    Click("ptzbackBtn");  // no panel open: back to the motion host
    EXPECT_TRUE(Shown("MotionHost") && Shown("perceptionEnterBtn") && Shown("TKBackToMainScene"));
    EXPECT_FALSE(Shown("PerceptionHost"));

    // Hiding the host is not the same as destroying it. The subscription made at the start
    // survives the hiding, so its count stays at 1 after the return; a count of 2 would mean the
    // screen had started over.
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
    // The callbacks may run on a link thread and stay registered for longer than this scope should
    // be trusted to last. They therefore hold the counter by shared ownership, and it is atomic
    // because the test's thread reads it.
    auto fetched = std::make_shared<std::atomic<int>>(0);
    nav->RegisterFetchAssetResponseCallback([fetched](const auto&) { ++*fetched; });
    nav->RegisterNarrowRoadInfoCallback([fetched](const auto&) { ++*fetched; });

    Click("ptzbackBtn");  // the task panel, then the main interface
    Click("ptzbackBtn");
    Click("TKBackToMainScene");
    // The change of scene needs frames to complete. The console is read only after the menu scene
    // is active, when the robot screen's teardown has written its lines.
    ASSERT_TRUE(Pump([&] { return driver->ActiveSceneName() == Sample::kMenuScene; }));
    // The teardown in its required order: the panels give up their callbacks first, then the
    // sensor subscription and the navigation client go, and the connections are closed after that.
    // Unregistering needs clients that still exist, so moving the disconnect forward would break
    // the steps before it.
    const char* order[] = {"Unsubscribe PTZ Position", "Task status callback unregistered on destroy", "Script output callback unregistered on destroy",
                           "Environment sensor subscription unregistered (PerceptionSDKSample)",
                           "Navigation client resources cleaned up", "Disconnecting perception WebSocket connections...",
                           "Perception connections disconnected successfully", "PerceptionSDKSample resources cleaned up"};
    // Walks the expected lines and carries the position of the previous one. A position equal to
    // the entry count means the line is missing, which ends the test there; a position smaller
    // than the last one means two steps have changed places.
    std::size_t last = 0;
    for (const char* line : order) {
        const std::size_t at = IndexOf(line);
        ASSERT_LT(at, console.Entries().size()) << line;
        EXPECT_GE(at, last) << line;
        last = at;
    }
    EXPECT_FALSE(console.Contains("Error during cleanup"));
    // The adapter is gone after the release, so code that asks the manager for it after leaving
    // the screen must be ready for null.
    EXPECT_EQ(SDK::API::RobotSDKManager::Instance()->RobotPerceptionAdapter(), nullptr);

    // A second start over the same process-wide clients: the old screen's callbacks are gone.
    auto again = SDK::API::RobotSDKManager::Instance();
    // The start runs in the background. The bounded wait comes first, so that a start that hangs
    // fails the test after 20 seconds; the second wait then just yields the result.
    auto start = again->InitialRobot(segment);
    ASSERT_TRUE(start.WaitFor(20s));
    ASSERT_TRUE(start.Wait());
    auto nav2 = SDK::API::RobotNavigationClient::Bind(again->RobotPerceptionAdapter());
    ASSERT_TRUE(perception.WaitForOpenConnections(1));
    ASSERT_TRUE(perception.WaitForConnections(2));
    // One stimulus for each callback registered above: a map download for the asset response and a
    // message on the narrow road topic. Had either callback survived the screen, the counter would
    // no longer be zero.
    nav2->DownloadMap("test_map_2", 777);
    perception.Publish("/perception/narrow_road_info", nlohmann::json::object());
    nav2->GetAvailableLocations();  // a round trip after both
    EXPECT_EQ(fetched->load(), 0);
    // This start was made by the test and not by a screen, so no teardown of a scene ends it. Left
    // open, the process-wide manager would carry the connection into the next test.
    again->ReleaseSDK();
}

// ---- the task panel ---------------------------------------------------------------------------------

class TaskPanelTest : public PerceptionScreenTest {
protected:
    // The script is written before the screen opens, so the panel finds it whenever it reads it.
    // With `withScript` false nothing is written, and the panel has to cope with a missing file.
    void OpenTasks(bool withScript = true) {
        if (withScript) {
            const auto path = Sample::TaskPanel::TestScriptPath();
            std::filesystem::create_directories(path.parent_path());
            // The stream is a temporary: it is flushed and closed at the end of this statement, so
            // the file is complete before the panel can open it.
            std::ofstream(path) << kScript;
        }
        OpenPerception();
        Click("taskFeature");
    }
    // Both the content of the file and the text expected in the requests, so the tests notice a
    // script that is cut or altered on its way.
    static constexpr const char* kScript = "print('hello orvanta')\n";
};

TEST_F(TaskPanelTest, EachButtonMakesItsCallAndShowsTheRepliesText) {
    // `values` is the robot's scripted reply, `id` the request id expected on the wire. A null
    // `taskId` means that the field is not checked, whereas an empty one means that an empty id
    // must be sent, as the script trial does.
    struct Row {
        const char* button;
        const char* service;
        nlohmann::json values;
        const char* id;
        const char* taskId;
        bool sendsScript;
        const char* shown;
    };
    // Successes and refusals are mixed so that both forms of text occur, and the robot's message
    // is carried through in most of them. Two buttons share the execute service and the id 302;
    // they differ in the task id and in whether the script goes along. For example, a refused
    // resume with "not paused" gives the failure text, the task id and then that message on a line
    // of its own.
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
    // Opening the panel already starts the script output listener, before a button of the panel
    // has been pressed.
    EXPECT_EQ(Label("task_script_info"), "✓ 脚本输出监听已启动\n等待接收脚本输出...");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        // The reply has to be scripted before the click, because the call is made and answered
        // within it. Clearing the received calls makes the count of 1 below belong to this row
        // alone, which matters for the service that appears in two rows.
        perception.OnService(row.service, Testing::ServiceScript().Values(row.values));
        perception.ClearReceived();
        Click(row.button);
        EXPECT_EQ(Label("task_status_info"), row.shown);
        const auto calls = CallsOf(row.service);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].id, row.id);
        if (row.taskId) {
            // The fallback "?" keeps a missing field apart from an empty one: the script trial
            // expects "", and a request without the field would yield "?" and fail.
            EXPECT_EQ(calls[0].args.value("task_id", "?"), row.taskId);
        }
        if (row.sendsScript) {
            EXPECT_EQ(calls[0].args.value("script_content", "?"), kScript);
        } else {
            // A request without a script may leave the field out or send null. The order of the
            // two tests matters: `calls` is const, and indexing a const JSON object by an absent
            // key is undefined behaviour, so `contains` has to come first.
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
    // The missing file does not stop the button. The path that was tried goes to the console and
    // the request is still sent, so a maintainer looking for the cause of an empty task finds it
    // there.
    EXPECT_TRUE(console.Contains("Test script file not found at: " + Sample::TaskPanel::TestScriptPath().string()));
    const auto calls = CallsOf("/sdk/create_task");
    ASSERT_EQ(calls.size(), 1u);
    // The field must be present and empty; if it were absent, the fallback "?" would be compared
    // and fail.
    EXPECT_EQ(calls[0].args.value("script_content", "?"), "");
}

TEST_F(TaskPanelTest, StatusAndOutputReportsReachTheirLabelsUntilUnregistered) {
    OpenTasks();
    perception.Publish("/sdk/task_status", {{"task_id", "t1"}, {"status", "running"}});
    // `rfind` with position 0 is a test for a prefix. The details after it are the robot's raw
    // data, whose exact form is not fixed here; the next check just looks for the status inside.
    ASSERT_TRUE(Pump([&] { return Label("task_status_info").rfind("【任务状态更新】\n数据类型: String\n详细信息: ", 0) == 0; }))
        << Label("task_status_info");
    EXPECT_NE(Label("task_status_info").find("running"), std::string::npos);
    perception.Publish("/sdk/script_output", {{"output", "hello"}});
    ASSERT_TRUE(Pump([&] { return Label("task_script_info").rfind("【脚本输出】\n数据类型: String\n详细信息: ", 0) == 0; }));

    // From here on a status report must leave the label alone. The report is published first and
    // the task list asked for afterwards, so the report has had its chance to arrive by the time
    // the reply is shown.
    Click("task_unregister_status_callback");
    EXPECT_EQ(Label("task_status_info"), "✓ 任务状态监听已停止");
    perception.Publish("/sdk/task_status", {{"status", "late"}});
    perception.OnService("/sdk/get_all_tasks", Testing::ServiceScript().Values({{"success", false}, {"message", "x"}}));
    Click("task_get_all");  // a round trip after the publish
    // A few extra frames run whatever may still be queued for the main thread. A late status
    // report would then have overwritten the reply's text, which must still stand below.
    for (int i = 0; i < 5; ++i) stage->Frame();
    EXPECT_EQ(Label("task_status_info"), "✗ 获取任务列表失败\nx");
}

TEST_F(TaskPanelTest, TheWorkflowRunsItsStepsWithATimeStampedIdAndTheirWaits) {
    OpenTasks();
    // Fixes the time of day at 09:30:05, from which the id test_task_093005 follows. The value -1
    // for daylight saving lets mktime work it out, so turning the moment back into local time
    // gives the same digits in whatever time zone the test runs.
    std::tm local{};
    local.tm_year = 124, local.tm_mon = 4, local.tm_mday = 2, local.tm_hour = 9, local.tm_min = 30, local.tm_sec = 5;
    local.tm_isdst = -1;
    const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // The stamp comes from this replaceable clock and not from the stage's manual clock, which
    // drives the waits alone. The two are set independently.
    Screen()->Tasks().localClock = [at] { return at; };
    perception.ClearReceived();
    Click("task_workflow_test");
    EXPECT_EQ(Label("task_status_info"), "【任务流程测试】\n准备开始...");
    const char* steps[] = {"/sdk/create_task", "/sdk/get_all_tasks", "/sdk/execute_task", "/sdk/query_status",
                           "/sdk/pause_task",  "/sdk/resume_task",   "/sdk/stop_task",    "/sdk/delete_task"};
    // Seconds before each step, counted from the step before it. The last call thus comes 15
    // seconds after the start, and the closing text one second later.
    const double waits[] = {1, 2, 2, 2, 2, 2, 2, 2};
    for (int i = 0; i < 8; ++i) {
        // Each wait is approached from both sides. For the first, 999 ms pass and nothing may have
        // been sent; one more millisecond makes the step due. The frame after each advance is
        // needed because the routine resumes in a frame, not when the clock moves, and its next
        // wait begins there.
        clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(waits[i])) - 1ms);
        stage->Frame();
        EXPECT_TRUE(CallsOf(steps[i]).empty()) << steps[i] << " came early";
        clock.Advance(1ms);
        stage->Frame();
        const auto calls = CallsOf(steps[i]);
        ASSERT_EQ(calls.size(), 1u) << steps[i];
        // Step 1 asks for the whole list and names no task. The other steps must carry the id made
        // at the start, so the stamp is taken once and not again for each call.
        if (i != 1) {
            EXPECT_EQ(calls[0].args.value("task_id", ""), "test_task_093005") << steps[i];
        }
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
    // Eight seconds in four parts, with a frame after each so that the routine can resume and
    // enter its next wait. One advance of eight seconds with a single frame would not take it
    // through its steps.
    for (double wait : {1.0, 3.0, 2.0, 2.0}) {
        clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(wait)));
        stage->Frame();
    }
    const auto run = CallsOf("/sdk/execute_task");
    ASSERT_EQ(run.size(), 1u);
    const std::string id = run[0].args.value("task_id", "");
    // The clock of the stamp is not replaced in this test, so the digits are unknown. What can be
    // checked is the prefix and the length: 11 characters and the 6 digits of the time.
    EXPECT_EQ(id.rfind("trial_task_", 0), 0u);
    EXPECT_EQ(id.size(), std::string("trial_task_").size() + 6);
    EXPECT_EQ(run[0].args.value("script_content", ""), kScript);
    ASSERT_EQ(CallsOf("/sdk/query_status").size(), 1u);
    ASSERT_EQ(CallsOf("/sdk/stop_task").size(), 1u);
    // The stop has to name the task that was started, so the id is made once and kept for the run.
    EXPECT_EQ(CallsOf("/sdk/stop_task")[0].args.value("task_id", ""), id);
    EXPECT_EQ(Label("task_status_info"), "【任务试运行测试】\n测试完成！");
}

// ---- the navigation panel -------------------------------------------------------------------------

class NavigationPanelTest : public PerceptionFolderTest {
protected:

    void OpenNavigation() {
        OpenPerception();
        Click("navFeature");
    }
    // Scripts the robot's list of locations and presses the fetch button. It replaces the panel's
    // list, and the callers below rely on the selection and the label being up to date on return.
    void Locations(std::vector<std::string> names) {
        perception.OnService("/sdk/nav/get_available_locations",
                             Testing::ServiceScript().Values({{"success", true}, {"location_names", names}, {"message", ""}}));
        Click("nav_get_locations");
    }
};

TEST_F(NavigationPanelTest, EachButtonMakesItsCallWithItsIdAndShowsTheReply) {
    // `label` names the text that the reply is written to, since the buttons of this panel report
    // in different places.
    struct Row {
        const char* button;
        const char* service;
        nlohmann::json values;
        const char* id;
        const char* label;
        const char* shown;  // nullptr: the text is not checked
    };
    // The delete button appears twice to show both outcomes of one request. The map list also
    // appears twice: with three names, and with the field missing, which counts as 0 maps and not
    // as a failure. Coordinates are written with two decimals, so 1.5 becomes 1.50.
    const Row rows[] = {
        {"nav_delete_location", "/sdk/nav/delete_location", {{"success", true}, {"message", "gone"}}, "201", "nav_point_info",
         "✓ 位置删除成功: Location_20260209_174712\ngone"},
        {"nav_delete_location", "/sdk/nav/delete_location", {{"success", false}, {"message", "unknown"}}, "201",
         "nav_point_info", "✗ 位置删除失败: Location_20260209_174712\nunknown"},
        {"nav_get_pose", "/sdk/nav/get_current_pose",
         {{"success", true},
          {"location_pose", {{"position", {{"x", 1.234}, {"y", -2}, {"z", 0}}}, {"orientation", {{"x", 0}, {"y", 0}, {"z", 0.5}, {"w", 1}}}, {"frame_id", "map"}}}},
         "207", "nav_current_pose_info", nullptr},
        {"nav_transform_image", "/bot_sense/point_move", {{"point3d", {{"x", 1.5}, {"y", 2.25}, {"z", 0}}}}, "219",
         "nav_result_info", "转换成功: (1.50, 2.25, 0.00)"},
        {"nav_start_mapping", "/sdk/nav/start_mapping", {{"success", true}, {"message", "ok"}}, "209", "nav_mapping_status_info",
         "✓ 建图已开始\nok\n请控制机器人移动进行建图"},
        {"nav_stop_mapping", "/sdk/nav/stop_mapping", {{"success", true}, {"message", "saved"}}, "210",
         "nav_mapping_status_info", "✓ 建图已完成\n地图名称: test_map_2\n自动加载: 是\nsaved"},
        {"nav_load_map", "/sdk/nav/load_map", {{"success", false}, {"message", "no map"}}, "211", "nav_mapping_status_info",
         "✗ 地图加载失败\nno map"},
        {"nav_get_map_list", "/sdk/nav/get_available_maps", {{"success", true}, {"map_names", {"a", "b", "c"}}, {"message", "m"}},
         "213", "nav_point_info", "✓ 地图列表 (3个)\n─────────────────\n1. a\n2. b\n3. c\n\nm"},
        {"nav_get_map_list", "/sdk/nav/get_available_maps", {{"success", true}, {"message", "m"}}, "213", "nav_point_info",
         "✓ 地图列表 (0个)\n─────────────────\n(无地图)\n\nm"},
    };
    OpenNavigation();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.button) + " " + row.values.dump());
        perception.OnService(row.service, Testing::ServiceScript().Values(row.values));
        perception.ClearReceived();
        Click(row.button);
        // Unlike in the task panel's table, the request is not taken to be out when the click
        // returns, so frames are run until it has been received. Indexing the list before that
        // could read an empty one.
        ASSERT_TRUE(Pump([&] { return !CallsOf(row.service).empty(); }));
        EXPECT_EQ(CallsOf(row.service)[0].id, row.id);
        if (row.shown) {
            EXPECT_TRUE(Pump([&] { return Label(row.label) == row.shown; })) << Label(row.label);
        }
    }
    // The pose row leaves its text unchecked in the loop, and no later row writes to this label,
    // so it is compared here: 1.234 is rounded to 1.23, and the whole number -2 gains its
    // decimals.
    EXPECT_EQ(Label("nav_current_pose_info"), "位置: (1.23, -2.00, 0.00)\n朝向: (0.00, 0.00, 0.50, 1.00)\n坐标系: map");
}

TEST_F(NavigationPanelTest, TheSelectionWrapsAroundAndAFillResetsIt) {
    OpenNavigation();
    auto& nav = Screen()->Navigation();
    // With an empty list a step back must not produce -1 or divide by a length of zero; the index
    // stays 0 and the console says why.
    Click("nav_prev_location");  // empty: nothing to select
    EXPECT_TRUE(console.Contains("No available locations to select"));
    EXPECT_EQ(nav.SelectedLocationIndex(), 0);
    perception.ClearReceived();
    Click("nav_to_location");
    EXPECT_TRUE(Pump([&] { return Label("nav_result_info") == "未找到可用的导航点位"; }));
    EXPECT_TRUE(CallsOf("/sdk/nav/navigate_to_location").empty());

    Locations({"A", "B", "C"});
    // Index 0 wraps back to the last entry, 2. The display counts from 1, which is why index 2 is
    // marked as "3. C".
    Click("nav_prev_location");
    EXPECT_EQ(nav.SelectedLocationIndex(), 2);
    EXPECT_EQ(Label("nav_point_info"),
              "可用导航点位 (3个):\n  1. A\n  2. B\n→ 3. C ← 当前选择\n\n使用前一个/下一个按钮选择点位\n点击导航按钮前往选中点位");
    // From 2 forward wraps to 0; one step more selects index 1, which is B.
    Click("nav_next_location");
    EXPECT_EQ(nav.SelectedLocationIndex(), 0);
    Click("nav_next_location");
    Click("nav_to_location");
    ASSERT_TRUE(Pump([&] { return !CallsOf("/sdk/nav/navigate_to_location").empty(); }));
    const auto call = CallsOf("/sdk/nav/navigate_to_location")[0];
    EXPECT_EQ(call.id, "203");
    // The quotes belong to the search: they match B as a complete string value and not the letter
    // inside some other name.
    EXPECT_NE(call.args.dump().find("\"B\""), std::string::npos) << call.args.dump();
    EXPECT_TRUE(Pump([&] { return Label("nav_result_info") == "正在导航到选择的点位: B"; }));
    // The selection stood at 1, which would still be valid in a list of two. Getting 0 therefore
    // shows a real reset and not a mere limiting to the new length.
    Locations({"X", "Y"});
    EXPECT_EQ(nav.SelectedLocationIndex(), 0);
}

// Both navigate buttons switch the robot to navigation mode first, also when there is no location
// to navigate to.
TEST_F(NavigationPanelTest, TheNavigateButtonsSwitchToNavigationModeWhateverFollows) {
    OpenNavigation();
    for (const char* button : {"nav_to_location", "nav_to_location_with_params"}) {
        SCOPED_TRACE(button);
        // The motion robot's record of calls is not cleared between the two buttons, so the count
        // before the click is needed to wait for a new call and not accept the first button's
        // again.
        const auto before = robot.Motion().Calls("SetNavOrJoyControl").size();
        Click(button);
        ASSERT_TRUE(robot.Motion().WaitForCalls("SetNavOrJoyControl", before + 1));
        EXPECT_EQ(robot.Motion().Calls("SetNavOrJoyControl").back().RequestAs<mcs::NavOrJoyRequest>().control_mode(),
                  mcs::nav_control);
        EXPECT_TRUE(Pump([&] { return Label("nav_result_info") == "未找到可用的导航点位"; }));
    }
    // The mode was switched twice, yet without a location no navigation request may reach the
    // perception computer.
    EXPECT_TRUE(CallsOf("/sdk/nav/navigate_to_location").empty());
}

TEST_F(NavigationPanelTest, LocalizationStatesShowTheirColours) {
    struct Row {
        bool success;
        int state;
        const char* text;
        Scene::Colour colour;
    };
    // Green needs both a successful reply and state 0. The third row separates the two: its text
    // says normal, from the state, but it is red because the reply failed. A state without a name
    // keeps its number in the text, as 7 does.
    const Row rows[] = {{true, 0, "定位状态: 正常 (NORMAL)", {0, 1, 0, 1}},
                        {true, 1, "定位状态: 缺少数据 (LACKDATA)", {1, 0, 0, 1}},
                        {false, 0, "定位状态: 正常 (NORMAL)", {1, 0, 0, 1}},
                        {true, 7, "定位状态: 未知状态 (7)", {1, 0, 0, 1}}};
    OpenNavigation();
    for (const Row& row : rows) {
        perception.OnService("/sdk/nav/get_localization_state",
                             Testing::ServiceScript().Values({{"success", row.success}, {"loc_state", row.state}}));
        Click("nav_get_state");
        auto* label = stage->FindAnywhere("nav_localization_state_text")->GetLabel();
        EXPECT_EQ(label->text, row.text);
        EXPECT_TRUE(label->colour == row.colour) << row.state;
    }
}

TEST(NavigationTexts, FeedbackTextsFollowThePatterns) {
    // The fields are found by text patterns, not by parsing the JSON. Hence the second row, valid
    // but with a space after the colon, is shown raw, while the fourth, which is not valid JSON,
    // still yields its distance as written. Absent fields are left out, 2.46 is rounded to 2.5,
    // and a state without a name shows its number.
    const std::pair<std::string, std::string> rows[] = {
        {R"({"current_state":3,"target_location":"A","distance_remaining":2.46})", "导航模式: 自动规划导航 | 目标: A | 剩余距离: 2.5m"},
        {R"({"current_state": 3})", "导航反馈 (JSON): {\"current_state\": 3}"},
        {R"({"x":1})", "导航反馈 (JSON): {\"x\":1}"},
        {R"({"current_state":9,"distance_remaining":1.2.3})", "导航模式: 模式9 | 剩余距离: 1.2.3m"},
        {"", "收到空的导航反馈数据"}};
    for (const auto& [payload, text] : rows) EXPECT_EQ(Sample::NavigationPanel::FeedbackText(payload), text) << payload;
}

// Fault: the caption used to flip with the button whatever the robot answered.
TEST_F(NavigationPanelTest, TheTeleoperationCaptionFlipsOnlyOnSuccess) {
    OpenNavigation();
    auto caption = [&] { return Label("nav_assistance_teleop_caption"); };
    // The refusal comes first, while the caption still offers to switch on: neither the caption
    // nor the panel's own state may move. The later success then flips both ways from a known
    // start.
    perception.OnService("/nav/set_assistance_teleop", Testing::ServiceScript().Values({{"result", false}}));
    Click("nav_assistance_teleop");
    EXPECT_EQ(caption(), "开启辅助导航");
    EXPECT_FALSE(Screen()->Navigation().AssistanceTeleopOpen());
    perception.OnService("/nav/set_assistance_teleop", Testing::ServiceScript().Values({{"result", true}}));
    Click("nav_assistance_teleop");
    EXPECT_EQ(caption(), "关闭辅助导航");
    Click("nav_assistance_teleop");
    EXPECT_EQ(caption(), "开启辅助导航");
    const auto calls = CallsOf("/nav/set_assistance_teleop");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].id, "218");
    EXPECT_EQ(calls[1].args.value("open", false), true);  // the failed request is asked for again
    // The fallback is the opposite of the expected value here and in the call before, so a request
    // that lacks the field fails the check.
    EXPECT_EQ(calls[2].args.value("open", true), false);
}

// Fault: hiding the host during a demo left its navigation running.
TEST_F(NavigationPanelTest, HidingTheHostDuringTheDemoCancelsItsNavigation) {
    OpenNavigation();
    perception.ClearReceived();
    Click("nav_demo");
    // Takes the demo through its first nine seconds, up to its navigation step, with a frame after
    // each wait so that the next one can begin.
    for (double wait : {2.0, 2.0, 3.0, 2.0}) {
        clock.Advance(std::chrono::duration_cast<Scene::Duration>(std::chrono::duration<double>(wait)));
        stage->Frame();
    }
    ASSERT_TRUE(perception.WaitFor([&] { return !CallsOf("/sdk/nav/navigate_to_position").empty(); }));
    // No cancel may have been sent so far; the one found below can then be put down to hiding the
    // host.
    EXPECT_TRUE(CallsOf("/sdk/nav/cancel_navigation").empty());
    Click("ptzbackBtn");  // the panel, then the perception host
    Click("ptzbackBtn");
    ASSERT_TRUE(perception.WaitFor([&] { return !CallsOf("/sdk/nav/cancel_navigation").empty(); }));
    EXPECT_EQ(CallsOf("/sdk/nav/cancel_navigation")[0].id, "206");
}

TEST_F(NavigationPanelTest, NavigationCallbacksReachTheirLabels) {
    OpenNavigation();
    // The feedback holds a state but neither target nor distance, so the label shows the mode
    // alone.
    perception.Publish("/sdk/nav/feedback", {{"current_state", 1}});
    EXPECT_TRUE(Pump([&] { return Label("nav_feedback_state_info") == "导航模式: 直线导航"; })) << Label("nav_feedback_state_info");
    perception.Publish("/sdk/nav/nav_complete_event", nlohmann::json::object());
    EXPECT_TRUE(Pump([&] { return Label("nav_result_info").rfind("导航事件：", 0) == 0; })) << Label("nav_result_info");
}

// The operations the scene may bind besides the buttons do what their buttons do.
TEST_F(NavigationPanelTest, TheBindableOperationsMakeTheCallsOfTheirButtons) {
    using Nav = Sample::NavigationPanel;
    // A fixed moment for the panel's clock. The expected name is formatted from it with the local
    // time zone, as the panel's is, so the test does not depend on where it runs.
    const std::time_t t = 1767052800;
    std::tm local{};
    localtime_r(&t, &local);
    // The stamp has 15 characters and a terminator, so it fits with room to spare.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    const std::string saved = std::string("Location_") + stamp;
    const nlohmann::json pose = {
        {"success", true},
        {"location_pose",
         {{"position", {{"x", 0.5}, {"y", 4}, {"z", 0}}}, {"orientation", {{"x", 0}, {"y", 0}, {"z", 0}, {"w", 1}}}, {"frame_id", "map"}}}};
    const std::string poseText = "位置: (0.50, 4.00, 0.00)\n朝向: (0.00, 0.00, 0.00, 1.00)\n坐标系: map";
    // Builds the part of the target that is compared: the frame and the position. The orientation
    // is left out on purpose of the comparison below, which ignores fields that are not named.
    auto target = [](double x, double y, double z) {
        return nlohmann::json{{"header", {{"frame_id", "map"}}}, {"pose", {{"position", {{"x", x}, {"y", y}, {"z", z}}}}}};
    };
    struct Row {
        const char* operation;
        std::function<void(Nav&)> call;
        const char* service;
        nlohmann::json reply;
        const char* id;
        nlohmann::json args;  // the arguments' fields that must be there (a patch over what was sent)
        const char* label;    // nullptr: nothing is shown
        std::string shown;
    };
    // A row with empty braces as its reply holds a JSON null, and no answer is scripted for it.
    // The custom position uses 2.5, -1.5 and 0.25 because these are exact in binary: they pass
    // from float to double unchanged and can be compared for equality.
    const Row rows[] = {
        {"TestSaveLocation", [](Nav& n) { n.TestSaveLocation(); }, "/sdk/nav/add_location",
         {{"success", true}, {"message", "kept"}}, "200", {{"location_name", saved}, {"timeout", 30}}, "nav_point_info",
         "✓ 位置添加成功: " + saved + "\nkept"},
        {"TestGetPose", [](Nav& n) { n.TestGetPose(); }, "/sdk/nav/get_current_pose", pose, "207", nlohmann::json::object(),
         "nav_current_pose_info", poseText},
        {"TestNavigateForward", [](Nav& n) { n.TestNavigateForward(); }, "/sdk/nav/navigate_to_position", {}, "205",
         {{"target_pose", target(1, 0, 0)}, {"timeout", 60}}, nullptr, ""},
        {"TestNavigateToCustomPosition", [](Nav& n) { n.TestNavigateToCustomPosition(2.5f, -1.5f, 0.25f); },
         "/sdk/nav/navigate_to_position", {}, "205", {{"target_pose", target(2.5, -1.5, 0.25)}, {"timeout", 60}}, nullptr, ""},
        // Last: the demo stays at its first wait (the clock stands still) and starts with the pose.
        {"TestNavigationDemo", [&](Nav& n) { Screen()->StartRoutine(n.TestNavigationDemo()); }, "/sdk/nav/get_current_pose",
         pose, "207", nlohmann::json::object(), "nav_current_pose_info", poseText},
    };
    OpenNavigation();
    auto& nav = Screen()->Navigation();
    nav.localClock = [&] { return std::chrono::system_clock::from_time_t(t); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation);
        if (!row.reply.is_null()) perception.OnService(row.service, Testing::ServiceScript().Values(row.reply));
        // Two rows expect the same pose text in the same label. Without emptying it, the demo's
        // check would be met by what the earlier pose request had left there.
        Screen()->UpdateUITextComponent("nav_point_info", "");
        Screen()->UpdateUITextComponent("nav_current_pose_info", "");
        perception.ClearReceived();
        row.call(nav);
        ASSERT_TRUE(Pump([&] { return !CallsOf(row.service).empty(); }));
        const auto call = CallsOf(row.service)[0];
        EXPECT_EQ(call.id, row.id);
        nlohmann::json merged = call.args;
        // A check for a subset: the expected fields are merged into a copy of what was sent. If
        // the copy is unchanged, each of them was already there with that value, and further
        // fields in the request do no harm.
        merged.merge_patch(row.args);
        EXPECT_EQ(merged, call.args) << call.args.dump();
        if (row.label) EXPECT_TRUE(Pump([&] { return Label(row.label) == row.shown; })) << Label(row.label);
    }
    EXPECT_TRUE(console.Contains("=== Navigation Demo Started ==="));
}

TEST_F(NavigationPanelTest, TheLocationDisplayTextWritesTheListWithItsSelection) {
    OpenNavigation();
    auto& nav = Screen()->Navigation();
    nav.UpdateLocationDisplayText();
    EXPECT_EQ(Label("nav_point_info"), "未找到可用的导航点位");
    Locations({"A", "B"});
    Click("nav_next_location");
    // Spoils the label first, so that the text found afterwards must come from the call under test
    // and not from the click before it.
    Screen()->UpdateNavPointInfoText("something else");
    nav.UpdateLocationDisplayText();
    EXPECT_EQ(Label("nav_point_info"),
              "可用导航点位 (2个):\n  1. A\n→ 2. B ← 当前选择\n\n使用前一个/下一个按钮选择点位\n点击导航按钮前往选中点位");
}

// The named callbacks run on a link thread: each logs its line at once and writes its label at the
// next frame; once the screen's link is gone they only log.
TEST_F(NavigationPanelTest, TheNamedCallbacksLogAndWriteTheirLabelsThroughTheLink) {
    using Nav = Sample::NavigationPanel;
    using Link = std::weak_ptr<Sample::PerceptionLink>;
    SDK::Protocal::Interface::NarrowRoadInfo narrow;
    narrow.is_narrow_road = true;
    narrow.left_distance = 0.5f;
    narrow.right_distance = 1.25f;
    // Set to a value that would stand out: the forward distance is not part of the line, so no 9
    // may turn up in the texts below.
    narrow.left_distance_forward = 9;
    const std::string feedback = R"({"current_state":2,"target_location":"Dock"})";
    // `shown` is the label's text and `line` the console's. They are kept apart because the
    // console gets the raw data and the label a readable form; for the narrow road the two are the
    // same.
    struct Row {
        const char* callback;
        std::function<void(const Link&)> call;
        const char* label;
        std::string shown;
        std::string line;
    };
    const Row rows[] = {
        {"OnNavigationResult", [](const Link& l) { Nav::OnNavigationResult(l, "nav_complete_event", R"({"ok":true})"); },
         "nav_result_info", "导航事件：nav_complete_event", R"(Navigation Result: nav_complete_event, Data: {"ok":true})"},
        {"OnNavigationFeedback", [&](const Link& l) { Nav::OnNavigationFeedback(l, feedback); }, "nav_feedback_state_info",
         "导航模式: 等待中 | 目标: Dock", "Navigation Feedback (JSON): " + feedback},
        {"OnNarrowRoadInfoReceived", [&](const Link& l) { Nav::OnNarrowRoadInfoReceived(l, narrow); },
         "nav_feedback_state_info", "窄道智行信息: 窄道=True, 左距=0.50, 右距=1.25", "窄道智行信息: 窄道=True, 左距=0.50, 右距=1.25"},
    };
    OpenNavigation();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.callback);
        Screen()->UpdateUITextComponent(row.label, "before");
        const std::size_t logged = CountOf(row.line);
        // An empty weak pointer stands for a screen that is gone. The callback runs on another
        // thread, as it would on the link, and the join makes sure that its line is in the console
        // before it is counted.
        std::thread(row.call, Link()).join();  // no link: logged only
        EXPECT_EQ(CountOf(row.line), logged + 1);
        // One frame gives a wrongly queued write the chance to run; the label must still say
        // "before".
        stage->Frame();
        EXPECT_EQ(Label(row.label), "before");
        // With a live link the line is again there right after the join, but the label may change
        // in a frame only, since the stage belongs to the test's thread.
        std::thread(row.call, Link(Screen()->Link())).join();
        EXPECT_EQ(CountOf(row.line), logged + 2);
        EXPECT_TRUE(Pump([&] { return Label(row.label) == row.shown; })) << Label(row.label);
    }

    // The registered narrow-passage callback is the named one.
    Click("nav_narrow_road_listen");
    // The registration has to be confirmed before the message is published, or the message could
    // pass by with no listener. The distances differ from those in the table, so an old text
    // cannot satisfy the check.
    EXPECT_TRUE(Pump([&] { return Label("nav_result_info") == "已注册窄道智行监听"; }));
    Screen()->UpdateUITextComponent("nav_feedback_state_info", "before");
    perception.Publish("/perception/narrow_road_info", {{"left_distance", 0.75}, {"right_distance", 2}, {"is_narrow_road", false}});
    EXPECT_TRUE(Pump([&] { return Label("nav_feedback_state_info") == "窄道智行信息: 窄道=False, 左距=0.75, 右距=2.00"; }))
        << Label("nav_feedback_state_info");
}

// ---- the mapping half -------------------------------------------------------------------------------

TEST_F(NavigationPanelTest, AMissingMapFileIsReportedAndNothingSent) {
    OpenNavigation();
    perception.ClearReceived();
    Click("nav_import_map");
    EXPECT_EQ(Label("nav_mapping_status_info"), "✗ 地图文件不存在\nAssets/Maps/map.pcd");
    // Waits for the worker to finish. Without this, an upload that was wrongly started might not
    // have been sent yet and the empty record would prove nothing.
    Screen()->Mapping().WaitForWork();
    EXPECT_TRUE(perception.Envelopes("upload_asset").empty());
}

// Fault: every map upload carries the id 300, so a second one started while the first waits would
// take the first one's reply; it is refused until the first has finished.
TEST_F(NavigationPanelTest, AMapUploadRunsOnAWorkerAndASecondOneIsRefusedMeanwhile) {
    OpenNavigation();
    std::filesystem::create_directories("Assets/Maps");
    // 5000 bytes divided by 1024 give the 4.88 KB in the text below.
    const std::vector<std::uint8_t> map(5000, 0x5a);
    std::ofstream("Assets/Maps/map.pcd", std::ios::binary).write(reinterpret_cast<const char*>(map.data()), map.size());
    perception.Stall(true);  // the upload waits for the robot
    Click("nav_import_map");  // returns at once: the upload runs on a worker
    EXPECT_EQ(Label("nav_mapping_status_info"),
              "正在上传地图...\n地图名称: test_map_2\n文件大小: 4.88 KB\n请求ID: 300\n\n进度将自动显示");
    // Confirms that the first upload is really held up; otherwise the second click could come
    // after its end and be accepted.
    ASSERT_TRUE(Screen()->Mapping().Uploading());
    Click("nav_import_map");
    // The refusal takes over the label, but the upload under way is not disturbed: it finishes
    // below once the robot answers again.
    EXPECT_EQ(Label("nav_mapping_status_info"), "✗ 上传异常\n地图上传进行中，请等待其完成");
    perception.Stall(false);
    ASSERT_TRUE(Pump([&] { return Label("nav_mapping_status_info").rfind("✓ 地图上传成功\n地图名称: test_map_2\n", 0) == 0; }, 30s))
        << Label("nav_mapping_status_info");
    // The progress is reported in another label than the result and arrives on its own, so it gets
    // its own wait.
    EXPECT_TRUE(Pump([&] { return Label("nav_point_info").find("\n✓ 上传完成！") != std::string::npos; })) << Label("nav_point_info");
    // The robot's copy is compared byte for byte, under the path built from the map's name.
    EXPECT_EQ(perception.StoredAsset("package://orvanta_resource/data/orvanta_api/maps/test_map_2/map.pcd"), map);
    EXPECT_FALSE(Screen()->Mapping().Uploading());
}

// Faults: the download stored its data on the link thread and said "saved" whether or not it was
// stored; a reply of another id (the camera's image download) is ignored.
TEST_F(NavigationPanelTest, ADownloadedMapIsStoredWholeAndSavedIsShownOnlyWhenStored) {
    OpenNavigation();
    std::vector<std::uint8_t> map(200000);
    // The product is cut to one byte, and as 7 is odd the pattern runs through all 256 values,
    // zero and line ends included. A download that altered such bytes or lost some would differ
    // from it. The 200000 bytes appear as 195.31 KB.
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 7);
    perception.PutAsset("package://orvanta_resource/data/orvanta_api/maps/test_map_2/map.pcd", map);
    // Removes what may be left of the folder, so the file read below comes from this download and
    // the panel has to create the folder itself.
    std::filesystem::remove_all("Assets");
    Click("nav_export_map");
    // Waits for either outcome, so that a failure ends the wait at once and its text is reported
    // by the exact comparison that follows.
    ASSERT_TRUE(Pump([&] { return Label("nav_mapping_status_info").rfind("✓ 地图下载成功", 0) == 0 ||
                                  Label("nav_mapping_status_info").rfind("✗", 0) == 0; }, 30s))
        << Label("nav_mapping_status_info");
    EXPECT_EQ(Label("nav_mapping_status_info"), "✓ 地图下载成功\n地图名称: test_map_2\n文件大小: 195.31 KB\n保存路径: Assets/Maps/map.pcd");
    std::ifstream in("Assets/Maps/map.pcd", std::ios::binary);
    // The stream buffer iterators deliver the raw bytes, whereas formatted reading would skip
    // white space.
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), map);
    // No partial file may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists("Assets/Maps/map.pcd.part"));

    // A target that cannot be written: the failure is shown, never "saved".
    std::filesystem::remove_all("Assets");
    // A plain file under the folder's name makes it impossible to create the folders below it,
    // which forces the store to fail although the download itself succeeds.
    std::ofstream("Assets") << "a file where the folder should be";
    Click("nav_export_map");
    ASSERT_TRUE(Pump([&] { return Label("nav_mapping_status_info").rfind("✗ 地图下载失败", 0) == 0; }, 30s))
        << Label("nav_mapping_status_info");
    // Takes the blocking file away, so that it does not hinder whatever uses this folder next.
    std::filesystem::remove_all("Assets");
}

}  // namespace
