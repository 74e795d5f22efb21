#pragma once
// MainThreadDispatcher: hands UI changes from any thread to the UI thread, which runs them once per
// frame, in the order they were queued.
//
//   auto& ui = MainThreadDispatcher::Instance();          // first call on the UI thread
//   ui.Enqueue([text] { label->text = text; }, Liveness()); // from an SDK callback thread
//
// The dispatcher is a behaviour on the scene object "MainThreadDispatcher" of the persistent scene,
// so the same queue serves every screen across scene loads. Its drain (the object's Update, once
// per frame on the UI thread) takes the queue out under the lock and runs the actions without it,
// again until the queue is empty: actions keep their order, an action may enqueue more (they run
// in the same drain, after what was already queued), and a thread that enqueues never waits for a
// running action. A drain runs at most kMaxRoundsPerDrain rounds, so an action that keeps
// re-queuing itself cannot hold the frame loop; the rest waits for the next frame.
//
// An action that throws is written to the console as an error; the actions after it run in the next
// frame's drain, still in order. An action queued with a liveness token is skipped when the token
// has expired by the time it would run (its screen was torn down), so no UI change outlives its
// screen. The drain never runs inside the UI event phase, nor an event handler inside the drain.
//
// Threads: Enqueue and EnqueueAsync from any thread; Instance creates the dispatcher only on the
// UI thread (a first call elsewhere throws std::logic_error) and may be called from any thread
// once it exists. `_lock` guards `_executionQueue` only and is never held while an action runs.

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "orvanta/core/task.h"
#include "orvanta/scene/scene_object.h"

namespace Quorvel::OrvantaBot::Sample {

class MainThreadDispatcher final : public Scene::Behaviour {
public:
    using Action = std::function<void()>;
    static constexpr const char* kObjectName = "MainThreadDispatcher";
    static constexpr int kMaxRoundsPerDrain = 64;

    ~MainThreadDispatcher() override;

    /// The live dispatcher; creates it (and its object) on the UI thread when there is none.
    static MainThreadDispatcher& Instance();

    void Enqueue(Action action);
    /// Runs `action` only while `token` has not expired.
    void Enqueue(Action action, Scene::LivenessToken token);
    /// Queues `action`; the task completes with true after it ran, or fails with the message of
    /// the exception it threw (which then goes no further: the drain continues).
    SDK::Core::Task<bool> EnqueueAsync(Action action);
    /// Queues a write of the label of the object named `objectName`, looked up (shown or hidden)
    /// when the write runs; a missing object or label is passed over.
    void EnqueueLabelText(std::string objectName, std::string text);

    /// Runs the queued actions (see above); the frame loop calls it once per frame.
    void Drain();
    std::size_t Pending() const;

protected:
    void Update() override { Drain(); }

private:
    struct Entry {
        Action action;
        std::optional<Scene::LivenessToken> token;
    };
    void Push(Entry entry);

    static std::atomic<MainThreadDispatcher*> _instance;
    mutable std::mutex _lock;
    std::deque<Entry> _executionQueue;
};

}  // namespace Quorvel::OrvantaBot::Sample
