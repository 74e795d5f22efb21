// The hexapod adapter as the perception link's connection listener, over the real engine and the
// simulated perception computer: the link's connect and loss reach the application's listener and
// then the adapter's entries; the engine holds the adapter only weakly; the release lets go of the
// listener; a start the engine refuses at once is reported as a failure; a throwing listener is
// logged and the relay goes on.

#include <atomic>
#include <stdexcept>

#include "fake_perception_engine.h"
#include "perception_adapter_test_support.h"
#include "orvanta/adapters/hexapod_adapter.h"
#include "orvanta/adapters/protocol_manager.h"
#include "orvanta/core/error.h"
#include "orvanta/platform/console.h"
#include "orvanta/test/support.h"

namespace Quorvel::OrvantaBot::Test {
namespace {

using SDK::Protocal::ProtocolManager;
using SDK::Protocal::Adapter::HexapodAdapter;

constexpr const char* kConnected = "TKRobotAdapter: perception connected!";
constexpr const char* kFailed = "TKRobotAdapter: perception failed!";
constexpr const char* kDisconnected = "TKRobotAdapter: perception disconnected!";

/// Records each call together with whether the adapter's entry was already written at that moment.
class OrderListener : public AppListener {
public:
    explicit OrderListener(const Platform::ConsoleCapture& console) : _console(console) {}
    void onPerceptionConnected() override { Note(kConnected, [this] { AppListener::onPerceptionConnected(); }); }
    void onPerceptionFailed() override { Note(kFailed, [this] { AppListener::onPerceptionFailed(); }); }
    void onPerceptionDisConnect() override { Note(kDisconnected, [this] { AppListener::onPerceptionDisConnect(); }); }
    std::atomic<bool> entryCameFirst{false};
    std::atomic<bool> throws{false};

private:
    template <class F>
    void Note(const char* entry, F record) {
        if (_console.Contains(entry)) entryCameFirst.store(true);
        record();
        if (throws.load()) throw std::runtime_error("app bug");
    }
    const Platform::ConsoleCapture& _console;
};

class HexapodPerceptionTest : public LinkFixture {
protected:
    std::string Port() const { return std::to_string(robot.Port()); }

    Platform::ConsoleCapture console;
    std::shared_ptr<ProtocolManager> pm = std::make_shared<ProtocolManager>(nullptr, engine);
    std::shared_ptr<HexapodAdapter> adapter = std::make_shared<HexapodAdapter>(pm);
    std::shared_ptr<OrderListener> listener = std::make_shared<OrderListener>(console);
};

TEST_F(HexapodPerceptionTest, ConnectAndLossReachTheListenerBeforeTheEntries) {
    adapter->AdapterConnectPerception(robot.Host(), Port(), listener);
    ASSERT_TRUE(listener->WaitFor("connected"));
    EXPECT_TRUE(console.WaitFor(kConnected));
    console.Clear();  // so that each entry below shows whether it came before its listener call
    ASSERT_TRUE(robot.WaitForOp("advertise").is_object());  // the robot holds the link it is to drop
    robot.DropLink();  // the loss comes on a link thread
    ASSERT_TRUE(listener->WaitFor("disconnected"));
    EXPECT_TRUE(console.WaitFor(kDisconnected));
    // The link comes back by itself, and the adapter is told again.
    ASSERT_TRUE(listener->WaitFor("connected", 2));
    EXPECT_TRUE(console.WaitFor(kConnected));
    EXPECT_FALSE(listener->entryCameFirst.load());
    EXPECT_EQ(listener->Count("failed"), 0);
    EXPECT_FALSE(console.Contains(kFailed));
    // The adapter's own disconnect reports on the calling thread, before it returns.
    adapter->AdapterDisconnectPerception();
    EXPECT_EQ(listener->Count("disconnected"), 2);
}

TEST_F(HexapodPerceptionTest, TheEngineHoldsTheAdapterOnlyWeakly) {
    adapter->AdapterConnectPerception(robot.Host(), Port(), listener);
    ASSERT_TRUE(listener->WaitFor("connected"));
    std::weak_ptr<HexapodAdapter> weak = adapter;
    adapter.reset();
    // The link thread may still be returning from the connect event; after that nothing of the
    // SDK keeps the adapter or the application's listener.
    EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
    EXPECT_TRUE(WaitUntil([&] { return listener.use_count() == 1; }));
    // The link's next events reach nobody and harm nothing.
    console.Clear();
    ASSERT_TRUE(robot.WaitForOp("advertise").is_object());
    robot.DropLink();
    ASSERT_TRUE(robot.WaitForOpenConnections(1));
    ASSERT_TRUE(robot.WaitForOp("advertise", 2).is_object());
    EXPECT_EQ(listener->Count("disconnected"), 0);
    EXPECT_FALSE(console.Contains(kDisconnected));
}

TEST_F(HexapodPerceptionTest, TheReleaseLetsGoOfTheListener) {
    adapter->AdapterConnectPerception(robot.Host(), Port(), listener);
    ASSERT_TRUE(listener->WaitFor("connected"));
    adapter->AdapterDisconnectMotion();
    EXPECT_EQ(listener.use_count(), 1);
    ASSERT_TRUE(robot.WaitForOp("advertise").is_object());
    robot.DropLink();
    ASSERT_TRUE(console.WaitFor(kDisconnected));  // the adapter still hears the link
    EXPECT_EQ(listener->Count("disconnected"), 0);
}

TEST_F(HexapodPerceptionTest, AThrowingListenerIsLoggedAndTheRelayGoesOn) {
    listener->throws.store(true);
    adapter->AdapterConnectPerception(robot.Host(), Port(), listener);
    ASSERT_TRUE(listener->WaitFor("connected"));
    EXPECT_TRUE(console.WaitFor("onPerceptionConnected listener error : app bug"));
    EXPECT_TRUE(console.WaitFor(kConnected));
    ASSERT_TRUE(robot.WaitForOp("advertise").is_object());
    robot.DropLink();
    ASSERT_TRUE(listener->WaitFor("disconnected"));
    EXPECT_TRUE(console.WaitFor(kDisconnected));
}

TEST_F(HexapodPerceptionTest, WithoutAListenerTheLinkStartsAndOnlyTheEntriesAreWritten) {
    adapter->AdapterConnectPerception(robot.Host(), Port(), nullptr);
    EXPECT_TRUE(console.WaitFor(kConnected));
}

TEST(HexapodPerceptionStartTest, BothFormsStartTheEngineAndARefusedStartIsAFailure) {
    Platform::ConsoleCapture console;
    auto engine = std::make_shared<FakePerceptionEngine>();
    auto adapter = std::make_shared<HexapodAdapter>(std::make_shared<ProtocolManager>(nullptr, engine));
    auto listener = std::make_shared<OrderListener>(console);
    adapter->AdapterConnectPerception(listener);
    adapter->AdapterConnectPerception("127.0.0.105", "", listener);
    EXPECT_EQ(engine->Calls(), (std::vector<std::string>{"ConnectAsync(true)", "ConnectAsync(127.0.0.105, , true)"}));
    EXPECT_EQ(listener->Count("failed"), 0);
    engine->FailConnects(SDK::Core::Error::NotConnected("no perception host"));
    adapter->AdapterConnectPerception(listener);  // told at once, on this thread
    EXPECT_EQ(listener->Count("failed"), 1);
    EXPECT_TRUE(console.Contains("no perception host"));
    EXPECT_TRUE(console.Contains(kFailed));
    EXPECT_FALSE(listener->entryCameFirst.load());
}

}  // namespace
}  // namespace Quorvel::OrvantaBot::Test
