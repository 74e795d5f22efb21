/*
 * Implements the object tree of a scene and the behaviours attached to it. A Scene owns its
 * objects through shared pointers, while parent and child links are plain pointers within that
 * scene. Changes to a loaded scene are reported to the Stage, which also runs the routines that
 * Behaviour forwards to it; before loading, nothing is reported.
 */
#include "orvanta/scene/scene_object.h"

#include <algorithm>
#include <stdexcept>

#include "orvanta/scene/stage.h"

namespace Quorvel::OrvantaBot::Scene {

Behaviour::Behaviour() : _alive(std::make_shared<int>(0)) {}
Behaviour::~Behaviour() = default;

// Works only after Attach has set _object, so a behaviour's constructor cannot use the stage or
// start routines.
Stage& Behaviour::GetStage() const { return _object->GetScene().GetStage(); }

RoutineHandle Behaviour::StartRoutine(Routine routine) { return GetStage().StartRoutine(*this, std::move(routine)); }

// Clears the caller's handle as well, so a second call with it does nothing.
void Behaviour::StopRoutine(RoutineHandle& handle) {
    if (handle) GetStage().StopRoutine(handle);
    handle = {};
}

void Behaviour::StopAllRoutines() { GetStage().StopRoutinesOf(*this); }

bool Behaviour::RoutineRunning(RoutineHandle handle) const { return GetStage().RoutineRunning(handle); }

SceneObject::SceneObject(std::string name, Scene& scene, SceneObject* parent)
    : _name(std::move(name)), _scene(&scene), _parent(parent) {
    if (_parent) _parent->_children.push_back(this);
}

SceneObject::~SceneObject() = default;

bool SceneObject::ActiveInHierarchy() const {
    for (const SceneObject* o = this; o; o = o->_parent)
        if (!o->_activeSelf) return false;
    return true;
}

// Visibility is compared before and after the flag changes, so the stage hears only of real
// changes. Under a hidden parent the flag flips but nothing is reported.
void SceneObject::SetActive(bool active) {
    if (active == _activeSelf) return;
    const bool wasShown = ActiveInHierarchy();
    _activeSelf = active;
    const bool shown = ActiveInHierarchy();
    if (!_scene->Loaded() || wasShown == shown) return;
    if (shown)
        _scene->GetStage().ObjectActivated(*this);
    else
        _scene->GetStage().ObjectDeactivated(*this);
}

Label& SceneObject::AddLabel(std::string text, Colour colour) {
    _label = Label{std::move(text), colour};
    return *_label;
}

Button& SceneObject::AddButton(std::string caption) {
    // Builds a fresh button, so a second call drops the state of the earlier one.
    _button.emplace();
    _button->caption = std::move(caption);
    return *_button;
}

TextInput& SceneObject::AddInput(std::string text, std::string hint) {
    _input = TextInput{std::move(text), std::move(hint), {}};
    return *_input;
}

Toggle& SceneObject::AddToggle(std::string caption, bool isOn) {
    _toggle = Toggle{std::move(caption), isOn, {}};
    return *_toggle;
}

void SceneObject::Attach(std::unique_ptr<Behaviour> behaviour) {
    // Set before the stage is told, since the behaviour reaches its stage through this pointer.
    behaviour->_object = this;
    Behaviour& ref = *behaviour;
    _behaviours.push_back(std::move(behaviour));
    if (_scene->Loaded()) _scene->GetStage().BehaviourAttached(ref);
}

// Lists an object before its descendants, hidden ones included.
void SceneObject::CollectSubtree(std::vector<SceneObject*>& out) {
    out.push_back(this);
    for (auto* child : _children) child->CollectSubtree(out);
}

Scene::Scene(std::string name, Stage& stage) : _name(std::move(name)), _stage(&stage) {}

Scene::~Scene() = default;

SceneObject& Scene::Create(std::string name, SceneObject* parent) {
    // A parent from another scene would leave its child list pointing at an object which that
    // scene does not own.
    if (parent && &parent->GetScene() != this) throw std::invalid_argument("parent belongs to another scene");
    auto object = std::make_shared<SceneObject>(std::move(name), *this, parent);
    _objects.push_back(object);
    if (_loaded && object->ActiveInHierarchy()) _stage->ObjectActivated(*object);
    return *object;
}

// Searches in creation order, so the earliest shown object wins when names repeat.
SceneObject* Scene::Find(const std::string& name) const {
    for (const auto& o : _objects)
        if (o->Name() == name && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

std::vector<SceneObject*> Scene::Objects() const {
    std::vector<SceneObject*> out;
    out.reserve(_objects.size());
    for (const auto& o : _objects) out.push_back(o.get());
    return out;
}

std::vector<SceneObject*> Scene::Roots() const {
    std::vector<SceneObject*> out;
    for (const auto& o : _objects)
        if (!o->Parent()) out.push_back(o.get());
    return out;
}

}  // namespace Quorvel::OrvantaBot::Scene
