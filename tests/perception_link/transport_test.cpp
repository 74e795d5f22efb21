// The transport on its own: addresses, sends without a socket, subprotocol, close.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "orvanta/platform/console.h"
#include "orvanta/test/support.h"
#include "perception_test_support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using Platform::ConsoleCapture;

class Transport : public ::testing::Test {
protected:
    // A fixture member, so it is in place before the test body runs and outlives every client the
    // body creates. Tests that need another value layer a second ScopedSettings over it for their
    // own scope.
    Core::ScopedSettings settings{FastPerception};
};

TEST_F(Transport, TheAddressGivesTheHostAndPortThePongNames) {
    struct Case {
        const char* url;
        const char* to;
        const char* log;  // expected console fragment
    };
    // The address is parsed before the connect, so the pong names it even when the connect fails:
    // port 1 is reported although nothing listens there. Without a port the address gives 80, and
    // a URL with no host or no valid form gives "unknown:0".
    const Case cases[] = {
        {"ws://127.0.0.1:1", "127.0.0.1:1", "WebSocket specific error: "},  // nothing listens there
        {"ws://127.0.0.1", "127.0.0.1:80", "Initializing WebSocket connection : ws://127.0.0.1"},
        {"ws://:5252", "unknown:0", "Failed to parse server URL: "},
        {"not a url", "unknown:0", "WebSocket connect error: "},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        // A new client for each case, so an address left from the case before cannot show up in
        // the pong.
        Engine::WebSocketClient client;
        client.InitWebSocketAsync(c.url, std::nullopt, std::nullopt).Wait();
        EXPECT_TRUE(console.Contains(c.log)) << c.url;
        const auto pong = nlohmann::json::parse(client.GeneratePongResponse());
        EXPECT_EQ(pong["to"], c.to) << c.url;
        EXPECT_EQ(pong["from"], "sdk_client");
        EXPECT_FALSE(client.IsConnected());
    }
    // An explicit host and port win over the address.
    Engine::WebSocketClient client;
    // The URL has no usable host, like the third case above, so the expected address can only come
    // from the two arguments.
    client.InitWebSocketAsync("ws://:1", "10.0.0.105", "5252").Wait();
    EXPECT_EQ(nlohmann::json::parse(client.GeneratePongResponse())["to"], "10.0.0.105:5252");
}

TEST_F(Transport, AFailedFirstConnectStillStartsTheMonitorWhichRetries) {
    ConsoleCapture console;
    Engine::WebSocketClient client;
    // InitWebSocket, unlike the InitWebSocketAsync calls elsewhere in these tests, is expected to
    // leave a monitor loop running.
    client.InitWebSocket("ws://:5252");
    ASSERT_TRUE(console.WaitFor("[Monitor] loop started (self-managed)"));
    // Attempt #2 is the proof of a loop: it can only appear after the first retry has failed as
    // well.
    ASSERT_TRUE(console.WaitFor("Reconnect attempt #2, interval: 0.05s"));
    client.Close();
    ASSERT_TRUE(console.WaitFor("[Monitor] loop stopped"));
}

TEST_F(Transport, AReconnectWithoutAnAddressStopsReconnecting) {
    ConsoleCapture console;
    Engine::WebSocketClient client;
    client.InitWebSocket("");
    // Wait for the abort first. Only then has the monitor made its decision, and the absence of
    // attempts below means something.
    ASSERT_TRUE(console.WaitFor("Reconnect aborted: no valid server URL"));
    EXPECT_FALSE(console.Contains("Reconnect attempt #"));
}

TEST_F(Transport, SendsWithoutAnOpenSocketAreRefusedAndChangeNothing) {
    ConsoleCapture console;
    Engine::WebSocketClient client;
    EXPECT_FALSE(client.SendMessageAsync("{}").Get());
    EXPECT_FALSE(client.SendBinaryMessageAsync({1, 2, 3}).Get());
    EXPECT_TRUE(console.Contains("无法发送消息，连接未建立"));
    EXPECT_TRUE(console.Contains("无法发送二进制消息，连接未建立"));
    // Drops the two refusal lines, so the check for an empty console covers TriggerReconnect
    // alone.
    console.Clear();
    client.TriggerReconnect();  // not connected: nothing at all
    EXPECT_TRUE(console.Entries().empty());
    EXPECT_FALSE(client.IsConnected());
}

TEST_F(Transport, CloseWithoutASocketUnsetsTheCallbacks) {
    Engine::WebSocketClient client;
    client.OnConnectionLost = [] {};
    client.OnMessageReceived = [](const std::string&) {};
    // The wait matters: the two members are read straight afterwards.
    client.Close().Wait();
    EXPECT_FALSE(client.OnConnectionLost);
    EXPECT_FALSE(client.OnMessageReceived);
}

TEST_F(Transport, TextAndBinaryMessagesArriveWholeAndInOrder) {
    // Port 0 leaves the choice of a free port to the system, so the client takes the real address
    // from Url().
    Testing::SimPerceptionServer robot({"127.0.0.105", 0});
    Engine::WebSocketClient client;
    // Guards got, which the message callbacks fill while the test thread polls it.
    std::mutex m;
    std::vector<std::string> got;
    std::atomic<bool> restored{false};
    client.OnConnectionRestored = [&] { restored = true; };
    client.OnMessageReceived = [&](const std::string& text) {
        std::lock_guard lock(m);
        got.push_back(text);
    };
    client.OnBinaryMessageReceived = [&](const std::vector<std::uint8_t>& bytes) {
        std::lock_guard lock(m);
        got.push_back("binary:" + std::to_string(bytes.size()));
    };
    client.InitWebSocketAsync(robot.Url(), std::nullopt, std::nullopt).Wait();
    // Checked without polling: the callback has to have run by the time the attempt's task ends,
    // and the first connect counts as a restore too.
    ASSERT_TRUE(restored.load());
    ASSERT_TRUE(client.IsConnected());
    robot.SendText("one");
    // 2 MiB plus 3 bytes is 2097155, the number in the expected text below. A size that is no
    // round multiple also catches a lost or padded tail.
    robot.SendBinary(std::vector<std::uint8_t>(2 * 1024 * 1024 + 3, 7));
    // Sent in fragments but expected in a single callback; a callback for each fragment would put
    // partial texts into got.
    robot.SendFragmentedText("three", 2);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m);
        return got.size() == 3;
    }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "binary:2097155", "three"}));

    ASSERT_TRUE(client.SendBinaryMessageAsync({9, 8, 7}).Get());
    ASSERT_TRUE(client.SendMessageAsync("hello").Get());
    // A send that returned true does not prove that the robot has read the message yet, so wait
    // for both before indexing.
    ASSERT_TRUE(robot.WaitFor([&] { return robot.Received().size() == 2; }));
    EXPECT_EQ(robot.Received()[0].bytes, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(robot.Received()[1].text, "hello");
}

TEST_F(Transport, ASubprotocolTheClientDidNotOfferIsRefused) {
    Testing::SimPerceptionServer robot({"127.0.0.105", 0});
    robot.SelectSubprotocol("other.protocol");
    ConsoleCapture console;
    Engine::WebSocketClient client;
    client.InitWebSocketAsync(robot.Url(), std::nullopt, std::nullopt).Wait();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(console.Contains("ErrorCode: UnsupportedProtocol"));
    // A server that names no subprotocol is accepted.
    robot.SelectSubprotocol(std::nullopt);
    // The same client is used again on purpose: a refused handshake must not stop it from
    // connecting later.
    client.InitWebSocketAsync(robot.Url(), std::nullopt, std::nullopt).Wait();
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(Transport, ASilentRobotCannotHoldTheClose) {
    Core::ScopedSettings timing([](Core::Settings& s) { s.perception.closeTimeout = 300ms; });
    Testing::SimPerceptionServer robot({"127.0.0.105", 0});
    // Held by pointer so that the destructor can be run, and timed, at a chosen moment.
    auto client = std::make_unique<Engine::WebSocketClient>();
    client->InitWebSocketAsync(robot.Url(), std::nullopt, std::nullopt).Wait();
    ASSERT_TRUE(client->IsConnected());
    // From here the robot does not take part in a closing handshake, so only closeTimeout can end
    // the wait for it.
    robot.Stall(true);
    const auto start = std::chrono::steady_clock::now();
    client.reset();  // closes and ends every thread
    // 5 s is a loose bound over the 300 ms close time-out: it leaves room for a slow machine and
    // still catches an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(Transport, ARobotThatStopsReadingLosesTheLinkAtTheWriteQueueLimitAndGetsANewOne) {
    // The limit equals the size of one message sent below, so the queue fills after few of them
    // once the socket takes no more.
    Core::ScopedSettings limit([](Core::Settings& s) { s.perception.writeQueueLimitBytes = 256 * 1024; });
    Testing::SimPerceptionServer robot({"127.0.0.105", 0, false});
    Engine::WebSocketClient client;
    std::atomic<int> lost{0};
    std::atomic<int> restored{0};
    client.OnConnectionLost = [&] { ++lost; };
    client.OnConnectionRestored = [&] { ++restored; };
    client.InitWebSocketAsync(robot.Url(), std::nullopt, std::nullopt).Wait();
    ASSERT_TRUE(client.IsConnected());
    robot.Stall(true);
    // Far more than the socket buffers hold: without a limit every message would wait in memory.
    std::vector<Core::Task<bool>> sends;
    // At most 256 messages of 256 KiB, 64 MiB in all; the loop stops as soon as the link is
    // reported lost.
    for (int i = 0; i < 256 && lost == 0; ++i)
        sends.push_back(client.SendBinaryMessageAsync(std::vector<std::uint8_t>(256 * 1024, 1)));
    ASSERT_TRUE(WaitUntil([&] { return lost > 0; }));
    for (auto& s : sends) ASSERT_TRUE(s.WaitFor(10s));  // every send ended; the later ones failed
    // The last send is the one sure to have met the full queue or the lost link.
    EXPECT_FALSE(sends.back().Get());
    robot.Stall(false);
    // The first connect already counted as one restore, so two or more means a new link was made.
    ASSERT_TRUE(WaitUntil([&] { return restored >= 2 && client.IsConnected(); }));
    EXPECT_TRUE(client.SendMessageAsync("after").Get());
}

// A listening socket that never accepts: the kernel completes the TCP handshake and nobody ever
// answers the upgrade request.
class SilentListener {
public:
    SilentListener() {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind picks a free one; getsockname reads it back into the
        // same struct.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.105", &addr.sin_addr);
        // The checks run from left to right and stop at the first failure, so bind and listen
        // never see an invalid descriptor.
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(_fd, 8) != 0)
            throw std::runtime_error("cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        // The kernel gives the port in network byte order; the URL needs it as a plain number.
        _port = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(_fd); }
    std::string Url() const { return "ws://127.0.0.105:" + std::to_string(_port); }

private:
    int _fd = -1;
    int _port = 0;
};

TEST_F(Transport, AnOpeningNobodyAnswersEndsAtTheConnectTimeOut) {
    Core::ScopedSettings timing([](Core::Settings& s) { s.perception.connectTimeout = 300ms; });
    SilentListener silent;
    ConsoleCapture console;
    Engine::WebSocketClient client;
    // The task is kept instead of waited on at once, so that a connect which ignores its time-out
    // fails the 10 s check below rather than hanging the test.
    auto attempt = client.InitWebSocketAsync(silent.Url(), std::nullopt, std::nullopt);
    ASSERT_TRUE(attempt.WaitFor(10s));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_TRUE(console.Contains("WebSocket connection timeout (0s) or cancelled: The operation was canceled."));
}

TEST_F(Transport, AConnectThatCompletesAfterCloseIsClosedAtOnceWithoutCallbacks) {
    Testing::SimPerceptionServer robot({"127.0.0.105", 0});
    Engine::WebSocketClient client;
    std::atomic<int> callbacks{0};
    client.OnConnectionRestored = [&] { ++callbacks; };
    auto attempt = client.InitWebSocketAsync(robot.Url(), std::nullopt, std::nullopt);
    // Called while the attempt may still be under way. The attempt is waited for only afterwards,
    // so it finishes on a client that is already closed.
    client.Close();
    attempt.Wait();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(callbacks.load(), 0);
    // Looks from the robot's side: the late socket must really be closed, not just forgotten by
    // the client.
    EXPECT_TRUE(robot.WaitForOpenConnections(0));
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
