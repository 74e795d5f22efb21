// What the engine sends (byte for byte) and where every received envelope goes.

#include <atomic>
#include <mutex>

#include "orvanta/platform/console.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Platform::ConsoleCapture;

class Envelopes : public PerceptionLinkTest {};

TEST_F(Envelopes, EverySentEnvelopeIsExactlyTheWireForm) {
    Connect();
    EXPECT_TRUE(MatchesEnvelope(robot.Texts().front(),
                                R"({"op":"advertise","topic":"/cam/PTZ_CAM/ptzf_cmd_vel","type":"cam_msgs__PtzfCmdVel"})"));
    robot.ClearReceived();

    struct Case {
        std::function<void(Engine::WebSocketEngine&)> send;
        std::string pattern;
    };
    const std::vector<Case> cases = {
        {[](auto& e) { e.CallService("/sdk/nav/start_mapping", "{}", 7); },
         R"({"op":"call_service","service":"/sdk/nav/start_mapping","args":{},"timestamp":"<ts>","id":"7"})"},
        {[](auto& e) { e.CallService("/sdk/nav/load_map", R"({"map_name":"m","auto_reload":false})", -3); },
         R"({"op":"call_service","service":"/sdk/nav/load_map","args":{"map_name":"m","auto_reload":false},"timestamp":"<ts>","id":"-3"})"},
        {[](auto& e) { e.SubscribeTopic("/sdk/task_status", "api_msgs/TaskStatus"); },
         R"({"op":"subscribe","topic":"/sdk/task_status","type":"api_msgs/TaskStatus"})"},
        {[](auto& e) { e.UnsubscribeTopic("/sdk/task_status"); }, R"({"op":"unsubscribe","topic":"/sdk/task_status"})"},
        {[](auto& e) { e.AdvertiseTopic("/a", "t"); }, R"({"op":"advertise","topic":"/a","type":"t"})"},
        {[](auto& e) { e.UnadvertiseTopic("/a"); }, R"({"op":"unadvertise","topic":"/a"})"},
        {[](auto& e) { e.AdvertiseService("/s", "req", "rep"); },
         R"({"op":"advertise_service","service":"/s","request_type":"req","reply_type":"rep"})"},
        {[](auto& e) { e.UnadvertiseService("/s"); }, R"({"op":"unadvertise_service","service":"/s"})"},
        {[](auto& e) { e.ReplyServiceCall("/s", "abc", false, "no"); },
         R"({"op":"service_response","service":"/s","id":"abc","values":{"success":false,"message":"no"},"timestamp":"<ts>"})"},
        {[](auto& e) { e.SendPing(); }, R"({"op":"ping","timestamp":"<ts>"})"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].send(*engine);
        ASSERT_TRUE(robot.WaitFor([&] { return robot.Texts().size() > i; })) << cases[i].pattern;
        EXPECT_TRUE(MatchesEnvelope(robot.Texts()[i], cases[i].pattern)) << robot.Texts()[i];
    }
}

TEST_F(Envelopes, QuotesAndBackslashesInTextsNeverBreakAnEnvelope) {
    Connect();
    robot.ClearReceived();
    const std::string topic = "/odd\"topic\\name\n";
    engine->AdvertiseTopic(topic, "type\"x");
    engine->CallService("/svc\"q", Engine::Json::ToJson(Engine::CreateTaskArgs{"t1", "print(\"a\\b\")"}), 5);
    auto advertise = robot.WaitForOp("advertise");
    auto call = robot.WaitForOp("call_service");
    ASSERT_TRUE(advertise.is_object() && call.is_object());
    EXPECT_EQ(advertise["topic"], topic);
    EXPECT_EQ(advertise["type"], "type\"x");
    EXPECT_EQ(call["service"], "/svc\"q");
    EXPECT_EQ(call["args"]["script_content"], "print(\"a\\b\")");
}

TEST_F(Envelopes, ArgumentsThatAreNotOneJsonValueAreRefused) {
    Connect();
    ConsoleCapture console;
    engine->CallService("/sdk/nav/load_map", R"({}, "service":"/sdk/nav/start_mapping")", 9);
    engine->CallService("/sdk/nav/load_map", "", 10);
    EXPECT_FALSE(engine->CallServiceSyncReply("/sdk/nav/load_map", "{", 11, 10000));  // at once, not after 10 s
    engine->SendPing();
    ASSERT_TRUE(robot.WaitForOp("ping").is_object());
    EXPECT_TRUE(robot.Envelopes("call_service").empty());
    EXPECT_TRUE(console.Contains("refused: its arguments are not one JSON value"));
}

TEST_F(Envelopes, NothingIsSentWhileTheLinkIsDown) {
    ConsoleCapture console;
    engine->SubscribeTopic("/t", "x");
    engine->CallService("/s", "{}", 1);
    engine->SendPing();
    engine->ReplyServiceCall("/s", "1", true, "");
    EXPECT_TRUE(console.Contains("WebSocket not connected, unable to subscribe topic."));
    EXPECT_TRUE(console.Contains("WebSocket not connected, unable to send service call."));
    EXPECT_TRUE(console.Contains("WebSocket未连接，无法发送ping"));
    EXPECT_TRUE(console.Contains("WebSocket未连接，无法回复服务调用"));
}

// ---- the router --------------------------------------------------------------------------------

// Every callback of the engine, recorded as (name, payload).
class Router : public PerceptionLinkTest {
protected:
    void SetUp() override {
        auto text = [this](const char* name) {
            return [this, name](const std::string& payload) { Add(name, payload); };
        };
        engine->OnNavigationFeedback = text("feedback");
        engine->OnTaskStatus = text("task");
        engine->OnScriptOutput = text("script");
        engine->OnTTSFeedback = text("tts");
        engine->OnASRResult = text("asr");
        engine->OnServiceResponse = text("reply");
        engine->OnNavigationResult = [this](const std::string& type, const std::string& data) { Add("result", type + "|" + data); };
        engine->OnPtzPositionReceived = [this](const Engine::PtzfPositionStamped& p) {
            Add("ptz", std::to_string(p.ptzf_position.pan) + "/" + std::to_string(p.ptzf_position.focus) + "/" + p.header.frame_id);
        };
        engine->OnEnvironmentSensorDataReceived = [this](const Engine::EnvironmentSensorData& d) {
            Add("sensor", Engine::ToString(d.type) + "=" + d.value + d.unit);
        };
        engine->OnNarrowRoadInfoReceived = [this](const Interface::NarrowRoadInfo& n) {
            Add("narrow", std::string(n.is_narrow_road ? "narrow" : "wide") + "/" + std::to_string(n.left_distance));
        };
        Connect();
    }
    // The recorder dies before the engine: clearing a callback waits until no call of it still runs.
    void TearDown() override {
        engine->OnNavigationFeedback = nullptr;
        engine->OnTaskStatus = nullptr;
        engine->OnScriptOutput = nullptr;
        engine->OnTTSFeedback = nullptr;
        engine->OnASRResult = nullptr;
        engine->OnServiceResponse = nullptr;
        engine->OnNavigationResult = nullptr;
        engine->OnPtzPositionReceived = nullptr;
        engine->OnEnvironmentSensorDataReceived = nullptr;
        engine->OnNarrowRoadInfoReceived = nullptr;
    }

    void Add(std::string name, std::string payload) {
        {
            std::lock_guard lock(_mutex);
            _calls.emplace_back(std::move(name), std::move(payload));
        }
        _changed.notify_all();
    }
    std::vector<std::pair<std::string, std::string>> WaitCalls(std::size_t count) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, 10s, [&] { return _calls.size() >= count; });
        return _calls;
    }
    void Reset() {
        std::lock_guard lock(_mutex);
        _calls.clear();
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::pair<std::string, std::string>> _calls;
};

TEST_F(Router, PublishesGoToTheCallbackOfTheirTopic) {
    struct Case {
        std::string topic;
        nlohmann::json msg;
        std::string callback;
        std::string payload;  // empty: the msg's own JSON text
    };
    const nlohmann::json ptz = {{"header", {{"stamp", {{"sec", 1}, {"nanosec", 2}}}, {"frame_id", "cam"}}},
                                {"ptzf_position", {{"pan", 1.5}, {"tilt", -2}, {"zoom", 3}, {"focus", 40}, {"distance", 0}}}};
    const std::vector<Case> cases = {
        {"/sdk/nav/feedback", {{"progress", 0.5}, {"note", "a}b\"{"}}, "feedback", ""},
        {"/sdk/task_status", {{"state", "running"}}, "task", ""},
        {"/sdk/script_output", {{"line", "hello"}}, "script", ""},
        {"/sdk/speech/generate_audio_feedback", {{"played", 3}}, "tts", ""},
        {"/sdk/speech/asr_result", {{"text", "你好"}}, "asr", ""},
        {"/sdk/nav/feedback", nlohmann::json::object(), "feedback", "{}"},
        {"/cam/PTZ_CAM/ptzf_position_stamped", ptz, "ptz", "1.500000/40/cam"},
        {"/robot7/cam/ptzf_position_stamped/task_status", ptz, "ptz", "1.500000/40/cam"},  // the first test decides
        {"/sensor/environment_sensor_data", {{"type", 1}, {"value", "21.5"}, {"unit", "C"}}, "sensor", "Temperature=21.5C"},
        {"/perception/narrow_road_info", {{"is_narrow_road", true}, {"left_distance", 0.25}}, "narrow", "narrow/0.250000"},
        {"/sdk/nav/nav_complete_event", {{"x", 1}}, "result", "complete|"},
        {"/sdk/nav/nav_failed_event", {{"x", 1}}, "result", "failed|"},
    };
    for (const auto& c : cases) {
        Reset();
        robot.Publish(c.topic, c.msg);
        const auto calls = WaitCalls(1);
        ASSERT_EQ(calls.size(), 1u) << c.topic;
        EXPECT_EQ(calls[0].first, c.callback) << c.topic;
        EXPECT_EQ(calls[0].second, c.payload.empty() ? c.msg.dump() : c.payload) << c.topic;
    }
}

TEST_F(Router, PublishesThatCannotBeReadAreLoggedAndDropped) {
    ConsoleCapture console;
    robot.SendText(R"({"op":"publish","topic":"/sdk/task_status","msg":"just text"})");
    robot.SendText(R"({"op":"publish","topic":"/sdk/task_status"})");
    robot.SendText(R"({"op":"publish","topic":"/sensor/environment_sensor_data","msg":{"type":"warm"}})");
    robot.SendText(R"({"op":"publish","topic":"/somewhere/else","msg":{}})");
    robot.SendText(R"({"topic":"/sdk/task_status"})");
    robot.SendText(R"({"op":"teleport"})");
    robot.SendText("not json");
    robot.Publish("/sdk/task_status", {{"last", true}});
    ASSERT_EQ(WaitCalls(1).size(), 1u);  // the link goes on
    EXPECT_EQ(WaitCalls(1)[0].second, R"({"last":true})");
    EXPECT_TRUE(console.Contains("无法从原始消息中提取任务状态数据"));
    EXPECT_TRUE(console.Contains("原始消息中未找到msg字段"));
    EXPECT_TRUE(console.Contains("解析环境传感器数据失败: "));
    EXPECT_TRUE(console.Contains("未处理的发布topic: /somewhere/else"));
    EXPECT_TRUE(console.Contains("消息缺少操作类型(op)字段"));
    EXPECT_TRUE(console.Contains("未处理的消息类型: teleport"));
    EXPECT_TRUE(console.Contains("解析消息失败: "));
}

// 9223372036854775807.0 reads as 2^63, one past what a 64-bit field holds: the envelope is refused,
// never read as some other number.
TEST_F(Router, AnIntegerPastItsTypeFailsTheEnvelopeNotTheRange) {
    ConsoleCapture console;
    engine->OnEnvironmentSensorDataReceived = [this](const Engine::EnvironmentSensorData& d) {
        Add("sensor", std::to_string(d.timestamp.sec));
    };
    engine->OnFetchAssetMetaResponse = [this](const Engine::FetchAssetMetaResponse& m) {
        Add("meta", std::to_string(m.file_size));
    };
    robot.SendText(R"({"op":"fetch_asset_meta_response","file_size":9223372036854775807.0})");
    robot.SendText(R"({"op":"publish","topic":"/sensor/environment_sensor_data",)"
                   R"("msg":{"type":1,"value":"1","unit":"C","timestamp":{"sec":9223372036854775807.0}}})");
    robot.SendText(R"({"op":"fetch_asset_meta_response","file_size":9223372036854774784.0})");
    robot.SendText(R"({"op":"publish","topic":"/sensor/environment_sensor_data",)"
                   R"("msg":{"type":1,"value":"1","unit":"C","timestamp":{"sec":-9223372036854775808.0}}})");
    const auto calls = WaitCalls(2);
    engine->OnFetchAssetMetaResponse = nullptr;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"meta", "9223372036854774784"}));
    EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"sensor", "-9223372036854775808"}));
    EXPECT_TRUE(console.Contains("value out of range for member \"file_size\""));
    EXPECT_TRUE(console.Contains("value out of range for member \"sec\""));
}

TEST_F(Router, ServerCallsAreAnsweredWithAServiceResponse) {
    robot.ClearReceived();
    robot.CallClientService("/sdk/nav/nav_complete_event", "c1", {{"goal", "dock"}});
    robot.CallClientService("/sdk/nav/nav_failed_event", "c2");
    robot.CallClientService("/sdk/other", "c3");
    robot.CallClientService("/sdk/nav/nav_complete_event", "");  // no id: no answer
    const auto calls = WaitCalls(3);
    EXPECT_EQ(calls[0], (std::pair<std::string, std::string>{"result", "complete|"}));
    EXPECT_EQ(calls[1], (std::pair<std::string, std::string>{"result", "failed|"}));
    ASSERT_TRUE(robot.WaitForOp("service_response", 3).is_object());
    const auto texts = robot.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_TRUE(MatchesEnvelope(texts[0], R"({"op":"service_response","service":"/sdk/nav/nav_complete_event","id":"c1",)"
                                          R"("values":{"success":true,"message":"导航完成事件已处理"},"timestamp":"<ts>"})"))
        << texts[0];
    EXPECT_TRUE(MatchesEnvelope(texts[1], R"({"op":"service_response","service":"/sdk/nav/nav_failed_event","id":"c2",)"
                                          R"("values":{"success":true,"message":"导航失败事件已处理"},"timestamp":"<ts>"})"));
    EXPECT_TRUE(MatchesEnvelope(texts[2], R"({"op":"service_response","service":"/sdk/other","id":"c3",)"
                                          R"("values":{"success":false,"message":"未处理的服务: /sdk/other"},"timestamp":"<ts>"})"));
}

TEST_F(Router, EveryPingIsAnsweredByTwoPongsTheEnginesFirst) {
    robot.ClearReceived();
    robot.SendPing("robot-7");
    robot.SendPing();
    ASSERT_TRUE(WaitForTexts([](const std::string& t) { return t.find("\"pong\"") != std::string::npos; }, 4));
    const auto texts = robot.Texts();
    const std::string to = "127.0.0.105:" + std::to_string(robot.Port());
    EXPECT_TRUE(MatchesEnvelope(texts[0], R"({"op":"pong","from":"robot","to":"robot-7","timestamp":"<ts>"})")) << texts[0];
    EXPECT_TRUE(MatchesEnvelope(texts[1], R"({"op":"pong","from":"sdk_client","to":")" + to + R"(","timestamp":"<ts>"})"))
        << texts[1];
    EXPECT_TRUE(MatchesEnvelope(texts[2], R"({"op":"pong","from":"robot","to":"server","timestamp":"<ts>"})")) << texts[2];
    EXPECT_TRUE(MatchesEnvelope(texts[3], R"({"op":"pong","from":"sdk_client","to":")" + to + R"(","timestamp":"<ts>"})"));
}

TEST_F(Router, ALongMessageInManyFragmentsIsHandedOnOnceWhole) {
    ConsoleCapture console;
    const std::string big(3 * 1024 * 1024, 'x');
    nlohmann::ordered_json publish = {{"op", "publish"}, {"topic", "/sdk/script_output"}, {"msg", {{"line", big}}}};
    robot.SendFragmentedText(publish.dump(), 700 * 1024);
    const auto calls = WaitCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, R"({"line":")" + big + R"("})");
    EXPECT_TRUE(console.Contains("EndOfMessage=False"));
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
