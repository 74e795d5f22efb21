/*
 * Runs the sample's menu and connect screens without a display and checks the segment they
 * propose, the launch parameters they store, the scenes they load and the console lines they
 * write. The first two cases call RobotDemoUtils directly. The rest start from a fixture that
 * fakes the network interfaces, registers the sample scenes and opens the menu. Choices pass from
 * screen to screen through the static SampleLaunchParams, so a test has to reset or set them
 * before it loads a scene that reads them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/platform/network_interfaces.h"
#include "orvanta/platform/platform.h"
#include "orvanta/sample/robot_demo_utils.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/sample/shell.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/test/support.h"

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Sample = Quorvel::OrvantaBot::Sample;
namespace Platform = Quorvel::OrvantaBot::Platform;
namespace SDK = Quorvel::OrvantaBot::SDK;
using Quorvel::OrvantaBot::SDK::Core::Common::RobotType;
using Sample::RobotDemoUtils;
using Sample::SampleLaunchParams;
using Level = Platform::ConsoleLevel;

namespace {

TEST(HostDetection, ProposesTheSegmentOfTheLastQualifyingInterfacesFirstIpv4Address) {
    struct Row {
        const char* what;
        std::vector<Platform::NetworkInterface> interfaces;
        std::string segment;
        // The address lines the scan is expected to write, which show what it read as well as what
        // it chose.
        std::vector<std::string> addressLines;
    };
    const Row rows[] = {
        {"wlan0 only", {{"wlan0", {"fe80::1", "10.1.2.3", "10.9.9.9"}}}, "10.1.2",
         {" wlan0 ipaddress : fe80::1", " wlan0 ipaddress : 10.1.2.3"}},
        {"the later interface wins", {{"eth0", {"10.5.5.7"}}, {"wlan0", {"10.0.0.9"}}}, "10.0.0",
         {" eth0 ipaddress : 10.5.5.7", " wlan0 ipaddress : 10.0.0.9"}},
        {"a cellular interface is never read", {{"rmnet0", {"100.64.1.2"}}}, RobotDemoUtils::kDefaultSegment, {}},
        {"IPv6 only", {{"wlan0", {"fe80::2", "2001:db8::1"}}}, RobotDemoUtils::kDefaultSegment,
         {" wlan0 ipaddress : fe80::2", " wlan0 ipaddress : 2001:db8::1"}},
        {"the name test is case-sensitive", {{"WLAN0", {"10.3.3.3"}}}, RobotDemoUtils::kDefaultSegment, {}},
        {"no interfaces", {}, RobotDemoUtils::kDefaultSegment, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Replaces the interface list for this row alone, and must be in place before the
        // detection below reads it.
        Platform::ScopedInterfaceProvider provider(row.interfaces);
        Platform::ConsoleCapture console;
        EXPECT_EQ(RobotDemoUtils::getCurrentNetWorkIP(), row.segment);
        std::vector<std::string> addressLines;
        for (const auto& line : console.Texts(Level::Info))
            if (line.find(" ipaddress : ") != std::string::npos) addressLines.push_back(line);
        EXPECT_EQ(addressLines, row.addressLines);
        // The chosen segment is the last line written, also when it is the default.
        EXPECT_EQ(console.Texts(Level::Info).back(), "motionHostIP : " + row.segment);
    }
}

// Only outer whitespace is trimmed. Each octet is plain digits from 0 to 255 without a sign or a
// leading zero, so "0.0.0" passes while "010.1.1" and "1. 2.3" yield nullopt.
TEST(HostDetection, SegmentMustBeThreeDecimalOctetsAfterTrimming) {
    const std::pair<const char*, const char*> valid[] = {
        {"10.20.30", "10.20.30"}, {"  192.168.1 \n", "192.168.1"}, {"0.0.0", "0.0.0"}, {"255.255.255", "255.255.255"},
        {"\t127.0.0", "127.0.0"}};
    for (auto [text, expected] : valid) EXPECT_EQ(RobotDemoUtils::NormaliseSegment(text), expected) << text;
    const char* invalid[] = {"", "   ", "10.20", "10.20.30.40", "256.1.1", "a.b.c", "10..30", "-1.2.3",
                             "+1.2.3", "010.1.1", "1.2.3.", ".1.2.3", "1. 2.3", "1.2.3 4", "1000.2.3", "10.20.30/24"};
    for (const char* text : invalid) EXPECT_EQ(RobotDemoUtils::NormaliseSegment(text), std::nullopt) << text;
}

struct ShellFixture : ::testing::Test {
    Scene::ManualClock clock;
    Scene::Stage stage{clock};
    Scene::SceneDriver driver{stage, &clock};
    Platform::ConsoleCapture console;
    Platform::ScopedInterfaceProvider interfaces{std::vector<Platform::NetworkInterface>{{"wlan0", {"10.7.8.9"}}}};
    Quorvel::OrvantaBot::Test::TempDir dataDir;
    Platform::ScopedPlatform platform;

    void SetUp() override {
        platform.PersistentData(dataDir.path());
        // These are statics and would otherwise carry values from one test into the next.
        SampleLaunchParams::RobotCategory = RobotType::Unknown;
        SampleLaunchParams::RobotIpSegment.clear();
        Sample::RegisterSampleScenes(stage);
        stage.LoadSceneNow(Sample::kMenuScene);
        // One frame lets the menu's behaviours start before a test uses them.
        driver.Frames(1);
    }
};

TEST_F(ShellFixture, MenuButtonsLoadTheFamilysSceneAndStoreTheRobotType) {
    struct Row {
        const char* button;
        const char* line;
        const char* scene;
        RobotType category;
    };
    // The rows depend on their order. The category is not reset between them, so the last row
    // expects the VN that the second one stored.
    const Row rows[] = {
        {"BF_Robot", "loading BF_SDKSampleScene scene with RobotType=BF...", Sample::kBfConnectScene, RobotType::BF},
        {"VN_Robot", "loading BF_SDKSampleScene scene with RobotType=VN...", Sample::kBfConnectScene, RobotType::VN},
        // The six-legged family leaves the category as it was.
        {"TK_Robot", "loading TK_SDKSampleScene scene...", Sample::kTkConnectScene, RobotType::VN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        stage.LoadScene(Sample::kMenuScene);
        // The first frame carries out the load at its end, the second starts the new scene's
        // behaviours.
        driver.Frames(2);
        console.Clear();
        ASSERT_TRUE(driver.Click(row.button));
        driver.Frames(1);
        EXPECT_EQ(driver.ActiveSceneName(), row.scene);
        EXPECT_EQ(SampleLaunchParams::RobotCategory, row.category);
        EXPECT_EQ(console.Texts(Level::Info).front(), row.line);
    }
}

TEST_F(ShellFixture, RobotTypeTextIsParsedWithExactCase) {
    auto* menu = stage.Find("MenuHost")->GetBehaviour<Sample::OrvantaBotSDKSample>();
    // Set to something other than Unknown, so that the failed parse is seen to overwrite it.
    SampleLaunchParams::RobotCategory = RobotType::BF;
    menu->LoadRobotControlScene(Sample::kBfConnectScene, "bf");
    EXPECT_EQ(SampleLaunchParams::RobotCategory, RobotType::Unknown);
    EXPECT_EQ(console.Texts(Level::Warning),
              (std::vector<std::string>{"Failed to parse RobotType: bf, defaulting to Unknown"}));
    driver.Frames(1);
    EXPECT_EQ(driver.ActiveSceneName(), Sample::kBfConnectScene) << "the scene loads all the same";
}

TEST_F(ShellFixture, ConnectStoresATrimmedValidSegmentAndRefusesAnythingElse) {
    struct Row {
        const char* typed;
        bool accepted;
        const char* stored;
        // A part of the expected message, searched for as a substring. It is null for accepted
        // rows, which do not reach that check.
        const char* error;
    };
    const Row rows[] = {
        {"10.20.30", true, "10.20.30", nullptr},
        {"  10.20.31\t", true, "10.20.31", nullptr},
        {"", false, "", "IP Segment cannot be empty!"},
        {"   ", false, "", "IP Segment cannot be empty!"},
        {"10.20.300", false, "", "IP Segment is not valid: \"10.20.300\""},
        {"10.20.30.103", false, "", "IP Segment is not valid"},
        {"robot.local", false, "", "IP Segment is not valid"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("typed \"") + row.typed + "\"");
        // Emptied for each row, so that an empty value after a refusal shows that nothing was
        // stored.
        SampleLaunchParams::RobotIpSegment.clear();
        stage.LoadScene(Sample::kBfConnectScene);
        driver.Frames(2);
        EXPECT_EQ(driver.InputText("IPSegment_Input"), "10.7.8") << "the proposal from the interfaces";
        console.Clear();
        // Text and click are queued for the same frame, and the text must come first: the click
        // handler has to read the typed value, not the proposal.
        ASSERT_TRUE(driver.SetText("IPSegment_Input", row.typed));
        ASSERT_TRUE(driver.Click("Connect_Robot"));
        driver.Frames(1);
        EXPECT_EQ(SampleLaunchParams::RobotIpSegment, row.stored);
        if (row.accepted) {
            EXPECT_EQ(driver.ActiveSceneName(), Sample::kRobotScene);
            EXPECT_TRUE(console.Contains(std::string("Robot SDK initialized with IP Segment: ") + row.stored));
            EXPECT_TRUE(console.Texts(Level::Error).empty());
        } else {
            EXPECT_EQ(driver.ActiveSceneName(), Sample::kBfConnectScene) << "the screen stays";
            ASSERT_EQ(console.Texts(Level::Error).size(), 1u);
            EXPECT_NE(console.Texts(Level::Error)[0].find(row.error), std::string::npos);
            EXPECT_FALSE(console.Contains("loading OrvantaSDKSampleScene scene..."));
            // The refusal is also shown on the screen, not just written to the console.
            EXPECT_FALSE(driver.LabelText("Connect_Status")->empty());
        }
    }
}

TEST_F(ShellFixture, ConnectWithoutTheInputFieldWarnsAndLoadsKeepingTheStoredSegment) {
    SampleLaunchParams::RobotIpSegment = "10.1.1";
    stage.LoadScene(Sample::kTkConnectScene);
    driver.Frames(2);
    // The object still exists, but the plain lookup passes over hidden objects, so the screen
    // treats the field as missing.
    stage.Find("IPSegment_Input")->SetActive(false);
    driver.Click("Connect_Robot");
    driver.Frames(1);
    EXPECT_EQ(console.Texts(Level::Warning), (std::vector<std::string>{"IPSegment_Input not found!"}));
    EXPECT_EQ(driver.ActiveSceneName(), Sample::kRobotScene);
    EXPECT_EQ(SampleLaunchParams::RobotIpSegment, "10.1.1");
    // The robot scene was loaded at the end of the previous frame. Its label is read after one
    // more, once its behaviours have started.
    driver.Frames(1);
    EXPECT_EQ(driver.LabelText("RobotLaunchInfo"), "机器人类型：Unknown\n网段：10.1.1");
    driver.Click("TKBackToMainScene");
    driver.Frames(1);
    EXPECT_EQ(driver.ActiveSceneName(), Sample::kMenuScene);
}

TEST_F(ShellFixture, ResumeDetectsTheSegmentAgainAndReplacesAnEditWhilePauseDoesNothing) {
    stage.LoadScene(Sample::kBfConnectScene);
    driver.Frames(2);
    driver.SetText("IPSegment_Input", "1.2.3");
    driver.Frames(1);
    // Takes the place of the fixture's provider until the test ends, as if the device had moved to
    // another network.
    Platform::ScopedInterfaceProvider moved(std::vector<Platform::NetworkInterface>{{"eth1", {"172.16.4.20"}}});
    stage.SetPaused(true);
    EXPECT_EQ(driver.InputText("IPSegment_Input"), "1.2.3");
    stage.SetPaused(false);
    EXPECT_EQ(driver.InputText("IPSegment_Input"), "172.16.4");
    EXPECT_EQ(stage.Find("ConnectHost")->GetBehaviour<Sample::OrvantaSDKConnect>()->segmentAddress(), "172.16.4");
}

TEST_F(ShellFixture, ConnectScreenAsBothLinksListenerWritesOneConsoleLinePerReport) {
    stage.LoadScene(Sample::kBfConnectScene);
    driver.Frames(2);
    auto* screen = stage.Find("ConnectHost")->GetBehaviour<Sample::OrvantaSDKConnect>();
    ASSERT_NE(screen, nullptr);
    // The screen never hands itself to the SDK: its start writes none of the listener lines.
    EXPECT_FALSE(console.Contains("Connected") || console.Contains("Disconnected") || console.Contains("Failed"));

    // Two views of the same screen object, one for each listener interface, so the reports can be
    // made without a connection.
    SDK::API::IConnectionStateListener& motion = *screen;
    SDK::API::IPerceptionConnectionStateListener& perception = *screen;
    struct Row {
        std::function<void()> report;
        const char* line;
    };
    const Row rows[] = {
        {[&] { motion.onConnected(); }, "Robot Connected"},
        {[&] { motion.onFailed(); }, "Robot Connection Failed"},
        {[&] { motion.onDisConnect(); }, "Robot Disconnected"},
        {[&] { perception.onPerceptionConnected(); }, "Perception Connected"},
        {[&] { perception.onPerceptionFailed(); }, "Perception Connection Failed"},
        {[&] { perception.onPerceptionDisConnect(); }, "Perception Disconnected"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        console.Clear();
        row.report();
        // Counts entries of all levels, so a stray warning or error beside the expected line would
        // fail here too.
        ASSERT_EQ(console.Entries().size(), 1u);
        EXPECT_EQ(console.Texts(Level::Info), (std::vector<std::string>{row.line}));
    }
    driver.Frames(1);
    EXPECT_EQ(driver.ActiveSceneName(), Sample::kBfConnectScene) << "a report changes nothing on screen";
    EXPECT_EQ(SampleLaunchParams::RobotIpSegment, "");
}

TEST_F(ShellFixture, AsynchronousSceneLoadReportsItsProgressEachFrame) {
    stage.LoadScene(Sample::kTkConnectScene);
    driver.Frames(2);
    stage.LoadScene(Sample::kMenuScene);
    driver.Frames(2);
    console.Clear();
    auto* menu = stage.Find("MenuHost")->GetBehaviour<Sample::OrvantaBotSDKSample>();
    menu->StartRoutine(menu->LoadSceneAsyncRoutine(Sample::kMenuScene));
    // The routine reports before the frame's build step runs. It writes 0% when started, 0% in the
    // first frame and 50% in the second, whose end completes the load and destroys the old menu.
    // The third frame therefore adds no line, and no 100% appears.
    driver.Frames(3);
    // Once at the start, then once per frame; the menu scene has two build steps, one at the end of
    // each frame, and the routine belongs to the old menu, which the finished load ends.
    EXPECT_EQ(console.Texts(Level::Info),
              (std::vector<std::string>{"Loading progress: 0%", "Loading progress: 0%", "Loading progress: 50%"}));
    EXPECT_EQ(driver.ActiveSceneName(), Sample::kMenuScene);
}

}  // namespace
