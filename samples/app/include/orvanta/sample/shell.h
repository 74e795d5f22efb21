#pragma once
// The application shell: the menu screen, on which the user picks a robot family, and the connect
// screen, on which the user confirms the robot network's segment. Both run on the UI thread, find
// their objects by name when they start and pass over any object the scene does not supply; they
// write to the application console and call nothing of the SDK.

#include <string>

#include "orvanta/api/listeners.h"
#include "orvanta/scene/routine.h"
#include "orvanta/scene/scene_object.h"

namespace Quorvel::OrvantaBot::Sample {

/// The menu ("TK_Robot", "BF_Robot", "VN_Robot").
class OrvantaBotSDKSample final : public Scene::Behaviour {
public:
    /// Loads the scene at the end of the frame.
    void LoadRobotControlScene(const std::string& sceneName);
    /// Stores the robot type named `robotType` (exact member name; Unknown with a warning when it
    /// names none) in SampleLaunchParams, then loads the scene.
    void LoadRobotControlScene(const std::string& sceneName, const std::string& robotType);
    /// Loads the scene over several frames, writing the progress to the console each frame.
    Scene::Routine LoadSceneAsyncRoutine(std::string sceneName);

protected:
    void Start() override;
};

/// The connect screen ("IPSegment_Input", "Connect_Robot"; "Connect_Status" shows refusals).
/// It is also a listener of both links whose methods only write a console line each. The screen
/// never hands itself to the SDK (the robot screen starts it), so in the application they never
/// run; the SDK takes its listeners shared, so a connect screen handed to a start is one made with
/// std::make_shared, not the scene's. They touch no state and may be called from any thread.
class OrvantaSDKConnect final : public Scene::Behaviour,
                                public SDK::API::IConnectionStateListener,
                                public SDK::API::IPerceptionConnectionStateListener {
public:
    static constexpr const char* kRobotScene = "OrvantaSDKSampleScene";

    /// Detects the segment, keeps it and shows it in the input field.
    void updateSegmentAddress();
    void LoadRobotControlScene(const std::string& sceneName);
    /// The connect button: a valid segment is stored and the robot screen loaded; an empty or
    /// malformed one is refused with a console error and the screen stays.
    void OnConnectClicked();
    const std::string& segmentAddress() const { return _segmentAddress; }

    // IConnectionStateListener: "Robot Connected", "Robot Connection Failed", "Robot Disconnected".
    void onConnected() override;
    void onFailed() override;
    void onDisConnect() override;
    // IPerceptionConnectionStateListener: "Perception Connected", "Perception Connection Failed",
    // "Perception Disconnected".
    void onPerceptionConnected() override;
    void onPerceptionFailed() override;
    void onPerceptionDisConnect() override;

protected:
    void Start() override;
    void OnApplicationPause(bool paused) override;

private:
    void ShowStatus(const std::string& text);
    std::string _segmentAddress;
};

/// Stands in for the robot screen until the motion panel exists: shows the launch parameters and
/// returns to the menu with "TKBackToMainScene".
class RobotScreenPlaceholder final : public Scene::Behaviour {
protected:
    void Start() override;
};

/// Shows the last console lines in a label of its object (the application's log view).
class ConsoleView final : public Scene::Behaviour {
public:
    explicit ConsoleView(std::size_t lines = 6);
    ~ConsoleView() override;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    struct Buffer;
    std::shared_ptr<Buffer> _buffer;
    std::uint64_t _sink = 0;
    std::uint64_t _shown = 0;
};

}  // namespace Quorvel::OrvantaBot::Sample
