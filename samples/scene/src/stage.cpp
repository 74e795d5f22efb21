/*
 * Runs one active scene beside a persistent one, advancing both once per call to Frame. Work moves
 * through a fixed order: new behaviours start, queued UI events reach their handlers, behaviours
 * update, routines resume, and a requested scene change comes last. Load requests and UI events
 * are stored first and acted on later in a frame, so the code that asks for them is not torn down
 * beneath itself. Hooks, handlers and build steps run through Guarded, so one that throws is
 * logged and the rest continue. Behaviour flags such as _awake, _started and _destroyed, and the
 * scene's _loaded and _unloading, decide which hooks may still run.
 */
#include "orvanta/scene/stage.h"

#include <atomic>
#include <exception>

#include "orvanta/platform/console.h"

namespace Quorvel::OrvantaBot::Scene {
namespace {

namespace Console = Platform::Console;

// Claimed by the first Stage constructed while it is null; a second Stage alive at the same time
// leaves it unchanged.
std::atomic<Stage*> g_current{nullptr};

// Rethrowing is the way to reach the type behind an exception_ptr. The pointer must not be null.
std::string Describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Runs `fn`; an exception is written to the console as an unhandled error and goes no further.
template <class F>
void Guarded(const std::string& where, F&& fn) {
    try {
        fn();
    } catch (...) {
        Console::LogError("Unhandled exception in " + where + ": " + Describe(std::current_exception()));
    }
}

// Arguments go to the handlers as lvalues rather than being forwarded, so the first handler cannot
// move a value away from the next. Each call has its own guard, so a throwing handler does not
// silence those after it.
template <class Handlers, class... Args>
void RunHandlers(const std::string& where, const Handlers& handlers, Args&&... args) {
    const auto copy = handlers;  // a handler may add handlers
    for (const auto& h : copy) Guarded(where, [&] { h(args...); });
}

}  // namespace

// Held through a unique_ptr in _routines, so a reference to an entry stays valid while other
// routines are added or removed.
struct Stage::RoutineEntry {
    std::uint64_t id;
    Behaviour* owner;
    Routine routine;
    Duration deadline{0};
    // Frame number of the latest resume; TickRoutines uses it to avoid resuming a routine twice in
    // one frame.
    std::uint64_t lastFrame = 0;
    bool running = false;
    // Set when a stop arrives while the routine is executing; Step then erases the entry once
    // control returns.
    bool cancelled = false;
};

Stage::Stage(IClock& clock)
    : _clock(clock), _owner(std::this_thread::get_id()),
      _persistent(std::make_unique<Scene>(kPersistentSceneName, *this)) {
    // The persistent scene never passes through ActivateScene, and BehaviourAttached and
    // StartRoutine refuse a scene that is not loaded.
    _persistent->_loaded = true;
    Stage* expected = nullptr;
    g_current.compare_exchange_strong(expected, this);
}

// The active scene goes before the persistent one, so its OnDestroy hooks can still find
// persistent objects. _tearingDown is set first to keep those hooks from waking new behaviours.
Stage::~Stage() {
    _tearingDown = true;
    _pending.reset();
    if (_active) TearDown(*_active);
    _active.reset();
    TearDown(*_persistent);
    _persistent.reset();
    _routines.clear();
    Stage* expected = this;
    // Clears the slot only if this stage holds it, so destroying a second stage leaves the current
    // one in place.
    g_current.compare_exchange_strong(expected, nullptr);
}

Stage* Stage::Current() { return g_current.load(); }

// Registering a name again replaces its earlier definition.
void Stage::Register(SceneDefinition definition) {
    auto name = definition.name;
    _definitions[name] = std::move(definition);
}

bool Stage::HasScene(const std::string& name) const { return _definitions.count(name) != 0; }

// Records the request and returns; EndOfFrame builds and activates the scene. There is one pending
// slot, so the latest request wins.
bool Stage::LoadScene(const std::string& name) {
    auto it = _definitions.find(name);
    if (it == _definitions.end()) {
        Console::LogError("Scene '" + name + "' couldn't be loaded because it has not been registered");
        return false;
    }
    if (_pending && _pending->operation) _pending->operation->_superseded = true;
    // The null operation tells EndOfFrame to build all steps at once instead of one per frame.
    _pending = PendingLoad{&it->second, nullptr, nullptr};
    return true;
}

// Steps fill a separate staging scene while the active one keeps running. With three steps, three
// EndOfFrame calls run one each, and the third also activates the scene; with no steps the next
// call activates it.
std::shared_ptr<const LoadOperation> Stage::LoadSceneAsync(const std::string& name) {
    auto it = _definitions.find(name);
    if (it == _definitions.end()) {
        Console::LogError("Scene '" + name + "' couldn't be loaded because it has not been registered");
        return nullptr;
    }
    if (_pending && _pending->operation) _pending->operation->_superseded = true;
    auto op = std::make_shared<LoadOperation>();
    op->_total = it->second.steps.size();
    _pending = PendingLoad{&it->second, op, std::make_unique<Scene>(name, *this)};
    return op;
}

// Switches before returning, so the old scene's objects are torn down during the call. It leaves
// _pending alone: a load requested earlier still takes over at the end of the frame.
bool Stage::LoadSceneNow(const std::string& name) {
    auto it = _definitions.find(name);
    if (it == _definitions.end()) {
        Console::LogError("Scene '" + name + "' couldn't be loaded because it has not been registered");
        return false;
    }
    ActivateScene(Build(it->second));
    return true;
}

// A step that throws is logged and the following steps still run, so the result may be a partly
// built scene but is never null.
std::unique_ptr<Scene> Stage::Build(const SceneDefinition& definition) {
    auto scene = std::make_unique<Scene>(definition.name, *this);
    for (const auto& step : definition.steps) Guarded("building scene " + definition.name, [&] { step(*scene); });
    return scene;
}

// An object in the active scene hides one of the same name in the persistent scene.
SceneObject* Stage::Find(const std::string& name) const {
    if (_active)
        if (auto* o = _active->Find(name)) return o;
    return _persistent ? _persistent->Find(name) : nullptr;
}

std::vector<std::pair<SceneObject*, Scene*>> Stage::AllObjects() const {
    std::vector<std::pair<SceneObject*, Scene*>> out;
    for (Scene* scene : {_active.get(), _persistent.get()}) {
        if (!scene) continue;
        for (auto* o : scene->Objects()) out.emplace_back(o, scene);
    }
    return out;
}

SceneObject* Stage::FindAnywhere(const std::string& name) const {
    for (auto [object, scene] : AllObjects())
        if (object->Name() == name && scene->Loaded() && !scene->Name().empty()) return object;
    return nullptr;
}

void Stage::Post(UiEvent event) { _events.push_back(std::move(event)); }

void Stage::Frame(IFrameView* view) {
    ++_frame;
    // Read once so that all routine deadlines in this frame are set and compared against the same
    // time.
    _frameTime = _clock.Now();
    if (view) view->PumpEvents(*this);
    RunStarts();
    if (view) view->DrawFrame(*this);
    RunEvents();
    _uiExecutor.RunPending();
    RunUpdates();
    TickRoutines();
    if (view) view->Present(*this);
    // Comes after Present, so a newly activated scene is first drawn in the next frame.
    EndOfFrame();
}

void Stage::SetPaused(bool paused) {
    if (paused == _paused) return;
    _paused = paused;
    for (auto* b : ShownBehaviours())
        if (b->_awake && !b->_destroyed) Guarded("OnApplicationPause", [&] { b->OnApplicationPause(paused); });
}

// Returns a snapshot, so hooks may add objects while a caller iterates. An earlier hook can hide
// or destroy a later entry, which is why callers test the flags again before each call.
std::vector<Behaviour*> Stage::ShownBehaviours() const {
    std::vector<Behaviour*> out;
    for (Scene* scene : {_active.get(), _persistent.get()}) {
        if (!scene) continue;
        for (auto* o : scene->Objects()) {
            if (!o->ActiveInHierarchy()) continue;
            for (const auto& b : o->Behaviours()) out.push_back(b.get());
        }
    }
    return out;
}

void Stage::RunStarts() {
    for (auto* b : ShownBehaviours()) {
        if (!b->_awake || b->_started || b->_destroyed || !b->Object().ActiveInHierarchy()) continue;
        // Set before the call, so a Start that throws is not tried again next frame.
        b->_started = true;
        Guarded("Start of " + b->Object().Name(), [&] { b->Start(); });
    }
}

void Stage::RunEvents() {
    std::vector<UiEvent> events;
    // Events posted by handlers land in the emptied queue and wait for the next frame, so handlers
    // that post to each other cannot keep this loop going.
    events.swap(_events);
    for (auto& e : events) {
        // The target is held weakly; an event whose object is gone is dropped.
        auto object = e.target.lock();
        if (!object) continue;
        const bool shown = object->ActiveInHierarchy();
        const std::string where = "handler of " + object->Name();
        switch (e.kind) {
        case UiEvent::Kind::Press:
            if (auto* b = object->GetButton(); b && shown) {
                b->_held = true;
                RunHandlers(where, b->_press);
            }
            break;
        case UiEvent::Kind::Release:
            // A held button gets its release even when it was hidden meanwhile.
            if (auto* b = object->GetButton(); b && b->_held) {
                // Cleared before the handlers run. If hiding the object and the pointer both queue
                // a Release, the first is delivered and the second finds the button no longer
                // held.
                b->_held = false;
                RunHandlers(where, b->_release);
            }
            break;
        case UiEvent::Kind::Click:
            if (auto* b = object->GetButton(); b && shown) RunHandlers(where, b->_click);
            break;
        case UiEvent::Kind::TextChanged:
            if (auto* in = object->GetInput(); in && shown) {
                in->text = e.text;
                RunHandlers(where, in->onChanged, in->text);
            }
            break;
        case UiEvent::Kind::ToggleChanged:
            if (auto* t = object->GetToggle(); t && shown) {
                t->isOn = e.value;
                RunHandlers(where, t->onChanged, t->isOn);
            }
            break;
        }
    }
}

// Requires _started, so a behaviour created after RunStarts gets its Start next frame before its
// first Update.
void Stage::RunUpdates() {
    for (auto* b : ShownBehaviours()) {
        if (!b->_started || b->_destroyed || !b->Object().ActiveInHierarchy()) continue;
        Guarded("Update of " + b->Object().Name(), [&] { b->Update(); });
    }
}

// Runs the routine up to its first wait before returning. The handle may therefore name a routine
// that has already finished; a refused start gives an empty handle.
RoutineHandle Stage::StartRoutine(Behaviour& owner, Routine routine) {
    if (owner._destroyed || !owner.Object().ActiveInHierarchy() || !owner.Object().GetScene().Loaded() ||
        owner.Object().GetScene()._unloading ||
        routine.Done())
        return {};
    const auto id = _nextRoutine++;
    auto entry = std::make_unique<RoutineEntry>(RoutineEntry{id, &owner, std::move(routine)});
    RoutineEntry& ref = *entry;
    _routines.emplace(id, std::move(entry));
    Step(ref);
    return RoutineHandle{id};
}

void Stage::Step(RoutineEntry& entry) {
    // While this is set, a stop request only marks the entry, because destroying a coroutine that
    // is executing is undefined behaviour.
    entry.running = true;
    entry.lastFrame = _frame;
    entry.routine.Resume();
    entry.running = false;
    auto& promise = entry.routine.Promise();
    if (promise.error) {
        Console::LogError("Unhandled exception in routine of " + entry.owner->Object().Name() + ": " +
                          Describe(promise.error));
        promise.error = nullptr;
        entry.cancelled = true;
    }
    if (entry.cancelled || entry.routine.Done()) {
        _routines.erase(entry.id);  // destroys `entry`
        return;
    }
    // Counted from the frame's time, not the moment of the wait. A 2 s wait begun in a frame
    // stamped 10 s ends in the first frame stamped 12 s or later.
    if (promise.kind == Routine::WaitKind::Seconds) entry.deadline = _frameTime + promise.duration;
}

void Stage::TickRoutines() {
    // Ids are copied because a resumed routine may start or stop others, changing _routines; each
    // id is looked up again in case it has gone.
    std::vector<std::uint64_t> ids;
    ids.reserve(_routines.size());
    for (const auto& [id, _] : _routines) ids.push_back(id);
    for (auto id : ids) {
        auto it = _routines.find(id);
        if (it == _routines.end()) continue;
        RoutineEntry& entry = *it->second;
        // A routine started or resumed earlier in this frame, for example from Update, waits for
        // the next one.
        if (entry.lastFrame == _frame || entry.running) continue;
        auto& promise = entry.routine.Promise();
        // Stays true for waits that are neither Seconds nor Until, so those resume on the next
        // frame.
        bool ready = true;
        if (promise.kind == Routine::WaitKind::Seconds) {
            ready = _frameTime >= entry.deadline;
        } else if (promise.kind == Routine::WaitKind::Until) {
            try {
                ready = promise.until && promise.until();
            } catch (...) {
                Console::LogError("Unhandled exception in routine of " + entry.owner->Object().Name() + ": " +
                                  Describe(std::current_exception()));
                _routines.erase(id);
                continue;
            }
        }
        if (ready) Step(entry);
    }
}

void Stage::StopRoutine(RoutineHandle handle) {
    auto it = _routines.find(handle.id);
    if (it == _routines.end()) return;
    if (it->second->running)
        it->second->cancelled = true;
    else
        _routines.erase(it);
}

void Stage::StopRoutinesOf(const Behaviour& owner) {
    for (auto it = _routines.begin(); it != _routines.end();) {
        if (it->second->owner != &owner) {
            ++it;
        } else if (it->second->running) {
            it->second->cancelled = true;
            ++it;
        } else {
            it = _routines.erase(it);
        }
    }
}

bool Stage::RoutineRunning(RoutineHandle handle) const {
    auto it = _routines.find(handle.id);
    return it != _routines.end() && !it->second->cancelled;
}

std::size_t Stage::RoutineCount() const {
    std::size_t n = 0;
    for (const auto& [_, e] : _routines) n += e->cancelled ? 0 : 1;
    return n;
}

// Activating a parent can reveal its descendants, so the whole subtree is checked. Behaviours are
// indexed afresh each time because Awake may add more of them.
void Stage::ObjectActivated(SceneObject& object) {
    std::vector<SceneObject*> subtree;
    object.CollectSubtree(subtree);
    for (auto* o : subtree) {
        if (!o->ActiveInHierarchy()) continue;
        for (std::size_t i = 0; i < o->Behaviours().size(); ++i) BehaviourAttached(*o->Behaviours()[i]);
    }
}

// Routines are ended, not suspended: activating the object again does not bring them back.
void Stage::ObjectDeactivated(SceneObject& object) {
    std::vector<SceneObject*> subtree;
    object.CollectSubtree(subtree);
    for (auto* o : subtree) {
        for (const auto& b : o->Behaviours()) StopRoutinesOf(*b);
        if (auto* button = o->GetButton(); button && button->Held())
            Post(UiEvent{UiEvent::Kind::Release, o->Handle(), {}, false});
    }
}

// Single gate for Awake, reached from activation and from AwakeShown. The flag is set before the
// call, so Awake runs at most once even if it throws or re-enters here.
void Stage::BehaviourAttached(Behaviour& behaviour) {
    if (behaviour._awake || behaviour._destroyed || _tearingDown || behaviour.Object().GetScene()._unloading) return;
    if (!behaviour.Object().GetScene().Loaded() || !behaviour.Object().ActiveInHierarchy()) return;
    behaviour._awake = true;
    Guarded("Awake of " + behaviour.Object().Name(), [&] { behaviour.Awake(); });
}

void Stage::AwakeShown(Scene& scene) {
    // Index loop: Awake may create objects.
    for (std::size_t i = 0; i < scene._objects.size(); ++i) {
        auto object = scene._objects[i];
        if (!object->ActiveInHierarchy()) continue;
        for (std::size_t j = 0; j < object->Behaviours().size(); ++j) BehaviourAttached(*object->Behaviours()[j]);
    }
}

void Stage::ActivateScene(std::unique_ptr<Scene> scene) {
    if (_active) TearDown(*_active);  // its OnDestroy hooks still see it loaded
    _active.reset();
    _active = std::move(scene);
    // Must precede AwakeShown, since BehaviourAttached ignores behaviours of a scene that is not
    // loaded.
    _active->_loaded = true;
    AwakeShown(*_active);
}

// Works in two passes: OnDestroy hooks all run before any _alive is reset, so a hook can still
// reach behaviours destroyed earlier in the loop.
void Stage::TearDown(Scene& scene) {
    scene._unloading = true;
    for (std::size_t i = 0; i < scene._objects.size(); ++i) {
        auto object = scene._objects[i];
        for (std::size_t j = 0; j < object->Behaviours().size(); ++j) {
            Behaviour& b = *object->Behaviours()[j];
            if (b._destroyed) continue;
            b._destroyed = true;
            StopRoutinesOf(b);
            // A behaviour that never woke gets no OnDestroy, keeping the two hooks paired.
            if (b._awake) Guarded("OnDestroy of " + object->Name(), [&] { b.OnDestroy(); });
        }
    }
    for (auto& object : scene._objects)
        for (const auto& b : object->Behaviours()) {
            StopRoutinesOf(*b);
            b->_alive.reset();
        }
    scene._loaded = false;
}

void Stage::EndOfFrame() {
    if (!_pending) return;
    if (!_pending->operation) {
        const SceneDefinition* definition = _pending->definition;
        // Emptied before building, so a load requested by a build step or an Awake hook is kept
        // for the next frame.
        _pending.reset();
        ActivateScene(Build(*definition));
        return;
    }
    auto& op = *_pending->operation;
    if (op._stepsDone < op._total) {
        const auto& step = _pending->definition->steps[op._stepsDone];
        Scene& staging = *_pending->staging;
        Guarded("building scene " + staging.Name(), [&] { step(staging); });
        ++op._stepsDone;
    }
    if (_pending && _pending->operation && _pending->operation->_stepsDone >= _pending->operation->_total) {
        // Moved out before activation for the same reason: Awake hooks may fill _pending with a
        // new request.
        auto pending = std::move(*_pending);
        _pending.reset();
        pending.operation->_done = true;
        ActivateScene(std::move(pending.staging));
    }
}

}  // namespace Quorvel::OrvantaBot::Scene
