#pragma once
// Drives a stage by object name, as a user would, without a window (tests and the screenshot
// script): a click is press, release and click in one event phase; Hold presses now and Release
// lets go later. Every input goes through the stage's event queue and runs in the next frame.
//
// UI thread only.

#include <optional>
#include <string>

#include "orvanta/scene/clock.h"
#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Scene {

class SceneDriver {
public:
    /// `clock` is the stage's clock when it is a ManualClock (frames then advance it), else null.
    SceneDriver(Stage& stage, ManualClock* clock, Duration frameStep = std::chrono::milliseconds(16));

    /// False when no shown object of that name carries a button (nothing is posted).
    bool Click(const std::string& name);
    bool Press(const std::string& name);
    bool Release(const std::string& name);
    bool SetText(const std::string& name, const std::string& text);
    bool SetToggle(const std::string& name, bool on);

    /// Runs `count` frames; with a manual clock each advances it by the frame step first.
    void Frames(int count = 1);
    /// Runs frames until `duration` of clock time has passed (manual clock only).
    void RunFor(Duration duration);
    /// Runs frames until `done` is true, at most `maxFrames`; true when it became true.
    bool RunUntil(const std::function<bool()>& done, int maxFrames = 1000);

    /// The text of the first shown object's label of that name.
    std::optional<std::string> LabelText(const std::string& name) const;
    std::optional<std::string> InputText(const std::string& name) const;
    std::string ActiveSceneName() const;

    IFrameView* view = nullptr;

private:
    bool PostButton(const std::string& name, UiEvent::Kind kind);
    Stage& _stage;
    ManualClock* _clock;
    Duration _step;
};

}  // namespace Quorvel::OrvantaBot::Scene
