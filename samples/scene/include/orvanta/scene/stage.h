#pragma once
// The stage: the frame loop that owns the loaded scene, the persistent scene ("DontDestroyOnLoad",
// whose objects survive scene loads), the timed routines and the UI event queue.
//
// One frame, in this order:
//   1. the frame time is read from the clock; the view pumps window events (minimise and restore
//      become OnApplicationPause; focus changes do nothing);
//   2. Start of every shown behaviour that has not started;
//   3. the view's UI frame: it draws the scenes and collects clicks, presses, releases and edits
//      as events (no handler runs while the UI frame is open);
//   4. the event phase: the collected events and those posted by tests run their handlers;
//   5. continuations posted to UiExecutor();
//   6. Update of every shown behaviour (the main-thread dispatcher drains here);
//   7. timed routines whose wait is over are stepped;
//   8. the view presents the picture;
//   9. end of frame: a requested scene load happens here (or one build step of an asynchronous
//      one), so a handler of the old scene never runs while its scene is torn down.
// An exception leaving a handler, hook or routine is written to the console as an error; the frame
// goes on.
//
// Threads: a Stage belongs to the thread that created it (the UI thread). Only UiExecutor().Post
// may be called from other threads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "orvanta/core/executor.h"
#include "orvanta/scene/clock.h"
#include "orvanta/scene/routine.h"
#include "orvanta/scene/scene_object.h"

namespace Quorvel::OrvantaBot::Scene {

/// How a scene is built: build steps run in order on a fresh scene; a synchronous load runs all of
/// them at the end of one frame, an asynchronous one runs one step per frame.
struct SceneDefinition {
    std::string name;
    std::vector<std::function<void(Scene&)>> steps;
};

/// Progress of an asynchronous load: Progress() is the share of build steps done (1 when done).
class LoadOperation {
public:
    float Progress() const { return _total == 0 ? (_done ? 1.f : 0.f) : static_cast<float>(_stepsDone) / _total; }
    bool IsDone() const { return _done; }
    /// True when a later load request replaced this one before it finished.
    bool Superseded() const { return _superseded; }

private:
    friend class Stage;
    std::size_t _stepsDone = 0, _total = 0;
    bool _done = false, _superseded = false;
};

struct UiEvent {
    enum class Kind { Press, Release, Click, TextChanged, ToggleChanged };
    Kind kind;
    std::weak_ptr<SceneObject> target;
    std::string text;
    bool value = false;
};

/// What draws the stage; the stage works without one (tests).
class IFrameView {
public:
    virtual ~IFrameView() = default;
    virtual void PumpEvents(Stage& stage) = 0;
    virtual void DrawFrame(Stage& stage) = 0;
    virtual void Present(Stage& stage) = 0;
};

class Stage {
public:
    static constexpr const char* kPersistentSceneName = "DontDestroyOnLoad";

    explicit Stage(IClock& clock);
    /// Tears down the loaded scene, then the persistent one (each behaviour's OnDestroy once).
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    /// The stage of this process while one lives (nullptr otherwise).
    static Stage* Current();

    void Register(SceneDefinition definition);
    bool HasScene(const std::string& name) const;

    /// Replaces the loaded scene at the end of the current frame (the last request of a frame
    /// wins). False, with a console error, for a scene that is not registered.
    bool LoadScene(const std::string& name);
    /// Builds the scene one step per frame while the old one stays, then replaces it. Nullptr,
    /// with a console error, for a scene that is not registered.
    std::shared_ptr<const LoadOperation> LoadSceneAsync(const std::string& name);
    /// Loads at once, outside a frame (start-up and tests).
    bool LoadSceneNow(const std::string& name);

    Scene* ActiveScene() const { return _active.get(); }
    Scene& PersistentScene() const { return *_persistent; }

    /// The first shown object of that name: the loaded scene's first, then the persistent scene's.
    SceneObject* Find(const std::string& name) const;
    /// Every object of the loaded and the persistent scene, shown or not, with its scene.
    std::vector<std::pair<SceneObject*, Scene*>> AllObjects() const;
    /// The first object of that name in a loaded scene, shown or not.
    SceneObject* FindAnywhere(const std::string& name) const;

    /// Queues a UI event for the next event phase (from a view or a test).
    void Post(UiEvent event);

    /// Runs one frame (see above); `view` may be null.
    void Frame(IFrameView* view = nullptr);

    /// Pause state from the window (minimised = paused). Calls OnApplicationPause on every shown
    /// behaviour when the state changes.
    void SetPaused(bool paused);
    bool Paused() const { return _paused; }

    void RequestQuit() { _quit = true; }
    bool QuitRequested() const { return _quit; }

    /// Continuations that must run on the UI thread (step 5); Post from any thread.
    SDK::Core::IExecutor& UiExecutor() { return _uiExecutor; }

    std::uint64_t FrameCount() const { return _frame; }
    Duration FrameTime() const { return _frameTime; }
    bool OnUiThread() const { return std::this_thread::get_id() == _owner; }

    // Routines (through Behaviour).
    RoutineHandle StartRoutine(Behaviour& owner, Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopRoutinesOf(const Behaviour& owner);
    bool RoutineRunning(RoutineHandle handle) const;
    std::size_t RoutineCount() const;

    // Called by SceneObject.
    void ObjectActivated(SceneObject& object);
    void ObjectDeactivated(SceneObject& object);
    void BehaviourAttached(Behaviour& behaviour);

private:
    struct RoutineEntry;
    struct PendingLoad {
        const SceneDefinition* definition;
        std::shared_ptr<LoadOperation> operation;  // null for a synchronous load
        std::unique_ptr<Scene> staging;
    };

    void RunStarts();
    void RunEvents();
    void RunUpdates();
    void TickRoutines();
    void EndOfFrame();
    void Step(RoutineEntry& entry);
    void ActivateScene(std::unique_ptr<Scene> scene);
    void TearDown(Scene& scene);
    void AwakeShown(Scene& scene);
    std::vector<Behaviour*> ShownBehaviours() const;
    std::unique_ptr<Scene> Build(const SceneDefinition& definition);

    IClock& _clock;
    std::thread::id _owner;
    std::map<std::string, SceneDefinition> _definitions;
    std::unique_ptr<Scene> _persistent;
    std::unique_ptr<Scene> _active;
    std::optional<PendingLoad> _pending;
    std::vector<UiEvent> _events;
    std::map<std::uint64_t, std::unique_ptr<RoutineEntry>> _routines;
    std::uint64_t _nextRoutine = 1;
    SDK::Core::RunLoopExecutor _uiExecutor;
    std::uint64_t _frame = 0;
    Duration _frameTime{0};
    bool _paused = false;
    bool _quit = false;
    bool _tearingDown = false;
};

}  // namespace Quorvel::OrvantaBot::Scene
