/*
 * Drives the sample's menu, connect screen, placeholder robot screen and on-screen console. Each
 * screen's behaviour finds its widgets by name in Start and attaches click handlers, skipping a
 * widget that is absent. Choices pass from screen to screen through the static SampleLaunchParams:
 * the menu sets the robot category, the connect screen sets the network segment, and the robot
 * screen displays both. They must therefore be written before the next scene is loaded.
 * ConsoleView works apart from this flow, collecting console entries in a shared buffer and
 * copying them to a label.
 */
#include "orvanta/sample/shell.h"

#include <fmt/format.h>

#include <deque>
#include <mutex>

#include "orvanta/core/enums.h"
#include "orvanta/platform/console.h"
#include "orvanta/sample/robot_demo_utils.h"
#include "orvanta/sample/sample_launch_params.h"
#include "orvanta/sample/sample_scenes.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Sample {
namespace Console = Platform::Console;
using SDK::Core::Common::RobotType;

// ---- menu -------------------------------------------------------------------------------------

void OrvantaBotSDKSample::Start() {
    struct Row {
        const char* button;
        const char* line;
        const char* scene;
        const char* robotType;  // nullptr: the category stays
    };
    static constexpr Row kRows[] = {
        {"TK_Robot", "loading TK_SDKSampleScene scene...", kTkConnectScene, nullptr},
        {"BF_Robot", "loading BF_SDKSampleScene scene with RobotType=BF...", kBfConnectScene, "BF"},
        {"VN_Robot", "loading BF_SDKSampleScene scene with RobotType=VN...", kBfConnectScene, "VN"},
    };
    for (const Row& row : kRows) {
        Scene::SceneObject* object = GetStage().Find(row.button);
        Scene::Button* button = object ? object->GetButton() : nullptr;
        if (!button) continue;
        // The row is captured by value, so the handler does not depend on the loop variable.
        button->AddClick([this, row] {
            Console::Log(row.line);
            if (row.robotType)
                LoadRobotControlScene(row.scene, row.robotType);
            else
                LoadRobotControlScene(row.scene);
        });
    }
}

void OrvantaBotSDKSample::LoadRobotControlScene(const std::string& sceneName) { GetStage().LoadScene(sceneName); }

// Matching is case-sensitive. A name that does not parse still opens the scene, with the category
// set to Unknown so that an earlier choice does not linger.
void OrvantaBotSDKSample::LoadRobotControlScene(const std::string& sceneName, const std::string& robotType) {
    if (auto type = SDK::Core::Common::ParseRobotType(robotType, /*ignoreCase=*/false)) {
        SampleLaunchParams::RobotCategory = *type;
    } else {
        Console::LogWarning("Failed to parse RobotType: " + robotType + ", defaulting to Unknown");
        SampleLaunchParams::RobotCategory = RobotType::Unknown;
    }
    LoadRobotControlScene(sceneName);
}

// Takes the name by value because a coroutine keeps its own copy of such a parameter across
// suspensions; a reference could dangle after the first co_await.
Scene::Routine OrvantaBotSDKSample::LoadSceneAsyncRoutine(std::string sceneName) {
    auto operation = GetStage().LoadSceneAsync(sceneName);
    // Without an operation there is nothing to follow, and the routine ends without a message.
    if (!operation) co_return;
    while (true) {
        if (operation->IsDone()) {
            Console::Log("Scene loaded successfully!");
            co_return;
        }
        Console::Log(fmt::format("Loading progress: {}%", operation->Progress() * 100));
        // Gives control back until the next frame, so progress is logged once per frame while the
        // load goes on.
        co_await Scene::NextFrame();
    }
}

// ---- connect screen ---------------------------------------------------------------------------

void OrvantaSDKConnect::Start() {
    updateSegmentAddress();
    Console::Log("OrvantaSDKConnect Start: segment address updated");
    Scene::SceneObject* object = GetStage().Find("Connect_Robot");
    if (Scene::Button* button = object ? object->GetButton() : nullptr) button->AddClick([this] { OnConnectClicked(); });
}

// Acts on resume only. The device may have joined another network in the meantime, so the segment
// is detected again, and a detected one overwrites what the user had typed.
void OrvantaSDKConnect::OnApplicationPause(bool paused) {
    if (paused) return;
    updateSegmentAddress();
    Console::Log("OrvantaSDKConnect resumed: segment address updated");
}

void OrvantaSDKConnect::updateSegmentAddress() {
    _segmentAddress = RobotDemoUtils::getCurrentNetWorkIP();
    Console::Log("Current Network IP Segment: " + _segmentAddress);
    // With no segment detected, the input keeps its present text.
    if (_segmentAddress.empty()) return;
    Scene::SceneObject* object = GetStage().Find("IPSegment_Input");
    if (Scene::TextInput* input = object ? object->GetInput() : nullptr) input->text = _segmentAddress;
}

void OrvantaSDKConnect::ShowStatus(const std::string& text) {
    Scene::SceneObject* object = GetStage().Find("Connect_Status");
    if (Scene::Label* label = object ? object->GetLabel() : nullptr) {
        label->text = text;
        label->colour = Scene::Colour::Red();
    }
}

// Checks the typed segment, stores its normalised form for the robot screen and loads that screen.
// A refused segment leaves the user here with a red message and the launch parameters untouched.
// No connection is opened in this method.
void OrvantaSDKConnect::OnConnectClicked() {
    Scene::SceneObject* object = GetStage().Find("IPSegment_Input");
    if (Scene::TextInput* input = object ? object->GetInput() : nullptr) {
        const auto segment = RobotDemoUtils::NormaliseSegment(input->text);
        // The normalised result is what gets stored; the text in the input field is not rewritten.
        if (!segment) {
            // An empty or malformed segment is refused alike: the robot screen would start the SDK
            // with an address nobody can reach.
            const bool blank = input->text.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
            // Both cases are refused and differ only in the message: spaces alone count as empty,
            // while other rejected text is quoted back.
            const std::string message = blank ? "IP Segment cannot be empty!"
                                              : "IP Segment is not valid: \"" + input->text +
                                                    "\" (expected three numbers from 0 to 255, such as 192.168.1)";
            Console::LogError(message);
            ShowStatus(blank ? "网段不能为空！" : "网段格式无效：" + input->text);
            return;
        }
        SampleLaunchParams::RobotIpSegment = *segment;
        Console::Log("Robot SDK initialized with IP Segment: " + *segment);
    } else {
        // A missing input field does not stop the launch; the robot screen then gets whatever
        // segment SampleLaunchParams already holds.
        Console::LogWarning("IPSegment_Input not found!");
    }
    Console::Log("loading OrvantaSDKSampleScene scene...");
    LoadRobotControlScene(kRobotScene);
}

void OrvantaSDKConnect::LoadRobotControlScene(const std::string& sceneName) { GetStage().LoadScene(sceneName); }

void OrvantaSDKConnect::onConnected() { Console::Log("Robot Connected"); }
void OrvantaSDKConnect::onFailed() { Console::Log("Robot Connection Failed"); }
void OrvantaSDKConnect::onDisConnect() { Console::Log("Robot Disconnected"); }
void OrvantaSDKConnect::onPerceptionConnected() { Console::Log("Perception Connected"); }
void OrvantaSDKConnect::onPerceptionFailed() { Console::Log("Perception Connection Failed"); }
void OrvantaSDKConnect::onPerceptionDisConnect() { Console::Log("Perception Disconnected"); }

// ---- robot screen placeholder -----------------------------------------------------------------

void RobotScreenPlaceholder::Start() {
    if (Scene::SceneObject* info = GetStage().Find("RobotLaunchInfo"); info && info->GetLabel()) {
        // An empty category name is shown as "Unknown" in the label below.
        const auto category = SDK::Core::Common::ToString(SampleLaunchParams::RobotCategory);
        info->GetLabel()->text = "机器人类型：" + std::string(category.empty() ? "Unknown" : category) +
                                 "\n网段：" + SampleLaunchParams::RobotIpSegment;
    }
    Scene::SceneObject* back = GetStage().Find("TKBackToMainScene");
    if (Scene::Button* button = back ? back->GetButton() : nullptr)
        button->AddClick([this] { GetStage().LoadScene(kMenuScene); });
}

// ---- console view -----------------------------------------------------------------------------

struct ConsoleView::Buffer {
    // Guards lines and version, which the console sink writes and Update reads.
    std::mutex mutex;
    std::deque<std::string> lines;
    // Goes up by one per entry. Comparing line counts would not do: once the buffer is full, a new
    // entry leaves the count the same.
    std::uint64_t version = 0;
    std::size_t capacity;
};

ConsoleView::ConsoleView(std::size_t lines) : _buffer(std::make_shared<Buffer>()) { _buffer->capacity = lines; }

ConsoleView::~ConsoleView() {
    // OnDestroy zeroes the handle after detaching, so this acts only when OnDestroy has not run.
    if (_sink) Console::DetachSink(_sink);
}

void ConsoleView::Awake() {
    // The sink holds the buffer weakly and never touches the view itself, so an entry that arrives
    // after the view is gone is dropped.
    std::weak_ptr<Buffer> weak = _buffer;
    _sink = Console::AttachSink([weak](const Platform::ConsoleEntry& entry) {
        auto buffer = weak.lock();
        if (!buffer) return;
        // Indexed by the entry's level, so the level values must run 0, 1, 2 for plain, warning
        // and error.
        static constexpr const char* kMarks[] = {"", "[warning] ", "[error] "};
        std::lock_guard lock(buffer->mutex);
        buffer->lines.push_back(kMarks[static_cast<int>(entry.level)] + entry.text);
        while (buffer->lines.size() > buffer->capacity) buffer->lines.pop_front();
        ++buffer->version;
    });
}

// Copies the buffer to the label, but only when entries have arrived since the last copy. Avoid
// logging while the lock is held: a sink called on the same thread would wait for this very mutex.
void ConsoleView::Update() {
    Scene::Label* label = Object().GetLabel();
    if (!label) return;
    std::lock_guard lock(_buffer->mutex);
    if (_buffer->version == _shown) return;
    _shown = _buffer->version;
    std::string text;
    for (const auto& line : _buffer->lines) text += (text.empty() ? "" : "\n") + line;
    label->text = std::move(text);
}

void ConsoleView::OnDestroy() {
    if (_sink) Console::DetachSink(_sink);
    _sink = 0;
}

}  // namespace Quorvel::OrvantaBot::Sample
