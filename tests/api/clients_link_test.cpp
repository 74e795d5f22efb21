// The clients end to end: over the perception adapter, the perception engine and the simulated
// perception computer, what each client sends on the wire and what reaches the application.

#include <gtest/gtest.h>

#include <thread>

#include "../adapters/perception_adapter_test_support.h"
#include "client_test_support.h"
#include "orvanta/adapters/tk_robot_perception_adapter.h"
#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/api/robot_sensor_client.h"
#include "orvanta/api/robot_task_client.h"
#include "orvanta/testing/sim_navigation.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotNavigationClient;
using API::RobotSensorClient;
using API::RobotTaskClient;
constexpr const char* kRoot = "package://orvanta_resource/data/orvanta_api/";

class ClientsLinkTest : public LinkFixture {
protected:
    void SetUp() override {
        adapter->AdapterConnectPerception(robot.Host(), std::to_string(robot.Port()), app);
        ASSERT_TRUE(app->WaitFor("connected"));
        ASSERT_TRUE(robot.WaitForOp("advertise").is_object());
    }
    void TearDown() override {
        // The process-wide clients must not keep this test's adapter.
        RobotNavigationClient::Bind(nullptr);
        RobotTaskClient::Bind(nullptr);
        RobotSensorClient::Bind(nullptr);
        adapter->AdapterDisconnectPerception();
    }
    std::shared_ptr<Adapter::TKRobotPerceptionAdapter> adapter =
        std::make_shared<Adapter::TKRobotPerceptionAdapter>(dispatch);
    std::shared_ptr<AppListener> app = std::make_shared<AppListener>();
};

TEST_F(ClientsLinkTest, NavigationLocationsGoalsAndAFetchedMap) {
    auto nav = RobotNavigationClient::Bind(adapter);
    robot.OnService("/sdk/nav/add_location", Testing::ServiceScript().Values({{"success", true}, {"message", "saved"}}));
    EXPECT_EQ(Str(nav->AddLocation("dock")), "true|saved");
    auto add = CallsOf("/sdk/nav/add_location");
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].value("id", ""), "200");
    EXPECT_EQ(add[0]["args"].value("location_name", ""), "dock");

    nav->NavigateToPose(1, 2, 0);
    ASSERT_TRUE(WaitForCalls("/sdk/nav/navigate_to_position", 1));
    const auto goal = CallsOf("/sdk/nav/navigate_to_position")[0];
    EXPECT_EQ(goal.value("id", ""), "204");
    EXPECT_NE(goal["args"].dump().find("\"w\":1"), std::string::npos) << goal.dump();

    Recorder<PEngine::FetchAssetResponse> fetched;
    ASSERT_TRUE(nav->RegisterFetchAssetResponseCallback(fetched.Handler()));
    const std::vector<std::uint8_t> map = {1, 2, 3, 4, 5};
    robot.PutAsset(std::string(kRoot) + "maps/office/map.pcd", map);
    nav->DownloadMap("office", 700);
    ASSERT_TRUE(fetched.WaitForCount(1));
    EXPECT_EQ(fetched.Items()[0].request_id, 700);
    EXPECT_EQ(fetched.Items()[0].data, std::optional(map));

    EXPECT_EQ(nav->UploadMap("lab", {9, 9}).status, "success");
    EXPECT_EQ(robot.StoredAsset(std::string(kRoot) + "maps/lab/map.pcd"), std::optional(std::vector<std::uint8_t>{9, 9}));
}

TEST_F(ClientsLinkTest, ALocationSavedFromANavigationResultCallbackFailsAtOnceAndSendsNothing) {
    Testing::SimNavigation navigation;
    navigation.Install(robot);
    auto nav = RobotNavigationClient::Bind(adapter);
    // The callback runs on the link's receive thread, where a blocking call cannot get its reply.
    Recorder<std::string> fromCallback;
    ASSERT_TRUE(nav->RegisterNavigationResultCallback([&](const std::string& result, const std::string&) {
        fromCallback.Add(result + " " + Str(nav->AddLocation("arrived", 30, 200, 60000)));
    }));
    ASSERT_TRUE(robot.WaitFor([&] { return robot.Envelopes("advertise_service").size() == 2; }));
    nav->NavigateToPosition(1, 2, 0);
    ASSERT_TRUE(fromCallback.WaitForCount(1));  // long before the call's time-out
    EXPECT_EQ(fromCallback.Items()[0], "complete false|No response received or invalid response format");

    // From this thread the call reaches the robot and is saved; it is the only one the robot got.
    EXPECT_EQ(Str(nav->AddLocation("dock")), "true|Location saved");
    std::vector<std::string> names;
    for (const auto& call : CallsOf("/sdk/nav/add_location")) names.push_back(call["args"].value("location_name", ""));
    EXPECT_EQ(names, std::vector<std::string>{"dock"});
    ASSERT_EQ(navigation.Locations().size(), 1u);
    EXPECT_EQ(navigation.Locations()[0].name, "dock");
    EXPECT_TRUE(nav->UnregisterNavigationResultCallback());
}

// A call from such a callback whose request id another thread's call holds is refused at once:
// waiting there for the id would hold up the link's other callbacks, and the call fails anyway.
TEST_F(ClientsLinkTest, ACallbacksCallWhoseIdAnotherCallHoldsIsRefusedAtOnce) {
    Testing::SimNavigation navigation;
    navigation.Install(robot);
    robot.OnService("/sdk/nav/add_location",
                    Testing::ServiceScript().Values({{"success", true}, {"message", "saved"}}).Delay(2s));
    auto nav = RobotNavigationClient::Bind(adapter);
    Recorder<std::string> fromCallback;
    ASSERT_TRUE(nav->RegisterNavigationResultCallback([&](const std::string&, const std::string&) {
        fromCallback.Add(Str(nav->AddLocation("arrived", 30, 200, 60000)));
    }));
    ASSERT_TRUE(robot.WaitFor([&] { return robot.Envelopes("advertise_service").size() == 2; }));
    std::string held;
    std::jthread holder([&] { held = Str(nav->AddLocation("dock", 30, 200, 20000)); });
    ASSERT_TRUE(WaitForCalls("/sdk/nav/add_location", 1));  // id 200 is held until the reply comes
    nav->NavigateToPosition(1, 2, 0);
    const bool told = fromCallback.WaitForCount(1);
    holder.join();
    ASSERT_TRUE(told);
    EXPECT_EQ(fromCallback.Items()[0], "false|Request id 200 is still in use by another call");
    EXPECT_EQ(held, "true|saved");
    EXPECT_EQ(CallsOf("/sdk/nav/add_location").size(), 1u);
    EXPECT_TRUE(nav->UnregisterNavigationResultCallback());
}

TEST_F(ClientsLinkTest, TaskCreationAndStatusReports) {
    auto tasks = RobotTaskClient::Bind(adapter);
    robot.OnService("/sdk/create_task", Testing::ServiceScript().Values({{"success", true}, {"message", "created"}}));
    const auto created = tasks->CreateTask("patrol", "print(1)");
    EXPECT_TRUE(created.success);
    EXPECT_EQ(created.message, std::optional<std::string>("created"));
    const auto calls = CallsOf("/sdk/create_task");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].value("id", ""), "301");
}

TEST_F(ClientsLinkTest, SensorSamplesReachTheListenerUntilItIsUnregistered) {
    struct Listener : API::IEnvironmentSensorListener {
        void OnEnvironmentSensorData(const PEngine::EnvironmentSensorData& d) override { values.Add(d.value); }
        Recorder<std::string> values;
    };
    auto listener = std::make_shared<Listener>();
    auto sensors = RobotSensorClient::Bind(adapter);
    sensors->RegisterEnvironmentSensorListener(listener);
    ASSERT_TRUE(robot.WaitForText([](const std::string& t) {
        return t.find("\"subscribe\"") != std::string::npos && t.find("environment_sensor_data") != std::string::npos;
    }));
    robot.Publish("/sensor/environment_sensor_data",
                  {{"type", 1}, {"value", "21.5"}, {"unit", "C"}, {"timestamp", {{"sec", 5}, {"nanosec", 6}}}});
    ASSERT_TRUE(listener->values.WaitForCount(1));
    sensors->UnregisterEnvironmentSensorListener();
    robot.Publish("/sensor/environment_sensor_data", {{"type", 1}, {"value", "30"}, {"unit", "C"}});
    // A task round trip after the publish: the sample has been read (and dropped) by then.
    RobotTaskClient::Bind(adapter)->GetAllTasks();
    EXPECT_EQ(listener->values.Items(), std::vector<std::string>{"21.5"});
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
