/*
 * Plays the user's part on a Stage from code. The input methods look up an object by name and
 * queue the UiEvents a view would post; their handlers run only once Frames, RunFor or RunUntil
 * has run a frame. A true result therefore means that the event was queued, not handled.
 */
#include "orvanta/scene/scene_driver.h"

namespace Quorvel::OrvantaBot::Scene {

SceneDriver::SceneDriver(Stage& stage, ManualClock* clock, Duration frameStep)
    : _stage(stage), _clock(clock), _step(frameStep) {}

bool SceneDriver::PostButton(const std::string& name, UiEvent::Kind kind) {
    SceneObject* object = _stage.Find(name);
    if (!object || !object->GetButton()) return false;
    _stage.Post(UiEvent{kind, object->Handle(), {}, false});
    return true;
}

// Queues the same three events as a real click. Posting runs no handler, so the object found for
// Press is still there for the other two.
bool SceneDriver::Click(const std::string& name) {
    if (!PostButton(name, UiEvent::Kind::Press)) return false;
    PostButton(name, UiEvent::Kind::Release);
    PostButton(name, UiEvent::Kind::Click);
    return true;
}

bool SceneDriver::Press(const std::string& name) { return PostButton(name, UiEvent::Kind::Press); }

bool SceneDriver::Release(const std::string& name) {
    // The release goes to the held button even when it is hidden by now.
    for (auto [object, scene] : _stage.AllObjects()) {
        if (object->Name() != name || !object->GetButton() || !object->GetButton()->Held()) continue;
        _stage.Post(UiEvent{UiEvent::Kind::Release, object->Handle(), {}, false});
        return true;
    }
    return PostButton(name, UiEvent::Kind::Release);
}

bool SceneDriver::SetText(const std::string& name, const std::string& text) {
    SceneObject* object = _stage.Find(name);
    if (!object || !object->GetInput()) return false;
    _stage.Post(UiEvent{UiEvent::Kind::TextChanged, object->Handle(), text, false});
    return true;
}

bool SceneDriver::SetToggle(const std::string& name, bool on) {
    SceneObject* object = _stage.Find(name);
    if (!object || !object->GetToggle()) return false;
    _stage.Post(UiEvent{UiEvent::Kind::ToggleChanged, object->Handle(), {}, on});
    return true;
}

void SceneDriver::Frames(int count) {
    for (int i = 0; i < count; ++i) {
        // The clock moves before the frame, so that frame already sees the new time.
        if (_clock) _clock->Advance(_step);
        _stage.Frame(view);
    }
}

// Does nothing without a manual clock. Whole steps are run, so the end may be passed: 100 ms at 16
// ms a step takes 7 frames.
void SceneDriver::RunFor(Duration duration) {
    if (!_clock) return;
    const auto end = _clock->Now() + duration;
    while (_clock->Now() < end) Frames(1);
}

// The condition is tested before each frame and once after the last: maxFrames = 3 allows three
// frames and four tests.
bool SceneDriver::RunUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) return true;
        Frames(1);
    }
    return done();
}

std::optional<std::string> SceneDriver::LabelText(const std::string& name) const {
    SceneObject* object = _stage.Find(name);
    if (!object || !object->GetLabel()) return std::nullopt;
    return object->GetLabel()->text;
}

std::optional<std::string> SceneDriver::InputText(const std::string& name) const {
    SceneObject* object = _stage.Find(name);
    if (!object || !object->GetInput()) return std::nullopt;
    return object->GetInput()->text;
}

std::string SceneDriver::ActiveSceneName() const {
    return _stage.ActiveScene() ? _stage.ActiveScene()->Name() : std::string();
}

}  // namespace Quorvel::OrvantaBot::Scene
