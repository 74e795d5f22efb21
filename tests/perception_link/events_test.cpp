// What reaches the application without being asked for each time: topic messages and advertised
// service calls, the answers of the asynchronous speech calls, the capability cache; and the
// camera's reachability probe.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "orvanta/platform/console.h"
#include "orvanta/test/support.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using nlohmann::json;
using Platform::ConsoleCapture;
using SpeechAnswer = std::pair<bool, std::string>;

class Events : public PerceptionLinkTest {
protected:
    void SetUp() override { Connect(); }
    void TearDown() override { engine->Dispose(true); }
};

// ---- topics ---------------------------------------------------------------------------------------

TEST_F(Events, EachSubscriptionSendsItsRequestAndDeliversItsMessages) {
    Recorder<std::string> raw;
    Recorder<Engine::EnvironmentSensorData> sensor;
    Recorder<Interface::NarrowRoadInfo> narrow;
    Recorder<Engine::PtzfPositionStamped> ptz;
    const json msg = {{"state", "running"}, {"text", "a \"quoted\" {brace}"}};
    struct Case {
        const char* name;
        std::function<void()> subscribe;
        std::string topic;
        std::string type;
        json message;
        std::function<std::string()> delivered;  // what the callback got, as text
    };
    const std::vector<Case> cases = {
        {"feedback", [&] { engine->RegisterNavigationFeedback(raw.Handler()); }, "/sdk/nav/feedback",
         "api_msgs__NavigationFeedback", msg, [&] { return raw.Items().back(); }},
        {"task status", [&] { engine->RegisterTaskStatusCallback(raw.Handler()); }, "/sdk/task_status",
         "api_msgs/TaskStatus", msg, [&] { return raw.Items().back(); }},
        {"script output", [&] { engine->RegisterScriptOutputCallback(raw.Handler()); }, "/sdk/script_output",
         "api_msgs__ScriptOutput", msg, [&] { return raw.Items().back(); }},
        {"tts feedback", [&] { engine->RegisterTTSFeedbackCallback(raw.Handler()); },
         "/sdk/speech/generate_audio_feedback", "api_msgs/msg/GenerateAudioFeedback", msg,
         [&] { return raw.Items().back(); }},
        {"asr result", [&] { engine->RegisterASRResultCallback(raw.Handler()); }, "/sdk/speech/asr_result",
         "speech_interface/msg/AsrResult", msg, [&] { return raw.Items().back(); }},
        {"environment sensor",
         [&] { engine->SubscribeEnvironmentSensor(sensor.Handler()); },
         "/sensor/environment_sensor_data",
         "rms_msgs/msg/EnvironmentSensorData",
         {{"type", 1}, {"value", "21.5"}, {"unit", "C"}, {"timestamp", {{"sec", 5}, {"nanosec", 6}}}},
         [&] {
             const auto d = sensor.Items().back();
             return Engine::ToString(d.type) + " " + d.value + d.unit + " " +
                    std::to_string(d.timestamp.nanosec);
         }},
        {"narrow road",
         [&] { engine->SubscribeNarrowRoadInfo(narrow.Handler()); },
         "/perception/narrow_road_info",
         "local_perception_msgs/msg/NarrowRoadInfo",
         {{"timestamp", {{"sec", 1}, {"nanosec", 2}}},
          {"left_distance", 0.5},
          {"right_distance", 0.75},
          {"is_narrow_road", true}},
         [&] {
             const auto n = narrow.Items().back();
             return std::to_string(n.is_narrow_road) + " " + std::to_string(n.right_distance);
         }},
        {"camera position",
         [&] { engine->SubscribePtzfPosition(ptz.Handler()); },
         "/cam/PTZ_CAM/ptzf_position_stamped",
         "cam_msgs__PtzfPositionStamped",
         {{"header", {{"stamp", {{"sec", 1}, {"nanosec", 0}}}, {"frame_id", "cam"}}},
          {"ptzf_position",
           {{"pan", 10.5},
            {"tilt", 0},
            {"zoom", 2},
            {"focus", 300},
            {"distance", 0},
            {"fore_ground_focus", false}}}},
         [&] { return std::to_string(ptz.Items().back().ptzf_position.focus); }},
    };
    const std::vector<std::string> expected = {msg.dump(),   msg.dump(), msg.dump(),
                                               msg.dump(),   msg.dump(), "Temperature 21.5C 6",
                                               "1 0.750000", "300"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        robot.ClearReceived();
        c.subscribe();
        const auto request = robot.WaitForOp("subscribe");
        EXPECT_EQ(request.dump(), json({{"op", "subscribe"}, {"topic", c.topic}, {"type", c.type}}).dump())
            << c.name;
        const auto before = raw.Count() + sensor.Count() + narrow.Count() + ptz.Count();
        robot.Publish(c.topic, c.message);
        ASSERT_TRUE(WaitUntil([&] {
            return raw.Count() + sensor.Count() + narrow.Count() + ptz.Count() > before;
        })) << c.name;
        EXPECT_EQ(c.delivered(), expected[i]) << c.name;  // raw payloads: the "msg" object's text as sent
    }
    // Withdrawn, nothing more arrives.
    robot.ClearReceived();
    EXPECT_TRUE(engine->UnregisterTaskStatusCallback());
    engine->UnsubscribeEnvironmentSensor();
    EXPECT_EQ(robot.WaitForOp("unsubscribe").dump(),
              json({{"op", "unsubscribe"}, {"topic", "/sdk/task_status"}}).dump());
    const auto rawBefore = raw.Count();
    robot.Publish("/sdk/task_status", msg);
    robot.Publish("/sensor/environment_sensor_data", cases[5].message);
    robot.Publish("/sdk/script_output", msg);  // still registered: proves the link delivered the others
    ASSERT_TRUE(raw.WaitForCount(rawBefore + 1));
    EXPECT_EQ(raw.Count(), rawBefore + 1);
    EXPECT_EQ(sensor.Count(), 1u);
    engine->UnregisterNavigationFeedback();
    engine->UnregisterScriptOutputCallback();
    engine->UnregisterTTSFeedbackCallback();
    engine->UnregisterASRResultCallback();
    engine->UnsubscribeNarrowRoadInfo();
    engine->UnsubscribePtzfPosition();
}

TEST_F(Events, ARegistrationWithoutACallbackIsRefusedAndKeepsTheEarlierOne) {
    Recorder<std::string> first;
    ASSERT_TRUE(engine->RegisterTaskStatusCallback(first.Handler()));
    ASSERT_TRUE(robot.WaitForOp("subscribe").is_object());
    robot.ClearReceived();
    ConsoleCapture console;
    EXPECT_FALSE(engine->RegisterTaskStatusCallback(nullptr));
    EXPECT_FALSE(engine->RegisterScriptOutputCallback(nullptr));
    EXPECT_FALSE(engine->RegisterNavigationFeedback(nullptr));
    EXPECT_FALSE(engine->RegisterNavigationResult(nullptr));
    EXPECT_FALSE(engine->RegisterTTSFeedbackCallback(nullptr));
    EXPECT_FALSE(engine->RegisterASRResultCallback(nullptr));
    for (const char* line :
         {"Task status callback cannot be null", "Script output callback cannot be null",
          "Navigation feedback callback cannot be null", "Navigation result callback cannot be null",
          "RegisterTTSFeedbackCallback: callback is null", "RegisterASRResultCallback: callback is null"})
        EXPECT_TRUE(console.Contains(line)) << line;
    engine->SubscribeEnvironmentSensor(nullptr);  // subscribes, keeps no callback
    const auto sensor = robot.WaitForOp("subscribe");
    EXPECT_EQ(sensor["topic"], "/sensor/environment_sensor_data");
    EXPECT_EQ(robot.Envelopes("subscribe").size(), 1u);
    robot.Publish("/sdk/task_status", {{"n", 1}});
    ASSERT_TRUE(first.WaitForCount(1));
    engine->UnregisterTaskStatusCallback();
}

TEST_F(Events, NavigationResultsArriveAsServiceCallsThatAreAnswered) {
    Recorder<std::pair<std::string, std::string>> results;
    ASSERT_TRUE(engine->RegisterNavigationResult([&](const std::string& type, const std::string& data) {
        results.Add({type, data});
    }));
    ASSERT_TRUE(robot.WaitFor([&] { return robot.Envelopes("advertise_service").size() == 2; }));
    const auto both = robot.Envelopes("advertise_service");
    EXPECT_EQ(both[0]["service"], "/sdk/nav/nav_complete_event");
    EXPECT_EQ(both[0]["request_type"], "api_msgs__NavCompleteEvent:request");
    EXPECT_EQ(both[1]["service"], "/sdk/nav/nav_failed_event");
    robot.CallClientService("/sdk/nav/nav_complete_event", "e1");
    robot.CallClientService("/sdk/nav/nav_failed_event", "e2");
    ASSERT_TRUE(results.WaitForCount(2));
    EXPECT_EQ(results.Items()[0], (std::pair<std::string, std::string>{"complete", ""}));
    EXPECT_EQ(results.Items()[1], (std::pair<std::string, std::string>{"failed", ""}));
    ASSERT_TRUE(robot.WaitFor([&] { return robot.Envelopes("service_response").size() == 2; }));
    EXPECT_EQ(robot.Envelopes("service_response")[0]["id"], "e1");
    EXPECT_TRUE(engine->UnregisterNavigationResult());
}

TEST(EventsWhileDown, RegistrationsAreKeptAndReportedTrueWithoutSending) {
    Core::ScopedSettings fast{FastPerception};
    auto idle = std::make_shared<TestEngine>();
    ConsoleCapture console;
    EXPECT_TRUE(idle->RegisterNavigationResult([](const std::string&, const std::string&) {}));
    EXPECT_TRUE(idle->RegisterTaskStatusCallback([](const std::string&) {}));
    EXPECT_TRUE(static_cast<bool>(idle->OnTaskStatus));
    EXPECT_TRUE(idle->UnregisterNavigationFeedback());
    const auto errors = console.Texts(Platform::ConsoleLevel::Error);
    EXPECT_EQ(
        std::count_if(errors.begin(), errors.end(),
                      [](const std::string& t) { return t.find("unable to advertise service.") != t.npos; }),
        2);
}

TEST_F(Events, ABurstBehindASlowCallbackArrivesWholeOnceAndInOrder) {
    // The transport reads ahead of a callback that is still running; nothing is lost, doubled or
    // reordered by it.
    Recorder<std::string> raw;
    std::atomic<bool> first{true};
    engine->RegisterTaskStatusCallback([&](const std::string& msg) {
        if (first.exchange(false)) std::this_thread::sleep_for(100ms);  // the burst piles up meanwhile
        raw.Add(msg);
    });
    ASSERT_TRUE(robot.WaitForOp("subscribe").is_object());
    constexpr int kMessages = 200;
    for (int i = 0; i < kMessages; ++i) robot.Publish("/sdk/task_status", {{"n", i}});
    ASSERT_TRUE(raw.WaitForCount(kMessages));
    const auto items = raw.Items();
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) EXPECT_EQ(json::parse(items[i])["n"], i);
    engine->OnTaskStatus = nullptr;  // before the recorder goes
}

// ---- asynchronous speech --------------------------------------------------------------------------

class AsyncSpeech : public Events {
protected:
    Core::ScopedSettings shortWait{[](Core::Settings& s) { s.perception.speechReplyTimeout = 300ms; }};
    Recorder<SpeechAnswer> answers;
    std::function<void(bool, const std::string&)> Callback() {
        return [this](bool ok, const std::string& message) { answers.Add({ok, message}); };
    }
};

TEST_F(AsyncSpeech, AReplyAnswersTheCallbackOnce) {
    robot.OnService("/sdk/speech/generate_audio",
                    Testing::ServiceScript().Values({{"success", true}, {"message", "done"}}).Duplicate(2));
    engine->GenerateAudioAsync("hello", Callback());
    ASSERT_TRUE(answers.WaitForCount(1));
    const auto call = robot.WaitForOp("call_service");
    EXPECT_EQ(call["id"], "402");
    EXPECT_EQ(call["args"], json({{"text", "hello"}, {"sid", 0}, {"speed", 1}}));
    EXPECT_EQ(answers.Items()[0], (SpeechAnswer{true, "done"}));
    EXPECT_FALSE(answers.WaitForCount(2, 500ms));  // the duplicate reply finds no waiter
}

TEST_F(AsyncSpeech, WithoutAReplyTheCallbackHearsOfTheTimeOutAndNotOfALateReply) {
    robot.OnService("/sdk/speech/enable_tts_engine", Testing::ServiceScript().Delay(800ms));
    ConsoleCapture console;
    const auto start = std::chrono::steady_clock::now();
    engine->EnableTTSEngineAsync(true, Callback());
    ASSERT_TRUE(answers.WaitForCount(1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_EQ(answers.Items()[0], (SpeechAnswer{false, "No response or timeout"}));
    ASSERT_TRUE(console.WaitFor("\"op\":\"service_response\"", 5000));  // the late reply has come
    engine->SendPing();  // its pong comes after the late reply has been routed
    ASSERT_TRUE(console.WaitFor("接收到pong响应", 5000));
    EXPECT_EQ(answers.Count(), 1u);  // the late reply was not taken
    EXPECT_TRUE(console.Contains("EnableTTSEngineAsync: No response received within 300ms"));
}

TEST_F(AsyncSpeech, ReplyShapesAndFailingCallbacks) {
    robot.OnService("/sdk/speech/enable_asr_engine",
                    Testing::ServiceScript().NoValues().Top("success", true));
    engine->EnableASREngineAsync(true, Callback());
    ASSERT_TRUE(answers.WaitForCount(1));
    EXPECT_EQ(answers.Items()[0], (SpeechAnswer{false, "Failed to parse response"}));

    // Two calls with one id are both answered by the first reply.
    robot.OnService("/sdk/speech/enable_tts_engine",
                    Testing::ServiceScript().Values({{"success", true}, {"message", "m"}}));
    engine->EnableTTSEngineAsync(true, Callback());
    engine->EnableTTSEngineAsync(false, Callback());
    ASSERT_TRUE(answers.WaitForCount(3));

    // A callback that throws is called once more with the failure.
    Recorder<SpeechAnswer> thrown;
    auto throwing = [&](bool ok, const std::string& message) {
        thrown.Add({ok, message});
        if (ok) throw std::runtime_error("boom");
    };
    engine->EnableTTSEngineAsync(true, throwing, 411);
    ASSERT_TRUE(thrown.WaitForCount(2));
    EXPECT_EQ(thrown.Items()[1], (SpeechAnswer{false, "Callback error: boom"}));
    robot.OnService("/sdk/speech/enable_asr_engine", Testing::ServiceScript().Values({{"success", true}}));
    engine->EnableASREngineAsync(false, throwing, 412);
    ASSERT_TRUE(thrown.WaitForCount(4));
    EXPECT_EQ(thrown.Items()[3], (SpeechAnswer{false, "Error: boom"}));

    ConsoleCapture console;
    engine->GenerateAudioAsync("x", nullptr);
    EXPECT_TRUE(console.Contains("GenerateAudioAsync: callback is null"));
}

TEST_F(AsyncSpeech, ACallStillWaitingIsAnsweredByTheReleaseAndNeverAfterIt) {
    robot.OnService("/sdk/speech/enable_asr_engine", Testing::ServiceScript().Drop());
    engine->EnableASREngineAsync(true, Callback());
    ASSERT_TRUE(robot.WaitForOp("call_service").is_object());
    engine->Dispose(true);
    ASSERT_EQ(answers.Count(), 1u);  // before Dispose returned
    EXPECT_EQ(answers.Items()[0], (SpeechAnswer{false, "WebSocket disconnected"}));
    EXPECT_FALSE(answers.WaitForCount(2, 600ms));  // the time-out (300 ms) finds it answered
}

TEST_F(AsyncSpeech, CallsRacingTheReleaseAreAnsweredOnceAndNoneAfterIt) {
    robot.OnService("/sdk/speech/enable_tts_engine", Testing::ServiceScript().Drop());
    constexpr int kThreads = 4;
    constexpr int kCalls = 50;
    std::atomic<int> started{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                engine->EnableTTSEngineAsync(true, Callback(), 1000 + t * kCalls + i);
                ++started;
            }
        });
    while (started < kThreads * 2) std::this_thread::yield();
    engine->Dispose(true);
    for (auto& caller : callers) caller.join();
    // Each call was answered by the release or, once the link was gone, at once on its own thread.
    ASSERT_EQ(answers.Count(), static_cast<std::size_t>(kThreads * kCalls));
    EXPECT_FALSE(answers.WaitForCount(kThreads * kCalls + 1, 600ms));  // no time-out answers later
    for (const auto& [ok, message] : answers.Items()) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(message == "WebSocket disconnected" || message == "WebSocket not connected") << message;
    }
}

TEST_F(AsyncSpeech, WhileTheLinkIsDownTheCallbackHearsSoAtOnce) {
    auto idle = std::make_shared<TestEngine>();
    idle->EnableTTSEngineAsync(true, Callback());
    ASSERT_EQ(answers.Count(), 1u);  // on this thread, before the call returned
    EXPECT_EQ(answers.Items()[0], (SpeechAnswer{false, "WebSocket not connected"}));
}

// ---- capabilities ------------------------------------------------------------------------------------

TEST_F(Events, CapabilityRepliesFillTheCacheOnlyWhenSuccessful) {
    EXPECT_FALSE(engine->IsCapabilitiesReady());
    EXPECT_EQ(engine->GetCapabilities(), Engine::SystemCapabilities{});
    const json capabilities = {{"navigation", {{"supported", true}, {"status", "support"}}},
                               {"mapping", {{"supported", true}, {"status", "Support"}}},
                               {"voice", {{"supported", false}, {"status", "support"}}}};
    robot.OnService(
        "/sdk/system/get_capabilities",
        Testing::ServiceScript().NoValues().Top("success", false).Top("capabilities", capabilities));
    engine->RefreshCapabilities();
    ASSERT_TRUE(robot.WaitForOp("call_service").is_object());
    engine->SendPing();  // answered after the capability reply
    ASSERT_TRUE(robot.WaitForOp("ping").is_object());
    ConsoleCapture console;
    robot.OnService(
        "/sdk/system/get_capabilities",
        Testing::ServiceScript().NoValues().Top("success", true).Top("capabilities", capabilities));
    engine->GetSystemCapabilities(300);
    ASSERT_TRUE(console.WaitFor("系统功能查询成功，能力数据已缓存"));
    EXPECT_TRUE(engine->IsCapabilitiesReady());
    EXPECT_TRUE(engine->IsNavigationSupported());
    EXPECT_FALSE(engine->IsMappingSupported());  // "Support" is not "support"
    EXPECT_FALSE(engine->IsVoiceSupported());
    EXPECT_FALSE(engine->IsVisionSupported());
    engine->Dispose(true);
    EXPECT_FALSE(engine->IsCapabilitiesReady());
}

// ---- the camera probe ---------------------------------------------------------------------------------

// A TCP listener on 127.0.0.202 (loopback) that never accepts.
class Listener {
public:
    explicit Listener(int backlog) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.202", &address.sin_addr);
        ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_fd, backlog);
        socklen_t length = sizeof address;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(_fd); }
    int Port() const { return _port; }

private:
    int _fd = -1;
    int _port = 0;
};

TEST(CameraProbe, ConnectsToHostNumber202OfTheServerAddress) {
    Listener camera(8);
    Core::ScopedSettings probe{[&](Core::Settings& s) {
        s.perception.cameraProbePort = camera.Port();
        s.perception.cameraProbeTimeout = 3000ms;
    }};
    auto engine = std::make_shared<TestEngine>();
    ConsoleCapture console;
    engine->ServerUrl("ws://127.0.0.105:5252");
    EXPECT_TRUE(engine->IsPtzSupported());
    EXPECT_TRUE(console.Contains("IP地址修改: 127.0.0.105 -> 127.0.0.202"));
    EXPECT_TRUE(console.Contains("PTZ服务检查: 127.0.0.202 -> 可达"));
}

TEST(CameraProbe, AnAddressThatCannotBeMadeOrReachedIsNotSupported) {
    int unused;
    {
        Listener gone(1);
        unused = gone.Port();  // closed again: nothing listens there now
    }
    Core::ScopedSettings probe{[&](Core::Settings& s) { s.perception.cameraProbePort = unused; }};
    auto engine = std::make_shared<TestEngine>();
    struct Case {
        std::string url;
        std::string logged;
    };
    const Case cases[] = {
        {"ws://127.0.0.105:5252", "PTZ服务连接测试失败 127.0.0.202:" + std::to_string(unused)},
        {"", "ServerUrl为空，无法提取IP"},
        {"http://10.0.0.105", "不支持的URL格式: http://10.0.0.105"},
        {"ws://localhost:5252", "IP地址格式不正确: localhost"},
        {"ws://10.300.0.105:5252", "IP地址八位组无效: 300"},
        {"wss://10.0.0:5252", "IP地址格式不正确: 10.0.0"},
    };
    {
        // Before any connect the address is the placeholder, whose host is a name: no probe.
        ConsoleCapture console;
        EXPECT_FALSE(std::make_shared<TestEngine>()->IsPtzSupported());
        EXPECT_TRUE(console.Contains("IP地址格式不正确: localhost"));
        EXPECT_TRUE(console.Contains("无法生成PTZ服务IP地址"));
    }
    for (const auto& c : cases) {
        ConsoleCapture console;
        engine->ServerUrl(c.url);
        EXPECT_FALSE(engine->IsPtzSupported()) << c.url;
        EXPECT_TRUE(console.Contains(c.logged)) << c.url;
    }
}

TEST(CameraProbe, ACameraThatDoesNotAnswerIsGivenUpWithinTheTimeOut) {
    Listener full(0);
    // Fill the listener's queue: later connection attempts get no answer at all.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(full.Port()));
        ::inet_pton(AF_INET, "127.0.0.202", &address.sin_addr);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    Core::ScopedSettings probe{[&](Core::Settings& s) {
        s.perception.cameraProbePort = full.Port();
        s.perception.cameraProbeTimeout = 300ms;
    }};
    auto engine = std::make_shared<TestEngine>();
    engine->ServerUrl("ws://127.0.0.105:5252");
    const auto start = std::chrono::steady_clock::now();
    engine
        ->IsPtzSupported();  // reachable or not, depending on the kernel's queue; never longer than the bound
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
    for (const int fd : fillers) ::close(fd);
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
