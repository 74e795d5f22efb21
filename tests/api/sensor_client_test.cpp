// The sensor and perception clients over a recording adapter: the listener's registration, relay
// and release (with a sample arriving on a link thread during an unregistration), the refusal of a
// null listener, the device serial number.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "client_test_support.h"
#include "orvanta/api/robot_perception_client.h"
#include "orvanta/api/robot_sensor_client.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotPerceptionClient;
using API::RobotSensorClient;

// Keeps the values in the order of delivery. The mutex lets one thread deliver while another
// reads, and Values returns a copy, so the comparison needs no lock.
class RecordingSensorListener : public API::IEnvironmentSensorListener {
public:
    void OnEnvironmentSensorData(const PEngine::EnvironmentSensorData& data) override {
        std::lock_guard lock(mutex);
        values.push_back(data.value);
    }
    std::vector<std::string> Values() {
        std::lock_guard lock(mutex);
        return values;
    }
    std::mutex mutex;
    std::vector<std::string> values;
};

// Samples differ only in their value, so a test can tell from the recorded strings which ones
// arrived.
PEngine::EnvironmentSensorData Sample(std::string value) {
    PEngine::EnvironmentSensorData d;
    d.type = PEngine::EnvironmentSensorType::Temperature;
    d.value = std::move(value);
    d.unit = "C";
    return d;
}

TEST(SensorClientTest, RegistrationRelayAndRelease) {
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotSensorClient::Bind(adapter);
    auto first = std::make_shared<RecordingSensorListener>();
    auto second = std::make_shared<RecordingSensorListener>();

    client->OnEnvironmentSensorDataReceived(Sample("0"));  // no listener: nothing
    client->RegisterEnvironmentSensorListener(first);
    // Plays the link's part by calling the callback that the client handed to the adapter when it
    // subscribed.
    adapter->HeldCallbacks().sensor(Sample("21"));
    // A second registration replaces the first listener without an unsubscription in between, so
    // "22" reaches only the second one.
    client->RegisterEnvironmentSensorListener(second);
    adapter->HeldCallbacks().sensor(Sample("22"));
    try {
        client->RegisterEnvironmentSensorListener(nullptr);
        // Reached only if the registration returned instead of throwing.
        ADD_FAILURE() << "a null listener is refused";
    } catch (const API::ArgumentNullError& e) {
        EXPECT_EQ(e.ParamName(), "listener");
        EXPECT_STREQ(e.what(), "Environment sensor listener cannot be null");
    }
    client->OnEnvironmentSensorDataReceived(Sample("23"));  // the earlier listener stays
    client->ReleaseSensorClient();
    // The fake still holds the relay after the release, so "24" gets as far as the client and is
    // dropped there for want of a listener.
    adapter->HeldCallbacks().sensor(Sample("24"));
    EXPECT_EQ(first->Values(), std::vector<std::string>{"21"});
    EXPECT_EQ(second->Values(), (std::vector<std::string>{"22", "23"}));
    // The whole list is compared: two registrations give two subscriptions, the refused null adds
    // no call, and the release gives the one unsubscription.
    EXPECT_EQ(adapter->Calls(), (std::vector<std::string>{"AdapterSubscribeEnvironmentSensor(true)",
                                                          "AdapterSubscribeEnvironmentSensor(true)",
                                                          "AdapterUnsubscribeEnvironmentSensor()"}));

    // Without an adapter the listener is stored, relayed to and dropped all the same.
    RobotSensorClient::Bind(nullptr);
    client->RegisterEnvironmentSensorListener(first);
    client->OnEnvironmentSensorDataReceived(Sample("25"));
    client->UnregisterEnvironmentSensorListener();
    client->OnEnvironmentSensorDataReceived(Sample("26"));
    // "21" is left from the first part of the test and "25" came without an adapter; "26" followed
    // the unregistration and is missing.
    EXPECT_EQ(first->Values(), (std::vector<std::string>{"21", "25"}));
    RobotSensorClient::Bind(adapter);
}

// The listener is written by the application and read on the link thread: an unregistration that
// meets a sample in delivery waits for it, and after it returns the listener hears nothing.
TEST(SensorClientTest, NoSampleReachesTheListenerAfterItsUnregistrationHasReturned) {
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotSensorClient::Bind(adapter);
    // Holds the delivery of "first" open until the test sets `leave`. Other values are only
    // counted, because `entered` can be set just once and a second set_value would throw.
    struct Blocking : API::IEnvironmentSensorListener {
        std::promise<void> entered, leave;
        std::shared_future<void> leaving = leave.get_future().share();
        std::atomic<bool> running{false};
        std::atomic<int> calls{0};
        void OnEnvironmentSensorData(const PEngine::EnvironmentSensorData& d) override {
            ++calls;
            if (d.value == "first") {
                running = true;
                entered.set_value();
                leaving.wait();
                running = false;
            }
        }
    };
    auto listener = std::make_shared<Blocking>();
    client->RegisterEnvironmentSensorListener(listener);
    // Copied before the unregistration, so that the same relay can deliver a late sample
    // afterwards.
    const auto relay = adapter->HeldCallbacks().sensor;
    std::thread link([&] { relay(Sample("first")); });
    // Without this wait the unregistration could run before the sample reaches the listener, and
    // the two would not overlap.
    listener->entered.get_future().wait();
    // Runs on a thread of its own because it is expected to block. It reads `running` right after
    // the unregistration returns, so true would mean that it returned in the middle of a delivery.
    auto unregistering = std::async(std::launch::async, [&] {
        client->UnregisterEnvironmentSensorListener();
        return listener->running.load();
    });
    // Still blocked after 50 ms, as the listener has not been let go yet.
    EXPECT_EQ(unregistering.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Must come before get() and join(), which would otherwise wait forever for the held delivery.
    listener->leave.set_value();
    EXPECT_FALSE(unregistering.get());
    link.join();
    relay(Sample("late"));
    // "first" was counted on entry; "late" went through the relay after the unregistration and was
    // not.
    EXPECT_EQ(listener->calls, 1);
}

TEST(PerceptionClientTest, DeviceSerialNumber) {
    auto adapter = std::make_shared<FakePerceptionAdapter>();
    auto client = RobotPerceptionClient::Bind(adapter);
    EXPECT_EQ(client->GetDeviceSN(), std::optional<std::string>("SN-1"));
    adapter->serial = std::string();
    EXPECT_EQ(client->GetDeviceSN(), std::optional<std::string>(""));
    // The result is not needed: binding changes the client already held, whose next answer is
    // nullopt.
    RobotPerceptionClient::Bind(nullptr);
    EXPECT_EQ(client->GetDeviceSN(), std::nullopt);

    // Drops the kept instance, so that the next Instance call makes one from the given adapter.
    API::ClientTestSeam<RobotPerceptionClient>::Reset();
    auto first = RobotPerceptionClient::Instance(adapter);
    // A later Instance call returns the same client and ignores its argument: the null does not
    // displace the adapter, which still answers below.
    EXPECT_EQ(RobotPerceptionClient::Instance(nullptr), first);
    EXPECT_EQ(first->GetDeviceSN(), std::optional<std::string>(""));
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
