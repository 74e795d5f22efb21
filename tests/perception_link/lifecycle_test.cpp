// The link's life: opening, heartbeat, loss and reconnect, release.

#include <atomic>
#include <mutex>

#include "orvanta/core/cancellation.h"
#include "orvanta/core/logger_utils.h"
#include "orvanta/platform/console.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"
#include "orvanta/test/support.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Platform::ConsoleCapture;
using Event = RecordingListener::Event;

class Lifecycle : public PerceptionLinkTest {};

TEST_F(Lifecycle, OpeningUsesTheSubprotocolTheHeaderAndAdvertisesThePtzTopic) {
    ConsoleCapture console;
    Connect();
    const auto handshakes = robot.Handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_TRUE(handshakes[0].upgrade);
    EXPECT_EQ(handshakes[0].subprotocols, "comm.websocket.v1");
    EXPECT_EQ(handshakes[0].identificationCode, Core::GetSettings().perception.identificationCode);
    EXPECT_EQ(handshakes[0].identificationCode.size(), 14u);
    EXPECT_TRUE(engine->IsConnected());
    EXPECT_EQ(listener->Events(), std::vector<Event>{Event::Connected});
    EXPECT_TRUE(console.Contains("WebSocket connected successfully!"));
    EXPECT_TRUE(console.Contains("心跳定时器已启动，间隔: 60000ms"));
    EXPECT_EQ(engine->ServerUrl(), "ws://127.0.0.105:" + std::to_string(robot.Port()));
}

TEST(ProcessEngine, OneInstanceThatSelectsTableV2AndOutlivesARelease) {
    Core::ScopedSettings fast{FastPerception};
    Testing::SimPerceptionServer robot({"127.0.0.105", 0});
    auto engine = Engine::WebSocketEngine::Instance();
    EXPECT_EQ(engine, Engine::WebSocketEngine::Instance());
    EXPECT_EQ(engine->GetConfiguredPort(), "5252");
    EXPECT_THROW(engine->ProtocolType(), Core::SdkException);
    EXPECT_THROW(engine->ConnectionState(), Core::SdkException);
    auto listener = std::make_shared<RecordingListener>();
    engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), listener);
    ASSERT_TRUE(listener->WaitFor(Event::Connected));
    engine->DisconnectSYSBAsync();
    EXPECT_EQ(engine, Engine::WebSocketEngine::Instance());  // the release keeps the engine
    Engine::WebSocketEngine::DestroyInstance();
    EXPECT_NE(engine, Engine::WebSocketEngine::Instance());
    // The new instance is left connected: the process exit ends its threads.
    Engine::WebSocketEngine::Instance()->ConnectAsync(robot.Host(), std::to_string(robot.Port()), listener);
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));
}

TEST_F(Lifecycle, ASecondConnectOnlyReplacesTheListener) {
    Connect();
    auto second = std::make_shared<RecordingListener>();
    ConsoleCapture console;
    engine->ConnectAsync("127.0.0.99", "1", second);
    EXPECT_TRUE(console.Contains("WebSocketEngine already initialized, skipping re-initialization."));
    robot.DropLink();
    ASSERT_TRUE(second->WaitFor(Event::Disconnected));
    ASSERT_TRUE(second->WaitFor(Event::Connected));  // reconnected to the same robot
    EXPECT_EQ(listener->Count(Event::Disconnected), 0);
    EXPECT_TRUE(robot.WaitForConnections(2));
}

TEST_F(Lifecycle, ALinkTheRobotClosesIsReportedLostAndOpenedAgain) {
    Connect();
    robot.CloseLink(1001, "going away");
    ASSERT_TRUE(listener->WaitFor(Event::Disconnected));
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));
    EXPECT_TRUE(robot.WaitForConnections(2));
    EXPECT_TRUE(engine->IsConnected());
}

TEST_F(Lifecycle, TheDefaultConnectDetectsThePerceptionHostAndUsesTheTablesPort) {
    // wlan0 on 127.0.6.x: the perception host is 127.0.6.105, port 5252 of table "v2".
    Testing::SimPerceptionServer fixed({"127.0.6.105", 5252});
    Platform::ScopedInterfaceProvider interfaces(std::vector<Platform::NetworkInterface>{{"wlan0", {"127.0.6.20"}}});
    engine->ConnectAsync(listener);
    ASSERT_TRUE(listener->WaitFor(Event::Connected));
    EXPECT_TRUE(fixed.WaitForConnections(1));
    EXPECT_EQ(engine->ServerUrl(), "ws://127.0.6.105:5252");
}

TEST_F(Lifecycle, HostDetectionFailureIsReportedByTheConnect) {
    Platform::ScopedInterfaceProvider interfaces(
        [] { return Platform::InterfaceListResult{{}, std::string("no permission")}; });
    auto task = engine->ConnectAsync(listener);
    ASSERT_TRUE(task.Ready());
    ASSERT_FALSE(task.Wait().Ok());
    EXPECT_NE(task.Wait().Err().message.find("no permission"), std::string::npos);
    auto second = engine->ConnectAsync("", "", listener);
    EXPECT_FALSE(second.Wait().Ok());
    EXPECT_FALSE(engine->Client());  // nothing was started
}

TEST_F(Lifecycle, HeartbeatPingsKeepTheLinkAndSilenceReconnectsIt) {
    Core::ScopedSettings fast([](Core::Settings& s) { s.perception.pingInterval = 40ms; });
    ConsoleCapture console;
    Connect();
    // Answered pings: the link stays.
    ASSERT_TRUE(WaitForTexts([](const std::string& t) { return t.find(R"("op":"ping")") != std::string::npos; }, 6));
    EXPECT_EQ(listener->Count(Event::Disconnected), 0);

    // Pings without pongs: after three periods the link counts as lost and is opened again; the
    // stop of the heartbeat runs on the engine's own timer thread.
    robot.AnswerPings(false);
    ASSERT_TRUE(listener->WaitFor(Event::Disconnected));
    ASSERT_TRUE(console.WaitFor("心跳超时，上次pong时间: "));
    robot.AnswerPings(true);
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));
    EXPECT_TRUE(console.Contains("连接丢失，准备重连: ping/pong heartbeat timeout"));
    EXPECT_TRUE(console.Contains("Reconnect attempt #1, interval: 0.05s"));
    ASSERT_TRUE(robot.WaitFor([&] {
        const auto ads = robot.Received();
        return std::count_if(ads.begin(), ads.end(), [](const Testing::PerceptionReceived& r) {
                   return r.connection == 2 && r.text.find(R"("op":"advertise")") != std::string::npos;
               }) == 1;
    }));  // the PTZ topic is advertised again on the new link
}

TEST_F(Lifecycle, ALostLinkIsReopenedWithoutLimit) {
    Connect();
    ConsoleCapture console;
    robot.Stop();  // the robot goes away for a while: every attempt fails
    ASSERT_TRUE(listener->WaitFor(Event::Disconnected));
    ASSERT_TRUE(console.WaitFor("Reconnect attempt #3, interval: 0.05s"));
    EXPECT_FALSE(engine->IsConnected());
    robot.Restart();
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));
    EXPECT_TRUE(engine->IsConnected());
}

TEST_F(Lifecycle, ReleaseWithdrawsInOrderThenClosesWithClosingAndStaysClosed) {
    Connect();
    ASSERT_TRUE(engine->RegisterNavigationResult([](const std::string&, const std::string&) {}));
    ASSERT_TRUE(engine->RegisterNavigationFeedback([](const std::string&) {}));
    ASSERT_TRUE(robot.WaitForOp("subscribe").is_object());
    robot.ClearReceived();

    engine->DisconnectSYSBAsync();

    const auto close = robot.WaitForClose();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->closeCode, 1000);
    EXPECT_EQ(close->closeReason, "Closing");
    const auto texts = robot.Texts();
    const std::vector<std::string> expected = {
        R"({"op":"unadvertise","topic":"/cam/PTZ_CAM/ptzf_cmd_vel"})",
        R"({"op":"unadvertise_service","service":"/sdk/nav/nav_complete_event"})",
        R"({"op":"unadvertise_service","service":"/sdk/nav/nav_failed_event"})",
        R"({"op":"unsubscribe","topic":"/sdk/nav/feedback"})",
    };
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(listener->Events(), (std::vector<Event>{Event::Connected, Event::Disconnected}));
    EXPECT_FALSE(engine->OnNavigationResult);
    EXPECT_FALSE(engine->IsConnected());
    EXPECT_EQ(engine->GetDeviceSN(), "");
    // No reconnect afterwards (ten reconnect intervals).
    EXPECT_FALSE(robot.WaitFor([&] { return robot.Connections() > 1; }, 500ms));
    // A later connect builds a new transport.
    Connect();
    EXPECT_EQ(robot.Connections(), 2);
}

TEST_F(Lifecycle, ReleasingFromInsideTheListenerDoesNotDeadlock) {
    struct ReleasingListener : RecordingListener {
        std::weak_ptr<Engine::WebSocketEngine> engine;
        void onPerceptionConnected() override {
            RecordingListener::onPerceptionConnected();
            if (auto e = engine.lock()) e->DisconnectSYSBAsync();
        }
    };
    auto releasing = std::make_shared<ReleasingListener>();
    releasing->engine = engine;
    engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), releasing);
    ASSERT_TRUE(releasing->WaitFor(Event::Disconnected));
    const auto close = robot.WaitForClose();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->closeReason, "Closing");
}

TEST_F(Lifecycle, ARefusedOpeningFetchesTheErrorRecordAndKeepsTheSerialNumber) {
    const std::string record = R"({"error":"forbidden","message":"unknown client","sn":"TK-2024-0042","success":false})";
    robot.RefuseUpgrades(403, record).ErrorRecord(403, record);
    ConsoleCapture console;
    engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), listener);
    ASSERT_TRUE(WaitUntil([&] { return engine->GetDeviceSN() == "TK-2024-0042"; }));
    ASSERT_TRUE(console.WaitFor("Error: forbidden, Message: unknown client"));
    EXPECT_TRUE(console.Contains("ErrorCode: NotAWebSocket"));
    EXPECT_TRUE(console.Contains("Server response (Forbidden): {\"error\":\"forbidden\""));
    EXPECT_TRUE(console.Contains("Device SN saved: TK-2024-0042"));
    const auto handshakes = robot.Handshakes();
    ASSERT_GE(handshakes.size(), 2u);
    EXPECT_TRUE(handshakes[0].upgrade);
    EXPECT_FALSE(handshakes[1].upgrade);  // the plain GET, with the same header
    EXPECT_EQ(handshakes[1].identificationCode, handshakes[0].identificationCode);
    EXPECT_EQ(listener->Count(Event::Connected), 0);
    // The monitor keeps trying; once the robot accepts, the link comes up.
    robot.AcceptUpgrades();
    ASSERT_TRUE(listener->WaitFor(Event::Connected));
    EXPECT_EQ(engine->GetDeviceSN(), "TK-2024-0042");
}

TEST_F(Lifecycle, TheIdentificationCodeIsASettingAndNeverLogged) {
    TempDir dir;
    Platform::ScopedPlatform platform;
    platform.PersistentData(dir.path());
    Core::ScopedSettings code([](Core::Settings& s) { s.perception.identificationCode = "SECRETCODE0042"; });
    robot.RefuseUpgrades(401, R"({"error":"unauthorized","message":"m","sn":"","success":false})");
    ConsoleCapture console;
    engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), listener);
    ASSERT_TRUE(console.WaitFor("Error: unauthorized"));
    robot.AcceptUpgrades();
    ASSERT_TRUE(listener->WaitFor(Event::Connected));
    for (const auto& h : robot.Handshakes()) EXPECT_EQ(h.identificationCode, "SECRETCODE0042");
    EXPECT_FALSE(console.Contains("SECRETCODE0042"));
    LoggerUtils::Flush();
    const auto fileLog = ReadFile(LoggerUtils::LogFilePath());
    EXPECT_NE(fileLog.find("[WebSocketClient:] "), std::string::npos);
    EXPECT_EQ(fileLog.find("SECRETCODE0042"), std::string::npos);
}

TEST_F(Lifecycle, AMessageOverTheSizeLimitClosesThatLink) {
    Core::ScopedSettings small([](Core::Settings& s) { s.perception.maxMessageBytes = 4096; });
    ConsoleCapture console;
    Connect();
    robot.SendText(std::string(5000, ' ') + "{}");
    const auto close = robot.WaitForClose();
    ASSERT_TRUE(close.has_value());
    EXPECT_EQ(close->closeCode, 1009);  // message too big
    ASSERT_TRUE(listener->WaitFor(Event::Disconnected));
    EXPECT_TRUE(console.Contains("larger than the limit of 4096 bytes"));
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));  // and the monitor opens a new one
}

TEST_F(Lifecycle, AFailedSendClosesTheSocketSoTheMonitorReconnects) {
    Connect();
    ConsoleCapture console;
    engine->Client()->FailNextSendForTesting();
    engine->SubscribeTopic("/sdk/task_status", "api_msgs/TaskStatus");
    ASSERT_TRUE(listener->WaitFor(Event::Disconnected));
    EXPECT_TRUE(console.WaitFor("发送消息失败: "));  // written by the transport's log thread
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));
    EXPECT_TRUE(engine->IsConnected());
}

TEST_F(Lifecycle, TheLateEndOfAReplacedSocketLeavesTheNewLinkAlone) {
    // The robot hangs on the first link: pings go unanswered and the close is never answered, so
    // that socket ends only after closeTimeout, long after the second link is up.
    Core::ScopedSettings timings([](Core::Settings& s) {
        s.perception.pingInterval = 40ms;
        s.perception.closeTimeout = 800ms;
    });
    ConsoleCapture console;
    Connect();
    robot.Stall(true);
    ASSERT_TRUE(listener->WaitFor(Event::Connected, 2));
    // Wait until the first socket has been abandoned.
    ASSERT_TRUE(console.WaitFor("Close failed: the robot did not answer the close within 800 ms"));
    ASSERT_TRUE(console.WaitFor("ReceiveLoop error: "));
    const auto before = robot.Envelopes("ping").size();
    // The heartbeat of the new link goes on and the link stays up.
    ASSERT_TRUE(robot.WaitFor([&] { return robot.Envelopes("ping").size() >= before + 5; }));
    EXPECT_TRUE(engine->IsConnected());
    const auto events = listener->Events();
    const auto lastConnect = std::find(events.rbegin(), events.rend(), Event::Connected);
    EXPECT_EQ(std::count(events.rbegin(), lastConnect, Event::Disconnected), 0) << "a disconnect after the reconnect";
}

// The last reference to an engine, released inside a callback on one of the link's own threads:
// the engine ends there (its handler held it for the call), every thread it started is joined and
// nothing hangs. Under ThreadSanitizer a thread left to outlive its owner is reported.
TEST_F(Lifecycle, TheLastReleaseOnALinkThreadEndsTheEngineAndJoinsItsThreads) {
    struct ReleasingListener : RecordingListener {
        EngineHolder* holder = nullptr;
        void onPerceptionConnected() override {
            RecordingListener::onPerceptionConnected();
            if (holder) holder->Release();
        }
    };
    struct Case {
        const char* where;
        bool inListener;  // released by onPerceptionConnected (the supervisor thread)
        bool answered;    // the speech reply comes (receive loop) or its time-out answers (timer thread)
    };
    Core::ScopedSettings shortWait{[](Core::Settings& s) { s.perception.speechReplyTimeout = 100ms; }};
    for (const Case& c : {Case{"supervisor", true, false}, Case{"receive loop", false, true},
                          Case{"timer thread", false, false}}) {
        SCOPED_TRACE(c.where);
        robot.OnService("/sdk/speech/enable_tts_engine",
                        c.answered ? Testing::ServiceScript() : Testing::ServiceScript().Drop());
        EngineHolder holder;
        auto releasing = std::make_shared<ReleasingListener>();
        if (c.inListener) releasing->holder = &holder;
        holder.engine->ConnectAsync(robot.Host(), std::to_string(robot.Port()), releasing);
        ASSERT_TRUE(releasing->WaitFor(Event::Connected));
        if (!c.inListener) {
            // Called under the holder's lock, so the answer's release waits for the call to return
            // and this thread keeps no reference of its own.
            std::lock_guard lock(holder.mutex);
            ASSERT_TRUE(holder.engine);
            holder.engine->EnableTTSEngineAsync(true, [&holder](bool, const std::string&) { holder.Release(); });
        }
        ASSERT_TRUE(holder.gone->WaitFor(10s)) << "the engine was not destroyed";
    }
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
