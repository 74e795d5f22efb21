// The connect screen as the listener of both links of a real start: the lines it writes when the
// simulated robot's links come up, when the perception link is lost and when it comes back.

#include "motion_panel_test_fixture.h"
#include "orvanta/sample/shell.h"

namespace MotionPanelTests {
namespace {

class ConnectScreenListenerTest : public MotionPanelTest {
protected:
    std::size_t Lines(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& e : console.Entries()) n += e.level == Platform::ConsoleLevel::Info && e.text == text;
        return n;
    }
    bool WaitForLines(const std::string& text, std::size_t count) const {
        return Quorvel::OrvantaBot::Test::WaitUntil([&] { return Lines(text) >= count; }, 10s);
    }

    SDK::Core::ScopedSettings fastReconnect{[](SDK::Core::Settings& s) { s.perception.reconnectInterval = 50ms; }};
};

TEST_F(ConnectScreenListenerTest, TellsBothLinksComingUpAndThePerceptionLinksLossAndReturn) {
    auto screen = std::make_shared<Sample::OrvantaSDKConnect>();
    auto sdk = SDK::API::RobotSDKManager::Instance();
    auto start = sdk->InitialRobot(segment, screen, screen);
    ASSERT_TRUE(start.WaitFor(30s));
    ASSERT_TRUE(start.Wait().Ok());

    ASSERT_TRUE(WaitForLines("Robot Connected", 1));
    ASSERT_TRUE(WaitForLines("Perception Connected", 1));
    EXPECT_EQ(Lines("Robot Connection Failed") + Lines("Perception Connection Failed"), 0u);

    perception.DropLink();
    ASSERT_TRUE(WaitForLines("Perception Disconnected", 1));
    ASSERT_TRUE(WaitForLines("Perception Connected", 2)) << "the link comes back and the screen hears it";
    EXPECT_EQ(Lines("Robot Disconnected"), 0u) << "the motion link was not touched";

    sdk->ReleaseSDK();
}

}  // namespace
}  // namespace MotionPanelTests
