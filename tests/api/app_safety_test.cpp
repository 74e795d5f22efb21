// Application code that misbehaves, through the SDK's public face against the simulated robot:
// listeners, delegates and callbacks that throw (a std::exception or any other object) are logged,
// the process lives and later reports still arrive; and the release lets go of every application
// callback the SDK held, so a new start begins with none of them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvanta/api/robot_muti_media_client.h"
#include "orvanta/api/robot_navigation_client.h"
#include "orvanta/api/robot_network_client.h"
#include "orvanta/api/robot_sensor_client.h"
#include "orvanta/api/robot_sport_client.h"
#include "orvanta/api/robot_task_client.h"
#include "sdk_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using API::RobotSDKManager;
namespace PEngine = SDK::Protocal::Engine;

// What application code may throw: a std::exception, or an object of no exception class at all.
struct NotAnException {};
// Each entry pairs a way to throw with the text expected in the log. The tests loop over the
// entries, so one added here is tried against the listeners and callbacks of the first three
// tests.
struct Thrower {
    const char* name;
    std::function<void()> raise;
    // This is only the tail of the entry. The tests put the reporting callback's own prefix in
    // front of it, for example "WifiScanCallback listener error : " and then "application bug".
    const char* logged;  // the text the SDK's log entry carries
};
// The first entry's log text is the exception's own what() string. The second object has no
// message to read, so a fixed "unknown exception" is expected, which needs a catch-all handler
// besides the one for std::exception.
const std::vector<Thrower> kThrowers = {
    {"std::exception", [] { throw std::runtime_error("application bug"); }, "application bug"},
    {"other object", [] { throw NotAnException{}; }, "unknown exception"},
};

// GoogleTest builds a new fixture object for each TEST_F, so what a test changes in the fixture's
// members, such as the connection listener, does not carry over to the next test.
class AppSafetyTest : public SdkFixture {
protected:
    AppSafetyTest() : SdkFixture(153) {}

    // Waits for the text instead of looking once, because the SDK may write its entry slightly
    // after the test has seen the recorded call: the listeners record first and throw afterwards.
    bool Logged(const std::string& fragment) { return console.WaitFor(fragment); }
};

// ---- listeners and callbacks that throw ----------------------------------------------------------------

/// Records every report, then throws.
class ThrowingConnection : public AppConnectionListener {
public:
    explicit ThrowingConnection(std::function<void()> raise) : _raise(std::move(raise)) {}
    void onConnected() override {
        // The base class has to run first. The raise call leaves by an exception, so a record
        // written after it would never be made and the test would wait in vain.
        AppConnectionListener::onConnected();
        _raise();
    }
    void onFailed() override {
        AppConnectionListener::onFailed();
        _raise();
    }
    void onDisConnect() override {
        AppConnectionListener::onDisConnect();
        _raise();
    }

private:
    std::function<void()> _raise;
};

// Each thrower gets a start and a release of its own, since the report under test first comes
// during the start itself.
TEST_F(AppSafetyTest, AConnectionListenerThatThrowsDuringTheStartIsStillToldOfEveryLossAndReturn) {
    for (const auto& t : kThrowers) {
        SCOPED_TRACE(t.name);
        console.Clear();
        // The listener is put in place before Started(), as the "connected" report of that start
        // is the first one the test expects from it.
        connection = std::make_shared<ThrowingConnection>(t.raise);
        auto sdk = Started();
        ASSERT_TRUE(connection->events.WaitForCount(1));
        EXPECT_EQ(connection->events.Items()[0], "connected");
        // The log is checked after the recorded event, which shows that the exception was caught
        // and written down and not merely that the listener was called.
        EXPECT_TRUE(Logged(std::string("onConnected listener error : ") + t.logged));

        // The robot goes away and comes back, twice: each report throws, the next still comes.
        for (int round = 1; round <= 2; ++round) {
            // The count is taken before the robot stops, so old entries cannot satisfy the waits
            // below. In the first round, with one "connected" recorded, before is 1: the loss
            // needs at least 2 entries ending in "disconnected", the return at least 3 ending in
            // "connected".
            const auto before = connection->events.Count();
            robot.Stop();
            ASSERT_TRUE(WaitUntil([&] {
                const auto all = connection->events.Items();
                // Only the size and the last entry are compared, so further reports in between,
                // such as a failed attempt to connect, do not upset the test.
                return all.size() > before && all.back() == "disconnected";
            })) << round;
            robot.Restart();
            ASSERT_TRUE(WaitUntil([&] {
                const auto all = connection->events.Items();
                // One more than for the loss, because the "disconnected" entry already accounts
                // for before + 1.
                return all.size() > before + 1 && all.back() == "connected";
            })) << round;
        }
        // The SDK is released before the next pass swaps in another listener and starts again.
        sdk->ReleaseSDK();
    }
}

/// Records every state and battery report, then throws.
class ThrowingState : public AppStateListener {
public:
    // One object serves as both the motion state and the battery listener, so each kind of report
    // has to survive exceptions thrown by the other as well as its own.
    explicit ThrowingState(std::function<void()> raise) : _raise(std::move(raise)) {}
    void onMotionStateCallback(std::shared_ptr<const API::MotionState> state) override {
        AppStateListener::onMotionStateCallback(state);
        _raise();
    }
    void OnBatteryInfoCallback(bool charging, std::int32_t level) override {
        AppStateListener::OnBatteryInfoCallback(charging, level);
        _raise();
    }

private:
    std::function<void()> _raise;
};

// A single start serves both throwers here. The second one therefore also shows that the polling
// outlived everything the first one threw.
TEST_F(AppSafetyTest, StateAndBatteryListenersThatThrowStillGetEveryLaterReportOfThePoll) {
    auto sdk = Started();
    auto states = sdk->CreateRobotBasicSystemState();
    for (const auto& t : kThrowers) {
        SCOPED_TRACE(t.name);
        auto listener = std::make_shared<ThrowingState>(t.raise);
        states->SubscribeBasicSystemState(listener);
        states->SubscribeMotionState(listener);
        // Every call throws after it is recorded, so a count of 5 means that at least four reports
        // came after an exception.
        ASSERT_TRUE(listener->states.WaitForCount(5));
        ASSERT_TRUE(listener->batteries.WaitForCount(1));
        EXPECT_TRUE(Logged(std::string("onMotionStateCallback listener error : ") + t.logged));
        EXPECT_TRUE(Logged(std::string("OnBatteryInfoCallback listener error : ") + t.logged));

        // A battery change after the throw is reported too.
        mcs::CommonStatusReply status;
        // A level of 42 is easy to recognise in the recorded text, where the listener's integer
        // level appears as "42".
        status.mutable_charge_status()->mutable_battery_info()->set_level(42.0f);
        // Replaces the simulated robot's reply to the status request. The lambda keeps its own
        // copy of the message because the local one ends with this pass of the loop while the
        // robot may still be asked.
        robot.Motion().On("GetCommonStatus").Handle<mcs::NullRequest, mcs::CommonStatusReply>(
            [status](const mcs::NullRequest&) { return status; });
        // The first battery report was counted above and threw, so the second can only arrive if
        // that exception did not end the reporting.
        ASSERT_TRUE(listener->batteries.WaitForCount(2));
        EXPECT_EQ(listener->batteries.Items().back(), "42");
        states->UnSubscribeMotionState();
        states->UnSubscribeBasicSystemState();
        // Puts the demo replies back, so the next thrower does not begin with the level of 42
        // already in force and its own change can be seen.
        Testing::InstallDemoBehaviour(robot.Motion());
    }
}

// The same steps run for each pair of table row and thrower: subscribe, wait until the robot has
// seen the subscription, publish twice, unsubscribe. The navigation result is handled apart, since
// it arrives as a service call that expects an answer and not as a published message.
TEST_F(AppSafetyTest, PerceptionCallbacksThatThrowStillGetEveryLaterMessage) {
    auto sdk = Started();
    // The subscriptions below travel over the perception link, so it has to be up before the first
    // of them.
    ASSERT_TRUE(perceptionListener->WaitFor("connected"));
    auto nav = sdk->CreateRobotNavigationClient();
    auto media = sdk->CreateRobotMutiMediaClient();
    auto sensors = sdk->CreateRobotSensorClient();
    auto tasks = sdk->CreateRobotTaskClient();
    // Stops the test here if a client is missing; the table's lambdas use these pointers without
    // checking them.
    ASSERT_TRUE(nav && media && sensors && tasks);

    // Notes the value and then throws, like the lambdas in the table, but as an object, because
    // this registration takes a listener and not a function.
    struct SensorListener : API::IEnvironmentSensorListener {
        std::function<void()> raise;
        Recorder<std::string>* calls = nullptr;
        void OnEnvironmentSensorData(const PEngine::EnvironmentSensorData& d) override {
            calls->Add(d.value);
            raise();
        }
    };
    using Raise = std::function<void()>;
    // The topic is used twice: to recognise the subscription when it reaches the robot and to
    // publish the message that sets off the callback.
    struct Row {
        const char* name;
        // Registers a callback that adds to `calls` and then runs `raise`.
        std::function<void(Recorder<std::string>& calls, Raise raise)> subscribe;
        std::function<void()> unsubscribe;
        std::string topic;
        nlohmann::json message;
    };
    const nlohmann::json payload = {{"state", "running"}};
    // Declared outside the table because two lambdas of the last row share it: subscribe fills it
    // and unsubscribe empties it. They capture it by reference, so it must outlive the table.
    std::shared_ptr<SensorListener> sensorListener;
    const std::vector<Row> rows = {
        {"navigation task status",
         [&](Recorder<std::string>& calls, Raise raise) {
             // The recorder is captured by reference, so the callback must be unregistered before
             // the recorder ends; raise is copied, since the parameter is gone once subscribe
             // returns.
             nav->RegisterTaskStatusCallback([&calls, raise](const std::string& m) {
                 calls.Add(m);
                 raise();
             });
         },
         [&] { nav->UnregisterTaskStatusCallback(); }, "/sdk/task_status", payload},
        {"navigation feedback",
         [&](Recorder<std::string>& calls, Raise raise) {
             nav->RegisterNavigationFeedbackCallback([&calls, raise](const std::string& m) {
                 calls.Add(m);
                 raise();
             });
         },
         [&] { nav->UnregisterNavigationFeedbackCallback(); }, "/sdk/nav/feedback", payload},
        {"task client script output",
         [&](Recorder<std::string>& calls, Raise raise) {
             tasks->RegisterScriptOutputCallback([&calls, raise](const std::string& m) {
                 calls.Add(m);
                 raise();
             });
         },
         [&] { tasks->UnregisterScriptOutputCallback(); }, "/sdk/script_output", payload},
        {"text-to-speech feedback",
         [&](Recorder<std::string>& calls, Raise raise) {
             media->SpeechRegisterTTSPlayCallback([&calls, raise](const std::string& m) {
                 calls.Add(m);
                 raise();
             });
         },
         [&] { media->SpeechUnRegisterTTSPlayCallback(); }, "/sdk/speech/generate_audio_feedback", payload},
        {"camera position",
         [&](Recorder<std::string>& calls, Raise raise) {
             media->SubscribePtzfPosition([&calls, raise](const PEngine::PtzfPositionStamped& p) {
                 calls.Add(std::to_string(p.ptzf_position.focus));
                 raise();
             });
         },
         [&] { media->UnsubscribePtzfPosition(); }, "/cam/PTZ_CAM/ptzf_position_stamped",
         {{"header", {{"stamp", {{"sec", 1}, {"nanosec", 0}}}, {"frame_id", "cam"}}},
          {"ptzf_position",
           {{"pan", 1}, {"tilt", 0}, {"zoom", 2}, {"focus", 300}, {"distance", 0}, {"fore_ground_focus", false}}}}},
        {"environment sensor listener",
         [&](Recorder<std::string>& calls, Raise raise) {
             sensorListener = std::make_shared<SensorListener>();
             sensorListener->raise = std::move(raise);
             sensorListener->calls = &calls;
             sensors->RegisterEnvironmentSensorListener(sensorListener);
         },
         [&] {
             // Unregistered first and released second, so the listener exists for as long as it is
             // registered.
             sensors->UnregisterEnvironmentSensorListener();
             sensorListener.reset();
         },
         "/sensor/environment_sensor_data", {{"type", 1}, {"value", "21.5"}, {"unit", "C"}}},
    };
    for (const auto& row : rows) {
        for (const auto& t : kThrowers) {
            SCOPED_TRACE(std::string(row.name) + ", " + t.name);
            Recorder<std::string> calls;
            // Both throwers of a row use the same topic. Without this, the wait below could be
            // satisfied by the subscription message left over from the first one.
            perception->ClearReceived();
            row.subscribe(calls, t.raise);
            ASSERT_TRUE(perception->WaitForText([&](const std::string& text) {
                // The quotation marks are part of the search: a message containing "unsubscribe"
                // does not match, as there the letters "un" stand between the quotation mark and
                // the word.
                return text.find("\"subscribe\"") != std::string::npos && text.find(row.topic) != std::string::npos;
            }));
            // Publishing has to wait for the subscription; a message sent before the robot knows
            // of it could be lost and the count would stay at 0.
            perception->Publish(row.topic, row.message);
            ASSERT_TRUE(calls.WaitForCount(1));
            perception->Publish(row.topic, row.message);
            ASSERT_TRUE(calls.WaitForCount(2));  // the link went on after the throw
            // Ends the registration while the recorder still exists, since the callback holds a
            // reference to it and the next pass creates a new one.
            row.unsubscribe();
        }
    }

    // The navigation result event: the callback throws, the robot still gets its answer, and the
    // next event is delivered as well.
    for (const auto& t : kThrowers) {
        SCOPED_TRACE(std::string("navigation result, ") + t.name);
        Recorder<std::string> results;
        nav->RegisterNavigationResultCallback([&results, raise = t.raise](const std::string& r, const std::string&) {
            results.Add(r);
            raise();
        });
        for (int n = 1; n <= 2; ++n) {
            // Drops the earlier traffic, so the service_response found below answers this event
            // and not the one before it.
            perception->ClearReceived();
            perception->CallClientService("/sdk/nav/nav_complete_event", "e" + std::to_string(n));
            ASSERT_TRUE(results.WaitForCount(static_cast<std::size_t>(n)));
            // The answer must go out although the callback threw; otherwise the robot would be
            // left waiting for the result of its call.
            ASSERT_TRUE(perception->WaitForOp("service_response").is_object());
        }
        nav->UnregisterNavigationResultCallback();
    }
    // The link is still there for calls.
    perception->OnService("/sdk/nav/add_location", Testing::ServiceScript().Values({{"success", true}, {"message", "saved"}}));
    // A full request and reply after all those exceptions. The text "saved" comes from the
    // scripted answer, so it shows that the reply made its way back through the link.
    EXPECT_EQ(nav->AddLocation("dock").message, "saved");
}

// Covers two reporting paths that do not use the perception topics: the result of a Wi-Fi scan and
// the updates of a dual battery stream.
TEST_F(AppSafetyTest, AWifiScanCallbackAndADualBatteryDelegateThatThrowDoNotEndTheirReports) {
    auto sdk = Started();
    auto network = sdk->CreateRobotNetworkClient();
    auto sport = sdk->CreateRobotSportClient();
    for (const auto& t : kThrowers) {
        SCOPED_TRACE(t.name);
        Recorder<std::string> scans;
        const auto scan = [&scans, raise = t.raise](bool ok, const std::string& message) {
            scans.Add(std::string(ok ? "ok " : "failed ") + message);
            raise();
        };
        network->StartWifiScan(scan);
        ASSERT_TRUE(scans.WaitForCount(1));
        // The second scan begins only after the first has reported, and its report shows that the
        // exception left scanning usable.
        network->StartWifiScan(scan);
        ASSERT_TRUE(scans.WaitForCount(2));
        EXPECT_TRUE(Logged(std::string("WifiScanCallback listener error : ") + t.logged));

        // Every update of the stream reaches the delegate, and the subscription ends with the
        // stream.
        Recorder<int> updates;
        auto subscription = sport->SubscribeDualBatteryStatus(
            1000, [&updates, raise = t.raise](const mw::rps::DualBatteryStatusUpdate& u) {
                updates.Add(static_cast<int>(u.average_battery_level()));
                raise();
            });
        // The bounded wait comes first, so a subscription that never ends fails the test after ten
        // seconds and does not block it in the Wait() below.
        ASSERT_TRUE(subscription.WaitFor(10s));
        EXPECT_TRUE(subscription.Wait().Ok());
        // Read only after the stream has ended, so the number is final. Exactly 3 means that the
        // delegate's exception on the first update neither cut off nor repeated the later ones.
        EXPECT_EQ(updates.Count(), 3u);
        EXPECT_TRUE(Logged(std::string("Dual battery update callback error: ") + t.logged));
    }
}

// ---- the release lets go of the application's callbacks ----------------------------------------------

TEST_F(AppSafetyTest, TheReleaseFreesEveryApplicationCallbackAndANewStartBeginsWithNone) {
    // Each row registers, through the clients of `sdk`, a callback or listener that keeps
    // `sentinel` alive for as long as the SDK holds it, and that records into `calls`.
    using Calls = Recorder<std::string>;
    struct Row {
        const char* name;
        // The sentinel is passed by value, so each row takes over the reference. Once hold
        // returns, only what the SDK kept can still own it.
        std::function<void(RobotSDKManager& sdk, std::shared_ptr<int> sentinel, Calls& calls)> hold;
    };
    struct SensorListener : API::IEnvironmentSensorListener {
        // Shares the life of the listener: the integer goes when the last owner of the listener
        // lets go of it.
        std::shared_ptr<int> sentinel;
        Calls* calls = nullptr;
        void OnEnvironmentSensorData(const PEngine::EnvironmentSensorData& d) override { calls->Add(d.value); }
    };
    const std::vector<Row> rows = {
        {"environment sensor listener",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             auto l = std::make_shared<SensorListener>();
             l->sentinel = std::move(s);
             l->calls = &calls;
             // Neither the listener nor the client pointer is kept here, so the listener stays
             // alive only if the SDK itself owns it.
             sdk.CreateRobotSensorClient()->RegisterEnvironmentSensorListener(l);
         }},
        {"navigation result",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterNavigationResultCallback(
                 [s, &calls](const std::string& r, const std::string&) { calls.Add(r); });
         }},
        {"navigation feedback",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterNavigationFeedbackCallback(
                 [s, &calls](const std::string& m) { calls.Add(m); });
         }},
        {"navigation fetch response",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterFetchAssetResponseCallback(
                 [s, &calls](const PEngine::FetchAssetResponse&) { calls.Add("fetch"); });
         }},
        {"download progress",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterDownloadProgressCallback(
                 [s, &calls](const PEngine::AssetTransferProgress&) { calls.Add("progress"); });
         }},
        {"navigation task status",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterTaskStatusCallback([s, &calls](const std::string& m) { calls.Add(m); });
         }},
        {"text-to-speech feedback",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotMutiMediaClient()->SpeechRegisterTTSPlayCallback([s, &calls](const std::string& m) { calls.Add(m); });
         }},
        {"camera position",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotMutiMediaClient()->SubscribePtzfPosition(
                 [s, &calls](const PEngine::PtzfPositionStamped&) { calls.Add("ptz"); });
         }},
        {"multimedia fetch response",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             // The same registration as in the navigation row but made through the multimedia
             // client, so each client's callback is watched by a sentinel of its own.
             sdk.CreateRobotMutiMediaClient()->RegisterFetchAssetResponseCallback(
                 [s, &calls](const PEngine::FetchAssetResponse&) { calls.Add("fetch"); });
         }},
        {"upload progress",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterUploadProgressCallback(
                 [s, &calls](const PEngine::AssetTransferProgress&) { calls.Add("upload"); });
         }},
        {"speech recognition result",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotMutiMediaClient()->SpeechRegisterASRResult([s, &calls](const std::string& m) { calls.Add(m); });
         }},
        {"task client task status",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             // Task status can be registered through two clients, this one and the navigation
             // client, and both registrations have to be let go.
             sdk.CreateRobotTaskClient()->RegisterTaskStatusCallback([s, &calls](const std::string& m) { calls.Add(m); });
         }},
        {"script output",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotTaskClient()->RegisterScriptOutputCallback([s, &calls](const std::string& m) { calls.Add(m); });
         }},
        {"narrow road information",
         [](RobotSDKManager& sdk, std::shared_ptr<int> s, Calls& calls) {
             sdk.CreateRobotNavigationClient()->RegisterNarrowRoadInfoCallback(
                 [s, &calls](const SDK::Protocal::Interface::NarrowRoadInfo&) { calls.Add("narrow"); });
         }},
    };

    auto first = Started();
    ASSERT_TRUE(perceptionListener->WaitFor("connected"));
    // Made at full size and never resized, because the callbacks keep references to its elements
    // and a reallocation would leave them dangling.
    std::vector<Calls> calls(rows.size());
    std::vector<std::weak_ptr<int>> held;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto sentinel = std::make_shared<int>(static_cast<int>(i));
        // The weak pointer watches the sentinel without keeping it alive. It has to be taken
        // before the next line moves the shared pointer away.
        held.push_back(sentinel);
        rows[i].hold(*first, std::move(sentinel), calls[i]);
    }
    // Without this check, a callback dropped at registration would count as freed after the
    // release, and the test would pass for the wrong reason.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_FALSE(held[i].expired()) << rows[i].name << ": not held at all";

    first->ReleaseSDK();
    // Checked at once and without waiting, so the callbacks must be gone by the time ReleaseSDK
    // returns. The variable first still holds the manager, so it is the release and not its
    // destruction that is tested.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_TRUE(held[i].expired()) << rows[i].name << ": still held after the release";

    // A new start: what the robot pushes reaches none of the first start's callbacks.
    auto second = Started();
    // The first start already gave one "connected" report and one connection, so both waits ask
    // for the second; a wait for one could pass before the new link is up.
    ASSERT_TRUE(perceptionListener->WaitFor("connected", 2));
    ASSERT_TRUE(perception->WaitForConnections(2));
    // These four pushes aim at callbacks that only the first start registered, so a recorded call
    // would mean that an old registration had survived.
    perception->Publish("/sdk/task_status", {{"state", "done"}});
    perception->Publish("/sdk/nav/feedback", {{"state", "moving"}});
    perception->Publish("/sensor/environment_sensor_data", {{"type", 1}, {"value", "30"}, {"unit", "C"}});
    perception->CallClientService("/sdk/nav/nav_complete_event", "after");
    // A registration of the new start, after the pushes: its message proves the others were read.
    Calls fresh;
    perception->ClearReceived();
    // The first start had a script output callback too. The message sent to this topic must
    // therefore reach the new handler while the count of the old row stays at 0.
    ASSERT_TRUE(second->CreateRobotTaskClient()->RegisterScriptOutputCallback(fresh.Handler()));
    ASSERT_TRUE(perception->WaitForText([](const std::string& t) {
        return t.find("\"subscribe\"") != std::string::npos && t.find("script_output") != std::string::npos;
    }));
    perception->Publish("/sdk/script_output", {{"line", "hello"}});
    ASSERT_TRUE(fresh.WaitForCount(1));
    // Looked at only after the last message has arrived; checked earlier, a count of 0 could
    // merely mean that the pushes had not been read yet.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(calls[i].Count(), 0u) << rows[i].name;
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
