#pragma once
// The retained scene model the sample's screens are written against: named objects with an own
// shown flag and a parent, the widgets they may carry (label, button, text input, toggle) and the
// behaviours (screen logic) attached to them.
//
// An object is shown when its own flag and every parent's flag are set. Hiding an object ends the
// timed routines of the behaviours on it and below it, and a button under it that is held down gets
// its release (in the next frame's event phase). A behaviour's Awake runs when its object is first
// shown in a loaded scene, Start once in the first frame after that, OnDestroy once when its scene
// is unloaded or the stage ends (only for a behaviour whose Awake ran).
//
// Threads: everything here belongs to the UI thread, the thread that owns the Stage. The one
// exception is Behaviour::Liveness(): the token may be copied to and tested on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "orvanta/scene/routine.h"

namespace Quorvel::OrvantaBot::Scene {

class Stage;
class Scene;
class SceneObject;

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
    static constexpr Colour White() { return {1, 1, 1, 1}; }
    static constexpr Colour Red() { return {1, 0.35f, 0.35f, 1}; }
    static constexpr Colour Green() { return {0.4f, 0.95f, 0.45f, 1}; }
    static constexpr Colour Grey() { return {0.7f, 0.7f, 0.7f, 1}; }
    bool operator==(const Colour&) const = default;
};

/// Text; "\n" breaks the line, long lines wrap at the object's width (or the window's).
struct Label {
    std::string text;
    Colour colour;
};

/// Click, press (pointer down) and release (pointer up) handlers, added at run time. Handlers run
/// on the UI thread in the frame's event phase, in the order they were added; a handler may add
/// handlers, hide objects or ask for a scene load (which happens at the end of the frame).
class Button {
public:
    using Handler = std::function<void()>;
    std::string caption;

    void AddClick(Handler h) { _click.push_back(std::move(h)); }
    void AddPress(Handler h) { _press.push_back(std::move(h)); }
    void AddRelease(Handler h) { _release.push_back(std::move(h)); }
    void ClearHandlers() {
        _click.clear();
        _press.clear();
        _release.clear();
    }
    bool Held() const { return _held; }
    std::size_t ClickHandlerCount() const { return _click.size(); }

private:
    friend class Stage;
    std::vector<Handler> _click, _press, _release;
    bool _held = false;
};

/// A one-line text field; `text` is what the field shows and what the user typed.
struct TextInput {
    std::string text;
    std::string hint;
    std::vector<std::function<void(const std::string&)>> onChanged;
};

struct Toggle {
    std::string caption;
    bool isOn = false;
    std::vector<std::function<void(bool)>> onChanged;
};

/// Placement inside the parent: an optional position (pixels from the parent's top left; a
/// negative value counts from the right or bottom edge), an optional size (0 = fit the content)
/// and whether it sits beside the previous sibling.
struct Layout {
    std::optional<float> x, y;
    float width = 0, height = 0;
    bool sameLine = false;
    bool frame = false;  // a container drawn with a border and background
};

/// A token that expires when its source is destroyed; copy it freely, test it on any thread.
using LivenessToken = std::weak_ptr<const void>;

/// Screen logic attached to a scene object. Override the hooks you need.
class Behaviour {
public:
    Behaviour();
    virtual ~Behaviour();
    Behaviour(const Behaviour&) = delete;
    Behaviour& operator=(const Behaviour&) = delete;

    SceneObject& Object() const { return *_object; }
    Stage& GetStage() const;

    /// Starts `routine` owned by this behaviour and runs it up to its first wait. Empty handle when
    /// the object is not shown (the routine is dropped).
    RoutineHandle StartRoutine(Routine routine);
    /// Ends the routine (no-op for an ended or empty handle) and clears the handle.
    void StopRoutine(RoutineHandle& handle);
    void StopAllRoutines();
    bool RoutineRunning(RoutineHandle handle) const;

    /// Expires when this behaviour is destroyed (its scene unloaded).
    LivenessToken Liveness() const { return _alive; }

    bool Started() const { return _started; }

protected:
    /// The object is shown for the first time in a loaded scene (once).
    virtual void Awake() {}
    /// The first frame after Awake (once).
    virtual void Start() {}
    /// Every frame while shown, after the event phase.
    virtual void Update() {}
    /// The window was minimised (true) or restored (false).
    virtual void OnApplicationPause(bool paused) {}
    /// The scene is unloaded or the stage ends (once, after Awake).
    virtual void OnDestroy() {}

private:
    friend class Stage;
    friend class SceneObject;
    SceneObject* _object = nullptr;
    bool _awake = false;
    bool _started = false;
    bool _destroyed = false;
    std::shared_ptr<const void> _alive;
};

class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    SceneObject(std::string name, Scene& scene, SceneObject* parent);
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    const std::string& Name() const { return _name; }
    Scene& GetScene() const { return *_scene; }
    SceneObject* Parent() const { return _parent; }
    const std::vector<SceneObject*>& Children() const { return _children; }

    bool ActiveSelf() const { return _activeSelf; }
    /// Shown: its own flag and every parent's.
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    Label* GetLabel() { return _label ? &*_label : nullptr; }
    Button* GetButton() { return _button ? &*_button : nullptr; }
    TextInput* GetInput() { return _input ? &*_input : nullptr; }
    Toggle* GetToggle() { return _toggle ? &*_toggle : nullptr; }

    Label& AddLabel(std::string text, Colour colour = Colour::White());
    Button& AddButton(std::string caption);
    TextInput& AddInput(std::string text = {}, std::string hint = {});
    Toggle& AddToggle(std::string caption, bool isOn = false);

    template <class B, class... Args>
    B& AddBehaviour(Args&&... args) {
        static_assert(std::is_base_of_v<Behaviour, B>);
        auto owned = std::make_unique<B>(std::forward<Args>(args)...);
        B& ref = *owned;
        Attach(std::move(owned));
        return ref;
    }
    template <class B>
    B* GetBehaviour() const {
        for (const auto& b : _behaviours)
            if (auto* p = dynamic_cast<B*>(b.get())) return p;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Behaviour>>& Behaviours() const { return _behaviours; }

    /// A weak reference: Get() gives nullptr once the object is destroyed.
    std::weak_ptr<SceneObject> Handle() { return weak_from_this(); }

    Layout layout;
    // Fluent placement helpers.
    SceneObject& At(float x, float y) { layout.x = x; layout.y = y; return *this; }
    SceneObject& Size(float w, float h) { layout.width = w; layout.height = h; return *this; }
    SceneObject& SameLine() { layout.sameLine = true; return *this; }
    SceneObject& Framed() { layout.frame = true; return *this; }
    SceneObject& Hidden() { _activeSelf = false; return *this; }

private:
    friend class Scene;
    friend class Stage;
    void Attach(std::unique_ptr<Behaviour> behaviour);
    void CollectSubtree(std::vector<SceneObject*>& out);

    std::string _name;
    Scene* _scene;
    SceneObject* _parent;
    std::vector<SceneObject*> _children;
    bool _activeSelf = true;
    std::optional<Label> _label;
    std::optional<Button> _button;
    std::optional<TextInput> _input;
    std::optional<Toggle> _toggle;
    std::vector<std::unique_ptr<Behaviour>> _behaviours;
};

/// One loaded (or loading) scene: its objects in creation order.
class Scene {
public:
    Scene(std::string name, Stage& stage);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& Name() const { return _name; }
    Stage& GetStage() const { return *_stage; }
    bool Loaded() const { return _loaded; }

    SceneObject& Create(std::string name, SceneObject* parent = nullptr);
    /// The first shown object of that name, or nullptr.
    SceneObject* Find(const std::string& name) const;
    /// Every object, shown or not, in creation order.
    std::vector<SceneObject*> Objects() const;
    /// Objects without a parent, in creation order.
    std::vector<SceneObject*> Roots() const;

private:
    friend class Stage;
    std::string _name;
    Stage* _stage;
    bool _loaded = false;
    bool _unloading = false;
    std::vector<std::shared_ptr<SceneObject>> _objects;
};

}  // namespace Quorvel::OrvantaBot::Scene
