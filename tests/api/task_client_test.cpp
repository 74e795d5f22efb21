// The task client over a recording adapter: every operation with and without an adapter and with an
// error below, the callbacks passed on (an absent one included), the singleton.

#include <gtest/gtest.h>

#include <functional>

#include "client_test_support.h"
#include "orvanta/api/robot_task_client.h"
#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotTaskClient;

TEST(TaskClientTest, EveryOperationWithAdapterWithoutOneAndWithAnErrorBelow) {
    Platform::ConsoleCapture console;
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotTaskClient::Bind(adapter);
    using C = RobotTaskClient;
    // One client operation with what it should leave behind: the call as the adapter records it,
    // the info line, and the error line for an adapter that throws "boom".
    struct Row {
        const char* name;
        std::function<std::string(C&)> call;
        std::string adapterCall, line, errorLine;
    };
    const std::vector<Row> rows = {
        {"Create", [](C& c) { return Str(c.CreateTask("t1", "print(1)")); }, "AdapterCreateTask(t1, print(1), 301, 5000)",
         "Creating task: t1", "Failed to create task: boom"},
        {"Execute", [](C& c) { return Str(c.ExecuteTask("t1")); }, "AdapterExecuteTask(t1, <none>, 302, 5000)",
         "Executing task: t1", "Failed to execute task: boom"},
        {"Query", [](C& c) { return Str(c.QueryTaskStatus("t1")); }, "AdapterQueryTaskStatus(t1, 303, 5000)",
         "Querying task status: t1", "Failed to query task status: boom"},
        {"Pause", [](C& c) { return Str(c.PauseTask("t1")); }, "AdapterPauseTask(t1, 304, 5000)", "Pausing task: t1",
         "Failed to pause task: boom"},
        {"Resume", [](C& c) { return Str(c.ResumeTask("t1")); }, "AdapterResumeTask(t1, 305, 5000)", "Resuming task: t1",
         "Failed to resume task: boom"},
        {"Stop", [](C& c) { return Str(c.StopTask("t1")); }, "AdapterStopTask(t1, 306, 5000)", "Stopping task: t1",
         "Failed to stop task: boom"},
        {"Delete", [](C& c) { return Str(c.DeleteTask("t1", 9, 10)); }, "AdapterDeleteTask(t1, 9, 10)", "Deleting task: t1",
         "Failed to delete task: boom"},
        {"GetAll", [](C& c) { return Str(c.GetAllTasks()); }, "AdapterGetAllTasks(308, 5000)", "Getting all tasks",
         "Failed to get all tasks: boom"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Calls and console text are emptied for each row, since the adapter's calls are compared
        // as a whole list and text from an earlier row could satisfy a console check.
        adapter->Clear();
        console.Clear();
        // Needed from the second row on, because each row ends with no adapter bound.
        RobotTaskClient::Bind(adapter);
        EXPECT_EQ(row.call(*client), "true|done|<none>|<none>");
        EXPECT_EQ(adapter->Calls(), std::vector<std::string>{row.adapterCall});
        EXPECT_TRUE(console.Contains("Orvanta_Bot_SDK_Info[RobotTaskClient: " + row.line + "]"));

        // An exception from the adapter does not reach the caller: it becomes a failed result
        // whose message is "Exception: " and the exception's text, and an error line is logged.
        adapter->ThrowFromEveryCall("boom");
        EXPECT_EQ(row.call(*client), "false|Exception: boom|<none>|<none>");
        EXPECT_TRUE(console.Contains(row.errorLine));
        // Ends the throwing, as the next row begins with a call that must succeed.
        adapter->ThrowFromEveryCall("");

        RobotTaskClient::Bind(nullptr);
        // Without this the info line of the first call would still be there, and the check below
        // would pass even if the call without an adapter logged nothing.
        console.Clear();
        EXPECT_EQ(row.call(*client), "false|Adapter not available|<none>|<none>");
        EXPECT_TRUE(console.Contains(row.line)) << "the info line comes also without an adapter";
    }
    RobotTaskClient::Bind(adapter);
}

TEST(TaskClientTest, CallbacksArePassedOnAbsentOnesIncluded) {
    Platform::ConsoleCapture console;
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotTaskClient::Bind(adapter);
    // An absent callback is no error here: the registration succeeds, and the adapter records
    // (false) where a present callback gives (true).
    EXPECT_TRUE(client->RegisterTaskStatusCallback(nullptr));
    EXPECT_TRUE(console.Contains("Registering task status callback"));
    std::vector<std::string> got;
    EXPECT_TRUE(client->RegisterScriptOutputCallback([&](const std::string& m) { got.push_back(m); }));
    // Calls what the client gave the adapter, so the message takes the same way to `got` as one
    // from the link.
    adapter->HeldCallbacks().scriptOutput("{\"line\":1}");
    EXPECT_TRUE(client->UnregisterScriptOutputCallback());
    EXPECT_TRUE(client->UnregisterTaskStatusCallback());
    adapter->HeldCallbacks().scriptOutput("{\"line\":2}");  // delivered after the unregistration
    // The adapter can still call its held callback after the unregistration, but the second
    // message no longer reaches the application's function.
    EXPECT_EQ(got, std::vector<std::string>{"{\"line\":1}"});
    // The list is in call order, and the two messages delivered in between leave no entry, as they
    // go from the adapter to the client.
    EXPECT_EQ(adapter->Calls(), (std::vector<std::string>{
                                    "AdapterRegisterTaskStatusCallback(false)", "AdapterRegisterScriptOutputCallback(true)",
                                    "AdapterUnregisterScriptOutputCallback()", "AdapterUnregisterTaskStatusCallback()"}));

    // Registration reports failure by returning false, whether the adapter throws or none is
    // bound; no exception leaves the client.
    adapter->ThrowFromEveryCall("boom");
    EXPECT_FALSE(client->RegisterTaskStatusCallback([](const std::string&) {}));
    EXPECT_TRUE(console.Contains("Failed to register task status callback: boom"));
    RobotTaskClient::Bind(nullptr);
    EXPECT_FALSE(client->RegisterTaskStatusCallback([](const std::string&) {}));
    EXPECT_FALSE(client->UnregisterScriptOutputCallback());
}

TEST(TaskClientTest, InstanceKeepsTheFirstAdapter) {
    // Has to exist before Instance is called, as the line checked below is written while the
    // client is made.
    Platform::ConsoleCapture console;
    // An instance left by an earlier test would keep its own adapter and ignore `first`.
    API::ClientTestSeam<RobotTaskClient>::Reset();
    auto first = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotTaskClient::Instance(first);
    EXPECT_TRUE(console.Contains("RobotTaskClient initialized"));
    // The second adapter is dropped: the same client comes back, and the one call below is
    // recorded by the first adapter.
    EXPECT_EQ(RobotTaskClient::Instance(std::make_shared<FakePerceptionAdapter>()), client);
    client->GetAllTasks();
    EXPECT_EQ(first->Calls().size(), 1u);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
