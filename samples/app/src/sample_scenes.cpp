/*
 * Builds the sample's screens as trees of named objects and registers the builders with a stage
 * under the scene-name constants. Each screen has a host object carrying the behaviour that drives
 * it, with labels, inputs and buttons hung below the host. The behaviours look these objects up by
 * name when they start, so a name changed here must change there too. The console log goes into
 * the stage's persistent scene instead of a registered one.
 */
#include "orvanta/sample/sample_scenes.h"

#include "orvanta/sample/shell.h"

namespace Quorvel::OrvantaBot::Sample {
namespace {
using Scene::Colour;
constexpr Colour kTitle{0.55f, 0.8f, 1.f, 1.f};
}  // namespace

void BuildMenuScene(Scene::Scene& scene) {
    auto& host = scene.Create("MenuHost").At(60, 40);
    host.AddBehaviour<OrvantaBotSDKSample>();
    scene.Create("MenuTitle", &host).AddLabel("Orvanta Bot SDK 示例程序", kTitle);
    scene.Create("MenuHint", &host).AddLabel("请选择机器人型号 - Choose a robot family", Colour::Grey());
    struct Entry {
        const char* name;
        const char* caption;
    };
    // These names must match the button column of kRows in OrvantaBotSDKSample::Start; a name
    // missing from that table gives a button that does nothing.
    for (const Entry& e : {Entry{"TK_Robot", "TK 六足机器人"}, Entry{"BF_Robot", "BF 四足机器人"},
                           Entry{"VN_Robot", "VN 四足机器人"}})
        scene.Create(e.name, &host).Size(320, 56).AddButton(e.caption);
}

void BuildConnectScene(Scene::Scene& scene, const std::string& familyTitle) {
    auto& host = scene.Create("ConnectHost").At(60, 40);
    host.AddBehaviour<OrvantaSDKConnect>();
    scene.Create("ConnectTitle", &host).AddLabel(familyTitle + " - 连接机器人", kTitle);
    scene.Create("SegmentLabel", &host).AddLabel("机器人网段（前三段，例如 192.168.1）：", Colour::Grey());
    scene.Create("IPSegment_Input", &host).Size(260, 0).AddInput({}, "a.b.c");
    scene.Create("Connect_Robot", &host).Size(0, 0).SameLine().AddButton("连接机器人 Connect");
    // Starts blank; OrvantaSDKConnect::ShowStatus writes refusals of the typed segment here.
    scene.Create("Connect_Status", &host).AddLabel("", Colour::Red());
}

void BuildRobotPlaceholderScene(Scene::Scene& scene) {
    auto& host = scene.Create("MotionHost").At(60, 40);
    host.AddBehaviour<RobotScreenPlaceholder>();
    scene.Create("RobotScreenTitle", &host).AddLabel("机器人控制 - Robot control", kTitle);
    scene.Create("RobotLaunchInfo", &host).AddLabel("");
    scene.Create("PerceptionConnectState", &host).AddLabel("感知连接状态：未连接", Colour::Grey());
    scene.Create("TKBackToMainScene", &host).Size(240, 48).AddButton("返回主菜单 Back");
    scene.Create("PerceptionHost").Hidden();
}

void RegisterSampleScenes(Scene::Stage& stage, const SampleScenes& scenes) {
    // Two build steps each, so an asynchronous load shows progress.
    stage.Register({kMenuScene,
                    {[](Scene::Scene& s) { BuildMenuScene(s); }, [](Scene::Scene&) {}}});
    stage.Register({kTkConnectScene, {[](Scene::Scene& s) { BuildConnectScene(s, "TK 六足机器人"); }}});
    // BF and VN share this screen. The choice between them travels in
    // SampleLaunchParams::RobotCategory, set before the scene loads.
    stage.Register({kBfConnectScene, {[](Scene::Scene& s) { BuildConnectScene(s, "BF / VN 四足机器人"); }}});
    stage.Register({kRobotScene, {scenes.robotScreen}});
}

void InstallConsoleView(Scene::Stage& stage) {
    auto& log = stage.PersistentScene().Create("ConsoleLog").At(20, -170);
    // ConsoleView::Update writes to the label of its own object, so label and behaviour must sit
    // on the same one.
    log.AddLabel("", Colour::Grey());
    log.AddBehaviour<ConsoleView>();
}

}  // namespace Quorvel::OrvantaBot::Sample
