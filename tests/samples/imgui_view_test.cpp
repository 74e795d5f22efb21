/*
 * Drives the ImGui view of a stage through SDL's offscreen video driver: a test places the pointer
 * or pushes a window event, runs one frame and compares what the handlers recorded. RectOf tells
 * where an object was drawn, so a frame must be drawn before the pointer can be aimed at a
 * control. Input found while drawing reaches the handlers after the frame, and the recorded words
 * check that too. The last test runs the sample executable as a separate process and judges it by
 * its exit code and its picture.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "orvanta/platform/console.h"
#include "orvanta/scene/imgui_view.h"
#include "orvanta/scene/scene_driver.h"
#include "orvanta/test/support.h"

namespace Scene = Quorvel::OrvantaBot::Scene;
namespace Platform = Quorvel::OrvantaBot::Platform;
using Quorvel::OrvantaBot::Test::TempDir;

namespace {

class PauseProbe : public Scene::Behaviour {
public:
    std::vector<bool> changes;

protected:
    void OnApplicationPause(bool paused) override { changes.push_back(paused); }
};

struct ViewFixture : ::testing::Test {
    // SDL reads this when its video part starts, so it must be set before the first view is
    // created; the 1 replaces a value already in the environment.
    static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }

    Scene::ManualClock clock;
    Scene::Stage stage{clock};
    std::unique_ptr<Scene::ImGuiView> view;
    std::vector<std::string> events;

    void SetUp() override {
        Scene::ViewSettings settings;
        settings.width = 640;
        settings.height = 360;
        std::string error;
        view = Scene::ImGuiView::Create(settings, &error);
        ASSERT_NE(view, nullptr) << error;
        stage.Register({"Main", {[this](Scene::Scene& s) {
                            auto& host = s.Create("Host").At(20, 20);
                            host.AddBehaviour<PauseProbe>();
                            auto& b = s.Create("Btn", &host).Size(200, 60).AddButton("按住 Hold");
                            auto note = [this](const char* what) {
                                // A handler called while the view is still drawing would record
                                // "press inside the frame" and fail the comparison, so the plain
                                // words in the tests also check the time of the call.
                                return [this, what] { events.push_back(std::string(what) + (view->InFrame() ? " inside the frame" : "")); };
                            };
                            b.AddPress(note("press"));
                            b.AddRelease(note("release"));
                            b.AddClick(note("click"));
                            s.Create("Check", &host).AddToggle("避障 Avoid").onChanged.push_back(
                                [this](bool on) { events.push_back(on ? "on" : "off"); });
                        }}});
        stage.LoadSceneNow("Main");
        Frame();
    }
    void TearDown() override {
        // The stage's objects go before the view.
        view.reset();
    }
    void Frame() {
        clock.Advance(std::chrono::milliseconds(16));
        stage.Frame(view.get());
    }
    // Aims at the place where the object was last drawn, then runs one frame so that the view
    // takes the input in. A failed assertion leaves only this helper; the test goes on.
    void PointerAt(const std::string& name, bool down) {
        auto rect = view->RectOf(name);
        ASSERT_TRUE(rect) << name << " was not drawn";
        view->SetPointer(rect->CentreX(), rect->CentreY(), down);
        Frame();
    }
    // Only queues the event; it takes effect in the next Frame(). SDL_PushEvent gives 1 when
    // queued, 0 when filtered out and a negative number on error.
    void PushWindowEvent(Uint8 which) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = view->WindowId();
        e.window.event = which;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
};

TEST_F(ViewFixture, PointerInImGuisInputStateGivesPressThenReleaseAndClickAfterTheFrame) {
    PointerAt("Btn", false);
    EXPECT_TRUE(events.empty());
    PointerAt("Btn", true);
    EXPECT_EQ(events, (std::vector<std::string>{"press"}));
    EXPECT_TRUE(stage.Find("Btn")->GetButton()->Held());
    for (int i = 0; i < 3; ++i) PointerAt("Btn", true);
    EXPECT_EQ(events.size(), 1u) << "holding sends nothing more";
    PointerAt("Btn", false);
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release", "click"}));

    // Let go away from the button: a release, no click.
    events.clear();
    PointerAt("Btn", true);
    // This point lies inside the 640 by 360 window but far from the 200 by 60 button near the top
    // left, so the pointer is let go outside it.
    view->SetPointer(600, 340, false);
    Frame();
    EXPECT_EQ(events, (std::vector<std::string>{"press", "release"}));
}

TEST_F(ViewFixture, AButtonWithoutACaptionShowsItsChildLabelAndStaysHeldWhenTheLabelChanges) {
    stage.Register({"Caption", {[this](Scene::Scene& s) {
                        auto& host = s.Create("Host").At(20, 20);
                        auto& teleop = s.Create("Teleop", &host);
                        auto& b = teleop.AddButton("");
                        b.AddPress([this] { events.push_back("press"); });
                        b.AddClick([this] { events.push_back("click"); });
                        s.Create("Teleop_caption", &teleop).AddLabel("开启辅助导航");
                    }}});
    stage.LoadSceneNow("Caption");
    Frame();
    auto button = view->RectOf("Teleop");
    auto caption = view->RectOf("Teleop_caption");
    ASSERT_TRUE(button && caption);
    EXPECT_EQ(caption->x, button->x);
    EXPECT_EQ(caption->width, button->width) << "the label is the button's caption, not a text beside it";

    PointerAt("Teleop", true);
    // ImGui derives a widget's identity from its label by default. If the button took its own from
    // the caption, this change would make it a new widget and the held press would be lost before
    // the click.
    stage.Find("Teleop_caption")->GetLabel()->text = "关闭辅助导航";
    PointerAt("Teleop", true);
    PointerAt("Teleop", false);
    EXPECT_EQ(events, (std::vector<std::string>{"press", "click"}));
}

TEST_F(ViewFixture, ToggleClickedThroughImGuiChangesAfterTheFrame) {
    PointerAt("Check", false);
    PointerAt("Check", true);
    PointerAt("Check", false);
    EXPECT_TRUE(stage.Find("Check")->GetToggle()->isOn);
    EXPECT_EQ(events, (std::vector<std::string>{"on"}));
}

TEST_F(ViewFixture, MinimiseAndRestorePauseAndResumeWhileFocusChangesDoNot) {
    auto* probe = stage.Find("Host")->GetBehaviour<PauseProbe>();
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    Frame();
    EXPECT_TRUE(probe->changes.empty());
    PushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    Frame();
    EXPECT_TRUE(stage.Paused());
    PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    // Both events reach one frame, and just the restore may count: a resume from the focus event
    // too would add a second false.
    PushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    Frame();
    EXPECT_EQ(probe->changes, (std::vector<bool>{true, false}));
}

TEST_F(ViewFixture, EveryChineseTextOfTheScreensHasItsGlyphs) {
    EXPECT_NE(view->LoadedFont().find("wqy-microhei"), std::string::npos) << view->LoadedFont();
    const char* texts[] = {
        "运控连接状态：已连接", "运控连接状态：已断开", "感知连接状态：连接失败", "使能状态：上使能成功",
        "使能状态：下使能失败", "机器人编号：", "系统版本 SYSB: ", "当前电量: 57%(充电中)", "障碍物方向：左前右后",
        "打开Flash0补光灯 - Turn on Flash0 light: 成功/Success", "后灯板呼吸灯效 - Back light breathing effect: 失败/Failed",
        "执行充电桩自动标定 - Execute charge pile auto calibration", "设置腿部形态为X形", "GS编码器重置 - 关节位掩码",
        "✓ 已连接", "✗ 连接失败", "网段格式无效：", "遥控器模式", "导航模式"};
    stage.PersistentScene().Create("Texts");
    for (const char* t : texts) stage.PersistentScene().Create("T", stage.PersistentScene().Find("Texts")).AddLabel(t);
    for (int i = 0; i < 3; ++i) Frame();
    std::string missing;
    for (char32_t c : view->MissingGlyphs()) missing += std::to_string(static_cast<unsigned>(c)) + " ";
    EXPECT_TRUE(missing.empty()) << "code points without a glyph: " << missing;
}

TEST_F(ViewFixture, ScreenshotWritesAPngOfTheWindow) {
    TempDir dir;
    // The folder "shot" does not exist yet, so writing the picture has to create it.
    const auto path = dir / "shot" / "main.png";
    view->RequestScreenshot(path);
    Frame();
    ASSERT_FALSE(view->ScreenshotError()) << *view->ScreenshotError();
    std::ifstream in(path, std::ios::binary);
    // Enough for the header fields read here: 8 bytes of signature, 4 of chunk length, 4 of chunk
    // type, then 4 each for width and height.
    std::vector<unsigned char> head(24);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(head.data()), head.size()));
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), head.begin()));
    // PNG stores numbers with the high byte first: 640 arrives as 0, 0, 2, 128, and 2 * 256 + 128
    // = 640.
    auto be32 = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
    EXPECT_EQ(be32(16), 640);
    EXPECT_EQ(be32(20), 360);
}

// The executable's screenshot mode, run as CI runs it: headless, offscreen.
TEST(SampleApp, ScreenshotModeRendersTheMenuAndTheConnectScreen) {
    TempDir dir;
    struct Row {
        const char* what;
        std::string arguments;
        // 0 when the steps succeed, 1 when a step fails, 2 when a step is not known.
        int exitCode;
        const char* png;
    };
    const Row rows[] = {
        {"menu", "--steps 'frames 2'", 0, "menu.png"},
        {"connect screen",
         "--steps 'click VN_Robot; frames 2; text IPSegment_Input 10.20.30; expect ConnectTitle BF / VN 四足机器人 - 连接机器人'",
         0, "connect.png"},
        {"a step on a missing object fails", "--steps 'click NoSuchButton'", 1, nullptr},
        {"an unknown step is refused", "--steps 'dance'", 2, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string command = "SDL_VIDEODRIVER=offscreen ORVANTA_CONSOLE_QUIET=1 ORVANTA_DATA_DIR='" + dir.path().string() +
                              "' '" ORVANTA_SAMPLE_APP "' --width 800 --height 450 " + row.arguments;
        if (row.png) command += " --screenshot '" + (dir / row.png).string() + "'";
        command += " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system gives a wait status, not the exit code, which can be read from it only if
        // the shell ended normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.exitCode);
        if (row.png) {
            // A rough floor against an empty file; a missing one makes file_size throw, which
            // fails the test.
            EXPECT_GT(std::filesystem::file_size(dir / row.png), 1000u);
        }
    }
}

}  // namespace
